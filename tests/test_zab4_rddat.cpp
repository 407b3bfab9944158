// The monthly data reader: both record layouts, the year window, the month
// span, the missing-data rules, scaling, the power transform and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/rddat.h"

namespace {


constexpr float MARK = 100099.0f;

// One record of the real layout: the year in columns 1-8 and each given
// month field right-justified in its 9 columns; months not given are absent
// (the record is shorter).
std::string real_rec(int year, const std::vector<std::string>& months) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8d", year);
    std::string s = buf;
    for (const auto& m : months) s += std::string(9 - m.size(), ' ') + m;
    return s;
}

// One record of the integer layout: two skipped columns and seven for each count.
std::string int_rec(int year, const std::vector<std::string>& months) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8d", year);
    std::string s = buf;
    for (const auto& m : months) s += "  " + std::string(7 - m.size(), ' ') + m;
    return s;
}

struct Args {
    std::int32_t NMAX = 100, IVAR = 1;
    float XMISS = 99999.0f, FACTOR = 1.0f, EXPON = 0.0f;
    std::int32_t NYFST = 1900, NYLST = 2100, NFIRST = 1900, NLAST = 2100, MFIRST = 1, MLAST = 1;
};

struct Result {
    std::vector<float> DATA, TIME;
    std::int32_t NDATA = -1, NFIRST = 0, NLAST = 0, MLAST = 0;
    std::vector<std::string> console;
    bool stopped = false;
    int status = -1;
    std::string stop;
    std::int32_t next_year = -1;  // year of the record after the last one read, -1 at the end
};

// Runs the reader on a data file of the given lines (CR LF ended) opened on unit 12.
Result run_reader(const std::vector<std::string>& lines, Args a) {
    ts::TempDir dir;
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    dir.write("D.DAT", text);
    auto in = std::make_unique<ts::InDir>(dir.path());
    Result r;
    std::vector<float> data(static_cast<size_t>(a.NMAX) + 1, -7.0f), time(static_cast<size_t>(a.NMAX) + 1, -7.0f);
    const ts::Stopped end = ts::catch_stop([&] {
        rec::open_old(12, "D.DAT");
        zab4::RDDAT(12, rec::units(), a.NMAX, a.IVAR, a.XMISS, a.FACTOR, a.EXPON, a.NYFST, a.NYLST, a.NFIRST, a.NLAST,
                    a.MFIRST, a.MLAST, data.data(), time.data(), r.NDATA);
        static const rec::Format FMT_YEAR("(I8)");
        std::int32_t y = 0;
        if (rec::read_end(12, FMT_YEAR, y) == rec::Outcome::done) r.next_year = y;
    });
    r.stopped = end.stopped;
    r.status = end.status;
    r.stop = end.line;
    rec::reset();
    r.console = ts::console_lines(in->out);
    in.reset();
    if (r.NDATA > 0) {
        r.DATA.assign(data.begin(), data.begin() + r.NDATA);
        r.TIME.assign(time.begin(), time.begin() + r.NDATA);
    }
    r.NFIRST = a.NFIRST;
    r.NLAST = a.NLAST;
    r.MLAST = a.MLAST;
    return r;
}

std::string trace(int year, int k, int month) {
    char buf[80];
    std::snprintf(buf, sizeof buf, " (RDDAT)  READING DATA:%11d %11d %11d", year, k, month);
    return buf;
}

TEST(Rddat, KeepsTheWindowOfTheStationAndStopsAfterItsLastYear) {
    Args a;
    a.NFIRST = 1950;
    a.NLAST = 1952;
    a.NYFST = 1949;
    a.NYLST = 1960;
    const std::vector<std::string> file = {real_rec(1949, {"-5.2"}), real_rec(1950, {"-3.4"}), real_rec(1951, {"99.9"}),
                                           real_rec(1952, {"2.5"}), real_rec(1953, {"1.0"})};
    Result r = run_reader(file, a);
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(r.NDATA, 3);
    EXPECT_EQ(r.DATA, (std::vector<float>{-3.4f, MARK, 2.5f}));
    EXPECT_EQ(r.TIME, (std::vector<float>{1950.0f, 1951.0f, 1952.0f}));
    EXPECT_EQ(r.NFIRST, 1950);
    EXPECT_EQ(r.NLAST, 1952);
    EXPECT_EQ(r.console, (std::vector<std::string>{trace(1950, 1, 1), trace(1951, 2, 1), trace(1952, 3, 1)}));
    EXPECT_EQ(r.next_year, 1953);  // the record after the window stays unread
}

