// Reconstruction of a series from its harmonic set: grid, per-row sums and
// the console and file rows with the back-transform.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/mathfn.h"
#include "common/pipeline.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "tests/support.h"

namespace {

// The diagnostics the computations here note (none is written).
zab::MathNotes notes;

using zab::Harmonics;

// A harmonic set that owns its arrays.
struct Bands {
    std::vector<float> freq, amp, pha;
    Harmonics h(float TREF, float AVG) const {
        Harmonics r;
        r.TREF = TREF;
        r.AVG = AVG;
        r.NFREQ = static_cast<std::int32_t>(freq.size());
        r.FREQ = freq.data();
        r.AMP = amp.data();
        r.PHA = pha.data();
        return r;
    }
};

// One field of "(4(F11.5,2X))" for values that fit.
std::string f11(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%11.5f  ", v);
    return b;
}

// Runs each test in a fresh working directory with the console captured.
class ReconRows : public ::testing::Test {
protected:
    void TearDown() override { rec::reset(); }
    // Runs the rows into a new file and returns its records.
    std::vector<std::string> run(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP, float EXPON,
                                 const Harmonics& h, bool skip_zero = false, zab::Threads* threads = nullptr) {
        console_.clear();
        const int unit = 40;
        EXPECT_TRUE(rec::open_new(unit, "OUT.ZAB"));
        zab::write_recon_rows(rec::units(), unit, IFIRST, ILAST, ISTEP, EXPON, h, skip_zero, threads);
        rec::close(unit);
        std::vector<std::string> recs = dir_.exists("OUT.ZAB") ? ts::records(dir_.read("OUT.ZAB"))
                                                               : std::vector<std::string>{};
        std::filesystem::remove(dir_.path() / "OUT.ZAB");
        return recs;
    }
    ts::TempDir dir_;
    ts::InDir in_{dir_.path()};
    std::string& console_ = in_.out;
};

TEST(ReconGrid, StepSignAndRowCount) {
    struct Case {
        std::int32_t first, last, step;
        std::int32_t step_after;
        std::int64_t rows;
    };
    const Case cases[] = {
        {1, 8, 3, 3, 3},             // 1 4 7: the last point not beyond ILAST
        {10, 1, 4, -4, 3},           // made negative: 10 6 2
        {10, 1, -2, -2, 5},
        {5, 5, 3, 3, 1},             // one row whatever the sign
        {5, 5, -3, -3, 1},
        {1, 10, -1, -1, 0},          // a negative step upward: no rows
        {1, 10, 0, 0, 0},            // a zero step: no rows
        {1950, 1960, 5, 5, 3},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX, 3},
        {INT_MAX, INT_MIN, 1, -1, 4294967296LL},
        {0, -5, INT_MIN, INT_MIN, 1},  // the most negative step keeps its value
        {INT_MAX, INT_MIN, INT_MIN, INT_MIN, 2},
    };
    for (const Case& c : cases) {
        std::int32_t step = c.step;
        zab::set_grid_step(c.first, c.last, step);
        EXPECT_EQ(step, c.step_after) << c.first << " " << c.last << " " << c.step;
        EXPECT_EQ(zab::grid_rows(c.first, c.last, step), c.rows) << c.first << " " << c.last << " " << c.step;
    }
}

