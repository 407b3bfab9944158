// Sample statistics, variable labels and the time axis of ZAB4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/setnam.h"
#include "zab4/stats.h"
#include "zab4/timeaxis.h"

namespace {

using namespace zab4;

constexpr float MARK = 100099.0f;

// Runs `body`, which must end the run with an error stop, and returns what it
// wrote on the console.
std::string console_of_error_stop(const std::function<void()>& body) {
    std::string out;
    rec::capture_console(&out);
    const ts::Stopped end = ts::catch_stop(body);
    rec::capture_console(nullptr);
    EXPECT_EQ(end.status, 2) << "expected the error stop";
    return ts::console_text(out);
}

std::string console_of(const std::function<void()>& body) {
    std::string out;
    rec::capture_console(&out);
    body();
    rec::capture_console(nullptr);
    return ts::console_text(out);
}

std::vector<bool> as_vector(const bool* m, int n) { return std::vector<bool>(m, m + n); }

TEST(MissingMarker, IsThresholdPlusAThousandthRoundedOnce) {
    EXPECT_EQ(missing_marker(XMISS), MARK);
}

TEST(Getmsk, MarksPresentValuesAndCountsThem) {
    // 99999.0 itself is present; anything above it (and the marker) is not.
    const float X[] = {1.0f, 99999.0f, 99999.01f, MARK, -5.0f};
    bool MASK[5] = {true, false, true, true, true};
    std::int32_t NGOOD = -1;

    GETMSK(X, 5, XMISS, true, MASK, NGOOD);
    EXPECT_EQ(NGOOD, 3);
    EXPECT_EQ(as_vector(MASK, 5), (std::vector<bool>{true, true, false, false, true}));

    // Without INIT an element already absent stays absent and is not counted.
    bool M2[5] = {true, false, true, true, false};
    GETMSK(X, 5, XMISS, false, M2, NGOOD);
    EXPECT_EQ(NGOOD, 1);
    EXPECT_EQ(as_vector(M2, 5), (std::vector<bool>{true, false, false, false, false}));

    GETMSK(X, 0, XMISS, true, MASK, NGOOD);
    EXPECT_EQ(NGOOD, 0);
}

TEST(GetmnGetsd, PopulationDivisorOverMaskedValues) {
    const float X[] = {1.0f, MARK, 2.0f, 3.0f, 4.0f};
    bool MASK[5];
    std::int32_t NGOOD;
    GETMSK(X, 5, XMISS, true, MASK, NGOOD);
    float AVG = -1, SD = -1;
    GETMN(X, MASK, 5, true, AVG);
    GETSD(X, MASK, 5, true, AVG, SD);
    EXPECT_EQ(AVG, 2.5f);
    EXPECT_EQ(SD, static_cast<float>(std::sqrt(1.25)));

    // Without the mask every value counts, the marker included.
    GETMN(X, MASK, 5, false, AVG);
    EXPECT_EQ(AVG, static_cast<float>((10.0 + MARK) / 5.0));
}

TEST(GetmnGetsd, SumsAreRoundedToSinglePrecisionAtEveryStep) {
    // 2**24 + 1 is not a float: each +1 is lost in a single-precision sum,
    // while a double accumulator would keep it.
    const float X[] = {16777216.0f, 1.0f, 1.0f};
    const bool MASK[] = {true, true, true, true};
    float AVG, SD;
    GETMN(X, MASK, 3, true, AVG);
    EXPECT_EQ(AVG, static_cast<float>(16777216.0 / 3.0));  // not 5592406

    // Squared deviations about a given mean: 4096**2 = 2**24, then three
    // terms of 1 that the float sum cannot hold.
    const float Y[] = {4096.0f, 1.0f, 1.0f, 1.0f};
    GETSD(Y, MASK, 4, true, 0.0f, SD);
    EXPECT_EQ(SD, 2048.0f);  // not 2048.0002
}

TEST(GetmnGetsd, TooFewValuesStopTheRunWithTheirMessage) {
    const float X[] = {MARK, 7.0f, MARK};
    bool MASK[3];
    std::int32_t NGOOD;
    float AVG = 0, SD = 0;

    GETMSK(X, 3, XMISS, true, MASK, NGOOD);
    ASSERT_EQ(NGOOD, 1);
    GETMN(X, MASK, 3, true, AVG);
    EXPECT_EQ(AVG, 7.0f);  // one value: a mean, but no spread

    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    };
    const bool none[3] = {false, false, false};
    const Case cases[] = {
        {"all missing", [&] { GETMN(X, none, 3, true, AVG); }, " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        {"empty series", [&] { GETMN(X, none, 0, false, AVG); }, " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        {"one value", [&] { GETSD(X, MASK, 3, true, AVG, SD); }, " ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(console_of_error_stop(c.body), c.message);
    }
}

// Population correlation of the pairs present in both, in double.
double reference_correlation(const std::vector<float>& x, const std::vector<float>& y) {
    double n = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] < 99999.0f && y[i] < 99999.0f) { n += 1; sx += x[i]; sy += y[i]; }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] < 99999.0f && y[i] < 99999.0f) {
            sxx += (x[i] - mx) * (x[i] - mx);
            syy += (y[i] - my) * (y[i] - my);
            sxy += (x[i] - mx) * (y[i] - my);
        }
    return sxy / std::sqrt(sxx * syy);
}

