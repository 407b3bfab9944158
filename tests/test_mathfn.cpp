// Elementary functions: values, and the diagnostic noted for an argument
// outside the domain (the run goes on with the value returned) with the
// console line it is written as.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "common/mathfn.h"
#include "common/records/io.h"

namespace {

using namespace zab;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kPi = std::acos(-1.0);

class MathFn : public ::testing::Test {
protected:
    void SetUp() override {
        rec::reset();
        rec::capture_console(&out_);
    }
    void TearDown() override {
        rec::capture_console(nullptr);
        rec::reset();
    }
    std::string out_;
};

TEST_F(MathFn, ValuesAndDiagnostics) {
    struct Case {
        const char* what;
        std::function<double(MathNotes&)> call;
        double expect;        // NaN: a NaN is expected
        const char* console;  // the console bytes of the call's notes
    };
    const Case cases[] = {
        {"pow(-2, 0.5)", [](MathNotes& n) { return zpow(-2.0, 0.5, n); }, kNaN,
         "\r\n ***** MATH ERROR ***** (POWER): NEGATIVE BASE     -2.00000000"},
        // A whole exponent does not help: the power goes through the logarithm.
        {"pow(-2, 2)", [](MathNotes& n) { return zpow(-2.0, 2.0, n); }, kNaN,
         "\r\n ***** MATH ERROR ***** (POWER): NEGATIVE BASE     -2.00000000"},
        {"pow(-1e-20, 3)", [](MathNotes& n) { return zpow(static_cast<double>(-1e-20f), 3.0, n); }, kNaN,
         "\r\n ***** MATH ERROR ***** (POWER): NEGATIVE BASE -9.99999968E-21"},
        {"pow(0, -0.5)", [](MathNotes& n) { return zpow(0.0, -0.5, n); }, kInf,
         "\r\n ***** MATH ERROR ***** (POWER): ZERO TO A NEGATIVE POWER"},
        {"pow(0, 2)", [](MathNotes& n) { return zpow(0.0, 2.0, n); }, 0.0, ""},
        {"pow(-0, 0.5)", [](MathNotes& n) { return zpow(-0.0, 0.5, n); }, 0.0, ""},
        {"pow(4, 0.5)", [](MathNotes& n) { return zpow(4.0, 0.5, n); }, 2.0, ""},
        {"pow(2, -2)", [](MathNotes& n) { return zpow(2.0, -2.0, n); }, 0.25, ""},
        {"pow(3, 1)", [](MathNotes& n) { return zpow(3.0, 1.0, n); }, 3.0, ""},
        {"sqrt(-4)", [](MathNotes& n) { return zsqrt(-4.0, n); }, kNaN,
         "\r\n ***** MATH ERROR ***** (SQRT): NEGATIVE ARGUMENT     -4.00000000"},
        {"sqrt(2.25)", [](MathNotes& n) { return zsqrt(2.25, n); }, 1.5, ""},
        {"sqrt(-0)", [](MathNotes& n) { return zsqrt(-0.0, n); }, 0.0, ""},
        {"atan2(0, 0)", [](MathNotes& n) { return zatan2(0.0, 0.0, n); }, 0.0,
         "\r\n ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"},
        {"atan2(-0, -0)", [](MathNotes& n) { return zatan2(-0.0, -0.0, n); }, 0.0,
         "\r\n ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"},
        {"atan2(1, 0)", [](MathNotes& n) { return zatan2(1.0, 0.0, n); }, kPi / 2, ""},
        {"atan2(-1, 0)", [](MathNotes& n) { return zatan2(-1.0, 0.0, n); }, -kPi / 2, ""},
        {"atan2(0, -1)", [](MathNotes& n) { return zatan2(0.0, -1.0, n); }, kPi, ""},
        // The range excludes minus pi: a negative zero y on the negative x axis gives pi.
        {"atan2(-0, -1)", [](MathNotes& n) { return zatan2(-0.0, -1.0, n); }, kPi, ""},
        {"atan2(-1, -1)", [](MathNotes& n) { return zatan2(-1.0, -1.0, n); }, -3 * kPi / 4, ""},
        {"cos(2^62)", [](MathNotes& n) { return zcos(0x1p62, n); }, std::cos(0x1p62), ""},
        {"cos(2^63)", [](MathNotes& n) { return zcos(0x1p63, n); }, std::cos(0x1p63),
         "\r\n ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE  9.22337204E+18"},
        {"sin(-2^64)", [](MathNotes& n) { return zsin(-0x1p64, n); }, std::sin(-0x1p64),
         "\r\n ***** MATH ERROR ***** (SIN): ARGUMENT TOO LARGE -1.84467441E+19"},
        {"sin(0.5)", [](MathNotes& n) { return zsin(0.5, n); }, std::sin(0.5), ""},
    };
    for (const Case& c : cases) {
        out_.clear();
        MathNotes notes;
        const double got = c.call(notes);
        write_notes(rec::units(), notes);
        EXPECT_TRUE(notes.empty());
        if (std::isnan(c.expect))
            EXPECT_TRUE(std::isnan(got)) << c.what << " gave " << got;
        else
            EXPECT_EQ(got, c.expect) << c.what;
        EXPECT_EQ(out_, c.console) << c.what;
    }
}

// Zero results carry no sign: they print as zero, never as a negative zero.
TEST_F(MathFn, ZeroResultsArePositive) {
    MathNotes notes;
    EXPECT_FALSE(std::signbit(zpow(-0.0, 3.0, notes)));
    EXPECT_FALSE(std::signbit(zatan2(-0.0, 0.0, notes)));
}

}  // namespace
