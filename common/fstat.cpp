#include "common/fstat.h"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <numbers>

#include <boost/math/distributions/students_t.hpp>

namespace zab::fstat {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Errors inside Boost.Math give a NaN instead of an exception; the arguments
// are checked before the call, so none is expected.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>>;

// The sum of term(k) over k < n, in four parts (k mod 4) added up at the
// end: four chains of additions under way at once where one would wait for
// each addition before the next, the same sum whatever thread forms it.
// `term` may change what it reads (it is called once for each k, in order).
template <class Term>
double sum4(std::size_t n, Term&& term) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        a0 += term(k);
        a1 += term(k + 1);
        a2 += term(k + 2);
        a3 += term(k + 3);
    }
    for (; k < n; ++k) a0 += term(k);
    return (a0 + a1) + (a2 + a3);
}

}  // namespace

// ---- The F(2, m) tail ------------------------------------------------------

std::optional<double> p_value_f2(double f, double m) {
    if (!(m > 0.0) || std::isnan(f) || f < 0.0) return std::nullopt;
    if (std::isinf(f)) return 0.0;
    // log1p keeps the precision when 2f/m is small.
    return std::exp(-0.5 * m * std::log1p(2.0 * f / m));
}

std::optional<double> f2_point(double m, double alpha) {
    if (!(m > 0.0) || !(alpha > 0.0) || !(alpha < 1.0)) return std::nullopt;
    // expm1 keeps the digits for large m, where alpha^(-2/m) is close to 1.
    return 0.5 * m * std::expm1(-2.0 / m * std::log(alpha));
}

std::optional<double> f_from_rsq(double rsq, double m) {
    if (!(rsq >= 0.0 && rsq < 1.0) || !(m > 0.0)) return std::nullopt;
    return (rsq / 2.0) / ((1.0 - rsq) / m);
}

std::optional<double> rsq_from_f(double f, double m) {
    if (!(m > 0.0) || !(f >= 0.0)) return std::nullopt;
    if (std::isinf(f)) return 1.0;
    return 2.0 * f / (m + 2.0 * f);
}

std::vector<std::optional<double>> bh_q_values(const std::vector<std::optional<double>>& p) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i]) idx.push_back(i);
    // Ascending p; ties keep their order so that equal p get equal q anyway.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
    std::vector<std::optional<double>> q(p.size());
    const double n = static_cast<double>(idx.size());
    double running = 1.0;
    for (std::size_t r = idx.size(); r-- > 0;) {
        running = std::min(running, *p[idx[r]] * n / static_cast<double>(r + 1));
        q[idx[r]] = running;
    }
    return q;
}

// ---- Notes and the significance rule ---------------------------------------

std::vector<std::string_view> Notes::names() const {
    std::vector<std::string_view> v;
    if (aliased) v.push_back("aliased");
    if (longer_than_record) v.push_back("longer_than_record");
    if (unresolved) v.push_back("unresolved");
    return v;
}

std::string Notes::text() const {
    std::string s;
    for (std::string_view name : names()) {
        if (!s.empty()) s += ';';
        s += name;
    }
    return s;
}

Notes band_notes(double freq, int first_year, int last_year, double rsq, double amplitude) {
    Notes n;
    const double f = std::fabs(freq);
    const double span = static_cast<double>(last_year) - static_cast<double>(first_year) + 1.0;
    n.aliased = f > 0.5;
    n.longer_than_record = f == 0.0 || 1.0 / f > span;
    n.unresolved = rsq == 0.0 && amplitude == 0.0;
    return n;
}

bool significant(double q, const Notes& notes, double alpha) { return q < alpha && !notes.any(); }

// ---- The band's own model --------------------------------------------------

std::optional<BandFit> fit_band(std::span<const Point> present, double freq, double T) {
    return BandFitter(present).fit(freq, T);
}

BandFitter::BandFitter(std::span<const Point> present) : present_(present) {
    const std::size_t n = present.size();
    if (n < 4) return;
    for (const Point& p : present)
        if (!std::isfinite(p.t) || !std::isfinite(p.y)) return;
    usable_ = true;
    // The level's column is 1 at every time: its unit vector is 1/sqrt(n),
    // and taking it out of a vector is taking out the vector's mean. The
    // values' part of it is the same for every band.
    for (const Point& p : present) ymean_ += p.y;
    ymean_ /= static_cast<double>(n);
    yc_.resize(n);
    for (std::size_t k = 0; k < n; ++k) yc_[k] = present[k].y - ymean_;
    // A time a whole number of steps (up to kRotate) after the last one
    // evaluated directly gets its cosine and sine by rotating that one's.
    step_.assign(n, 0);
    std::size_t anchor = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const double d = present[k].t - present[anchor].t;
        if (d >= 1.0 && d <= kRotate && d == std::floor(d)) step_[k] = static_cast<std::uint8_t>(d);
        else anchor = k;
    }
    c_.resize(n);
    s_.resize(n);
    q1_.resize(n);
}

