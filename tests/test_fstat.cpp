// The statistics of the bands, each checked against a second computation made
// here: the F(2, m) tail by numerical integration and published points, the
// q-values by hand, the band's fit by the normal equations in long double,
// its standard errors by a numerical gradient, the t quantiles and the
// intervals against published values, the false-alarm probability with the
// gamma ratio by its recurrence, and the notes and the rule on bands built to
// trigger each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fstat.h"

namespace {

namespace fs = zab::fstat;

// ---- The F(2, m) tail ------------------------------------------------------

// The tail probability of F(2, m) by integrating its density
// (1 + 2x/m)^(-(m/2 + 1)) numerically, independently of the closed form.
double tail_by_integration(double f, double m) {
    // Substituting x = f + t/(1-t) maps [f, inf) onto [0, 1).
    const int n = 200000;
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const double t = (k + 0.5) / n;
        const double x = f + t / (1.0 - t);
        s += std::pow(1.0 + 2.0 * x / m, -(m / 2.0 + 1.0)) / ((1.0 - t) * (1.0 - t));
    }
    return s / n;
}

TEST(FstatF2, PValueOfTheFRatio) {
    // By hand: F = 3, m = 10: (1 + 0.6)^-5 = 1/10.48576.
    EXPECT_NEAR(*fs::p_value_f2(3.0, 10.0), 0.095367431640625, 1e-15);
    for (const auto& [f, m] : {std::pair{3.0, 10.0}, {12.77001, 35.0}, {0.2, 58.0}, {40.0, 4.0}}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(*fs::p_value_f2(f, m), tail_by_integration(f, m), 1e-6);
    }
    // The F-ratio of an R-square: the spectral file's example, R-square
    // 0.42187 with 35 degrees of freedom, has F-ratio 12.77001.
    EXPECT_NEAR(*fs::f_from_rsq(0.42187, 35.0), 12.77001, 5e-5);
    EXPECT_EQ(*fs::p_value_f2(INFINITY, 10.0), 0.0);
    EXPECT_EQ(*fs::p_value_f2(0.0, 10.0), 1.0);
    EXPECT_FALSE(fs::p_value_f2(1.0, 0.0));
    EXPECT_FALSE(fs::p_value_f2(-1.0, 5.0));
    EXPECT_FALSE(fs::p_value_f2(NAN, 5.0));
    EXPECT_FALSE(fs::f_from_rsq(1.0, 5.0));
    EXPECT_FALSE(fs::f_from_rsq(-0.1, 5.0));
}

TEST(FstatF2, NinetyFivePercentPointAgainstTables) {
    // Upper 5 % points of F(2, m) as printed in the usual tables.
    struct Case {
        double m, f;
    } cases[] = {{10, 4.103}, {35, 3.267}, {1, 199.5}, {2, 19.0}, {58, 3.156}, {120, 3.072}, {1e6, 2.996}};
    for (const auto& c : cases) EXPECT_NEAR(*fs::f2_point(c.m, 0.05), c.f, 5e-4) << "m = " << c.m;
    // The 1 % point of F(2, 10) is 7.559.
    EXPECT_NEAR(*fs::f2_point(10, 0.01), 7.559, 5e-4);
    EXPECT_FALSE(fs::f2_point(0, 0.05));
    EXPECT_FALSE(fs::f2_point(-2, 0.05));
    EXPECT_FALSE(fs::f2_point(10, 0.0));
    EXPECT_FALSE(fs::f2_point(10, 1.0));
    // The point is where the tail is alpha, and its R-square gives it back.
    const double m = 58, f = *fs::f2_point(m, 0.05), r = *fs::rsq_from_f(f, m);
    EXPECT_NEAR(*fs::p_value_f2(f, m), 0.05, 1e-12);
    EXPECT_NEAR((r / 2) / ((1 - r) / m), f, 1e-12);
    EXPECT_FALSE(fs::rsq_from_f(-1.0, m));
    EXPECT_FALSE(fs::rsq_from_f(1.0, 0.0));
}

