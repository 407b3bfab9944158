// Field editing: tables of values and the exact characters they give, the
// reverse for input fields, and properties checked over many random floats.
#include "common/records/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

using namespace rec::edit;

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint64_t kPow10Test[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The table tests check the public functions and the plain path behind them.
std::string F(float v, int w, int d, bool plain = false) {
    std::string s(static_cast<std::size_t>(w), '#');
    (plain ? put_F_plain : put_F)(v, w, d, s.data());
    return s;
}
std::string G(float v, int w, int d, bool plain = false) {
    std::string s(static_cast<std::size_t>(w), '#');
    (plain ? put_G_plain : put_G)(v, w, d, s.data());
    return s;
}
std::string I(std::int32_t v, int w) {
    std::string s(static_cast<std::size_t>(w), '#');
    put_I(v, w, s.data());
    return s;
}
std::string LR(float v, bool plain = false) {
    std::string s(kListRealWidth, '#');
    (plain ? list_real_plain : list_real)(v, s.data());
    return s;
}

struct OutCase {
    float v;
    int w, d;
    const char* want;
};

}  // namespace

TEST(PutF, Table) {
    const OutCase cases[] = {
        // leading zero only when a column is free after the sign
        {0.5f, 6, 4, "0.5000"},
        {-0.5f, 6, 4, "-.5000"},
        {0.5f, 7, 4, " 0.5000"},
        {-0.5f, 7, 4, "-0.5000"},
        // a negative value rounding to zeros has no sign
        {-0.00001f, 6, 2, "  0.00"},
        {-0.04f, 4, 1, " 0.0"},
        {-0.0f, 5, 2, " 0.00"},
        {0.0f, 3, 0, " 0."},
        {0.0f, 1, 0, "."},
        // widths just fitting and just not fitting
        {123456.0f, 8, 1, "123456.0"},
        {1234567.0f, 8, 1, "********"},
        {-12345.6f, 8, 1, "-12345.6"},
        {-123456.0f, 8, 1, "********"},
        {123.4f, 7, 0, "   123."},
        {-0.5f, 4, 4, "****"},
        // exact halves are dropped, anything above rounds up
        {2.5f, 4, 0, "  2."},
        {3.5f, 4, 0, "  3."},
        {2.51f, 4, 0, "  3."},
        {0.125f, 5, 2, " 0.12"},
        {0.375f, 5, 2, " 0.37"},
        {0.3751f, 5, 2, " 0.38"},
        {-0.25f, 4, 1, "-0.2"},
        {0.05f, 3, 1, "0.1"},  // the float is 0.0500000007...
        {0.5f, 2, 0, "0."},
        {0.51f, 2, 0, "1."},
        // carries that add a digit
        {9.99f, 4, 1, "10.0"},
        {99.96f, 5, 1, "100.0"},
        {99.96f, 4, 1, "****"},
        {0.96f, 3, 1, "1.0"},
        // beyond 18 significant digits the digits are zeros
        {3.4028235e38f, 45, 1, "    340282346638528860000000000000000000000.0"},
        {1e10f, 13, 1, "10000000000.0"},
        {1.5f, 24, 20, "  1.50000000000000000000"},
        // the dropped part is above one half in the exact value but exactly
        // one half in its 18 digits, so it is dropped
        {0.42963603138923645f, 19, 16, " 0.4296360313892364"},
        {0.010151199996471405f, 20, 17, " 0.01015119999647140"},
        // the field sizes the programs use
        {-999.9f, 9, 1, "   -999.9"},
        {100099.0f, 9, 1, " 100099.0"},
        {3.14159274f, 11, 5, "    3.14159"},
        {-0.0001234f, 13, 7, "   -0.0001234"},
        {0.12345f, 6, 4, "0.1235"},  // the float is 0.123450003...
        {kInf, 5, 1, "+++++"},
        {-kInf, 5, 1, "-----"},
        {kNaN, 5, 1, "?????"},
    };
    for (const auto& c : cases)
        for (bool plain : {false, true})
            EXPECT_EQ(F(c.v, c.w, c.d, plain), c.want) << c.v << " F" << c.w << "." << c.d << " plain=" << plain;
}