// The model and its antiderivative and derivative, in double, against the
// single-precision rows.
TEST(ReconRow, ValueIntegralDerivativeOfTheModel) {
    const Bands b{{0.1f, 0.05f, 0.0333333f, 0.25f}, {2.0f, 1.5f, 0.75f, 0.3f}, {0.2f, -0.35f, 0.5f, 0.0f}};
    const float TREF = 1951.0f, AVG = 10.25f;
    const Harmonics h = b.h(TREF, AVG);
    const double twopi = zab::TWOPI;
    for (int year = 1940; year <= 2000; year += 3) {
        const float T = static_cast<float>(year);
        double s = AVG, p = 0, d = 0;
        for (std::size_t j = 0; j < b.freq.size(); ++j) {
            const double a = twopi * (b.freq[j] * (T - TREF) + b.pha[j]);
            const double w = twopi * b.freq[j];
            s += b.amp[j] * std::cos(a);
            p += b.amp[j] * std::sin(a) / w;
            d -= w * b.amp[j] * std::sin(a);
        }
        float S = -1, P = -1, D = -1;
        zab::recon_row(h, T, S, P, D, false, notes);
        EXPECT_NEAR(S, s, 2e-5) << year;
        EXPECT_NEAR(P, p, 2e-4) << year;
        EXPECT_NEAR(D, d, 2e-5) << year;
    }
    // At T = TREF a band adds AMP cos(2 pi PHA); one band alone:
    const Bands one{{0.1f}, {2.0f}, {0.2f}};
    float S, P, D;
    zab::recon_row(one.h(TREF, 0.0f), TREF, S, P, D, false, notes);
    EXPECT_NEAR(S, 2.0 * std::cos(twopi * 0.2), 1e-6);
}

// The sums are single-precision variables filled in band order: 1 + 1e8 is
// lost in float, and cancelling the 1e8 afterwards leaves the mean alone.
TEST(ReconRow, SumsInSinglePrecisionInBandOrder) {
    // At T = TREF with phases 0 and 0.5, the cosines are exactly 1 and -1.
    const Bands first_small{{0.1f, 0.1f, 0.1f}, {1.0f, 1e8f, 1e8f}, {0.0f, 0.0f, 0.5f}};
    const Bands last_small{{0.1f, 0.1f, 0.1f}, {1e8f, 1e8f, 1.0f}, {0.0f, 0.5f, 0.0f}};
    float S, P, D;
    zab::recon_row(first_small.h(5.0f, 3.0f), 5.0f, S, P, D, false, notes);
    EXPECT_EQ(S, 3.0f);
    zab::recon_row(last_small.h(5.0f, 3.0f), 5.0f, S, P, D, false, notes);
    EXPECT_EQ(S, 4.0f);
}

// A large random workload against the model in double. The rows are made
// of float steps, so they may differ from the model by what those roundings
// allow (u = 2**-24, half an ulp of 1): each band's angle A, of a few hundred
// radians here, is rounded to float and 2 pi is a float constant (together
// under 2|A|u), its cosine and sine are rounded (u), the products and the
// band weight W = 2 pi f are rounded (u each), and every addition to a float
// sum is rounded (u of the partial sum). The bound adds these up band by band
// and doubles the total; a band dropped, doubled, or given a wrong phase or
// weight is far outside it.
TEST(ReconRow, AgreesWithTheDoubleModelWithinTheRoundingsOfTheRows) {
    ts::Random rnd(12345);
    const int nb = 1200;
    Bands b;
    for (int j = 0; j < nb; ++j) {
        b.freq.push_back(rnd.uniform_float(0.0005f, 0.5f));
        b.amp.push_back(rnd.uniform_float(0.0f, 50.0f));
        b.pha.push_back(rnd.uniform_float(-0.5f, 0.5f));
    }
    const float TREF = 1871.0f, AVG = 12.5f;
    const Harmonics h = b.h(TREF, AVG);
    const double u = 0x1p-24, twopi = 6.283185307179586;
    for (int year = 1700; year <= 2300; year += 5) {
        const double T = year;
        double s = 0, p = 0, d = 0, bound_s = 0, bound_p = 0, bound_d = 0;
        for (int j = 0; j < nb; ++j) {
            const double A = twopi * (b.freq[j] * (T - TREF) + b.pha[j]);
            const double W = twopi * b.freq[j], amp = b.amp[j];
            s += amp * std::cos(A);
            p += amp * std::sin(A) / W;
            d -= W * amp * std::sin(A);
            bound_s += amp * (2 * std::fabs(A) + 2) * u + std::fabs(s) * u;
            bound_p += amp / W * (2 * std::fabs(A) + 4) * u + std::fabs(p) * u;
            bound_d += W * amp * (2 * std::fabs(A) + 4) * u + std::fabs(d) * u;
        }
        s += AVG;
        bound_s += std::fabs(s) * u;
        float S, P, D;
        zab::recon_row(h, static_cast<float>(year), S, P, D, false, notes);
        ASSERT_NEAR(S, s, 2 * bound_s) << year;
        ASSERT_NEAR(P, p, 2 * bound_p) << year;
        ASSERT_NEAR(D, d, 2 * bound_d) << year;
    }
}