TEST(FstatF2, BenjaminiHochbergWorkedByHand) {
    // Sorted p: 0.005 0.01 0.03 0.04 0.2 (n = 5); p*n/rank: 0.025 0.025 0.05
    // 0.05 0.2; running minimum from the top leaves them as they are. The
    // band without a p-value does not count.
    const std::vector<std::optional<double>> p = {0.01, 0.04, std::nullopt, 0.03, 0.005, 0.2};
    const auto q = fs::bh_q_values(p);
    const std::vector<std::optional<double>> want = {0.025, 0.05, std::nullopt, 0.05, 0.025, 0.2};
    ASSERT_EQ(q.size(), want.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        ASSERT_EQ(q[i].has_value(), want[i].has_value()) << i;
        if (q[i]) {
            EXPECT_NEAR(*q[i], *want[i], 1e-12) << i;
        }
    }
    // A larger p can lower the q of a smaller one: p*n/rank 0.04*2/1 = 0.08
    // against 0.041*2/2 = 0.041, so both get 0.041; the smallest of large
    // p-values takes the largest.
    const auto q2 = fs::bh_q_values({0.04, 0.041});
    EXPECT_NEAR(*q2[0], 0.041, 1e-12);
    EXPECT_NEAR(*q2[1], 0.041, 1e-12);
    EXPECT_NEAR(*fs::bh_q_values({0.9, 0.95, 0.99})[0], 0.99, 1e-12);
}

// ---- Notes and the rule ----------------------------------------------------

