#include "zab4/analysis.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "common/dft_layout.h"
#include "common/input_layout.h"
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

// Where the bands of a station read their series and leave their results:
// the program-wide values, or a station's private copies when it is
// analysed ahead.
struct BandState {
    float* DATA;
    const float* TIME;
    std::int32_t NDATA;
    bool* MASK;
    float* WORK;
    float TREF, FAC;
    float *AVG, *SD, *C, *PERR;
    std::int32_t* NPAIR;
    float *DEN, *CAPA, *CAPB;
    float *AMP, *PHA, *RSQ, *FRATIO;
};

BandState program_bands() {
    return {DATA, TIME, NDATA, MASK, WORK, TREF, FAC, AVG, SD, C, PERR, &NPAIR, &DEN, &CAPA, &CAPB,
            AMP, PHA, RSQ, FRATIO};
}

// The results of one band into `bs`.
void store_band(const BandState& bs, int i, const BandFit& b) {
    for (int j = 0; j < 3; ++j) {
        bs.AVG[j] = b.AVG[j];
        bs.SD[j] = b.SD[j];
        bs.C[j] = b.C[j];
        bs.PERR[j] = b.PERR[j];
    }
    *bs.NPAIR = b.NPAIR;
    *bs.DEN = b.DEN;
    *bs.CAPA = b.CAPA;
    *bs.CAPB = b.CAPB;
    bs.RSQ[i] = b.RSQ;
    bs.AMP[i] = b.AMP;
    bs.PHA[i] = b.PHAREF;
    bs.FRATIO[i] = b.FRATIO;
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
    fit_results(st.DF, FREQV, st.FAC, band, out);
    write_band_result(out, st.unit, i + 1, FREQV, 1.0f / FREQV, st.FAC, band);
}

// Band i fitted on the series itself (DATA, MASK and WORK of `bs`), in its
// turn, its records into `out`.
void fit_in_place(rec::Sink& out, const StationBands& st, const BandState& bs, int i) {
    const float PER = 1.0f / FREQ[i];
    write_band_period(out, PER, FREQ[i]);
    BandFit band;
    // The correlations cannot fail here: every band of a station that is
    // fitted has at least four present values, and a cosine or sine is
    // never missing, so every correlation has those pairs.
    if (literal_fit()) {
        fit_correlate_plain(bs.DATA, bs.TIME, bs.NDATA, bs.MASK, bs.WORK, FREQ[i], bs.TREF, bs.FAC, st.whole, band,
                            out);
    } else {
        fit_correlate(bs.DATA, bs.TIME, bs.NDATA, bs.MASK, bs.WORK, FREQ[i], bs.TREF, bs.FAC, st.whole, band, out);
    }
    report_band(out, st, i, FREQ[i], band);
    store_band(bs, i, band);
}

// Prepares the bands of the station of `bs` for output unit `unit`; false
// when every band is fitted in place.
bool prepare_bands(StationBands& st, const BandState& bs, int unit, float DF, bool whole) {
    st.DF = DF;
    st.FAC = bs.FAC;
    st.unit = unit;
    st.whole = whole;
    if (literal_fit() || NFREQ < 3 || NFREQ > MAXFRQ) return false;
    prepare_series(bs.DATA, bs.TIME, bs.NDATA, bs.TREF, bs.FAC, st.series);
    if (!st.series.usable) return false;
    for (std::int32_t i = 0; i < NFREQ; ++i) {
        st.fast[i] = i != 0 && i != NFREQ - 1 && band_is_fast(st.series, FREQ[i]);
        st.F[i] = st.fast[i] ? FREQ[i] : 0.0f;
    }
    return true;
}

// Every band of a prepared station on this thread, in order, its records
// into `out`: blocks of the fast bands fitted first, then each band
// reported (a band fitted in place in its turn).
void fit_bands_here(rec::Sink& out, StationBands& st, const BandState& bs) {
    for (std::int32_t b = 0; b < NFREQ; b += BLOCK)
        fit_correlate_block(st.series, st.F + b, std::min<std::int32_t>(BLOCK, NFREQ - b), st.whole, st.results + b);
    for (std::int32_t i = 0; i < NFREQ; ++i) {
        if (!st.fast[i]) {
            fit_in_place(out, st, bs, i);
            continue;
        }
        write_band_period(out, 1.0f / st.F[i], st.F[i]);
        report_band(out, st, i, st.F[i], st.results[i]);
        store_band(bs, i, st.results[i]);
    }
}