// Worked by hand at T = TREF, one band of amplitude 1, frequency 1/4 and
// phase 1/2: the float angle is pi rounded to float, 3.14159274, whose sine
// is -8.74227766e-8, so the integral is that over W (pi/2 in float,
// 1.57079637): -5.56550681e-8, and the derivative -W times it:
// 1.37323383e-7. With the angle kept in double both would be near 1e-16.
TEST(ReconRow, TheAngleIsRoundedToFloatBeforeItsCosineAndSine) {
    const Bands one{{0.25f}, {1.0f}, {0.5f}};
    float S, P, D;
    zab::recon_row(one.h(1951.0f, 0.0f), 1951.0f, S, P, D, false, notes);
    EXPECT_EQ(S, -1.0f);
    EXPECT_EQ(P, -5.56550681e-8f);
    EXPECT_EQ(D, 1.37323383e-7f);
}

// The table is computed many rows side by side; every row must be bit for bit
// the row computed alone, also where the cosine and sine are left to the
// library (arguments far from the origin, NaN) and for row counts that do
// not fill the last batch.
TEST(ReconRow, TableEqualsRowByRow) {
    ts::Random rnd(99);
    Bands b;
    for (int j = 0; j < 700; ++j) {
        const float f = rnd.uniform_float(0.0f, 0.5f);
        b.freq.push_back(j % 97 == 0 ? 0.0f : f);
        b.amp.push_back(rnd.uniform_float(0.0f, 80.0f));
        b.pha.push_back(rnd.uniform_float(-0.5f, 0.5f));
    }
    b.freq[5] = 900.0f;  // arguments beyond the kernel's reduction: the library decides
    b.freq[6] = 123456.7f;
    b.amp[7] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> T;
    for (int k = 0; k < 203; ++k) T.push_back(static_cast<float>(-4000 + 41 * k));
    for (const bool skip : {false, true}) {
        for (const bool with_nan : {false, true}) {
            Bands set = b;
            if (!with_nan) set.amp[7] = 1.0f;
            const Harmonics h = set.h(1951.0f, -3.25f);
            // 203 rows end in a part of a small batch, 26 in a part of a full one.
            for (const std::size_t rows : {T.size(), std::size_t{26}}) {
                std::vector<float> S(rows), P(rows), D(rows);
                ASSERT_TRUE(zab::recon_rows(h, T.data(), static_cast<std::int32_t>(rows), S.data(), P.data(),
                                            D.data(), skip));
                for (std::size_t k = 0; k < rows; ++k) {
                    float s, p, d;
                    zab::recon_row(h, T[k], s, p, d, skip, notes);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(S[k]), std::bit_cast<std::uint32_t>(s)) << T[k];
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(P[k]), std::bit_cast<std::uint32_t>(p)) << T[k];
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(D[k]), std::bit_cast<std::uint32_t>(d)) << T[k];
                }
            }
        }
    }
}

// A band of frequency 0 either poisons the integral (the division is not
// checked) or, when skipped, leaves it as the other bands make it; its value
// term counts either way.
TEST(ReconRow, ZeroFrequencyBand) {
    const Bands with_zero{{0.1f, 0.0f, 0.05f}, {2.0f, 1.0f, 0.5f}, {0.2f, 0.25f, -0.1f}};
    const Bands without{{0.1f, 0.05f}, {2.0f, 0.5f}, {0.2f, -0.1f}};
    const float T = 1960.0f;
    float S0, P0, D0, S1, P1, D1;
    zab::recon_row(with_zero.h(1951.0f, 1.0f), T, S0, P0, D0, true, notes);
    zab::recon_row(without.h(1951.0f, 1.0f), T, S1, P1, D1, true, notes);
    EXPECT_EQ(P0, P1);
    EXPECT_EQ(D0, D1);  // W = 0 makes its derivative term 0
    EXPECT_NEAR(S0 - S1, 1.0 * std::cos(zab::TWOPI * 0.25), 1e-6);
    zab::recon_row(with_zero.h(1951.0f, 1.0f), T, S0, P0, D0, false, notes);
    EXPECT_FALSE(std::isfinite(P0));
    EXPECT_TRUE(std::isfinite(S0));
}

