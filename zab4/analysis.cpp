#include "zab4/analysis.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <limits>
#include <string_view>
#include <vector>

#include "common/dft_layout.h"
#include "common/input_layout.h"
#include "common/names.h"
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

}  // namespace

// What the bands of the station share; set before the bands are fitted and
// only read while they are.
struct StationBands {
    FitSeries series;
    float F[MAXFRQ];    // the frequencies; 0 for a band fitted in place
    bool fast[MAXFRQ];  // fitted in a block (else in place)
    BandFit results[MAXFRQ];
    float DF = 0.0f;
    float FAC = 0.0f;  // FAC of the station and the unit of its file records
    int unit = 0;
    bool whole = false;
};

namespace {

// The results of band i that the station keeps: its harmonic, and the mean
// of the values it was fitted on (AVG(1) after the band).
void store_band(Station& s, int i, const BandFit& b) {
    s.AVG1 = b.AVG[0];
    s.SD1 = b.SD[0];
    s.RSQ[i] = b.RSQ;
    s.AMP[i] = b.AMP;
    s.PHA[i] = b.PHAREF;
    s.FRATIO[i] = b.FRATIO;
}

// From a band's correlations to its records: the warning of an unresolved
// band, its coefficients (whose diagnostics come here), then its console line
// of intermediate values and its table row. The only route from a fit to the
// records, on whatever thread the band is reported.
void report_band(rec::Sink& out, const StationBands& st, int i, float FREQV, BandFit& band) {
    if (!band.resolved) write_unresolved_warning(out, i + 1);
    zab::MathNotes notes;
    fit_results(st.DF, FREQV, st.FAC, band, notes);
    zab::write_notes(out, notes);
    write_band_result(out, st.unit, i + 1, FREQV, 1.0f / FREQV, st.FAC, band);
}

// Band i fitted on the series itself (DATA, MASK and WORK of `s`), in its
// turn, its records into `out`.
void fit_in_place(rec::Sink& out, const StationBands& st, Station& s, float FREQV, int i) {
    write_band_period(out, 1.0f / FREQV, FREQV);
    BandFit band;
    zab::MathNotes notes;
    // The correlations cannot fail here: every band of a station that is
    // fitted has at least four present values, and a cosine or sine is
    // never missing, so every correlation has those pairs.
    if (literal_fit()) {
        fit_correlate_plain(s.DATA.data(), s.TIME.data(), s.NDATA, s.MASK.get(), s.WORK.data(), FREQV, s.TREF, s.FAC,
                            st.whole, band, notes);
    } else {
        fit_correlate(s.DATA.data(), s.TIME.data(), s.NDATA, s.MASK.get(), s.WORK.data(), FREQV, s.TREF, s.FAC,
                      st.whole, band, notes);
    }
    zab::write_notes(out, notes);
    report_band(out, st, i, FREQV, band);
    store_band(s, i, band);
}

// Prepares the bands of station `s` for file records to `unit`; false when
// every band is fitted in place.
bool prepare_bands(StationBands& st, const Run& run, const Station& s, int unit) {
    st.DF = static_cast<float>(s.NGOOD - 3);
    st.FAC = s.FAC;
    st.unit = unit;
    st.whole = all_whole(s.TIME.data(), s.MASK.get(), s.NDATA);
    if (literal_fit() || run.NFREQ < 3 || run.NFREQ > MAXFRQ) return false;
    prepare_series(s.DATA.data(), s.TIME.data(), s.NDATA, s.TREF, s.FAC, st.series);
    if (!st.series.usable) return false;
    for (std::int32_t i = 0; i < run.NFREQ; ++i) {
        st.fast[i] = i != 0 && i != run.NFREQ - 1 && band_is_fast(st.series, run.FREQ[i]);
        st.F[i] = st.fast[i] ? run.FREQ[i] : 0.0f;
    }
    return true;
}

// Every band of the station, its records into `out` in order, shared among
// `threads` when there are any.
void fit_bands(rec::Sink& out, const Run& run, Station& s, int unit, zab::Threads* threads) {
    StationBands& st = *s.bands;
    const std::int32_t NFREQ = run.NFREQ;
    if (!prepare_bands(st, run, s, unit)) {
        for (std::int32_t i = 0; i < NFREQ; ++i) fit_in_place(out, st, s, run.FREQ[i], i);
        return;
    }
    // Items of whole blocks, about two to a thread: enough for the threads
    // to share them evenly, few enough that handing them on costs little.
    const int threads_n = threads != nullptr ? threads->count() : 1;
    const int per = std::max(1, (NFREQ + 2 * threads_n * BLOCK - 1) / (2 * threads_n * BLOCK)) * BLOCK;
    const int items = (NFREQ + per - 1) / per;
    zab::ordered<zab::Composed>(
        threads, items, static_cast<double>(st.series.n) * NFREQ,
        [&st, per, NFREQ](int k, zab::Composed& composed) {
            composed.clear();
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
                composed.into(i - first, [&st, i, run_end](rec::Sink& sink) {
                    for (int j = i; j < run_end; ++j) {
                        write_band_period(sink, 1.0f / st.F[j], st.F[j]);
                        report_band(sink, st, j, st.F[j], st.results[j]);
                    }
                });
                i = run_end;
            }
        },
        [&](int k, zab::Composed& composed) {
            const int first = k * per;
            const int end = std::min<int>(first + per, NFREQ);
            for (int i = first; i < end;) {
                if (!st.fast[i]) {
                    fit_in_place(out, st, s, run.FREQ[i], i);
                    ++i;
                    continue;
                }
                composed.deliver(i - first, out);
                for (; i < end && st.fast[i]; ++i) store_band(s, i, st.results[i]);
            }
        });
}

