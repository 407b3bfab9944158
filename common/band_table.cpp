#include "common/band_table.h"

#include <algorithm>
#include <cmath>

#include "common/dft_layout.h"
#include "common/pipeline.h"

namespace zab {

double largest_fratio() {
    const layout::Field f = layout::fields(layout::DFT_BAND).back();
    return std::pow(10.0, f.w - f.d - 1) - std::pow(10.0, -f.d);
}

namespace {

// The p-value of a band's F-ratio with m residual degrees of freedom, from
// the F-ratio field, or from the R-square where that field holds no number.
std::optional<double> band_p(const DftBand& b, double m, bool& bound) {
    if (b.FRATIO.ok()) return fstat::p_value_f2(b.FRATIO.v, m);
    if (b.FRATIO.fill == '+') return 0.0;
    if (b.FRATIO.fill == '*' && b.RSQ.ok()) {
        // Asterisks: the ratio is larger than its field can show. Its
        // R-square gives it, but never below the field's largest value; an
        // R-square that reads 1.00000 gives no ratio of its own, and that
        // bound alone then makes the p-value one that the true one does not
        // exceed.
        const double floor = largest_fratio();
        const std::optional<double> F = fstat::f_from_rsq(b.RSQ.v, m);
        bound = !F || *F < floor;
        return fstat::p_value_f2(F ? std::max(*F, floor) : floor, m);
    }
    if (b.RSQ.ok())
        if (const auto F = fstat::f_from_rsq(b.RSQ.v, m)) return fstat::p_value_f2(*F, m);
    return std::nullopt;
}

double value_or_nan(const Num& n) { return n.ok() ? static_cast<double>(n.v) : NAN; }

}  // namespace

BandTable band_table(const Dft& S, const Observed& O, double alpha) {
    BandTable t;
    t.alpha = alpha;
    if (S.NGOOD.ok() && S.NGOOD.v - 3.0 > 0.0) t.m = S.NGOOD.v - 3.0;
    std::vector<std::optional<double>> p;
    t.bands.resize(S.bands.size());
    for (std::size_t k = 0; k < S.bands.size(); ++k) {
        if (t.m) t.bands[k].p = band_p(S.bands[k], *t.m, t.bands[k].p_is_bound);
        p.push_back(t.bands[k].p);
        if (S.bands[k].FREQ.ok() && std::isfinite(S.bands[k].FREQ.v))
            t.f_max = std::max(t.f_max, std::fabs(static_cast<double>(S.bands[k].FREQ.v)));
    }
    const std::vector<std::optional<double>> q = fstat::bh_q_values(p);

    t.modelled = O.shown && O.points.size() >= 4;
    if (!t.modelled)
        t.why_not_modelled = !O.why.empty()      ? O.why
                             : O.source.empty()  ? "the file names no data file"
                             : O.shown           ? "fewer than four present values"
                                                 : "the observed values were not read";
    // What the fits of every band share: the values (in the fitter), the t
    // point of the intervals and the constants of the false-alarm
    // probability.
    fstat::BandFitter fitter(t.modelled ? std::span<const fstat::Point>(O.points) : std::span<const fstat::Point>());
    const std::optional<double> t95 = fstat::t975(O.points.size());
    const fstat::FalseAlarm fap(O.points.size(), t.f_max, t.modelled ? fstat::variance_of_times(O.points) : 0.0);
    for (std::size_t k = 0; k < S.bands.size(); ++k) {
        const DftBand& b = S.bands[k];
        BandStats& s = t.bands[k];
        s.q = q[k];
        if (s.q) ++t.tested;
        s.notes = fstat::band_notes(value_or_nan(b.FREQ), S.NFIRST, S.NLAST, value_or_nan(b.RSQ),
                                    value_or_nan(b.AMP));
        s.significant = s.q && fstat::significant(*s.q, s.notes, alpha);
        if (!t.modelled || !b.FREQ.ok()) continue;
        s.fit = fitter.fit(b.FREQ.v, S.TREF);
        if (!s.fit) continue;
        if (b.AMP.ok() && s.fit->amplitude_se) s.amplitude_ci = fstat::interval95_with(b.AMP.v, *s.fit->amplitude_se, t95);
        if (b.PHA.ok() && s.fit->phase_se) s.phase_ci = fstat::interval95_with(b.PHA.v, *s.fit->phase_se, t95);
        if (b.RSQ.ok()) s.fap = fap(b.RSQ.v);
    }
    return t;
}

std::vector<BandTable> band_tables(std::span<const StationBands> stations, double alpha, Threads* threads) {
    std::vector<BandTable> out(stations.size());
    // The work of a station: a fit over its values for each band.
    double work = 0.0;
    for (const StationBands& s : stations)
        work += static_cast<double>(s.dft->bands.size()) * static_cast<double>(s.observed->points.size() + 1);
    struct Room {
        BandTable table;
    };
    ordered<Room>(
        threads, static_cast<int>(stations.size()), work,
        [&](int k, Room& r) {
            const StationBands& s = stations[static_cast<std::size_t>(k)];
            r.table = band_table(*s.dft, *s.observed, alpha);
        },
        [&](int k, Room& r) { out[static_cast<std::size_t>(k)] = std::move(r.table); });
    return out;
}

}  // namespace zab
