#include "zab4/analysis.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/pipeline.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab4/fit.h"
#include "zab4/rddat.h"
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

// ZAB_FAST=0 fits every band by the literal sequence of the three
// correlations (to compare the outputs of both).
bool literal_fit() {
    static const bool literal = [] {
        const char* s = std::getenv("ZAB_FAST");
        return s != nullptr && std::string_view(s) == "0";
    }();
    return literal;
}

// ---- The bands of a station ----
// Once the series is prepared, the bands are independent of one another:
// blocks of BLOCK bands are fitted side by side, on any thread, and each
// band's records (its console lines, any warning or diagnostic in its place,
// its table row) composed there; the blocks are then taken in order, their
// records delivered and their results stored. A band whose fit could write a
// diagnostic, the first band (which marks DATA) and the last (whose
// regressors and mask stay behind in WORK and MASK) are fitted in place, in
// their turn, when their block is taken.

// What the bands of the station share; set before the bands are fitted and
// only read while they are.
struct StationBands {
    FitSeries series;
    float F[MAXFRQ];   // the frequencies; 0 for a band fitted in place
    bool fast[MAXFRQ];  // fitted in a block (else in place)
    BandFit results[MAXFRQ];
    float DF = 0.0f;
    float FAC = 0.0f;  // FAC and LUNOUT of the station
    int unit = 0;
    bool whole = false;
};

StationBands& station_bands() {
    static StationBands* const bands = new StationBands;
    return *bands;
}

// From a band's correlations to its records: the warning of an unresolved
// band, its coefficients (whose diagnostics come here), then its console line
// of intermediate values and its table row. The only route from a fit to the
// records, on whatever thread the band is reported.
void report_band(rec::Sink& out, const StationBands& st, int i, float FREQV, BandFit& band) {
    if (!band.resolved) write_unresolved_warning(out, i + 1);
    fit_results(st.DF, band, out);
    write_band_result(out, st.unit, i + 1, FREQV, 1.0f / FREQV, st.FAC, band);
}

// Band i fitted on the series itself (DATA, MASK and WORK), in its turn.
void fit_in_place(const StationBands& st, int i) {
    const float PER = 1.0f / FREQ[i];
    write_band_period(rec::units(), PER, FREQ[i]);
    BandFit band;
    if (literal_fit()) {
        fit_correlate_plain(DATA, TIME, NDATA, MASK, WORK, FREQ[i], TREF, FAC, st.whole, band);
    } else {
        fit_correlate(DATA, TIME, NDATA, MASK, WORK, FREQ[i], TREF, FAC, st.whole, band);
    }
    report_band(rec::units(), st, i, FREQ[i], band);
    store_band(i, band);
}

// Prepares the bands of the station; false when every band is fitted in place.
bool prepare_bands(StationBands& st, float DF, bool whole) {
    st.DF = DF;
    st.FAC = FAC;
    st.unit = LUNOUT;
    st.whole = whole;
    if (literal_fit() || NFREQ < 3 || NFREQ > MAXFRQ) return false;
    prepare_series(DATA, TIME, NDATA, TREF, FAC, st.series);
    if (!st.series.usable) return false;
    for (std::int32_t i = 0; i < NFREQ; ++i) {
        st.fast[i] = i != 0 && i != NFREQ - 1 && band_is_fast(st.series, FREQ[i]);
        st.F[i] = st.fast[i] ? FREQ[i] : 0.0f;
    }
    return true;
}

}  // namespace

bool analyse_station(zab::Threads* threads) {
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

    // Refusals: nothing has been written to the station's file. Values so
    // large that their sums overflow leave a mean or SD that no field can
    // hold, and no fit from them means anything.
    if (statistics_overflowed(AVG[0], SD[0])) {
        rec::list(" ***** ERROR ***** (ZAB4): DATA TOO LARGE; DFT NOT EVALUATED", SD[0]);
        return false;
    }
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
    StationBands& st = station_bands();
    if (!prepare_bands(st, static_cast<float>(NGOOD - 3), all_whole(TIME, MASK, NDATA))) {
        for (std::int32_t i = 0; i < NFREQ; ++i) fit_in_place(st, i);
        return true;
    }
    // Items of whole blocks, about two to a thread: enough for the threads
    // to share them evenly, few enough that handing them on costs little.
    const int threads_n = threads != nullptr ? threads->count() : 1;
    const int per = std::max(1, (NFREQ + 2 * threads_n * BLOCK - 1) / (2 * threads_n * BLOCK)) * BLOCK;
    const int items = (NFREQ + per - 1) / per;
    zab::ordered(
        threads, items, static_cast<double>(st.series.n) * NFREQ,
        [&st, per](int k, zab::Composed& out) {
            const int first = k * per;
            const int end = std::min<int>(first + per, NFREQ);
            for (int b = first; b < end; b += BLOCK)
                fit_correlate_block(st.series, st.F + b, std::min<int>(BLOCK, end - b), st.whole, st.results + b);
            // A run of consecutive bands fitted in blocks composes into one
            // part, kept under the run's first band.
            for (int i = first; i < end;) {
                if (!st.fast[i]) {
                    ++i;
                    continue;
                }
                int run_end = i + 1;
                while (run_end < end && st.fast[run_end]) ++run_end;
                out.into(i - first, [&st, i, run_end](rec::Sink& sink) {
                    for (int j = i; j < run_end; ++j) {
                        write_band_period(sink, 1.0f / st.F[j], st.F[j]);
                        report_band(sink, st, j, st.F[j], st.results[j]);
                    }
                });
                i = run_end;
            }
        },
        [&st, per](int k, zab::Composed& out) {
            const int first = k * per;
            const int end = std::min<int>(first + per, NFREQ);
            for (int i = first; i < end;) {
                if (!st.fast[i]) {
                    fit_in_place(st, i++);
                    continue;
                }
                out.deliver(i - first);
                for (; i < end && st.fast[i]; ++i) store_band(i, st.results[i]);
            }
        });
    return true;
}

void reconstruct_station(zab::Threads* threads) {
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
    zab::write_recon_rows(LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, false, threads);
    write_output_filename();
}

}  // namespace zab4