std::optional<BandFit> BandFitter::fit(double freq, double T) {
    if (!usable_ || !std::isfinite(freq) || !std::isfinite(T)) return std::nullopt;
    const std::size_t n = present_.size();
    const double nd = static_cast<double>(n);
    const double rootn = std::sqrt(nd);
    double* const c = c_.data();
    double* const s = s_.data();
    double* const q1 = q1_.data();
    const double* const yc = yc_.data();

    // The regressors cos and sin at each time. The argument is reduced to a
    // fraction of a cycle first, so that distant times keep their phase.
    // Between directly evaluated times, a rotation by a whole number of
    // steps: each adds a few units in the last place to the angle, and the
    // chain is never longer than kRotate steps.
    auto direct = [&](double t, double& cs, double& sn) {
        const double cycles = freq * (t - T);
        const double arg = kTwoPi * (cycles - std::nearbyint(cycles));
        cs = std::cos(arg);
        sn = std::sin(arg);
    };
    double rc[kRotate + 1], rs[kRotate + 1];
    rc[0] = 1.0, rs[0] = 0.0;
    {
        // One step turns the angle by freq cycles.
        const double arg = kTwoPi * (freq - std::nearbyint(freq));
        rc[1] = std::cos(arg);
        rs[1] = std::sin(arg);
    }
    for (int j = 2; j <= kRotate; ++j) {
        rc[j] = rc[j - 1] * rc[1] - rs[j - 1] * rs[1];
        rs[j] = rs[j - 1] * rc[1] + rc[j - 1] * rs[1];
    }
    const std::uint8_t* const step = step_.data();
    double ac = 1.0, as = 0.0;  // the cosine and sine of the last direct time
    for (std::size_t k = 0; k < n; ++k) {
        if (step[k] == 0) {
            direct(present_[k].t, ac, as);
            c[k] = ac, s[k] = as;
        } else {
            const int j = step[k];
            c[k] = ac * rc[j] - as * rs[j];
            s[k] = as * rc[j] + ac * rs[j];
        }
    }
    const double sum_c = sum4(n, [&](std::size_t k) { return c[k]; });
    const double sum_s = sum4(n, [&](std::size_t k) { return s[k]; });

    // X = QR by Gram-Schmidt, each column orthogonalised twice so that Q is
    // orthogonal to working precision. Every regressor is at most 1 in size,
    // so its norm is at most sqrt(n): a column that keeps less than a
    // billionth of that once the earlier ones are taken out is dependent on
    // them.
    const double tiny = 1e-9 * rootn;
    double R[3][3] = {};
    R[0][0] = rootn;
    // The cosine: its mean out, twice.
    double m = sum_c / nd;
    R[0][1] = m * rootn;
    m = sum4(n, [&](std::size_t k) { return c[k] -= m; }) / nd;
    R[0][1] += m * rootn;
    const double norm1 = std::sqrt(sum4(n, [&](std::size_t k) {
        c[k] -= m;
        return c[k] * c[k];
    }));
    if (!(norm1 > tiny)) return std::nullopt;
    R[1][1] = norm1;
    // The sine: the mean and the cosine's part out, twice; on the way, the
    // values' part along the cosine.
    m = sum_s / nd;
    R[0][2] = m * rootn;
    double r = sum4(n, [&](std::size_t k) {
        q1[k] = c[k] / norm1;
        s[k] -= m;
        return q1[k] * s[k];
    });
    const double qy1 = sum4(n, [&](std::size_t k) { return q1[k] * yc[k]; });
    R[1][2] = r;
    m = sum4(n, [&](std::size_t k) { return s[k] -= r * q1[k]; }) / nd;
    R[0][2] += m * rootn;
    r = sum4(n, [&](std::size_t k) { return q1[k] * (s[k] -= m); });
    R[1][2] += r;
    const double norm2 = std::sqrt(sum4(n, [&](std::size_t k) {
        s[k] -= r * q1[k];
        return s[k] * s[k];
    }));
    if (!(norm2 > tiny)) return std::nullopt;
    R[2][2] = norm2;
    // The values' part along the sine (s becomes its unit vector), after
    // their parts along the level and the cosine.
    const double qy2 = sum4(n, [&](std::size_t k) {
        s[k] /= norm2;
        return s[k] * (yc[k] - qy1 * q1[k]);
    });

    // Coefficients: R beta = Q'y, by back substitution.
    const double qy[3] = {ymean_ * rootn, qy1, qy2};
    double beta[3];
    for (int i = 2; i >= 0; --i) {
        double t = qy[i];
        for (int j = i + 1; j < 3; ++j) t -= R[i][j] * beta[j];
        beta[i] = t / R[i][i];
    }

    BandFit fit;
    fit.n = n;
    fit.mesor = beta[0];
    fit.a = beta[1];
    fit.b = beta[2];
    fit.amplitude = std::hypot(fit.a, fit.b);
    // A b of zero gives +0 (not -0) to atan2, so that the phase stays in
    // (-0.5, 0.5] as the result file writes it.
    fit.phase = std::atan2(fit.b == 0.0 ? 0.0 : -fit.b, fit.a) / kTwoPi;

    // The residuals: the values less their parts along the three columns.
    const double rss = sum4(n, [&](std::size_t k) {
        const double e = yc[k] - qy1 * q1[k] - qy2 * s[k];
        return e * e;
    });
    fit.s2 = rss / static_cast<double>(n - 3);

    // (X'X)^-1 = R^-1 R^-T, with R^-1 upper triangular.
    double Ri[3][3] = {};
    for (int j = 0; j < 3; ++j) {
        Ri[j][j] = 1.0 / R[j][j];
        for (int i = j - 1; i >= 0; --i) {
            double s = 0.0;
            for (int k = i + 1; k <= j; ++k) s += R[i][k] * Ri[k][j];
            Ri[i][j] = -s / R[i][i];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = std::max(i, j); k < 3; ++k) s += Ri[i][k] * Ri[j][k];
            fit.cov[i][j] = fit.s2 * s;
        }

    // The delta method on A = sqrt(a^2 + b^2) and phase = atan2(-b, a)/2 pi.
    // Both quadratic forms are of a covariance matrix and so not negative;
    // rounding may take them a little below zero.
    const double A = fit.amplitude;
    if (A > 0.0) {
        const double a = fit.a, b = fit.b;
        const double va = fit.cov[1][1], vb = fit.cov[2][2], cab = fit.cov[1][2];
        fit.amplitude_se = std::sqrt(std::max(0.0, a * a * va + b * b * vb + 2.0 * a * b * cab)) / A;
        fit.phase_se = std::sqrt(std::max(0.0, b * b * va + a * a * vb - 2.0 * a * b * cab)) / (kTwoPi * A * A);
    }
    return fit;
}