TEST(FstatNotes, BandsBuiltToTriggerEachNote) {
    struct Case {
        const char* name;
        double freq;
        int first, last;
        double rsq, amp;
        const char* want;
    } cases[] = {
        {"a plain band", 0.1, 1951, 1990, 0.2, 1.0, ""},
        {"period 1.5 of yearly data", 1.0 / 1.5, 1951, 1990, 0.2, 1.0, "aliased"},
        {"the fastest unaliased frequency", 0.5, 1951, 1990, 0.2, 1.0, ""},
        {"just above it, as the file's float holds it", 0.5000001f, 1951, 1990, 0.2, 1.0, "aliased"},
        {"period 20 over 12 years", 0.05, 1949, 1960, 0.968, 40.0, "longer_than_record"},
        {"period equal to the span", 0.0625, 1951, 1966, 0.2, 1.0, ""},
        {"zero frequency", 0.0, 1951, 1990, 0.2, 1.0, "longer_than_record"},
        {"set to zero by the analysis", 0.1, 1951, 1990, 0.0, 0.0, "unresolved"},
        {"zero R-square alone", 0.1, 1951, 1990, 0.0, 0.3, ""},
        {"zero amplitude alone", 0.1, 1951, 1990, 0.1, 0.0, ""},
        {"two notes", 0.01, 1951, 1990, 0.0, 0.0, "longer_than_record;unresolved"},
        {"all three, in order", 0.75, 2000, 2000, 0.0, 0.0, "aliased;longer_than_record;unresolved"},
        {"a frequency that is not a number", NAN, 1951, 1990, 0.2, 1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::Notes n = fs::band_notes(c.freq, c.first, c.last, c.rsq, c.amp);
        EXPECT_EQ(n.text(), c.want);
        EXPECT_EQ(n.any(), *c.want != '\0');
    }
    const fs::Notes all = fs::band_notes(0.75, 2000, 2000, 0.0, 0.0);
    EXPECT_EQ(all.names(), (std::vector<std::string_view>{"aliased", "longer_than_record", "unresolved"}));
}

TEST(FstatNotes, SignificantIsQBelowAlphaWithoutANote) {
    const fs::Notes none, aliased{true, false, false}, longer{false, true, false}, unresolved{false, false, true};
    struct Case {
        double q;
        fs::Notes notes;
        double alpha;
        bool want;
    } cases[] = {
        {0.01, none, fs::kAlpha, true},       {0.049999, none, fs::kAlpha, true},
        {0.05, none, fs::kAlpha, false},      {0.2, none, fs::kAlpha, false},
        {1e-9, aliased, fs::kAlpha, false},   {1e-9, longer, fs::kAlpha, false},
        {1e-9, unresolved, fs::kAlpha, false}, {0.08, none, 0.1, true},
        {0.08, none, 0.05, false},            {NAN, none, fs::kAlpha, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::significant(c.q, c.notes, c.alpha), c.want) << "q " << c.q << " notes " << c.notes.text();
    EXPECT_EQ(fs::kAlpha, 0.05);
    EXPECT_TRUE(fs::significant(0.04, none));
}

// ---- The band's own model --------------------------------------------------

// Twelve Januaries of 1951 to 1966 with 1953, 1958, 1959 and 1964 missing.
std::vector<fs::Point> fixture() {
    return {{1951, 3.1},  {1952, 2.4}, {1954, 0.9}, {1955, -0.2}, {1956, 1.1},  {1957, 2.8},
            {1960, 3.9},  {1961, 2.2}, {1962, 0.4}, {1963, -0.6}, {1965, 1.7},  {1966, 3.3}};
}

using LD = long double;

LD det3(const LD m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The same fit by the normal equations X'X beta = X'y, solved by Cramer's
// rule in long double, and (X'X)^-1 by cofactors.
struct Reference {
    LD beta[3];
    LD s2;
    LD cov[3][3];
};

Reference normal_equations(const std::vector<fs::Point>& pts, double freq, double T) {
    const LD pi = 3.141592653589793238462643383279502884L;
    LD N[3][3] = {}, rhs[3] = {};
    std::vector<std::array<LD, 3>> rows;
    for (const auto& p : pts) {
        const LD arg = 2 * pi * freq * (static_cast<LD>(p.t) - T);
        const std::array<LD, 3> x = {1.0L, std::cos(arg), std::sin(arg)};
        rows.push_back(x);
        for (int i = 0; i < 3; ++i) {
            rhs[i] += x[i] * p.y;
            for (int j = 0; j < 3; ++j) N[i][j] += x[i] * x[j];
        }
    }
    Reference r{};
    const LD d = det3(N);
    for (int c = 0; c < 3; ++c) {
        LD M[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) M[i][j] = j == c ? rhs[i] : N[i][j];
        r.beta[c] = det3(M) / d;
    }
    LD rss = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const LD e = pts[k].y - (r.beta[0] + r.beta[1] * rows[k][1] + r.beta[2] * rows[k][2]);
        rss += e * e;
    }
    r.s2 = rss / static_cast<LD>(pts.size() - 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cofactor of (j, i) over the determinant.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            r.cov[i][j] = r.s2 * (N[r0][c0] * N[r1][c1] - N[r0][c1] * N[r1][c0]) / d;
        }
    return r;
}

// The delta-method standard error of g(a, b) from a central-difference
// gradient, without the closed forms.
template <class G>
LD delta_se(G g, LD a, LD b, const LD cov[3][3]) {
    const LD h = 1e-7L;
    const LD ga = (g(a + h, b) - g(a - h, b)) / (2 * h);
    const LD gb = (g(a, b + h) - g(a, b - h)) / (2 * h);
    return std::sqrt(ga * ga * cov[1][1] + gb * gb * cov[2][2] + 2 * ga * gb * cov[1][2]);
}

void expect_close(double got, LD want, double rel, const char* what) {
    EXPECT_NEAR(got, static_cast<double>(want), rel * std::max(1.0L, std::fabs(want))) << what;
}

// The coefficients, the residual variance and the covariance of a fit as
// the reference has them.
void expect_coefficients(const fs::BandFit& fit, const Reference& r) {
    expect_close(fit.mesor, r.beta[0], 1e-10, "mesor");
    expect_close(fit.a, r.beta[1], 1e-10, "a");
    expect_close(fit.b, r.beta[2], 1e-10, "b");
    expect_close(fit.s2, r.s2, 1e-10, "s2");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) expect_close(fit.cov[i][j], r.cov[i][j], 1e-9, "covariance");
}

TEST(FstatFit, AgreesWithTheNormalEquationsOnAFixtureWithGaps) {
    const auto pts = fixture();
    for (const auto& [freq, T] : {std::pair{0.1, 1951.0}, {0.3, 1951.0}, {0.1, 1900.0}, {1.0 / 30.0, 1951.0}}) {
        SCOPED_TRACE(testing::Message() << "freq " << freq << " T " << T);
        const std::optional<fs::BandFit> fit = fs::fit_band(pts, freq, T);
        ASSERT_TRUE(fit);
        const Reference r = normal_equations(pts, freq, T);
        EXPECT_EQ(fit->n, 12u);
        expect_coefficients(*fit, r);

        const LD a = r.beta[1], b = r.beta[2];
        const LD pi = 3.141592653589793238462643383279502884L;
        auto amp = [](LD x, LD y) { return std::sqrt(x * x + y * y); };
        auto pha = [pi](LD x, LD y) { return std::atan2(-y, x) / (2 * pi); };
        expect_close(fit->amplitude, amp(a, b), 1e-10, "amplitude");
        expect_close(fit->phase, pha(a, b), 1e-10, "phase");
        ASSERT_TRUE(fit->amplitude_se && fit->phase_se);
        expect_close(*fit->amplitude_se, delta_se(amp, a, b, r.cov), 1e-6, "amplitude_se");
        expect_close(*fit->phase_se, delta_se(pha, a, b, r.cov), 1e-6, "phase_se");
    }
}

// A long series whose years run in steps of one to three, with a gap longer
// than a cosine is ever carried from one time to the next and two times off
// the whole years: one fitter, reused for band after band (and for the first
// band again), agrees with the normal equations for each.
TEST(FstatFit, OneFitterForManyBandsOfALongSeries) {
    std::vector<fs::Point> pts;
    double t = 1700.0;
    for (int k = 0; k < 150; ++k) {
        pts.push_back({t, std::sin(0.37 * k) + 0.01 * k + 0.3 * std::cos(1.9 * k)});
        t += k == 60 ? 25.0 : 1.0 + k % 3;
    }
    pts[100].t += 0.25;
    pts[101].t += 0.5;
    fs::BandFitter fitter(pts);
    const double freqs[] = {0.0013, 1.0 / 7.0, 0.21, 0.4999, 0.0013};
    for (const double freq : freqs) {
        SCOPED_TRACE(testing::Message() << "freq " << freq);
        const std::optional<fs::BandFit> fit = fitter.fit(freq, 1700.0);
        ASSERT_TRUE(fit);
        const Reference r = normal_equations(pts, freq, 1700.0);
        expect_coefficients(*fit, r);
    }
}

TEST(FstatFit, RecoversAnExactModelAndItsLevelIsNotTheMean) {
    std::vector<fs::Point> pts = fixture();
    const double pi = 3.141592653589793;
    double mean = 0.0;
    for (auto& p : pts) {
        const double arg = 2 * pi * 0.1 * (p.t - 1951.0);
        p.y = 10.0 + 2.0 * std::cos(arg) - 1.5 * std::sin(arg);
        mean += p.y / static_cast<double>(pts.size());
    }
    const auto fit = fs::fit_band(pts, 0.1, 1951.0);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->mesor, 10.0, 1e-12);
    EXPECT_GT(std::fabs(mean - 10.0), 0.05);  // the gaps move the mean, not the level
    EXPECT_NEAR(fit->a, 2.0, 1e-12);
    EXPECT_NEAR(fit->b, -1.5, 1e-12);
    EXPECT_NEAR(fit->amplitude, 2.5, 1e-12);
    EXPECT_NEAR(fit->phase, std::atan2(1.5, 2.0) / (2 * pi), 1e-12);
    EXPECT_NEAR(fit->s2, 0.0, 1e-20);
    EXPECT_NEAR(*fit->amplitude_se, 0.0, 1e-9);
}

