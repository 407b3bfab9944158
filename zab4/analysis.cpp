#include "zab4/analysis.h"

#include <cstdint>
#include <limits>

#include "common/recon.h"
#include "common/records/io.h"
#include "zab4/control.h"
#include "zab4/fit.h"
#include "zab4/report.h"
#include "zab4/setnam.h"
#include "zab4/state.h"
#include "zab4/stats.h"
#include "zab4/timeaxis.h"

namespace zab4 {

namespace {

// A series whose standard deviation is not above this is not analysed.
constexpr float VARMIN = 1.0e-5f;
// The fit needs one more present value than its three parameters.
constexpr std::int32_t NGOOD_MIN = 4;

// The reference year of the report: the integer part of TREF, truncated
// toward zero. A TREF beyond the integer range (only a control-file value
// can be) gives the processor's integer-indefinite value, which the report's
// I4 field shows as asterisks like any other out-of-range year.
std::int32_t truncated_year(float t) {
    if (!(t > -2147483648.0f && t < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// The results of one band into the program-wide values and arrays.
void store_band(int i, const BandFit& b) {
    for (int j = 0; j < 3; ++j) {
        AVG[j] = b.AVG[j];
        SD[j] = b.SD[j];
        C[j] = b.C[j];
        PERR[j] = b.PERR[j];
    }
    NPAIR = b.NPAIR;
    DEN = b.DEN;
    CAPA = b.CAPA;
    CAPB = b.CAPB;
    RSQ[i] = b.RSQ;
    AMP[i] = b.AMP;
    PHA[i] = b.PHA;
    FRATIO[i] = b.FRATIO;
}

}  // namespace

bool analyse_station() {
    rec::Routine routine("ZAB4");

    // Statistics of the station series.
    RDDAT(NMAX, IVAR, LUNIN, XMISS, FACTOR, EXPON, NYFST, NYLST, NFIRST, NLAST, MFIRST, MLAST, DATA, TIME, NDATA);
    rec::list("RETURNED FROM RDDAT  - CALLING MASK");
    GETMSK(DATA, NDATA, XMISS, true, MASK, NGOOD);
    rec::list("RETURNED FROM MASK  - CALLING AVERAGE");
    GETMN(DATA, MASK, NDATA, true, AVG[0]);
    rec::list("RETURNED FROM AVG   - CALLING SD");
    rec::list("AVG(1)=", AVG[0]);
    GETSD(DATA, MASK, NDATA, true, AVG[0], SD[0]);
    rec::list("RETURNED FROM SD   - CALLING PHSPC");
    rec::list("SD(1)=", SD[0]);

    // Refusals: nothing has been written to the station's file.
    if (!(SD[0] > VARMIN)) {
        rec::list(" ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED", SD[0]);
        return false;
    }
    if (NGOOD < NGOOD_MIN) {
        rec::list(" ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES; DFT NOT EVALUATED", NGOOD);
        return false;
    }

    // Time origin.
    PHSPC(IPHASE, ITIME, MOFST, NFIRST, FAC);
    rec::list("RETURNED FROM PHSPC");
    if (IPHASE <= 0)
        TREF = static_cast<float>(NYFST);
    else if (IPHASE == 1)
        TREF = 1900.0f;
    write_origin_records();

    if (IPHASE == 0)
        IREF = NYFST;
    else if (IPHASE == 1)
        IREF = 1900;
    else
        IREF = truncated_year(TREF);

    SETNAM(IVAR, MONTH, MONLAB, VARNAM);
    write_report_header();

    // The fit at each frequency. The computation of a band is the fit's own
    // (no record I/O); the warning of an unresolved band comes between its
    // correlations and its coefficients, then the band is reported.
    const float DF = static_cast<float>(NGOOD - 3);
    const bool whole = all_whole(TIME, MASK, NDATA);
    for (std::int32_t IFREQ = 1; IFREQ <= NFREQ; ++IFREQ) {
        const int i = IFREQ - 1;
        const float PER = 1.0f / FREQ[i];
        write_band_period(PER, FREQ[i]);
        BandFit band;
        fit_correlate(DATA, TIME, NDATA, MASK, WORK, FREQ[i], TREF, FAC, whole, band);
        if (!band.resolved) write_unresolved_warning(IFREQ);
        fit_results(DF, band);
        store_band(i, band);
        write_band_result(IFREQ, PER);
    }
    return true;
}

void reconstruct_station() {
    rec::Routine routine("ZAB4");
    write_output_filename();
    write_recon_header();
    zab::Harmonics h;
    h.TREF = TREF;
    h.NFREQ = NFREQ;
    h.AVG = AVG[0];
    h.FREQ = FREQ;
    h.AMP = AMP;
    h.PHA = PHA;
    zab::write_recon_rows(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, false);
    write_output_filename();
}

}  // namespace zab4