std::atomic<std::uint64_t> analysed_ahead{0};

bool same_bits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }
bool same_bits(float a, float b) { return same_bits(&a, &b, sizeof a); }

// Station k analysed ahead into `a`; raises whatever stops it.
void compose_ahead(const AheadRun& run, int k, StationAhead& a) {
    a.ok = a.used = false;
    a.trace.clear();
    a.bands.clear();
    a.table.clear();
    // The station's header record.
    if (static_cast<std::size_t>(k) >= run.headers.size()) return;
    std::int32_t id = 0, nyfst = 0, nylst = 0;
    float lat = 0.0f, lon = 0.0f, elev = 0.0f;
    rec::Text<18> name;
    rec::HeldRecords header(run.headers.subspan(static_cast<std::size_t>(k)), "the held header records");
    if (header.read(zab::layout::STATION_HEADER, id, nyfst, nylst, lat, lon, elev, name) != rec::Outcome::done ||
        header.next() != 1)
        return;

    // The series, its statistics and the refusals.
    rec::HeldFile file;
    if (!rec::hold_file(FILDAT[k].view(), file)) return;
    a.stamp = file.stamp;
    a.NYFST = nyfst;
    a.NYLST = nylst;
    // The room of the station before: only what this station fills is read.
    a.DATA.resize(static_cast<std::size_t>(NMAX));
    a.TIME.resize(static_cast<std::size_t>(NMAX));
    a.MLAST = run.MLAST;
    a.NFIRST = NFIRST_RUN;
    a.NLAST = NLAST_RUN;
    RDDAT(file.records, a.trace, NMAX, IVAR, XMISS, FACTOR, EXPON, nyfst, nylst, a.NFIRST, a.NLAST, MFIRST, a.MLAST,
          a.DATA.data(), a.TIME.data(), a.NDATA);
    const auto n = static_cast<std::size_t>(a.NDATA);
    if (!a.MASK) a.MASK = std::make_unique<bool[]>(static_cast<std::size_t>(NMAX));
    GETMSK(a.DATA.data(), a.NDATA, XMISS, true, a.MASK.get(), a.NGOOD);
    if (a.NGOOD < NGOOD_MIN) return;
    GETMN(a.DATA.data(), a.MASK.get(), a.NDATA, true, a.AVG0);
    GETSD(a.DATA.data(), a.MASK.get(), a.NDATA, true, a.AVG0, a.SD0);
    if (statistics_overflowed(a.AVG0, a.SD0) || zab::variance_too_small(a.SD0, a.AVG0, a.NGOOD)) return;

    // The time origin.
    a.FAC = phase_offset(IPHASE, ITIME, MFIRST, a.NFIRST);
    a.TREF = IPHASE <= 0 ? static_cast<float>(nyfst) : IPHASE == 1 ? 1900.0f : run.TREF;
    a.DATA0.assign(a.DATA.begin(), a.DATA.begin() + static_cast<std::ptrdiff_t>(n));
    a.MASK0.assign(a.MASK.get(), a.MASK.get() + n);

    // The bands.
    a.WORK.resize(static_cast<std::size_t>(NWORK));
    for (auto* v : {&a.AMP, &a.PHA, &a.RSQ, &a.FRATIO}) v->resize(static_cast<std::size_t>(MAXFRQ));
    const BandState bs{a.DATA.data(), a.TIME.data(), a.NDATA, a.MASK.get(), a.WORK.data(), a.TREF, a.FAC,
                       a.AVG, a.SD, a.C, a.PERR, &a.NPAIR, &a.DEN, &a.CAPA, &a.CAPB,
                       a.AMP.data(), a.PHA.data(), a.RSQ.data(), a.FRATIO.data()};
    auto st = std::make_unique<StationBands>();
    if (!prepare_bands(*st, bs, rec::kUnitToCome, static_cast<float>(a.NGOOD - 3), all_whole(a.TIME.data(), a.MASK.get(), a.NDATA)))
        return;
    fit_bands_here(a.bands, *st, bs);

    // The table.
    zab::Harmonics h;
    h.TREF = a.TREF;
    h.NFREQ = NFREQ;
    h.AVG = a.AVG[0];
    h.FREQ = FREQ;
    h.AMP = a.AMP.data();
    h.PHA = a.PHA.data();
    std::int32_t step = run.ISTEP;
    zab::compose_recon_rows(a.table, rec::kUnitToCome, IFIRST, ILAST, step, EXPON, h, false);
    a.ok = true;
}