TEST(PutG, Table) {
    const OutCase cases[] = {
        // fixed-point branch, F(w-4).(d-k) then four blanks
        {0.5f, 12, 5, " 0.50000    "},
        {123.456f, 12, 5, "  123.46    "},
        {1234.5678f, 14, 8, " 1234.5677    "},
        {0.1f, 11, 4, " 0.1000    "},
        {9999.99f, 11, 4, " 10000.    "},  // chosen on the unrounded value
        {9.9999f, 10, 3, " 10.00    "},
        {-2.5f, 11, 4, " -2.500    "},
        {0.42963603138923645f, 23, 16, " 0.4296360313892364    "},
        // exponent form
        {12345.6f, 11, 4, " 0.1235E+05"},
        {99999.0f, 11, 4, " 0.1000E+06"},
        {0.0123f, 12, 5, " 0.12300E-01"},
        {-0.0123f, 12, 5, "-0.12300E-01"},
        {0.0f, 11, 4, " 0.0000E+00"},
        {-0.0f, 11, 4, " 0.0000E+00"},
        {-1.5e20f, 14, 8, "-.15000000E+21"},
        {-1.5e20f, 13, 8, "*************"},
        {0.09999f, 11, 4, " 0.9999E-01"},
        {0.099999f, 11, 4, " 0.1000E+00"},  // carry raises the exponent
        {from_bits(0x19416d9a), 15, 8, " 0.10000000E-22"},
        {0.05f, 15, 8, " 0.50000001E-01"},
        {0.001953125f, 14, 7, " 0.1953125E-02"},
        {1.4e-45f, 12, 5, " 0.14013E-44"},
        {3.4028235e38f, 12, 5, " 0.34028E+39"},
        {100099.0f, 11, 4, " 0.1001E+06"},
        {0.010151199996471405f, 23, 16, " 0.1015119999647140E-01"},
        {kInf, 11, 4, "+++++++++++"},
        {kNaN, 6, 2, "??????"},
    };
    for (const auto& c : cases)
        for (bool plain : {false, true})
            EXPECT_EQ(G(c.v, c.w, c.d, plain), c.want) << c.v << " G" << c.w << "." << c.d << " plain=" << plain;
}

TEST(ListReal, Table) {
    const struct {
        float v;
        const char* want;
    } cases[] = {
        {0.5f, "      0.50000000"},
        {0.1f, "      0.10000000"},
        {-123.25f, "   -123.25000000"},
        {999999.9f, " 999999.87500000"},
        {from_bits(0x3dcccccc), "  9.99999940E-02"},  // the float just below 0.1
        {0.0f, "  0.00000000E+00"},
        {-0.0f, "  0.00000000E+00"},
        {1000000.0f, "  1.00000000E+06"},
        {0.0015f, "  1.50000001E-03"},
        {0.001953125f, "  1.95312500E-03"},
        {-0.001953125f, " -1.95312500E-03"},
        {3.4028235e38f, "  3.40282347E+38"},
        {1.4e-45f, "  1.40129846E-45"},
        {999999995904.0f, "  9.99999996E+11"},
        {from_bits(0x19416d9a), "  1.00000000E-23"},  // nine nines carry
        {kInf, "++++++++++++++++"},
        {-kInf, "----------------"},
        {kNaN, "????????????????"},
    };
    for (const auto& c : cases)
        for (bool plain : {false, true}) EXPECT_EQ(LR(c.v, plain), c.want) << c.v << " plain=" << plain;
}

