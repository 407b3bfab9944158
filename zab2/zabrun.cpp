// The reconstruction table of a ZAB2 output file: the harmonic set read back
// from the station's spectral result file evaluated on the grid of the
// control file, with the back-transform of the control file's exponent.
#include "zab2/zabrun.h"

#include <cstdint>

#include "common/dft_layout.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab2/state.h"

namespace zab2 {

namespace {
const rec::Format& FMT_HEADER = zab::layout::ZAB_TABLE;
const rec::Format& FMT_FILENAME = zab::layout::OUTPUT_NAME;

// What comes before the rows: a band of frequency 0 has no finite integral
// term, so it is left out of the integral column (value and derivative
// still take it) with a warning; then the table header.
void table_head(rec::Sink& out, const zab::Harmonics& h, int LUNOUTV, const rec::Text<12>& fildat) {
    for (std::int32_t J = 1; J <= h.NFREQ; ++J)
        if (zab::zero_frequency_band(h, J - 1))
            rec::list(out, " ***** WARNING ***** (ZAB2): ZERO FREQUENCY, NO INTEGRAL FOR BAND", J);
    rec::write(out, LUNOUTV, FMT_HEADER, fildat, VTIME, VUNITS);
}
}  // namespace

void reconstruct_station(zab::Threads* threads) {
    rec::Routine routine("ZAB");
    zab::Harmonics h;
    h.TREF = TREF;
    h.NFREQ = NFREQ;
    h.AVG = AVG;
    h.FREQ = FREQ;
    h.AMP = AMP;
    h.PHA = PHA;
    table_head(rec::units(), h, LUNOUT, FILDAT[ISTA - 1]);
    zab::write_recon_rows(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, true, threads);
    rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);
}

void compose_table(rec::Sink& out, const zab::Harmonics& h, int LUNOUTV, const rec::Text<12>& fildat,
                   std::int32_t ISTEPV) {
    table_head(out, h, LUNOUTV, fildat);
    zab::compose_recon_rows(out, LUNOUTV, IFIRST, ILAST, ISTEPV, EXPON, h, true);
}

}  // namespace zab2
