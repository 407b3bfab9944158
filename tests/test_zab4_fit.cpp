// The harmonic fit at one frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/fit.h"
#include "zab4/stats.h"

namespace {

// The diagnostics the computations here note (none is written).
zab::MathNotes notes;

using namespace zab4;

constexpr float MARK = 100099.0f;
constexpr double PI2 = 6.283185307179586;

// A station series with its work areas, fitted as the analysis fits it.
struct Series {
    std::vector<float> data, time;
    std::vector<bool> missing;

    void add(double t, double v, bool miss = false) {
        time.push_back(static_cast<float>(t));
        data.push_back(miss ? MARK : static_cast<float>(v));
        missing.push_back(miss);
    }
    int ngood() const {
        int n = 0;
        for (bool m : missing) n += !m;
        return n;
    }

    BandFit fit(float freq, float tref, float fac) {
        const auto n = static_cast<std::int32_t>(data.size());
        std::vector<float> work(2 * data.size());
        mask = std::make_unique<bool[]>(data.size());
        bool* m = mask.get();
        std::int32_t ngood = 0;
        GETMSK(data.data(), n, XMISS, true, m, ngood);
        const bool whole = all_whole(time.data(), m, n);
        BandFit out{};
        fit_band(data.data(), time.data(), n, m, work.data(), freq, tref, fac, static_cast<float>(ngood - 3), whole,
                 out, notes);
        cosines.assign(work.begin(), work.begin() + n);
        sines.assign(work.begin() + n, work.end());
        return out;
    }
    std::unique_ptr<bool[]> mask;
    std::vector<float> cosines, sines;
};

// Least squares of the present values on 1, cos x, sin x with x =
// 2 pi f (t - tref + fac), solved in double by the normal equations.
struct Ols {
    double a, b;  // value = m + a cos x + b sin x
    double rsq, fratio;
};

Ols ols(const Series& s, double f, double tref, double fac) {
    double M[3][4] = {};
    std::vector<double> xs[3];
    std::vector<double> ys;
    for (size_t i = 0; i < s.data.size(); ++i) {
        if (s.missing[i]) continue;
        const double x = PI2 * f * (static_cast<double>(s.time[i]) - tref + fac);
        const double r[3] = {1.0, std::cos(x), std::sin(x)};
        const double y = s.data[i];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) M[j][k] += r[j] * r[k];
            M[j][3] += r[j] * y;
        }
        ys.push_back(y);
        for (int j = 0; j < 3; ++j) xs[j].push_back(r[j]);
    }
    for (int p = 0; p < 3; ++p) {  // Gauss-Jordan with partial pivoting
        int best = p;
        for (int r = p + 1; r < 3; ++r)
            if (std::fabs(M[r][p]) > std::fabs(M[best][p])) best = r;
        for (int k = 0; k < 4; ++k) std::swap(M[p][k], M[best][k]);
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double q = M[r][p] / M[p][p];
            for (int k = 0; k < 4; ++k) M[r][k] -= q * M[p][k];
        }
    }
    const double beta[3] = {M[0][3] / M[0][0], M[1][3] / M[1][1], M[2][3] / M[2][2]};
    double mean = 0;
    for (double y : ys) mean += y;
    mean /= static_cast<double>(ys.size());
    double rss = 0, tss = 0;
    for (size_t i = 0; i < ys.size(); ++i) {
        const double e = ys[i] - (beta[0] + beta[1] * xs[1][i] + beta[2] * xs[2][i]);
        rss += e * e;
        tss += (ys[i] - mean) * (ys[i] - mean);
    }
    const double rsq = 1.0 - rss / tss;
    const double df = static_cast<double>(ys.size()) - 3.0;
    return {beta[1], beta[2], rsq, (rsq / 2.0) / ((1.0 - rsq) / df)};
}

// Relative agreement to six significant digits.
void expect_6_digits(double got, double want, const char* what) {
    EXPECT_LE(std::fabs(got - want), 1e-6 * std::fabs(want)) << what << ": " << got << " vs " << want;
}

