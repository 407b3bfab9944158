// Number text, run date stamp and output file names.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/names.h"

namespace {

using zab::GETDATE;
using zab::MKFNAM;
using zab::UICHAR;

// The width goes in and out through the same argument, so each case checks both the text and the
// width left behind. Digits sit right-aligned in the first NCHAR characters, zero-filled on the
// left: 12345 in width 7 gives 0012345, and 126 in width 2 keeps only 26.
TEST(Uichar, DigitsWidthAndUntouchedTail) {
    struct Case {
        std::int32_t ival, nchar;
        const char* expect;     // all 20 characters after the call
        std::int32_t nchar_out; // the caller's NCHAR afterwards
    };
    // The text starts as "abcdefghijklmnopqrst", so every character that is not
    // written shows as its letter.
    const Case cases[] = {
        {7, 2, "07cdefghijklmnopqrst", 2},
        {126, 2, "26cdefghijklmnopqrst", 2},            // high digits dropped
        {-42, 3, "042defghijklmnopqrst", 3},            // no sign
        {12345, 5, "12345fghijklmnopqrst", 5},
        {12345, 7, "0012345hijklmnopqrst", 7},
        {0, 1, "0bcdefghijklmnopqrst", 1},
        {2147483647, 25, "00000000002147483647", 20},   // width lowered to 20
        {2147483647, 20, "00000000002147483647", 20},
        {INT_MIN, 10, "2147483648klmnopqrst", 10},       // magnitude of the most negative
        {INT_MIN, 20, "00000000002147483648", 20},
        {99, 0, "abcdefghijklmnopqrst", 0},             // nothing written
        {99, -3, "abcdefghijklmnopqrst", -3},
    };
    for (const Case& c : cases) {
        rec::Text<20> str("abcdefghijklmnopqrst");
        // A copy, because UICHAR may lower the width (25 comes back as 20) and the case table is
        // const.
        std::int32_t nchar = c.nchar;
        UICHAR(c.ival, nchar, str);
        EXPECT_EQ(std::string(str.view()), c.expect) << c.ival << " width " << c.nchar;
        EXPECT_EQ(nchar, c.nchar_out) << c.ival << " width " << c.nchar;
    }
}

class RunDate : public ::testing::Test {
protected:
    // Runs after a failed test too, so a fixed clock never leaks into a test that reads the system
    // clock.
    void TearDown() override { zab::clear_test_clock(); }
};

TEST_F(RunDate, StampFromClock) {
    struct Case {
        int y, mo, d, h, mi;
        const char* expect;
    };
    // The first two cases swap 15:03 and 3:15, so a stamp with hour and minute exchanged, or
    // without its leading zeros, cannot pass.
    const Case cases[] = {
        {2026, 12, 21, 15, 3, "2612211503"},
        {2026, 12, 21, 3, 15, "2612210315"},
        {1999, 1, 1, 0, 0, "9901010000"},
        {2000, 1, 1, 0, 5, "0001010005"},
        {2100, 2, 28, 23, 59, "0002282359"},  // year minus 1900 is 200: two lowest digits
    };
    for (const Case& c : cases) {
        zab::set_test_clock(c.y, c.mo, c.d, c.h, c.mi);
        rec::Text<10> stamp("xxxxxxxxxx");
        GETDATE(stamp);
        EXPECT_EQ(std::string(stamp.view()), c.expect) << c.y << "-" << c.mo << "-" << c.d;
    }
}

// The system clock is read as local wall-clock time: with a zone five hours
// east of UTC the hour is UTC plus five.
TEST_F(RunDate, SystemClockIsLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards the pointer
    // is only compared with null.
    const std::string saved = old ? old : "";
    // In a POSIX TZ string the offset is what is added to local time to reach UTC, so -5 means
    // five hours east.
    setenv("TZ", "XXX-5", 1);
    tzset();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        std::int16_t y, mo, d, h, mi, s, cs;
        zab::GETDAT(y, mo, d);
        zab::GETTIM(h, mi, s, cs);
        rec::Text<10> stamp;
        GETDATE(stamp);
        const std::time_t after = std::time(nullptr);
        // Date, time and stamp are read by separate calls. They can be compared with one another
        // only if all fell in the same minute, which also means the same hour and day.
        if (before / 60 != after / 60) continue;  // a minute boundary passed: try again
        std::tm utc{};
        gmtime_r(&before, &utc);
        // The modulus wraps past midnight: 22 UTC is hour 3. The date may then be the next day, so
        // it is checked against localtime_r below.
        EXPECT_EQ(h, (utc.tm_hour + 5) % 24);
        EXPECT_EQ(mi, utc.tm_min);
        // Seconds and hundredths move on between the readings, so only their ranges are checked.
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 59);
        EXPECT_GE(cs, 0);
        EXPECT_LE(cs, 99);
        std::tm loc{};
        localtime_r(&before, &loc);
        EXPECT_EQ(y, loc.tm_year + 1900);
        EXPECT_EQ(mo, loc.tm_mon + 1);
        EXPECT_EQ(d, loc.tm_mday);
        char expect[64];
        std::snprintf(expect, sizeof expect, "%02d%02d%02d%02d%02d", loc.tm_year % 100, loc.tm_mon + 1,
                      loc.tm_mday, loc.tm_hour, loc.tm_min);
        EXPECT_EQ(std::string(stamp.view()), expect);
        break;
    }
    // A variable that was unset is removed again, not left behind as an empty string.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps its own zone state, which must follow the restored variable before later
    // tests run.
    tzset();
}