TEST(FstatFit, RefusesWhatItCannotFit) {
    const auto pts = fixture();
    const std::vector<fs::Point> three(pts.begin(), pts.begin() + 3), four(pts.begin(), pts.begin() + 4);
    std::vector<fs::Point> with_nan = pts;
    with_nan[5].y = NAN;
    std::vector<fs::Point> one_year(6, fs::Point{1970, 1.0});
    for (std::size_t k = 0; k < one_year.size(); ++k) one_year[k].y = static_cast<double>(k);
    struct Case {
        const char* name;
        const std::vector<fs::Point>* pts;
        double freq, T;
    } cases[] = {
        {"three values", &three, 0.1, 1951},
        {"zero frequency: the cosine is the level", &pts, 0.0, 1951},
        {"one cycle a year: the cosine is the level", &pts, 1.0, 1951},
        {"half a cycle a year from a whole year: no sine", &pts, 0.5, 1951},
        {"half a cycle a year, many cycles from the fiducial point", &pts, 0.5, 1000},
        {"a period of ten million years: the cosine is the level", &pts, 1e-7, 1951},
        {"every value at one time", &one_year, 0.1, 1951},
        {"a value that is not a number", &with_nan, 0.1, 1951},
        {"a frequency that is not a number", &pts, NAN, 1951},
    };
    for (const Case& c : cases) EXPECT_FALSE(fs::fit_band(*c.pts, c.freq, c.T)) << c.name;
    EXPECT_TRUE(fs::fit_band(four, 0.1, 1951));
    // Half a cycle a year from half a year: the sine is there, the cosine not.
    EXPECT_FALSE(fs::fit_band(pts, 0.5, 1951.5));
}

