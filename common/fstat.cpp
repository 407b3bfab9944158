#include "common/fstat.h"

#include <algorithm>
#include <cmath>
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

double dot(const std::vector<double>& u, const std::vector<double>& v) {
    double s = 0.0;
    for (std::size_t k = 0; k < u.size(); ++k) s += u[k] * v[k];
    return s;
}

// v -= r u
void take(std::vector<double>& v, double r, const std::vector<double>& u) {
    for (std::size_t k = 0; k < v.size(); ++k) v[k] -= r * u[k];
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
    const std::size_t n = present.size();
    if (n < 4 || !std::isfinite(freq) || !std::isfinite(T)) return std::nullopt;
    for (const Point& p : present)
        if (!std::isfinite(p.t) || !std::isfinite(p.y)) return std::nullopt;

    // The regressors 1, cos, sin at each time. The argument is reduced to a
    // fraction of a cycle first, so that distant times keep their phase.
    std::vector<double> x[3], y(n);
    for (auto& col : x) col.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double cycles = freq * (present[k].t - T);
        const double arg = kTwoPi * (cycles - std::nearbyint(cycles));
        x[0][k] = 1.0;
        x[1][k] = std::cos(arg);
        x[2][k] = std::sin(arg);
        y[k] = present[k].y;
    }

    // X = QR by Gram-Schmidt, each column orthogonalised twice so that Q is
    // orthogonal to working precision. Every regressor is at most 1 in size,
    // so its norm is at most sqrt(n): a column that keeps less than a
    // billionth of that once the earlier ones are taken out is dependent on
    // them.
    const double tiny = 1e-9 * std::sqrt(static_cast<double>(n));
    std::vector<double> q[3];
    double R[3][3] = {};
    for (int j = 0; j < 3; ++j) {
        std::vector<double> v = x[j];
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < j; ++i) {
                const double r = dot(q[i], v);
                R[i][j] += r;
                take(v, r, q[i]);
            }
        const double norm = std::sqrt(dot(v, v));
        if (!(norm > tiny)) return std::nullopt;
        R[j][j] = norm;
        for (double& e : v) e /= norm;
        q[j] = std::move(v);
    }

    // Coefficients: R beta = Q'y, by back substitution.
    double qy[3];
    std::vector<double> w = y;
    for (int i = 0; i < 3; ++i) {
        qy[i] = dot(q[i], w);
        take(w, qy[i], q[i]);
    }
    double beta[3];
    for (int i = 2; i >= 0; --i) {
        double s = qy[i];
        for (int j = i + 1; j < 3; ++j) s -= R[i][j] * beta[j];
        beta[i] = s / R[i][i];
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

    double rss = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double e = y[k] - (beta[0] + beta[1] * x[1][k] + beta[2] * x[2][k]);
        rss += e * e;
    }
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

std::optional<Interval> interval95(double centre, double se, std::size_t n) {
    if (n < 4 || !(se >= 0.0)) return std::nullopt;
    // The bands of a station share n, and the quantile costs far more than
    // the interval: it is worked out again only for another n.
    thread_local std::size_t last_n = 0;
    thread_local std::optional<double> last_t;
    if (n != last_n) {
        last_t = t_quantile(0.975, static_cast<double>(n - 3));
        last_n = n;
    }
    const std::optional<double>& t = last_t;
    if (!t) return std::nullopt;
    return Interval{centre - *t * se, centre + *t * se};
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
    if (N < 4 || !(z >= 0.0 && z <= 1.0)) return std::nullopt;
    if (!(f_max >= 0.0) || !std::isfinite(f_max) || !(var_t >= 0.0) || !std::isfinite(var_t)) return std::nullopt;
    const double n = static_cast<double>(N);
    const double p = std::pow(1.0 - z, (n - 3.0) / 2.0);
    const double W = f_max * std::sqrt(4.0 * std::numbers::pi * var_t);
    const double gamma =
        std::sqrt(2.0 / (n - 1.0)) * std::exp(std::lgamma((n - 1.0) / 2.0) - std::lgamma((n - 2.0) / 2.0));
    const double tau = gamma * W * std::pow(1.0 - z, (n - 4.0) / 2.0) * std::sqrt((n - 1.0) * z / 2.0);
    const double fap = 1.0 - (1.0 - p) * std::exp(-tau);
    return std::clamp(fap, 0.0, 1.0);
}

}  // namespace zab::fstat