TEST(PutI, TableAndList) {
    const struct {
        std::int32_t v;
        int w;
        const char* want;
    } cases[] = {
        {0, 3, "  0"},         {123, 5, "  123"},         {-12, 3, "-12"},
        {-12, 2, "**"},        {123, 2, "**"},            {7, 1, "7"},
        {2147483647, 10, "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
        {std::numeric_limits<std::int32_t>::min(), 10, "**********"},
    };
    for (const auto& c : cases) EXPECT_EQ(I(c.v, c.w), c.want) << c.v << " I" << c.w;

    std::string s(kListIntWidth, '#');
    list_I(-5, s.data());
    EXPECT_EQ(s, "         -5");
}

TEST(PutAL, Table) {
    std::string s(6, '#');
    put_A("ABC", 3, 6, s.data());
    EXPECT_EQ(s, "   ABC");
    s.assign(2, '#');
    put_A("ABC", 3, 2, s.data());
    EXPECT_EQ(s, "AB");
    s.assign(3, '#');
    put_A("ABC", 3, 3, s.data());
    EXPECT_EQ(s, "ABC");
    s.assign(3, '#');
    put_L(true, 3, s.data());
    EXPECT_EQ(s, "  T");
    s.assign(1, '#');
    put_L(false, 1, s.data());
    EXPECT_EQ(s, "F");
}

TEST(GetF, Values) {
    const struct {
        const char* field;
        int d;
        float want;
    } cases[] = {
        // implied decimals unless a point is written
        {"      125", 1, 12.5f},
        {"    -9999", 1, -999.9f},
        {"    125.0", 1, 125.0f},
        {"     125.", 1, 125.0f},
        {"5", 3, 0.005f},
        {".5", 3, 0.5f},
        {"00012", 2, 0.12f},
        // blanks are ignored wherever they stand
        {"         ", 1, 0.0f},
        {" 1 2 5   ", 1, 12.5f},
        {" - 1 . 5 ", 0, -1.5f},
        // exponent forms
        {"1.5E3", 0, 1500.0f},
        {"1.5e 3", 0, 1500.0f},
        {"1.5D-3", 0, 0.0015f},
        {"1.5d+3", 0, 1500.0f},
        {"1.5E  -3", 0, 0.0015f},
        {"1.5-3", 0, 0.0015f},
        {"1.5+3", 0, 1500.0f},
        {"-1.5-3", 0, -0.0015f},
        {"125E1", 1, 125.0f},  // implied decimals apply to the digits before E
        {"0.", 1, 0.0f},
        {"-.5", 1, -0.5f},
        // at most 18 significant digits: 16777217 lies halfway between two
        // floats, a 1 in the 18th digit tips it up, in the 19th it is ignored
        {"16777217.0000000001", 0, 16777218.0f},
        {"16777217.00000000001", 0, 16777216.0f},
        {"000000000016777217.0000000001", 0, 16777218.0f},  // leading zeros do not count
        {"1234567890123456789000", 0, 1.23456789e21f},
        // range limits: the largest float, the smallest denormal, below it zero
        {"3.4028235E38", 0, 3.4028235e38f},
        {"1.4E-45", 0, 1.4e-45f},
        {"1E-50", 0, 0.0f},
        {"1E-99999999", 0, 0.0f},
    };
    for (const auto& c : cases) {
        float v = -12345.0f;
        InResult r = get_F(c.field, c.d, v);
        EXPECT_EQ(r.status, Status::ok) << '"' << c.field << '"';
        EXPECT_EQ(v, c.want) << '"' << c.field << "\" d=" << c.d;
    }
    float v = 1.0f;
    get_F("-1E-50", 0, v);
    EXPECT_TRUE(v == 0.0f && std::signbit(v));
}

TEST(GetF, Errors) {
    const struct {
        const char* field;
        Status status;
        int offset;
    } cases[] = {
        {"12a45", Status::invalid, 2},     {"1.2.3", Status::invalid, 3},
        {"1E5E", Status::invalid, 3},      {"--1", Status::invalid, 1},
        {"1E+-3", Status::invalid, 3},     {"1,5", Status::invalid, 1},
        {"\t1", Status::invalid, 0},       {"1.5e3x", Status::invalid, 5},
        {"1.5-3.", Status::invalid, 5},    {"1E5-", Status::invalid, 3},
        // a sign, point or exponent without the digits it needs
        {"1.5E", Status::invalid, 3},      {"1.5E+", Status::invalid, 4},
        {"1-", Status::invalid, 1},        {" 1.5 D ", Status::invalid, 5},
        {".", Status::invalid, 0},         {"  +  ", Status::invalid, 2},
        {"-", Status::invalid, 0},         {"E1", Status::invalid, 0},
        {" -.E1", Status::invalid, 3},
        {"1E39", Status::overflow, -1},    {"-4E38", Status::overflow, -1},
        {"3.40282357E38", Status::overflow, -1},
        {"1E99999999", Status::overflow, -1},
        {"99999999999999999999999999999999999999999", Status::overflow, -1},
    };
    for (const auto& c : cases) {
        float v = 7.0f;
        InResult r = get_F(c.field, 0, v);
        EXPECT_EQ(r.status, c.status) << '"' << c.field << '"';
        EXPECT_EQ(r.offset, c.offset) << '"' << c.field << '"';
    }
}

TEST(GetI, Table) {
    const struct {
        const char* field;
        Status status;
        std::int32_t want;  // the value, or the offset for invalid
    } cases[] = {
        {"  123", Status::ok, 123},
        {" -1 2", Status::ok, -12},
        {"     ", Status::ok, 0},
        {"  -  ", Status::invalid, 2},
        {"+", Status::invalid, 0},
        {"+7", Status::ok, 7},
        {"2147483647", Status::ok, 2147483647},
        {"-2147483648", Status::ok, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", Status::overflow, -1},
        {"-2147483649", Status::overflow, -1},
        {"99999999999999999999", Status::overflow, -1},
        {"12x", Status::invalid, 2},
        {"1-2", Status::invalid, 1},
        {"1.0", Status::invalid, 1},
        {"--1", Status::invalid, 1},
    };
    for (const auto& c : cases) {
        std::int32_t v = 99;
        InResult r = get_I(c.field, v);
        EXPECT_EQ(r.status, c.status) << '"' << c.field << '"';
        if (c.status == Status::ok) {
            EXPECT_EQ(v, c.want) << '"' << c.field << '"';
        } else {
            EXPECT_EQ(r.offset, c.want) << '"' << c.field << '"';
        }
    }
}

TEST(GetL, Table) {
    const struct {
        const char* field;
        Status status;
        bool want;
        int offset;
    } cases[] = {
        {".TRUE", Status::ok, true, -1},  {"    T", Status::ok, true, -1},
        {"  .f ", Status::ok, false, -1}, {"TRUE", Status::ok, true, -1},
        {"Fxyz", Status::ok, false, -1},  {"t", Status::ok, true, -1},
        {"     ", Status::invalid, false, -1},
        {"   . ", Status::invalid, false, 4},
        {" X", Status::invalid, false, 1},
        {"..T", Status::invalid, false, 1},
    };
    for (const auto& c : cases) {
        bool v = !c.want;
        InResult r = get_L(c.field, v);
        EXPECT_EQ(r.status, c.status) << '"' << c.field << '"';
        EXPECT_EQ(r.offset, c.offset) << '"' << c.field << '"';
        if (c.status == Status::ok) {
            EXPECT_EQ(v, c.want) << '"' << c.field << '"';
        }
    }
}

TEST(GetA, Table) {
    char item[4];
    get_A("ABCDE", item, 3);
    EXPECT_EQ(std::string(item, 3), "CDE");
    get_A("AB", item, 4);
    EXPECT_EQ(std::string(item, 4), "AB  ");
    get_A("WXYZ", item, 4);
    EXPECT_EQ(std::string(item, 4), "WXYZ");
}

// Nine significant digits identify a float, so a field showing at least
// nine of them reads back as the same float, whatever its magnitude.
TEST(RoundTrip, NineDigitsReadBackExactly) {
    ts::Random rnd(20240611);
    for (int i = 0; i < 200000; ++i) {
        float v = from_bits(static_cast<std::uint32_t>(rnd.integer(0, 0x7f7fffff)));  // finite, positive
        if (i & 1) v = -v;
        float back = 0.0f;
        // exponent form, nine digits
        std::string g = G(v, 16, 9);
        ASSERT_EQ(get_F(g, 9, back).status, Status::ok) << g;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << g;
        // fixed point, as many decimals as nine digits need
        if (std::fabs(v) >= 1e-20f && std::fabs(v) < 1e20f) {
            int k = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(v))))) + 1;
            int d = 10 - k;
            if (d < 0) d = 0;
            std::string f = F(v, 60, d);
            ASSERT_EQ(get_F(f, d, back).status, Status::ok) << f;
            ASSERT_EQ(back, v) << f;
        }
    }
}