// When the station's data file, as its unit holds it, and its header years
// are those its series was read ahead from: the reading's console lines
// delivered and the series taken (what RDDAT would give), and true.
bool take_series_ahead(const StationAhead& a) {
    if (!a.ok || a.NYFST != NYFST || a.NYLST != NYLST || !rec::unit_is_file(LUNIN, a.stamp)) return false;
    rec::deliver(a.trace);
    NFIRST = a.NFIRST;
    NLAST = a.NLAST;
    MLAST = a.MLAST;
    NDATA = a.NDATA;
    std::copy_n(a.DATA0.data(), static_cast<std::size_t>(NDATA), DATA);
    std::copy_n(a.TIME.data(), static_cast<std::size_t>(NDATA), TIME);
    return true;
}

// When the station's series, as its own steps have just made it, is the one
// analysed ahead: its band records delivered and the values the bands leave
// taken, and true.
bool take_ahead(StationAhead& a) {
    const auto n = static_cast<std::size_t>(NDATA);
    if (!a.ok || a.NDATA != NDATA || a.NGOOD != NGOOD || a.NFIRST != NFIRST || a.NLAST != NLAST ||
        !same_bits(a.AVG0, AVG[0]) || !same_bits(a.SD0, SD[0]) || !same_bits(a.TREF, TREF) ||
        !same_bits(a.FAC, FAC) || !same_bits(a.DATA0.data(), DATA, n * sizeof(float)) ||
        !same_bits(a.TIME.data(), TIME, n * sizeof(float)))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<bool>(a.MASK0[i]) != MASK[i]) return false;
    rec::deliver(a.bands, rec::kUnitToCome, LUNOUT);
    std::copy_n(a.DATA.data(), n, DATA);
    std::copy_n(a.MASK.get(), n, MASK);
    std::copy_n(a.WORK.data(), 2 * n, WORK);
    const auto bands = static_cast<std::size_t>(NFREQ);
    std::copy_n(a.AMP.data(), bands, AMP);
    std::copy_n(a.PHA.data(), bands, PHA);
    std::copy_n(a.RSQ.data(), bands, RSQ);
    std::copy_n(a.FRATIO.data(), bands, FRATIO);
    for (int j = 0; j < 3; ++j) {
        AVG[j] = a.AVG[j];
        SD[j] = a.SD[j];
        C[j] = a.C[j];
        PERR[j] = a.PERR[j];
    }
    NPAIR = a.NPAIR;
    DEN = a.DEN;
    CAPA = a.CAPA;
    CAPB = a.CAPB;
    a.used = true;
    analysed_ahead.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

bool analyse_station(zab::Threads* threads, StationAhead* ahead) {
    rec::Routine routine("ZAB4");

    // Statistics of the station series.
    if (ahead == nullptr || !take_series_ahead(*ahead))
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
    if (zab::variance_too_small(SD[0], AVG[0], NGOOD)) {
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
    if (ahead != nullptr && take_ahead(*ahead)) return true;
    StationBands& st = station_bands();
    const BandState bs = program_bands();
    if (!prepare_bands(st, bs, LUNOUT, static_cast<float>(NGOOD - 3), all_whole(TIME, MASK, NDATA))) {
        for (std::int32_t i = 0; i < NFREQ; ++i) fit_in_place(rec::units(), st, bs, i);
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
        [&st, &bs, per](int k, zab::Composed& out) {
            const int first = k * per;
            const int end = std::min<int>(first + per, NFREQ);
            for (int i = first; i < end;) {
                if (!st.fast[i]) {
                    fit_in_place(rec::units(), st, bs, i++);
                    continue;
                }
                out.deliver(i - first);
                for (; i < end && st.fast[i]; ++i) store_band(bs, i, st.results[i]);
            }
        });
    return true;
}

void analyse_ahead(const AheadRun& run, int k, StationAhead& a) {
    rec::work_ahead(a, [&] { compose_ahead(run, k, a); });
}

std::uint64_t stations_analysed_ahead() { return analysed_ahead.load(); }

void reconstruct_station(zab::Threads* threads, const StationAhead* ahead) {
    rec::Routine routine("ZAB4");
    write_output_filename();
    write_recon_header();
    if (ahead != nullptr && ahead->used) {
        rec::deliver(ahead->table, rec::kUnitToCome, LUNOUT);
        zab::set_grid_step(IFIRST, ILAST, ISTEP);
        write_output_filename();
        return;
    }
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