TEST(Rddat, YearWindow) {
    struct Case {
        const char* name;
        std::int32_t NYFST, NYLST, NFIRST, NLAST;
        std::vector<int> years;       // records of the file, in order
        std::vector<float> times;     // kept
        std::int32_t NFIRST_out, NLAST_out;
    };
    const Case cases[] = {
        {"narrowed to the station's years", 1951, 1953, 1900, 2100, {1950, 1951, 1952, 1953, 1954},
         {1951, 1952, 1953}, 1951, 1953},
        {"a gap is not filled", 1950, 1960, 1950, 1960, {1950, 1953, 1960}, {1950, 1953, 1960}, 1950, 1960},
        {"first year beyond an absent last year is the last kept", 1950, 1960, 1950, 1953,
         {1950, 1952, 1955, 1956}, {1950, 1952, 1955}, 1950, 1953},
        {"empty window keeps one year", 1950, 1960, 1958, 1955, {1956, 1957, 1959, 1960}, {1959}, 1958, 1955},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Args a;
        a.NYFST = k.NYFST;
        a.NYLST = k.NYLST;
        a.NFIRST = k.NFIRST;
        a.NLAST = k.NLAST;
        std::vector<std::string> file;
        for (int y : k.years) file.push_back(real_rec(y, {"1.0"}));
        Result r = run_reader(file, a);
        ASSERT_FALSE(r.stopped) << r.stop;
        EXPECT_EQ(r.TIME, k.times);
        EXPECT_EQ(r.NFIRST, k.NFIRST_out);
        EXPECT_EQ(r.NLAST, k.NLAST_out);
        EXPECT_EQ(r.console.size(), k.times.size());  // skipped years leave no trace line
    }
}

TEST(Rddat, MissingRulesScalingAndLayouts) {
    struct Case {
        std::int32_t IVAR;
        const char* field;  // January as written in the file
        float expected;     // with FACTOR 2
    };
    const Case cases[] = {
        {1, "99.0", MARK}, {1, "98.9", 2 * 98.9f}, {1, "125", 2 * 12.5f},  // implied decimal
        {2, "-1.0", MARK}, {2, "-0.9", -2 * 0.9f}, {2, "", 0.0f},         // blank reads as zero
        {3, "-1.0", MARK}, {3, "-0.9", -2 * 0.9f},
        {4, "-1", MARK},   {4, "0", 0.0f},        {4, "37", 74.0f},
        {5, "9999.9", MARK}, {5, "9999.8", 2 * 9999.8f},
        {6, "999999.9", MARK}, {6, "999999.8", 2 * 999999.8f},
        {7, "999999.9", MARK}, {7, "-5.0", -10.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.IVAR) + " '" + k.field + "'");
        Args a;
        a.IVAR = k.IVAR;
        a.FACTOR = 2.0f;
        a.MFIRST = a.MLAST = 12;
        a.NLAST = 1951;
        // The value stands in December, behind eleven other months.
        std::vector<std::string> months(11, k.IVAR == 4 ? "5" : "5.0");
        months.push_back(k.field);
        auto make = k.IVAR == 4 ? int_rec : real_rec;
        Result r = run_reader({make(1950, {"1"}), make(1951, months)}, a);
        ASSERT_FALSE(r.stopped) << r.stop;
        ASSERT_EQ(r.NDATA, 2);
        EXPECT_EQ(r.DATA[1], k.expected);
        // A short record reads its absent months as zero, not as missing.
        EXPECT_EQ(r.DATA[0], 0.0f);
    }
}

TEST(Rddat, MonthSpanKeepsItsLastMonth) {
    Args a;
    a.MFIRST = 6;
    a.MLAST = 8;
    a.NLAST = 1951;
    const std::vector<std::string> file = {
        real_rec(1950, {"0", "0", "0", "0", "0", "6.0", "7.0", "8.0"}),
        real_rec(1951, {"0", "0", "0", "0", "0", "6.0", "7.0", "99.0"}),  // August missing
    };
    Result r = run_reader(file, a);
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(r.DATA, (std::vector<float>{8.0f, MARK}));
    EXPECT_EQ(r.console, (std::vector<std::string>{trace(1950, 1, 6), trace(1950, 1, 7), trace(1950, 1, 8),
                                                    trace(1951, 2, 6), trace(1951, 2, 7), trace(1951, 2, 8)}));

    // A last month before the first is raised to it, in the caller's variable.
    a.MFIRST = 3;
    a.MLAST = 0;
    r = run_reader({real_rec(1950, {"1.0", "2.0", "3.0", "4.0"}), real_rec(1951, {"1.0", "2.0", "3.5"})}, a);
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(r.MLAST, 3);
    EXPECT_EQ(r.DATA, (std::vector<float>{3.0f, 3.5f}));
}