// The phase of (a, -b) in cycles, as the fit defines it.
double phase(double a, double b) { return std::atan2(-b, a) / PI2; }

TEST(FitBand, ExactHarmonicIsRecovered) {
    struct Case {
        const char* what;
        float freq, tref, fac;
        double m, a, b;
        std::vector<int> missing;
    };
    const std::vector<Case> cases = {
        {"four whole periods from the first year", 0.1f, 1951.0f, 0.0f, -12.5, 1.5, -0.75, {}},
        {"missing years inside", 0.05f, 1951.0f, 0.0f, 20.0, -3.0, 2.0, {3, 17, 18}},
        {"origin 1900 with an offset", 0.0371f, 1900.0f, 50.04244f, 100.0, 0.25, 4.0, {0, 39}},
        {"short period", 0.45f, 1951.0f, 0.0f, 0.0, 2.0, 0.0, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        for (int k = 0; k < 40; ++k) {
            const double x = PI2 * c.freq * ((1951.0 + k) - c.tref + c.fac);
            bool miss = false;
            for (int j : c.missing) miss |= (j == k);
            s.add(1951.0 + k, c.m + c.a * std::cos(x) + c.b * std::sin(x), miss);
        }
        const BandFit r = s.fit(c.freq, c.tref, c.fac);
        ASSERT_TRUE(r.resolved);
        const double amp = std::hypot(c.a, c.b);
        EXPECT_NEAR(r.CAPA, c.a, 2e-5 * amp);
        EXPECT_NEAR(r.CAPB, -c.b, 2e-5 * amp);
        EXPECT_NEAR(r.AMP, amp, 2e-5 * amp);
        EXPECT_NEAR(r.PHA, phase(c.a, c.b), 5e-6);
        EXPECT_NEAR(r.RSQ, 1.0, 1e-5);
        // R-square rounds to 1 from either side: the F-ratio is huge of
        // either sign, or infinite.
        EXPECT_GT(std::fabs(r.FRATIO), 1e5) << r.FRATIO;
        EXPECT_EQ(r.NPAIR, s.ngood());
        if (c.missing.empty() && c.freq == 0.1f) {
            EXPECT_NEAR(r.AVG[0], c.m, 1e-5);
        }
    }
}

TEST(FitBand, NoisySeriesAgreesWithLeastSquares) {
    // Monthly values over two years, two months missing, at frequency 1 per
    // year; and 60 yearly values with five missing at several frequencies.
    ts::Random rnd(12345);
    auto noise = [&rnd] { return rnd.uniform(-0.5, 0.5); };
    Series monthly;
    for (int i = 1; i <= 24; ++i) {
        const double t = 2000.0 + (i - 0.5) / 12.0;
        monthly.add(t, 10.0 + 3.0 * std::cos(PI2 * (t - 2000.0) + PI2 * 0.2) + 0.3 * noise(), i == 5 || i == 17);
    }
    Series yearly;
    for (int k = 0; k < 60; ++k) {
        const double t = 1931.0 + k;
        yearly.add(t, 50.0 + 8.0 * std::cos(PI2 * (t - 1931.0) / 11.0 + 1.0) + 6.0 * noise(),
                   k == 2 || k == 9 || k == 30 || k == 31 || k == 58);
    }

    struct Case {
        const char* what;
        Series* s;
        float freq, tref, fac;
    };
    const Case cases[] = {
        {"monthly, annual cycle", &monthly, 1.0f, 2000.0f, 0.0f},
        {"yearly, 11-year cycle", &yearly, 1.0f / 11.0f, 1931.0f, 0.0f},
        {"yearly, off the cycle", &yearly, 0.2345f, 1931.0f, 0.0f},
        {"yearly, origin 1900", &yearly, 0.0625f, 1900.0f, 31.04244f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BandFit r = c.s->fit(c.freq, c.tref, c.fac);
        const Ols o = ols(*c.s, c.freq, c.tref, c.fac);
        ASSERT_TRUE(r.resolved);
        expect_6_digits(r.AMP, std::hypot(o.a, o.b), "AMP");
        EXPECT_NEAR(r.PHA, phase(o.a, o.b), 1e-6) << "PHA";
        expect_6_digits(r.RSQ, o.rsq, "RSQ");
        // The F-ratio divides by 1 - R-square and loses digits with it.
        EXPECT_LE(std::fabs(r.FRATIO - o.fratio), 1e-6 * std::fabs(o.fratio) / (1.0 - o.rsq)) << "FRATIO";
        EXPECT_EQ(r.NPAIR, c.s->ngood());
    }
    // The monthly series was made with amplitude 3 and phase 0.2.
    const BandFit r = monthly.fit(1.0f, 2000.0f, 0.0f);
    EXPECT_NEAR(r.AMP, 3.0, 0.2);
    EXPECT_NEAR(r.PHA, 0.2, 0.02);
}

TEST(FitBand, MissingPositionsAreMarkedInDataAndRegressors) {
    Series s;
    const float values[] = {4.0f, 1.0f, 99999.0f, 3.5f, 2.0f, 7.0f, 5.5f, 0.5f};
    for (int k = 0; k < 8; ++k) s.add(1990 + k, values[k], k == 5);
    s.missing[2] = true;  // exactly the threshold: present for the station, not for the pairs
    const BandFit r = s.fit(0.2f, 1990.0f, 0.0f);

    for (int k : {2, 5}) {
        EXPECT_EQ(s.data[k], MARK) << k;
        EXPECT_EQ(s.cosines[k], MARK) << k;
        EXPECT_EQ(s.sines[k], MARK) << k;
        EXPECT_FALSE(s.mask[k]) << k;
    }
    EXPECT_EQ(r.NPAIR, 6);
    EXPECT_EQ(r.AVG[0], 16.5f / 6.0f);
    // The regressors at present positions are the float cosines and sines of
    // the float angle: 3 x 0.2 x 2 pi with the factors and the product in
    // float is 3.76991129, whose cosine and sine are -0.809016943 and
    // -0.587785363 (the exact angle would give -0.809017003, -0.587785244).
    EXPECT_EQ(s.cosines[3], -0.809016943f);
    EXPECT_EQ(s.sines[3], -0.587785363f);
}

TEST(FitBand, UnresolvableBandsGiveZerosNeverNaN) {
    // Yearly series with whole times; a monthly-like series whose times take
    // only two phases of the cycle (cosine and sine collinear).
    Series yearly;
    ts::Random rnd(7);
    for (int k = 0; k < 265; ++k) yearly.add(1750 + k, rnd.uniform(10.0, 70.0), k % 37 == 5);
    Series two_phases;
    for (int k = 0; k < 20; ++k) two_phases.add(2000.0 + 0.25 * (k % 2) + (k / 2), (k * 7) % 5, false);

    struct Case {
        const char* what;
        Series* s;
        float freq;
        bool resolved;
    };
    const Case cases[] = {
        {"half a cycle per year", &yearly, 0.5f, false},
        {"one cycle per year", &yearly, 1.0f, false},
        {"one and a half cycles per year", &yearly, 1.5f, false},
        {"frequency zero", &yearly, 0.0f, false},
        {"cosine nearly constant", &yearly, 1.0e-7f, false},
        {"cosine and sine collinear", &two_phases, 1.0f, false},
        {"an ordinary band", &yearly, 0.4999f, true},
        {"whole cycles, times not whole", &two_phases, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes.clear();
        const BandFit r = c.s->fit(c.freq, c.s->time[0], 0.0f);
        EXPECT_EQ(r.resolved, c.resolved);
        if (!c.resolved) {
            EXPECT_EQ(r.RSQ, 0.0f);
            EXPECT_EQ(r.AMP, 0.0f);
            EXPECT_EQ(r.PHA, 0.0f);
            EXPECT_EQ(r.FRATIO, 0.0f);
        } else {
            EXPECT_TRUE(std::isfinite(r.AMP) && std::isfinite(r.PHA) && std::isfinite(r.RSQ) &&
                        std::isfinite(r.FRATIO));
            EXPECT_LE(r.RSQ, 1.0f);
        }
        EXPECT_TRUE(notes.empty());  // no diagnostic
    }
}

TEST(FitCorrelate, TwoPassSumsEqualTheThreeCorrelationsBitForBit) {
    // Random stations (lengths, gaps, values exactly at the threshold, time
    // origins, offsets) at random frequencies: every value that the two forms
    // produce or leave behind must have the same bits.
    ts::Random rnd(99);
    auto next = [&rnd] { return rnd.uniform(); };
    auto bits = [](float x) {
        std::uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    long bands = 0;
    for (int station = 0; station < 60; ++station) {
        const int n = 3 + static_cast<int>(next() * 400);
        const double gap = next() * 0.3;
        const float tref = next() < 0.5 ? 1800.0f : 1900.0f;
        const float fac = next() < 0.5 ? 0.0f : static_cast<float>(next() * 100);
        std::vector<float> data(n), time(n);
        for (int k = 0; k < n; ++k) {
            time[k] = static_cast<float>(1800 + k + (station % 3 == 0 ? 0.5 * next() : 0.0));
            const double u = next();
            data[k] = u < gap ? MARK : u < gap + 0.01 ? XMISS : static_cast<float>(1000.0 * (next() - 0.3));
        }
        if (n > 4) data[1] = data[3] = data[4] = MARK;
        for (int b = 0; b < 40; ++b) {
            const float freq = static_cast<float>(b == 0 ? 0.0 : b == 1 ? 0.5 : next() * 0.6);
            std::vector<float> d1 = data, d2 = data, w1(2 * n), w2(2 * n);
            auto m1 = std::make_unique<bool[]>(n);
            auto m2 = std::make_unique<bool[]>(n);
            std::int32_t ngood;
            GETMSK(d1.data(), n, XMISS, true, m1.get(), ngood);
            GETMSK(d2.data(), n, XMISS, true, m2.get(), ngood);
            int present = 0;
            for (int k = 0; k < n; ++k) present += data[k] < XMISS;
            if (present < 2) continue;  // the correlations stop the run
            BandFit f1{}, f2{};
            fit_correlate(d1.data(), time.data(), n, m1.get(), w1.data(), freq, tref, fac, false, f1, notes);
            fit_correlate_plain(d2.data(), time.data(), n, m2.get(), w2.data(), freq, tref, fac, false, f2, notes);
            ++bands;
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(bits(f1.AVG[j]), bits(f2.AVG[j])) << station << " " << b << " " << j;
                ASSERT_EQ(bits(f1.SD[j]), bits(f2.SD[j])) << station << " " << b << " " << j;
                ASSERT_EQ(bits(f1.C[j]), bits(f2.C[j])) << station << " " << b << " " << j;
                ASSERT_EQ(bits(f1.PERR[j]), bits(f2.PERR[j])) << station << " " << b << " " << j;
            }
            ASSERT_EQ(f1.NPAIR, f2.NPAIR);
            ASSERT_EQ(bits(f1.DEN), bits(f2.DEN));
            ASSERT_EQ(f1.resolved, f2.resolved);
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(bits(d1[k]), bits(d2[k])) << k;
                ASSERT_EQ(bits(w1[k]), bits(w2[k])) << k;
                ASSERT_EQ(bits(w1[n + k]), bits(w2[n + k])) << k;
                ASSERT_EQ(m1[k], m2[k]) << k;
            }
        }
    }
    EXPECT_GT(bands, 2000);
}

TEST(FitResults, PhaseOfAZeroSineCoefficient) {
    // C(3) = 0 and C(2) = 0 make CAPB = C(1)*0 - 0: a negative zero for a
    // negative C(1); its phase is still half a cycle.
    struct Case {
        float c1;
        float pha, amp;
        const char* console;
    };
    const Case cases[] = {
        {-0.5f, 0.5f, 1.0f, ""},
        {0.5f, 0.0f, 1.0f, ""},
        {0.0f, 0.0f, 0.0f, " ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"},
    };
    for (const Case& c : cases) {
        BandFit b{};
        b.C[0] = c.c1;
        b.SD[0] = 2.0f;
        b.SD[1] = b.SD[2] = 1.0f;
        b.DEN = 1.0f;
        b.resolved = true;
        std::string console;
        rec::capture_console(&console);
        fit_results(10.0f, 0.1f, 0.0f, b, notes);
        zab::write_notes(rec::units(), notes);
        rec::capture_console(nullptr);
        EXPECT_EQ(b.PHA, c.pha) << c.c1;
        EXPECT_EQ(b.AMP, c.amp) << c.c1;
        EXPECT_EQ(ts::console_text(console), c.console) << c.c1;
    }
}

}  // namespace

namespace {

std::uint32_t float_bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

// The phase of a band row: the fit's phase moved from TREF - FAC to TREF,
// reduced into (-0.5, 0.5]. The sums are formed in double from the floats
// (2**-24 and 2**-25 are exact steps of FREQ near 0.25).
TEST(FiducialPhase, Table) {
    struct Case {
        float pha, freq, fac;
        float want;
        const char* what;
    };
    const Case cases[] = {
        {0.5f, 0.3f, 0.0f, 0.5f, "no offset: the phase itself"},
        {-0.25f, 0.3f, 0.0f, -0.25f, "no offset, negative"},
        {-0.0f, 0.3f, 0.0f, -0.0f, "no offset, a negative zero stays"},
        {0.25f, 0.5f, 0.5f, 0.5f, "a sum of exactly 0.5"},
        {0.25f, 0.25f, 5.0f, 0.5f, "a sum of 1.5, which reduces to exactly -0.5"},
        {-0.25f, 0.25f, -1.0f, 0.5f, "a sum of exactly -0.5"},
        {0.25f, 0.25f + 0x1p-24f, 1.0f, -0.5f + 0x1p-24f, "just above 0.5"},
        {0.25f, 0.25f - 0x1p-25f, 1.0f, 0.5f - 0x1p-25f, "just below 0.5"},
        {-0.25f, 0.25f - 0x1p-24f, -1.0f, -0.5f + 0x1p-24f, "just above -0.5"},
        {-0.25f, 0.25f + 0x1p-24f, -1.0f, 0.5f - 0x1p-24f, "just below -0.5"},
        {-0.5f, 0x1p-40f, 1.0f, 0.5f, "above -0.5 by less than the float's step: rounds to -0.5, so 0.5"},
        {0.25f, 0.25f, 3.0f, 0.0f, "a whole number of cycles"},
        {0.2f, 0.125f, 50.0f, 0.45f, "moved forward by 6.25 cycles"},
        {-0.4f, 0.125f, -50.0f, 0.35f, "moved back by 6.25 cycles (a first year before 1900)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(float_bits(fiducial_phase(c.pha, c.freq, c.fac)), float_bits(c.want))
            << c.what << ": " << fiducial_phase(c.pha, c.freq, c.fac);
}

// The band's results carry the fit's phase and the row's phase side by side;
// an unresolved band has both zero.
TEST(FitResults, RowPhaseIsCountedFromTheFiducialPoint) {
    for (bool resolved : {true, false}) {
        BandFit b{};
        b.C[0] = 0.3f;
        b.C[1] = -0.4f;
        b.SD[0] = 2.0f;
        b.SD[1] = b.SD[2] = 0.7f;
        b.DEN = 1.0f;
        b.resolved = resolved;
        fit_results(10.0f, 0.137f, 50.042439f, b, notes);
        if (resolved) {
            EXPECT_NE(b.PHA, 0.0f);
            EXPECT_EQ(b.PHAREF, fiducial_phase(b.PHA, 0.137f, 50.042439f));
            EXPECT_NE(b.PHAREF, b.PHA);
        } else {
            EXPECT_EQ(b.PHA, 0.0f);
            EXPECT_EQ(b.PHAREF, 0.0f);
        }
    }
}