TEST(FstatFit, StudentTQuantilesAgainstPublishedValues) {
    struct Case {
        double p, df, t;
    } cases[] = {
        {0.975, 1, 12.70620474}, {0.975, 2, 4.302652730}, {0.975, 5, 2.570581836}, {0.975, 10, 2.228138852},
        {0.975, 30, 2.042272456}, {0.975, 100, 1.983971519}, {0.95, 10, 1.812461123}, {0.995, 10, 3.169272673},
        {0.025, 10, -2.228138852},
    };
    for (const Case& c : cases) EXPECT_NEAR(*fs::t_quantile(c.p, c.df), c.t, 5e-9) << c.p << " " << c.df;
    EXPECT_NEAR(*fs::t_quantile(0.975, 1e7), 1.959963985, 1e-6);  // the normal point
    EXPECT_FALSE(fs::t_quantile(0.975, 0));
    EXPECT_FALSE(fs::t_quantile(0.975, INFINITY));
    EXPECT_FALSE(fs::t_quantile(1.0, 10));
    EXPECT_FALSE(fs::t_quantile(0.0, 10));
    EXPECT_FALSE(fs::t_quantile(NAN, 10));
}

TEST(FstatFit, IntervalsByHand) {
    // n = 13: 10 degrees of freedom, t = 2.228138852; 0.2 t = 0.4456277704.
    const auto amp = fs::interval95(1.5, 0.2, 13);
    ASSERT_TRUE(amp);
    EXPECT_NEAR(amp->lo, 1.0543722296, 1e-9);
    EXPECT_NEAR(amp->hi, 1.9456277704, 1e-9);
    // A phase near the half cycle is not wrapped: 0.49 + 0.05 t.
    const auto pha = fs::interval95(0.49, 0.05, 13);
    ASSERT_TRUE(pha);
    EXPECT_NEAR(pha->lo, 0.3785930574, 1e-9);
    EXPECT_NEAR(pha->hi, 0.6014069426, 1e-9);
    // n = 4: one degree of freedom, t = 12.70620474.
    EXPECT_NEAR(fs::interval95(0.0, 1.0, 4)->hi, 12.70620474, 1e-8);
    const auto zero = fs::interval95(2.0, 0.0, 13);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->lo, 2.0);
    EXPECT_EQ(zero->hi, 2.0);
    EXPECT_FALSE(fs::interval95(1.0, 0.1, 3));
    EXPECT_FALSE(fs::interval95(1.0, -0.1, 13));
    EXPECT_FALSE(fs::interval95(1.0, NAN, 13));
}

// ---- The false-alarm probability -------------------------------------------