TEST_F(ReconRows, GridRowsOnConsoleAndFile) {
    struct Case {
        std::int32_t first, last, step;
        std::vector<int> times;
    };
    const Case cases[] = {
        {1, 8, 3, {1, 4, 7}},
        {10, 1, 4, {10, 6, 2}},
        {1950, 1960, 5, {1950, 1955, 1960}},
        {7, 7, -2, {7}},
        {1, 10, -1, {}},
        {-3, 3, 3, {-3, 0, 3}},
    };
    const Bands none;
    for (const Case& c : cases) {
        std::int32_t step = c.step;
        const std::vector<std::string> file = run(c.first, c.last, step, 0.0f, none.h(0.0f, 2.5f));
        std::string expect_console;
        std::vector<std::string> expect_file;
        for (int t : c.times) {
            const std::string row = f11(t) + f11(2.5) + f11(0) + f11(0);
            expect_file.push_back(row);
            expect_console += "\r\n" + row.substr(1);  // the leading blank is line control
        }
        EXPECT_EQ(file, expect_file) << c.first << " " << c.last << " " << c.step;
        EXPECT_EQ(console_, expect_console) << c.first << " " << c.last << " " << c.step;
    }
}

TEST_F(ReconRows, BackTransformOfTheFileValue) {
    struct Case {
        float expon, avg;
        const char* file_value;  // the F11.5 field of the value in the file row
        const char* diag;        // console line after the row, if any
    };
    const Case cases[] = {
        {0.0f, 2.5f, "    2.50000", nullptr},
        {0.001f, 2.5f, "    2.50000", nullptr},  // the threshold itself: off
        {-0.001f, 2.5f, "    2.50000", nullptr},
        {0.0011f, 1.001f, "    2.48104", nullptr},  // on just above it: 1.001**(1/0.0011)
        {1.0f, 2.5f, "    2.50000", nullptr},
        {0.5f, 2.5f, "    6.25000", nullptr},
        {-0.5f, 2.5f, "    2.50000", nullptr},  // off: the data were never transformed
        {0.5f, 0.0f, "    0.00000", nullptr},
        {0.5f, -2.0f, "???????????", " ***** MATH ERROR ***** (POWER): NEGATIVE BASE     -2.00000000"},
        {1.0f, -2.0f, "???????????", " ***** MATH ERROR ***** (POWER): NEGATIVE BASE     -2.00000000"},
        {-0.5f, 0.0f, "    0.00000", nullptr},
        {2.0f, 0.0f, "    0.00000", nullptr},
    };
    const Bands none;
    for (const Case& c : cases) {
        std::int32_t step = 1;
        const std::vector<std::string> file = run(1990, 1990, step, c.expon, none.h(0.0f, c.avg));
        ASSERT_EQ(file.size(), 1u) << c.expon;
        const std::string console_row = f11(1990) + f11(c.avg) + f11(0) + f11(0);
        std::string expect_console = "\r\n" + console_row.substr(1);
        if (c.diag) expect_console += std::string("\r\n") + c.diag;
        EXPECT_EQ(console_, expect_console) << c.expon << " " << c.avg;
        if (c.file_value) {
            EXPECT_EQ(file[0], f11(1990) + c.file_value + "  " + f11(0) + f11(0)) << c.expon << " " << c.avg;
        }
        // Integral and derivative are never transformed.
        EXPECT_EQ(file[0].substr(26), console_row.substr(26)) << c.expon << " " << c.avg;
    }
}