TEST(Mkfnam, Names) {
    struct Case {
        std::int32_t itype, mode, num1, num2, iext;
        const char* expect;  // all 12 characters
    };
    // In mode 2 the digits are the two lowest of NUM1 and the five lowest of NUM2, signs dropped
    // and zeros filled in: 1 and 1234567 give 0134567. In the other modes NUM2 stands without
    // leading zeros, and zero or a negative number adds no digits. An extension code outside 1 to
    // 11 adds nothing, and blanks fill the name to 12 characters.
    const Case cases[] = {
        {1, 1, 0, 12345, 3, "T12345.DFT  "},
        {2, 1, 0, 1234567, 3, "R1234567.DFT"},
        {7, 1, 0, 123456789, 3, "H3456789.DFT"},  // seven lowest digits
        {1, 1, 0, 10000000, 3, "T0000000.DFT"},   // eight digits: count stops at 7
        {1, 1, 0, 9999999, 3, "T9999999.DFT"},
        {1, 1, 0, 0, 3, "T.DFT       "},
        {1, 1, 0, -5, 3, "T.DFT       "},
        {0, 1, 0, 5, 3, "H5.DFT      "},
        {8, 1, 0, 5, 3, "H5.DFT      "},
        {-1, 1, 0, 5, 3, "H5.DFT      "},
        {3, 1, 0, 5, 3, "S5.DFT      "},
        {4, 1, 0, 5, 3, "E5.DFT      "},
        {5, 1, 0, 5, 3, "P5.DFT      "},
        {6, 1, 0, 5, 3, "C5.DFT      "},
        {1, 1, 77, 42, 3, "T42.DFT     "},  // NUM1 plays no part outside mode 2
        {1, 0, 77, 42, 3, "T42.DFT     "},
        {1, 3, 77, 42, 3, "T42.DFT     "},
        {3, 2, 5, 42, 6, "S0500042.ZAB"},
        {3, 2, 123, 42, 6, "S2300042.ZAB"},
        {3, 2, -5, -42, 6, "S0500042.ZAB"},
        {1, 2, 1, 1234567, 6, "T0134567.ZAB"},
        {1, 1, 0, 12345, 0, "T12345      "},
        {1, 1, 0, 12345, 12, "T12345      "},
        {1, 1, 0, 12345, -1, "T12345      "},
        {1, 2, 1, 2, 0, "T0100002    "},
    };
    for (const Case& c : cases) {
        // The filler shows that the trailing blanks are written by MKFNAM and not left over from
        // before.
        rec::Text<12> name("############");
        MKFNAM(c.itype, c.mode, c.num1, c.num2, c.iext, name);
        EXPECT_EQ(std::string(name.view()), c.expect)
            << c.itype << " " << c.mode << " " << c.num1 << " " << c.num2 << " " << c.iext;
    }
}

TEST(Mkfnam, EveryExtensionCode) {
    // Listed in code order; codes count from 1, hence the k - 1 below.
    const char* ext[] = {".OUT", ".PRN", ".DFT", ".FST", ".COR", ".ZAB", ".CLX", ".VFN", ".CHI", ".TND", ".RES"};
    for (std::int32_t k = 1; k <= 11; ++k) {
        rec::Text<12> name;
        MKFNAM(1, 1, 0, 9, k, name);
        EXPECT_EQ(std::string(name.view()), std::string("T9") + ext[k - 1] + "      ") << k;
    }
}

}  // namespace