// Gamma((N-1)/2) / Gamma((N-2)/2) by its recurrence r(N+2) = r(N) (N-1)/(N-2)
// from r(3) = Gamma(1)/Gamma(1/2) = 1/sqrt(pi) and r(4) = Gamma(3/2)/Gamma(1)
// = sqrt(pi)/2.
LD gamma_ratio(std::size_t N) {
    const LD sqrt_pi = 1.772453850905516027298167483341145183L;
    LD r = N % 2 ? 1.0L / sqrt_pi : sqrt_pi / 2.0L;
    for (std::size_t k = N % 2 ? 3 : 4; k < N; k += 2) r *= static_cast<LD>(k - 1) / static_cast<LD>(k - 2);
    return r;
}

LD fap_reference(LD z, std::size_t N, LD f_max, LD var_t) {
    const LD n = static_cast<LD>(N), pi = 3.141592653589793238462643383279502884L;
    const LD p = std::pow(1 - z, (n - 3) / 2);
    const LD W = f_max * std::sqrt(4 * pi * var_t);
    const LD gamma = std::sqrt(2 / (n - 1)) * gamma_ratio(N);
    const LD tau = gamma * W * std::pow(1 - z, (n - 4) / 2) * std::sqrt((n - 1) * z / 2);
    const LD fap = 1 - (1 - p) * std::exp(-tau);
    return fap < 0 ? 0 : fap > 1 ? 1 : fap;
}

TEST(FstatFap, AgreesWithTheFormulaComputedApart) {
    struct Case {
        double z;
        std::size_t N;
        double f_max, var_t;
    } cases[] = {
        {0.3, 40, 0.5, 133.25},  {0.05, 61, 0.4, 310.0},    {0.968, 12, 0.05, 143.0 / 12.0},
        {0.6, 5, 0.5, 2.0},      {0.999, 100, 0.5, 833.25}, {0.2, 4, 0.45, 1.25},
        {0.12151, 61, 0.4, 310}, {0.42187, 38, 0.1, 120.5}, {0.02, 500, 0.5, 20833.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " N " << c.N);
        const std::optional<double> fap = fs::false_alarm(c.z, c.N, c.f_max, c.var_t);
        ASSERT_TRUE(fap);
        const double want = static_cast<double>(fap_reference(c.z, c.N, c.f_max, c.var_t));
        EXPECT_NEAR(*fap, want, 1e-12 + 1e-10 * want);
        EXPECT_GE(*fap, 0.0);
        EXPECT_LE(*fap, 1.0);
    }
    // No peak at all is certain to be reached; without a search the
    // probability is the band's own p-value (1 - z)^((N-3)/2).
    EXPECT_EQ(*fs::false_alarm(0.0, 40, 0.5, 133.25), 1.0);
    EXPECT_NEAR(*fs::false_alarm(0.3, 40, 0.0, 133.25), std::pow(0.7, 18.5), 1e-15);
    // The search only adds to the single-test probability.
    EXPECT_GT(*fs::false_alarm(0.3, 40, 0.5, 133.25), std::pow(0.7, 18.5));
    EXPECT_FALSE(fs::false_alarm(0.3, 3, 0.5, 1.0));
    EXPECT_FALSE(fs::false_alarm(1.2, 40, 0.5, 1.0));
    EXPECT_FALSE(fs::false_alarm(NAN, 40, 0.5, 1.0));
    EXPECT_FALSE(fs::false_alarm(0.3, 40, -0.5, 1.0));
    EXPECT_FALSE(fs::false_alarm(0.3, 40, 0.5, INFINITY));
}

TEST(FstatFap, PopulationVarianceOfThePresentYears) {
    // The fixture's years: mean 1958.5, squared deviations 2 (56.25 + 42.25
    // + 20.25 + 12.25 + 6.25 + 2.25) over 12.
    EXPECT_NEAR(fs::variance_of_times(fixture()), 2 * 139.5 / 12, 1e-12);
    std::vector<fs::Point> run;
    for (int t = 1951; t <= 1990; ++t) run.push_back({static_cast<double>(t), 0.0});
    EXPECT_NEAR(fs::variance_of_times(run), (40.0 * 40.0 - 1.0) / 12.0, 1e-10);
    EXPECT_EQ(fs::variance_of_times({}), 0.0);
}

}  // namespace