// An argument of 2**63 or more: the diagnostics of cosine and sine come,
// in this order, before the row they belong to; the run goes on.
TEST_F(ReconRows, HugeArgumentDiagnosticsPrecedeTheirRow) {
    const Bands b{{0.1f, 1e18f}, {1.0f, 2.0f}, {0.0f, 0.0f}};
    std::int32_t step = 1;
    const std::vector<std::string> file = run(10, 11, step, 0.0f, b.h(0.0f, 1.0f));
    ASSERT_EQ(file.size(), 2u);
    std::string expect;
    // The angles 2 pi 1e18 t for t = 10 and 11, in float (1e18 itself is
    // 999999984e9 in float).
    const char* angle[] = {"  6.28318559E+19", "  6.91150370E+19"};
    for (int t = 10; t <= 11; ++t) {
        expect += std::string("\r\n ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE") + angle[t - 10];
        expect += std::string("\r\n ***** MATH ERROR ***** (SIN): ARGUMENT TOO LARGE") + angle[t - 10];
        expect += "\r\n" + file[t - 10].substr(1);
    }
    EXPECT_EQ(console_, expect);
}

// On several threads a table is composed a chunk of rows at a time and
// written in order: the same bytes on the console and in the file as
// written row after row, with the diagnostics of huge arguments and of the
// back-transform each in its place, however long the table. Too short a
// table, or one thread, is written on the caller alone.
TEST_F(ReconRows, RowsSharedAmongThreadsAreTheSameBytes) {
    struct Case {
        const char* what;
        Bands bands;
        std::int32_t first, last, step;
        float expon, avg;
        int threads;
        const char* diagnostic;  // expected on the console, or null
        bool shared;             // the rows go through the threads
    };
    Bands many;
    ts::Random rnd(5);
    for (int j = 0; j < 120; ++j) {
        many.freq.push_back(rnd.uniform_float(0.001f, 0.5f));
        many.amp.push_back(rnd.uniform_float(0.0f, 3.0f));
        many.pha.push_back(rnd.uniform_float(-0.5f, 0.5f));
    }
    Bands huge = many;
    huge.freq[40] = 1e18f;
    const Case cases[] = {
        {"negative values raised to a power", many, 1700, 2300, 1, 0.5f, 0.5f, 4, "(POWER): NEGATIVE BASE", true},
        {"huge arguments", huge, 2300, 1700, 3, 0.0f, 0.5f, 3, "(COS): ARGUMENT TOO LARGE", true},
        {"a long table", Bands{{0.01f, 0.2f, 0.3f}, {1.0f, 2.0f, 0.5f}, {0.1f, 0.2f, 0.3f}}, -20000, 20000, 1,
         -0.5f, 1.0f, 2, nullptr, true},
        {"too short to share", many, 1900, 1950, 1, 0.5f, 0.5f, 4, nullptr, false},
        {"one thread", many, 1700, 2300, 1, 0.5f, 0.5f, 1, nullptr, false},
    };
    for (const Case& c : cases) {
        const Harmonics h = c.bands.h(1951.0f, c.avg);
        std::int32_t step_alone = c.step, step_shared = c.step;
        const std::vector<std::string> file_alone = run(c.first, c.last, step_alone, c.expon, h);
        const std::string console_alone = console_;
        zab::Threads threads(c.threads);
        ASSERT_EQ(threads.count(), c.threads) << c.what;
        const zab::PipelineCounts before = zab::pipeline_counts();
        const std::vector<std::string> file_shared = run(c.first, c.last, step_shared, c.expon, h, false, &threads);
        const zab::PipelineCounts after = zab::pipeline_counts();
        EXPECT_EQ(after.shared_jobs - before.shared_jobs, c.shared ? 1u : 0u) << c.what;
        EXPECT_EQ(step_shared, step_alone) << c.what;
        EXPECT_EQ(file_shared.size(), static_cast<std::size_t>(zab::grid_rows(c.first, c.last, step_alone))) << c.what;
        EXPECT_TRUE(file_shared == file_alone) << c.what;
        EXPECT_TRUE(console_ == console_alone) << c.what;
        if (c.diagnostic) {
            EXPECT_NE(console_alone.find(c.diagnostic), std::string::npos) << c.what;
        }
    }
}

}  // namespace
