// The monthly data reader: one record per year, the year and twelve monthly
// values, in a real layout (one implied decimal) or, for event counts, an
// integer layout.
#include <cmath>
#include <cstdint>

#include "common/input_layout.h"
#include "common/mathfn.h"
#include "common/records/io.h"
#include "zab4/rddat.h"

namespace zab4 {

namespace {

const rec::Format& FMT_REAL_YEAR = zab::FMT_DATA_REAL;
const rec::Format& FMT_INT_YEAR = zab::FMT_DATA_INT;
using zab::is_missing_value;

}  // namespace

void RDDAT(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS, float FACTOR,
           float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST, std::int32_t& NLAST,
           std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME, std::int32_t& NDATA) {
    rec::Routine routine("RDDAT");
    if (IVAR < 1 || IVAR > 7) {
        rec::list(trace, " ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-7", " (", IVAR, ")");
        rec::stop_code(0);
    }
    if (MLAST < MFIRST) MLAST = MFIRST;
    if (MLAST > 12 || MFIRST < 1) {
        rec::list(trace, " ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN ", "1-", std::int32_t{12}, " (", MFIRST,
                  MLAST, ")");
        rec::stop_code(0);
    }

    if (NYFST > NFIRST) NFIRST = NYFST;
    if (NYLST < NLAST) NLAST = NYLST;

    std::int32_t K = 0;
    NDATA = 0;
    const float XMARK = zab::missing_marker(XMISS);

    std::int32_t IYEAR = 0;
    float DATIN[12] = {};
    std::int32_t IDATN[12] = {};
    for (;;) {
        if (IVAR == 4) {
            rec::read(in, FMT_INT_YEAR, IYEAR, std::span<std::int32_t>(IDATN));
            for (int m = 0; m < 12; ++m) DATIN[m] = static_cast<float>(IDATN[m]);
        } else {
            rec::read(in, FMT_REAL_YEAR, IYEAR, std::span<float>(DATIN));
        }
        if (IYEAR < NFIRST) continue;

        ++K;
        if (K > NMAX) {
            rec::list(trace, " ***** ERROR ***** (RDDAT): TOO MANY VALUES", NMAX);
            rec::stop_code(0);
        }
        float& value = DATA[K - 1];
        // Each month of the span overwrites the value: the last month is kept.
        for (std::int32_t MONTH = MFIRST; MONTH <= MLAST; ++MONTH) {
            const float v = DATIN[MONTH - 1];
            if (is_missing_value(IVAR, v))
                value = XMARK;
            else
                value = static_cast<float>(static_cast<double>(FACTOR) * static_cast<double>(v));
            rec::list(trace, " (RDDAT)  READING DATA:", IYEAR, K, MONTH);
        }
        // A value whose power is not a number (a negative base, after the
        // power's diagnostic) is missing from here on.
        if (zab::power_transform_on(EXPON) && value != XMARK) {
            zab::MathNotes notes;
            const double p = zab::zpow(value, EXPON, notes);
            zab::write_notes(trace, notes);
            value = std::isnan(p) ? XMARK : static_cast<float>(p);
        }
        TIME[K - 1] = static_cast<float>(IYEAR);
        NDATA = K;
        if (IYEAR >= NLAST) return;
    }
}


}  // namespace zab4