TEST(Getcor, MarksMissingPairsInBothSeriesAndCorrelatesTheRest) {
    // Position 2 is missing in X, position 4 holds exactly XMISS in Y (present
    // for GETMSK, missing for the pairing), position 6 is above the threshold.
    std::vector<float> X = {3.0f, MARK, 1.5f, 4.0f, 2.0f, 99999.5f, 8.0f, 0.5f};
    std::vector<float> Y = {1.0f, 2.0f, 0.25f, 99999.0f, 1.75f, 6.0f, 5.0f, -1.0f};
    const double expected = reference_correlation(X, Y);
    const std::vector<int> missing = {1, 3, 5};

    bool MASK[8];  // one array for both masks, as the fit passes it
    std::int32_t NPAIR = 0;
    float AVGX, AVGY, SDX, SDY, COR, PERR;
    GETCOR(XMISS, 8, true, X.data(), Y.data(), MASK, MASK, NPAIR, AVGX, AVGY, SDX, SDY, COR, PERR);

    for (int i : missing) {
        EXPECT_EQ(X[i], MARK) << i;
        EXPECT_EQ(Y[i], MARK) << i;
        EXPECT_FALSE(MASK[i]) << i;
    }
    EXPECT_EQ(NPAIR, 5);
    EXPECT_EQ(AVGX, 3.0f);
    EXPECT_EQ(AVGY, 1.4f);
    EXPECT_NEAR(COR, expected, 1e-6);
    EXPECT_NEAR(PERR, 0.6745 * (1 - expected * expected) / std::sqrt(5.0), 1e-6);

    // A later correlation with one of the marked series excludes the same
    // positions even though the new partner is complete.
    std::vector<float> Z = {2.0f, 9.0f, 1.0f, 9.0f, 1.5f, 9.0f, 4.0f, 0.0f};
    bool MX[8], MZ[8];
    GETCOR(XMISS, 8, true, X.data(), Z.data(), MX, MZ, NPAIR, AVGX, AVGY, SDX, SDY, COR, PERR);
    EXPECT_EQ(NPAIR, 5);
    for (int i : missing) EXPECT_EQ(Z[i], MARK) << i;
    EXPECT_EQ(as_vector(MX, 8), as_vector(MZ, 8));

    // A series with itself: correlation 1, probable error 0.
    std::vector<float> A = {1.0f, 2.0f, 4.0f, 8.0f};
    std::vector<float> B = A;
    GETCOR(XMISS, 4, true, A.data(), B.data(), MX, MZ, NPAIR, AVGX, AVGY, SDX, SDY, COR, PERR);
    EXPECT_NEAR(COR, 1.0f, 1e-6f);
    EXPECT_NEAR(PERR, 0.0f, 1e-6f);
}