TEST(Rddat, PowerTransform) {
    struct Case {
        float EXPON;
        const char* field;
        float expected;
    };
    const Case cases[] = {
        {0.5f, "4.0", 2.0f},
        {0.5f, "99.9", MARK},  // the marker is not transformed
        {0.5f, "0.0", 0.0f},
        {0.001f, "4.0", 4.0f},  // the threshold itself applies no transform
        {0.0f, "4.0", 4.0f},
        {-0.5f, "4.0", 4.0f},
        {2.0f, "1.5", 2.25f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.EXPON) + " " + k.field);
        Args a;
        a.EXPON = k.EXPON;
        a.NLAST = 1950;
        Result r = run_reader({real_rec(1950, {k.field})}, a);
        ASSERT_FALSE(r.stopped) << r.stop;
        ASSERT_EQ(r.NDATA, 1);
        EXPECT_EQ(r.DATA[0], k.expected);
    }

    // A negative value has no real power: the power operation says so on
    // the console, the value is stored as the missing marker and the
    // reading goes on.
    Args a;
    a.EXPON = 0.5f;
    a.NLAST = 1951;
    Result r = run_reader({real_rec(1950, {"-4.0"}), real_rec(1951, {"9.0"})}, a);
    ASSERT_FALSE(r.stopped) << r.stop;
    ASSERT_EQ(r.NDATA, 2);
    EXPECT_EQ(r.DATA[0], 100099.0f);
    EXPECT_EQ(r.DATA[1], 3.0f);
    ASSERT_GE(r.console.size(), 3u);
    EXPECT_NE(r.console[1].find("NEGATIVE BASE"), std::string::npos) << r.console[1];
}

TEST(Rddat, ErrorsStopTheRun) {
    struct Case {
        const char* name;
        Args args;
        std::vector<std::string> file;
        const char* message;  // last console line; empty for a run-time error report
        const char* report;   // start of the stop line
    };
    auto args = [](auto edit) {
        Args a;
        a.NLAST = 1952;
        edit(a);
        return a;
    };
    const std::vector<std::string> three = {real_rec(1950, {"1.0"}), real_rec(1951, {"2.0"}), real_rec(1952, {"3.0"})};
    const Case cases[] = {
        {"variable 0", args([](Args& a) { a.IVAR = 0; }), three,
         " ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-7 (          0)", "Execution terminated : 0"},
        {"variable 8", args([](Args& a) { a.IVAR = 8; }), three,
         " ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-7 (          8)", "Execution terminated : 0"},
        {"first month 0", args([](Args& a) { a.MFIRST = 0; a.MLAST = 2; }), three,
         " ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (          0           2)",
         "Execution terminated : 0"},
        {"last month 13", args([](Args& a) { a.MLAST = 13; }), three,
         " ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (          1          13)",
         "Execution terminated : 0"},
        {"first month 13 raises the last", args([](Args& a) { a.MFIRST = 13; a.MLAST = 1; }), three,
         " ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (         13          13)",
         "Execution terminated : 0"},
        {"more years than room", args([](Args& a) { a.NMAX = 2; }), three,
         " ***** ERROR ***** (RDDAT): TOO MANY VALUES          2", "Execution terminated : 0"},
        {"file ends before the last year", args([](Args& a) { a.NLAST = 1960; }), three, "",
         " ***** RUN-TIME ERROR 201 (RDDAT)"},
        {"no year reaches the window", args([](Args& a) { a.NFIRST = 1990; a.NLAST = 1995; }), three, "",
         " ***** RUN-TIME ERROR 201 (RDDAT)"},
        {"skipped year must be well-formed", args([](Args& a) { a.NFIRST = 1951; }),
         {real_rec(1950, {"1.x"}), real_rec(1951, {"2.0"}), real_rec(1952, {"3.0"})}, "",
         " ***** RUN-TIME ERROR 301 (RDDAT)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Result r = run_reader(k.file, k.args);
        ASSERT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.stop.rfind(k.report, 0), 0u) << r.stop;
        if (*k.message) {
            ASSERT_FALSE(r.console.empty());
            EXPECT_EQ(r.console.back(), k.message);
        }
    }
}

}  // namespace