// Room in `s` for a series and a band set of the run.
void make_room(Station& s) {
    s.DATA.resize(static_cast<std::size_t>(NMAX));
    s.TIME.resize(static_cast<std::size_t>(NMAX));
    s.WORK.resize(static_cast<std::size_t>(NWORK));
    if (!s.MASK) s.MASK = std::make_unique<bool[]>(static_cast<std::size_t>(NMAX));
    for (auto* v : {&s.AMP, &s.PHA, &s.RSQ, &s.FRATIO}) v->resize(static_cast<std::size_t>(MAXFRQ));
}

}  // namespace

Station::Station() : bands(std::make_unique<StationBands>()) {}
Station::~Station() = default;

Run run_of_control() {
    Run r;
    r.IVAR = IVAR;
    r.MFIRST = MFIRST;
    r.MLAST = MLAST;
    r.MONTH = MONTH;
    r.NFIRST = NFIRST;
    r.NLAST = NLAST;
    r.ITIME = ITIME;
    r.IFIRST = IFIRST;
    r.ILAST = ILAST;
    r.ISTEP = ISTEP;
    zab::set_grid_step(IFIRST, ILAST, r.ISTEP);
    r.NFREQ = NFREQ;
    r.IPHASE = IPHASE;
    r.EXPON = EXPON;
    r.FACTOR = FACTOR;
    r.TREF = TREF;
    r.VUNITS = VUNITS;
    r.VTIME = VTIME;
    r.RUNDATE = RUNDATE;
    r.FREQ = FREQ;
    r.FILDAT = FILDAT;
    return r;
}

bool read_header(std::string_view text, Header& h) {
    std::string record(text);
    record += "\r\n";
    rec::Input in(record, "the station header record");
    try {
        rec::read(in, zab::layout::STATION_HEADER, h.IDNUM, h.NYFST, h.NYLST, h.ALAT, h.ALON, h.ELEV, h.IDNAME);
    } catch (const rec::Stop&) {
        return false;
    }
    return true;
}

rec::Text<15> output_name(const Run& run, std::int32_t IDNUM) {
    rec::Text<12> name;
    zab::MKFNAM(run.IVAR, 1, run.MONTH, IDNUM, 3, name);
    return rec::Text<15>(name.view());
}

