/*
 * Forwards its arguments unchanged to the shared monthly reader.
 */
#include "zab4/rddat.h"

#include "common/data_read.h"

namespace zab4 {

void RDDAT(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS, float FACTOR,
           float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST, std::int32_t& NLAST,
           std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME, std::int32_t& NDATA) {
    // Must be a named object: it then lives until the reader returns, whereas an unnamed temporary
    // would be gone before the call.
    rec::Routine routine("RDDAT");
    zab::read_monthly_data(in, trace, NMAX, IVAR, XMISS, FACTOR, EXPON, NYFST, NYLST, NFIRST, NLAST, MFIRST, MLAST,
                           DATA, TIME, NDATA);
}

}  // namespace zab4
