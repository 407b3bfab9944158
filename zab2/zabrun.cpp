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

    // A band of frequency 0 has no finite integral term; it is left out of
    // the integral column (value and derivative still take it).
    for (std::int32_t J = 1; J <= NFREQ; ++J)
        if (zab::zero_frequency_band(h, J - 1))
            rec::list(" ***** WARNING ***** (ZAB2): ZERO FREQUENCY, NO INTEGRAL FOR BAND", J);

    rec::write(LUNOUT, FMT_HEADER, FILDAT[ISTA - 1], VTIME, VUNITS);
    zab::write_recon_rows(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, true, threads);

    rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);
}

}  // namespace zab2