bool analyse(const Run& run, const StationIn& in, Station& s, rec::Sink& out, int unit, zab::Threads* threads) {
    rec::Routine routine("ZAB4");
    // The header was read in the station's turn (or its text checked ahead).
    if (!read_header(in.header, s.H))
        rec::runtime_error(rec::ErrNo::read_failed, "the station header record cannot be read again");
    make_room(s);

    // Statistics of the station series. Each station's window is the
    // control file's, narrowed by the reader to the station's years only.
    s.NFIRST = run.NFIRST;
    s.NLAST = run.NLAST;
    s.MLAST = run.MLAST;
    RDDAT(in.data, out, NMAX, run.IVAR, XMISS, run.FACTOR, run.EXPON, s.H.NYFST, s.H.NYLST, s.NFIRST, s.NLAST,
          run.MFIRST, s.MLAST, s.DATA.data(), s.TIME.data(), s.NDATA);
    rec::list(out, "RETURNED FROM RDDAT  - CALLING MASK");
    GETMSK(s.DATA.data(), s.NDATA, XMISS, true, s.MASK.get(), s.NGOOD);
    rec::list(out, "RETURNED FROM MASK  - CALLING AVERAGE");
    GETMN(s.DATA.data(), s.MASK.get(), s.NDATA, true, s.AVG1, out);
    rec::list(out, "RETURNED FROM AVG   - CALLING SD");
    rec::list(out, "AVG(1)=", s.AVG1);
    GETSD(s.DATA.data(), s.MASK.get(), s.NDATA, true, s.AVG1, s.SD1, out);
    rec::list(out, "RETURNED FROM SD   - CALLING PHSPC");
    rec::list(out, "SD(1)=", s.SD1);

    // Refusals: nothing has been written to the station's file. Values so
    // large that their sums overflow leave a mean or SD that no field can
    // hold, and no fit from them means anything.
    if (statistics_overflowed(s.AVG1, s.SD1)) {
        rec::list(out, " ***** ERROR ***** (ZAB4): DATA TOO LARGE; DFT NOT EVALUATED", s.SD1);
        return false;
    }
    if (zab::variance_too_small(s.SD1, s.AVG1, s.NGOOD)) {
        rec::list(out, " ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED", s.SD1);
        return false;
    }
    if (s.NGOOD < NGOOD_MIN) {
        rec::list(out, " ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES; DFT NOT EVALUATED", s.NGOOD);
        return false;
    }

    // Time origin: the month of the phase is the first month of the span.
    PHSPC(run.IPHASE, run.ITIME, run.MFIRST, s.NFIRST, s.FAC, out);
    rec::list(out, "RETURNED FROM PHSPC");
    s.TREF = run.IPHASE <= 0 ? static_cast<float>(s.H.NYFST) : run.IPHASE == 1 ? 1900.0f : run.TREF;
    write_origin_records(out, unit, run, s, in.output);

    if (run.IPHASE == 0)
        s.IREF = s.H.NYFST;
    else if (run.IPHASE == 1)
        s.IREF = 1900;
    else
        s.IREF = truncated_year(s.TREF);

    SETNAM(run.IVAR, run.MONTH, s.MONLAB, s.VARNAM, out);
    write_report_header(out, unit, run, s, in.k);

    // The fit at each frequency. The computation of a band is the fit's own
    // (no record I/O); the warning of an unresolved band comes between its
    // correlations and its coefficients, then the band is reported.
    fit_bands(out, run, s, unit, threads);

    // The reconstruction table.
    write_output_filename(out, in.output);
    write_recon_header(out, unit, run);
    zab::Harmonics h;
    h.TREF = s.TREF;
    h.NFREQ = run.NFREQ;
    h.AVG = s.AVG1;
    h.FREQ = run.FREQ;
    h.AMP = s.AMP.data();
    h.PHA = s.PHA.data();
    std::int32_t step = run.ISTEP;
    zab::write_recon_rows(out, unit, run.IFIRST, run.ILAST, step, run.EXPON, h, false, threads);
    write_output_filename(out, in.output);
    return true;
}

void work_ahead(const Run& run, int k, const std::string* header, Ahead& a) {
    a.value.made = false;
    a.accepted = false;
    // Every allocation here is the work ahead's, none may take the units'
    // room.
    const rec::WorkingAhead ahead;
    Header h;
    try {
        if (header == nullptr || !read_header(*header, h)) return;
        a.header = *header;
        a.output = output_name(run, h.IDNUM);
    } catch (...) {
        return;  // out of memory: the station runs in its turn
    }
    a.value.make(run.FILDAT[k].view(), [&](rec::Input& data, rec::Sink& out) {
        const StationIn in{k, a.header, data, a.output};
        a.accepted = analyse(run, in, a.station, out, rec::kUnitToCome);
    });
}

bool same_inputs(const Ahead& a, int header_unit, int data_unit, const rec::Text<15>& output) {
    return a.value.same_file(data_unit) && a.output == output && rec::last_record(header_unit) == a.header;
}

bool deliver(const Ahead& a, int unit) {
    a.value.deliver(unit);
    return a.accepted;
}

}  // namespace zab4