TEST(Getcor, WithoutJointMarkingUsesAllValuesAndNarrowsTheMasks) {
    std::vector<float> X = {1.0f, 2.0f, MARK, 4.0f};
    std::vector<float> Y = {2.0f, 1.0f, 3.0f, 5.0f};
    const std::vector<float> X0 = X, Y0 = Y;
    bool MX[4] = {true, true, true, false};
    bool MY[4] = {true, true, true, true};
    std::int32_t NPAIR = 0;
    float AVGX, AVGY, SDX, SDY, COR, PERR;
    GETCOR(XMISS, 4, false, X.data(), Y.data(), MX, MY, NPAIR, AVGX, AVGY, SDX, SDY, COR, PERR);
    EXPECT_EQ(X, X0);
    EXPECT_EQ(Y, Y0);
    EXPECT_EQ(NPAIR, 4);
    EXPECT_EQ(as_vector(MX, 4), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(as_vector(MY, 4), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(AVGX, static_cast<float>((7.0 + MARK) / 4.0));
    EXPECT_EQ(AVGY, 2.75f);
}

TEST(Getcor, FewerThanTwoPairsStopTheRun) {
    std::vector<float> X = {1.0f, MARK, 3.0f};
    std::vector<float> Y = {2.0f, 1.0f, MARK};
    bool M[3];
    std::int32_t NPAIR;
    float AVGX, AVGY, SDX, SDY, COR, PERR;
    // One pair left: GETSD of the first series reports it.
    EXPECT_EQ(console_of_error_stop([&] {
                  GETCOR(XMISS, 3, true, X.data(), Y.data(), M, M, NPAIR, AVGX, AVGY, SDX, SDY, COR, PERR);
              }),
              " ***** ERROR ***** (GETSD): LESS THAN 2 VALUES");
}

TEST(Setnam, NamesAndLabelsByVariableAndMonth) {
    struct Case {
        std::int32_t IVAR, MONTH;
        const char* VARNAM;
        const char* MONLAB;
    };
    const Case cases[] = {
        {1, 1, "TEMP", "JAN    "}, {2, 12, "PREC", "DEC    "}, {3, 7, "SNOW", "JUL    "},
        {4, 2, "EVNT", "FEB    "}, {5, 11, "PRES", "NOV    "}, {6, 3, "CORN", "PRO    "},
        {6, 5, "CORN", "HYD    "}, {6, 8, "CORN", "       "}, {7, 2, "HONY", "COL    "},
        {7, 3, "HONY", "W/S    "}, {7, 4, "HONY", "       "}, {1, 0, "TEMP", "       "},
        {1, 13, "TEMP", "       "}, {5, -1, "PRES", "       "},
    };
    for (const Case& c : cases) {
        rec::Text<7> MONLAB("xxxxxxx");
        rec::Text<4> VARNAM("xxxx");
        SETNAM(c.IVAR, c.MONTH, MONLAB, VARNAM);
        EXPECT_EQ(VARNAM.view(), c.VARNAM) << c.IVAR << " " << c.MONTH;
        EXPECT_EQ(MONLAB.view(), c.MONLAB) << c.IVAR << " " << c.MONTH;
    }
}

TEST(Setnam, VariableOutsideOneToSevenStopsTheRun) {
    for (std::int32_t IVAR : {8, 0}) {
        rec::Text<7> MONLAB;
        rec::Text<4> VARNAM;
        EXPECT_EQ(console_of_error_stop([&] { SETNAM(IVAR, 1, MONLAB, VARNAM); }),
                  " ***** ERROR ***** (SETNAM): (" + std::string(10, ' ') + std::to_string(IVAR) +
                      ") VARIABLE IS NOT IN (1-7)");
    }
}

TEST(Juldate, GregorianDayNumbers) {
    struct Case {
        std::int32_t ID, IM, IY, JD;
    };
    const Case cases[] = {
        {1, 1, 2000, 2451545}, {0, 1, 1900, 2415020}, {1, 3, 1900, 2415080},  // 1900 is not a leap year
        {16, 1, 1950, 2433298}, {15, 6, 1950, 2433448}, {0, 3, 2000, 2451604},  // 29 Feb 2000
        {31, 12, 1999, 2451544}, {1, 3, 2100, 2488129},
    };
    for (const Case& c : cases) {
        std::int32_t JD = 0;
        JULDATE(c.ID, c.IM, c.IY, JD);
        EXPECT_EQ(JD, c.JD) << c.ID << "." << c.IM << "." << c.IY;
    }
}

TEST(Phspc, OffsetFromTheEndOf1899OnlyForPhaseOptionOne) {
    struct Case {
        std::int32_t IPHASE, ITIME, MOFST, NFIRST;
        float FAC;
    };
    const Case cases[] = {
        {1, 0, 1, 1950, 50.04243850708008f}, {1, 1, 1, 1950, 600.5092163085938f},
        {1, 0, 6, 1950, 50.4531135559082f},  {1, 2, 12, 1899, static_cast<float>(-15.0 / 365.25)},
        {0, 1, 6, 1950, 0.0f},               {2, 1, 6, 1950, 0.0f},
        {-1, 0, 1, 1950, 0.0f},
    };
    for (const Case& c : cases) {
        float FAC = -99.0f;
        const std::string console = console_of([&] { PHSPC(c.IPHASE, c.ITIME, c.MOFST, c.NFIRST, FAC); });
        EXPECT_EQ(FAC, c.FAC) << c.IPHASE << " " << c.ITIME << " " << c.MOFST;
        EXPECT_EQ(console, "PHSPC SUBROUTINE CALLED");
    }
}

}  // namespace