// The fields the programs write read back as the float nearest to the digits
// shown, and with the point present the implied decimals do not matter.
TEST(RoundTrip, ShownDigitsReadBack) {
    const struct {
        int w, d;
    } fmts[] = {{9, 1}, {11, 5}, {13, 5}, {13, 7}, {8, 1}, {7, 0}, {6, 4}};
    ts::Random rnd(7);
    for (int i = 0; i < 100000; ++i) {
        float v = std::pow(10.0f, rnd.uniform_float(-4.0f, 5.0f)) * ((i & 1) ? -1.0f : 1.0f);
        for (const auto& f : fmts) {
            std::string s = F(v, f.w, f.d);
            if (s[0] == '*') continue;
            float back = 0.0f, want = 0.0f;
            ASSERT_EQ(get_F(s, f.d + 3, back).status, Status::ok) << s;
            std::string t;
            for (char c : s)
                if (c != ' ') t += c;
            std::from_chars(t.data(), t.data() + t.size(), want);
            ASSERT_EQ(back, want) << s;
        }
    }
}

// The integer path of put_F, put_G and list_real must give the characters of
// the plain 18-digit path for every float; checked on the field sizes of the
// programs over four million floats: random bit patterns, short decimals,
// exact halves of a shown digit and neighbours of powers of ten. The work is
// shared by a few threads.
TEST(FastPath, MatchesPlainPath) {
    struct Fmt {
        char code;
        int w, d;
    };
    static const Fmt fmts[] = {{'F', 9, 1},  {'F', 11, 5},  {'F', 13, 5},  {'F', 13, 7}, {'F', 8, 1},
                               {'F', 7, 0},  {'F', 6, 4},   {'G', 11, 4},  {'G', 12, 5}, {'G', 14, 8},
                               {'G', 14, 7}, {'L', 16, 0},  {'F', 25, 17}, {'G', 24, 17}};
    constexpr int kRounds = 1000000;  // four floats each
    const int nthreads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    std::atomic<int> failures{0};

    auto check = [&](float v) {
        char a[32], b[32];
        for (const auto& f : fmts) {
            switch (f.code) {
            case 'F':
                put_F(v, f.w, f.d, a);
                put_F_plain(v, f.w, f.d, b);
                break;
            case 'G':
                put_G(v, f.w, f.d, a);
                put_G_plain(v, f.w, f.d, b);
                break;
            default:
                list_real(v, a);
                list_real_plain(v, b);
            }
            if (std::memcmp(a, b, static_cast<std::size_t>(f.w)) != 0) {
                if (failures++ < 10)
                    ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << std::dec << " "
                                  << f.code << f.w << "." << f.d << ": \"" << std::string(a, f.w) << "\" vs \""
                                  << std::string(b, f.w) << '"';
                return;
            }
        }
    };
    auto work = [&](int t) {
        ts::Random rnd(99 + static_cast<unsigned>(t));
        for (int i = t; i < kRounds && failures == 0; i += nthreads) {
            std::uint64_t r = rnd.bits();
            // any bit pattern
            check(from_bits(static_cast<std::uint32_t>(r)));
            // a short decimal such as data files hold
            const auto nd = rnd.integer(1, 9);
            std::uint64_t mant = (r >> 32) % kPow10Test[nd];
            std::string txt = std::to_string(mant) + "e" + std::to_string(rnd.integer(-12, 12));
            float v = 0.0f;
            std::from_chars(txt.data(), txt.data() + txt.size(), v);
            check((r & 1) ? -v : v);
            // an odd multiple of 2^-j: exact halves of some shown digit
            check(std::ldexp(static_cast<float>((r >> 40) | 1), -static_cast<int>(r % 40)));
            // neighbours of a power of ten
            int j = static_cast<int>(r % 80) - 42;
            float p = static_cast<float>(std::pow(10.0, j));
            check(from_bits(std::bit_cast<std::uint32_t>(p) + static_cast<std::uint32_t>((r >> 8) % 5) - 2));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < nthreads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures, 0);
}

// Short decimals read through a float multiplication or division, longer ones
// through the decimal string; both must give the correctly rounded float.
TEST(GetF, MatchesCorrectRounding) {
    ts::Random rnd(5);
    for (int i = 0; i < 300000; ++i) {
        std::string field = (i & 1) ? "-" : "";
        const auto nd = rnd.integer(1, 12), pt = rnd.integer(0, 13);
        for (int k = 0; k < nd; ++k) {
            if (k == pt) field += '.';
            field += static_cast<char>('0' + rnd.integer(0, 9));
        }
        field.append("E").append(std::to_string(rnd.integer(-14, 14)));
        float want = 0.0f, got = 1.0f;
        std::from_chars(field.data(), field.data() + field.size(), want);
        ASSERT_EQ(get_F(field, 0, got).status, Status::ok) << field;
        ASSERT_EQ(got, want) << field;
    }
}