std::optional<double> t_quantile(double p, double df) {
    if (!(df > 0.0) || !std::isfinite(df) || !(p > 0.0) || !(p < 1.0)) return std::nullopt;
    const double t = boost::math::quantile(boost::math::students_t_distribution<double, QuietPolicy>(df), p);
    if (!std::isfinite(t)) return std::nullopt;
    return t;
}

std::optional<double> t975(std::size_t n) {
    if (n < 4) return std::nullopt;
    return t_quantile(0.975, static_cast<double>(n - 3));
}

std::optional<Interval> interval95_with(double centre, double se, std::optional<double> t) {
    if (!t || !(se >= 0.0)) return std::nullopt;
    return Interval{centre - *t * se, centre + *t * se};
}

std::optional<Interval> interval95(double centre, double se, std::size_t n) {
    if (n < 4 || !(se >= 0.0)) return std::nullopt;
    // The bands of a station share n, and the quantile costs far more than
    // the interval: it is worked out again only for another n.
    thread_local std::size_t last_n = 0;
    thread_local std::optional<double> last_t;
    if (n != last_n) {
        last_t = t975(n);
        last_n = n;
    }
    return interval95_with(centre, se, last_t);
}

// ---- The false-alarm probability of a search -------------------------------

double variance_of_times(std::span<const Point> present) {
    if (present.empty()) return 0.0;
    const double n = static_cast<double>(present.size());
    double mean = 0.0;
    for (const Point& p : present) mean += p.t;
    mean /= n;
    double ss = 0.0;
    for (const Point& p : present) ss += (p.t - mean) * (p.t - mean);
    return ss / n;
}

std::optional<double> false_alarm(double z, std::size_t N, double f_max, double var_t) {
    return FalseAlarm(N, f_max, var_t)(z);
}

FalseAlarm::FalseAlarm(std::size_t N, double f_max, double var_t) {
    if (N < 4 || !(f_max >= 0.0) || !std::isfinite(f_max) || !(var_t >= 0.0) || !std::isfinite(var_t)) return;
    usable_ = true;
    n_ = static_cast<double>(N);
    const double W = f_max * std::sqrt(4.0 * std::numbers::pi * var_t);
    // lgamma_r: std::lgamma writes the sign to a global, a race between
    // stations worked out on several threads.
    int sign = 0;
    const double lg1 = ::lgamma_r((n_ - 1.0) / 2.0, &sign), lg2 = ::lgamma_r((n_ - 2.0) / 2.0, &sign);
    const double gamma = std::sqrt(2.0 / (n_ - 1.0)) * std::exp(lg1 - lg2);
    gW_ = gamma * W;
}

std::optional<double> FalseAlarm::operator()(double z) const {
    if (!usable_ || !(z >= 0.0 && z <= 1.0)) return std::nullopt;
    const double p = std::pow(1.0 - z, (n_ - 3.0) / 2.0);
    const double tau = gW_ * std::pow(1.0 - z, (n_ - 4.0) / 2.0) * std::sqrt((n_ - 1.0) * z / 2.0);
    const double fap = 1.0 - (1.0 - p) * std::exp(-tau);
    return std::clamp(fap, 0.0, 1.0);
}

}  // namespace zab::fstat
