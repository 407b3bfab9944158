// zabcsv run as a program: the shipped CSV example in one command gives the
// same tables as the separate steps; a station that zab4 refuses is named
// with its reason while the others complete; zab2's reconstructions carry
// their stations' numbers; an existing directory is replaced only when an
// earlier run made it and --force asks; a stop signal leaves nothing behind.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file and folder below `p` with its size, and every name beside it
// (to see that nothing was left half-built next to the run's directory).
std::vector<std::pair<std::string, std::uintmax_t>> listing(const fs::path& p) {
    std::vector<std::pair<std::string, std::uintmax_t>> v;
    for (const auto& e : fs::recursive_directory_iterator(p))
        v.emplace_back(fs::relative(e.path(), p).string(), e.is_regular_file() ? e.file_size() : 0);
    std::sort(v.begin(), v.end());
    return v;
}

ts::RunResult zabcsv(const ts::TempDir& dir, const std::vector<std::string>& args, const ts::RunOptions& o = {}) {
    return ts::run(ZABCSV_BIN, args, dir.path(), "", o);
}

// The shipped example, as the README runs it.
const std::vector<std::string> kExample = {"run",     "--stations", "stations.csv", "--units", "DEG C",
                                           "--month", "6",          "--periods",    "20,11,7,5,3.7,2.5",
                                           "elnino.csv"};

void copy_example(const ts::TempDir& dir) {
    dir.copy_example("csv/elnino.csv", "elnino.csv");
    dir.copy_example("csv/stations.csv", "stations.csv");
}

TEST(ZabcsvRun, ShippedExampleGivesTheTablesOfTheSeparateSteps) {
    ts::TempDir dir;
    copy_example(dir);
    const auto r = zabcsv(dir, kExample);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {".zabcsv-run", "zab4.log", "import.log", "T8100090.DFT", "T8100090.svg", "bands.csv",
                          "rows.csv", "results.json"})
        EXPECT_TRUE(dir.exists(std::string("zab-run/") + f)) << f;
    // No zab2 without a grid; nothing left beside the directory.
    EXPECT_FALSE(dir.exists("zab-run/zab2.log"));
    EXPECT_EQ(listing(dir.path()).size(), listing(dir.path() / "zab-run").size() + 3);
    // The summary closes the output: the station, its years and its one
    // significant band.
    EXPECT_TRUE(contains(r.out, "zabcsv run: 1 of 1 station(s) analysed\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "station 8100090 'EQ PACIFIC SST' 1950-2010, 61 present values")) << r.out;
    EXPECT_TRUE(contains(r.out, "period 3.6995931  amplitude 0.73783  phase 0.05286  q 0.029278")) << r.out;
    // The tables are those that zabcsv export gives for the same result file.
    const fs::path run = dir.path() / "zab-run";
    for (const char* table : {"bands", "rows"}) {
        SCOPED_TRACE(table);
        const auto e = ts::run(ZABCSV_BIN, {"export", "--table", table, "-o", "-", "T8100090.DFT"}, run);
        ASSERT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(dir.read(std::string("zab-run/") + table + ".csv"), e.out);
    }
    const auto j = ts::run(ZABCSV_BIN, {"export", "--json", "-o", "-", "T8100090.DFT"}, run);
    EXPECT_EQ(dir.read("zab-run/results.json"), j.out);
    // The picture is the one zabplot draws from the same files.
    fs::copy(run, dir.path() / "again", fs::copy_options::recursive);
    fs::remove(dir.path() / "again" / "T8100090.svg");
    const auto p = ts::run(ZABPLOT_BIN, {"T8100090.DFT"}, dir.path() / "again");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(dir.read("zab-run/T8100090.svg"), dir.read("again/T8100090.svg"));
}

// Many stations: the pictures and tables are the same whatever the number
// of threads that draw them.
TEST(ZabcsvRun, SameFilesAtEveryThreadCount) {
    ts::TempDir dir;
    std::string csv = "station,date,value\n";
    for (int s = 1; s <= 12; ++s)
        for (int y = 1960; y < 2000; ++y)
            csv += std::to_string(s) + "," + std::to_string(y) + "-07," + std::to_string((y * (s + 3)) % 17) + ".5\n";
    dir.write("many.csv", csv);
    std::vector<std::pair<std::string, std::uintmax_t>> first;
    std::string bands, svg;
    for (const char* threads : {"1", "5"}) {
        SCOPED_TRACE(threads);
        ts::RunOptions o;
        o.env = {{"ZAB_THREADS", threads}};
        const auto r = zabcsv(dir, {"run", "--force", "--month", "7", "--periods", "9,5,3", "many.csv"}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        auto now = listing(dir.path() / "zab-run");
        if (first.empty()) {
            first = now, bands = dir.read("zab-run/bands.csv"), svg = dir.read("zab-run/T7.svg");
            continue;
        }
        EXPECT_EQ(now, first);
        EXPECT_EQ(dir.read("zab-run/bands.csv"), bands);
        EXPECT_EQ(dir.read("zab-run/T7.svg"), svg);
    }
}

// The README's one-command example is the shipped example's command (the
// line the demo script runs, as the import's tests check), and its summary is
// what that command prints.
TEST(ZabcsvRun, ReadmeQuotesTheExampleAndItsSummary) {
    std::ifstream f(std::string(SOURCE_DIR) + "/README.md", std::ios::binary);
    const std::string readme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string line = "zabcsv";
    for (const std::string& a : kExample) line += " " + (contains(a, " ") ? "\"" + a + "\"" : a);
    EXPECT_TRUE(contains(readme, "```\n" + line + "\n```\n")) << line;
    ts::TempDir dir;
    copy_example(dir);
    const auto r = zabcsv(dir, kExample);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(readme, "```\n" + r.out + "```\n")) << r.out;
}

// --alpha sets the level of the summary's rule: a band is listed exactly
// when its q-value in the band table is below it (the example has no notes).
TEST(ZabcsvRun, AlphaSetsTheLevelOfTheSummary) {
    for (const char* alpha : {"0.01", "0.05", "0.96"}) {
        SCOPED_TRACE(alpha);
        ts::TempDir dir;
        copy_example(dir);
        std::vector<std::string> args = kExample;
        args.insert(args.begin() + 1, {"--alpha", alpha});
        const auto r = zabcsv(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The example's cells hold no comma and no quote.
        auto cells = [](const std::string& row) {
            std::vector<std::string> c(1);
            for (char ch : row) {
                if (ch == ',') c.emplace_back();
                else c.back().push_back(ch);
            }
            return c;
        };
        const std::vector<std::string> rows = ts::records(dir.read("zab-run/bands.csv"));
        const std::vector<std::string> head = cells(rows.at(0));
        const auto q = std::find(head.begin(), head.end(), "q_value") - head.begin();
        std::size_t below = 0;
        for (std::size_t k = 1; k < rows.size(); ++k) below += std::stod(cells(rows[k]).at(q)) < std::stod(alpha);
        std::size_t listed = 0;
        for (const std::string& l : ts::lines(r.out)) listed += l.rfind("      period ", 0) == 0;
        EXPECT_EQ(listed, below) << r.out;
        EXPECT_EQ(contains(r.out, "significant bands: none"), below == 0) << r.out;
    }
}

// Three stations, the first with three years: zab4 refuses it and goes on.
void write_three_stations(const ts::TempDir& dir) {
    std::string csv = "station,date,value\n";
    for (int y = 2000; y < 2003; ++y) csv += "101," + std::to_string(y) + "-01," + std::to_string(y % 7) + ".5\n";
    for (int s : {102, 103})
        for (int y = 1990; y < 2010; ++y)
            csv += std::to_string(s) + "," + std::to_string(y) + "-01," + std::to_string((y * s) % 11) + ".0\n";
    dir.write("three.csv", csv);
}

TEST(ZabcsvRun, RefusedStationAmongGoodOnesAndZab2Names) {
    ts::TempDir dir;
    write_three_stations(dir);
    const auto r = zabcsv(dir, {"run", "--periods", "5,3", "--zab2-grid", "1995:2012:1", "three.csv"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.out, "zabcsv run: 2 of 3 station(s) analysed, 1 refused by zab4\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "station 101 2000-2002: refused by zab4: ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "station 102 1990-2009, 20 present values")) << r.out;
    EXPECT_TRUE(contains(r.out, "station 103 1990-2009, 20 present values")) << r.out;
    // zab2 took only the stations with a result, and named each output
    // after its station; the name it would have given all of them is gone.
    const std::string nl = dir.read("zab-run/VOLP/ZAB.NL");
    EXPECT_TRUE(contains(nl, "IFIRST  1995\r\nILAST   2012\r\nISTEP      1\r\nNSTA       2\r\n"
                             "FILE1  T102.DFT\r\nFILE2  T103.DFT\r\n"))
        << nl;
    for (const char* f : {"T102.DFT", "T103.DFT", "T102.ZAB", "T103.ZAB", "T102.svg", "T103.svg", "zab-rows.csv"})
        EXPECT_TRUE(dir.exists(std::string("zab-run/") + f)) << f;
    for (const char* f : {"T101.DFT", "T0000000.ZAB", "zab2.answers"})
        EXPECT_FALSE(dir.exists(std::string("zab-run/") + f)) << f;
    // Each reconstruction is its own station's, on zab2's grid.
    const std::vector<std::string> rows = ts::records(dir.read("zab-run/zab-rows.csv"));
    ASSERT_EQ(rows.size(), 1 + 2 * 18u);  // the header, then 18 times of each station
    EXPECT_EQ(rows[1].substr(0, 9), "102,1995.");
    EXPECT_EQ(rows[18].substr(0, 9), "102,2012.");
    EXPECT_EQ(rows[19].substr(0, 9), "103,1995.");
    const std::string bands = dir.read("zab-run/bands.csv");
    EXPECT_FALSE(contains(bands, "\r\n101,"));
    EXPECT_TRUE(contains(bands, "\r\n102,") && contains(bands, "\r\n103,"));
}

// A station the CSV names by a text identifier is summarised under the
// number the programs know it by, with its identifier beside it.
TEST(ZabcsvRun, TextIdentifiersInTheSummary) {
    ts::TempDir dir;
    std::string csv = "station,date,value\n";
    for (const char* id : {"MLO", "1002"})
        for (int y = 1990; y < 2000; ++y) csv += std::string(id) + "," + std::to_string(y) + "-01," + std::to_string(y % 5) + ".5\n";
    dir.write("ids.csv", csv);
    const auto r = zabcsv(dir, {"run", "--periods", "3", "ids.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  station 1 (MLO) 1990-1999, 10 present values\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "  station 1002 1990-1999, 10 present values\n")) << r.out;
}

TEST(ZabcsvRun, ExistingDirectoryReplacedOnlyWhenAnEarlierRunMadeIt) {
    ts::TempDir dir;
    copy_example(dir);
    ASSERT_EQ(zabcsv(dir, kExample).status, 0);
    const auto first = listing(dir.path());
    const std::string bands = dir.read("zab-run/bands.csv");

    // Without --force nothing changes.
    auto r = zabcsv(dir, kExample);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "zab-run exists and is not empty; nothing changed")) << r.err;
    EXPECT_EQ(listing(dir.path()), first);

    // With --force the earlier run is replaced whole: other periods, other
    // bands, and no file of the earlier run left over.
    dir.write("zab-run/extra.txt", "mine");
    std::vector<std::string> other = kExample;
    other[8] = "11,5";
    r = zabcsv(dir, [&] {
        auto a = other;
        a.insert(a.begin() + 1, "--force");
        return a;
    }());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dir.read("zab-run/bands.csv"), bands);
    EXPECT_FALSE(dir.exists("zab-run/extra.txt"));
    EXPECT_EQ(listing(dir.path()).size(), first.size());

    // A directory that no run made is never emptied, with or without --force;
    // an empty one is taken.
    dir.write("mine/notes.txt", "keep me");
    for (bool force : {false, true}) {
        std::vector<std::string> a = {"run", "-o", "mine"};
        if (force) a.push_back("--force");
        a.insert(a.end(), kExample.begin() + 1, kExample.end());
        const auto before = listing(dir.path());
        r = zabcsv(dir, a);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "mine exists and is not empty; nothing changed")) << r.err;
        if (force) {
            EXPECT_TRUE(contains(r.err, "--force replaces only a directory that zabcsv run made")) << r.err;
        }
        EXPECT_EQ(listing(dir.path()), before);
    }
    fs::create_directory(dir.path() / "empty");
    std::vector<std::string> a = {"run", "-o", "empty"};
    a.insert(a.end(), kExample.begin() + 1, kExample.end());
    EXPECT_EQ(zabcsv(dir, a).status, 0);
    EXPECT_TRUE(dir.exists("empty/T8100090.svg"));
}

TEST(ZabcsvRun, StopSignalLeavesNothingPartial) {
    struct Case {
        const char* step;
        int signal;
        bool earlier;  // an earlier run is there, and --force given
    };
    for (const Case c : {Case{"zab4", SIGINT, false}, Case{"export", SIGTERM, false}, Case{"move", SIGHUP, false},
                         Case{"move", SIGTERM, true}}) {
        SCOPED_TRACE(std::string(c.step) + (c.earlier ? " over an earlier run" : ""));
        ts::TempDir dir;
        copy_example(dir);
        std::vector<std::string> args = kExample;
        if (c.earlier) {
            ASSERT_EQ(zabcsv(dir, kExample).status, 0);
            args.insert(args.begin() + 1, "--force");
        }
        const auto before = listing(dir.path());
        ts::RunOptions o;
        o.env = {{"ZABCSV_RUN_PAUSE", c.step}};
        o.signal = c.signal;
        o.signal_at = std::string("paused before ") + c.step;
        const auto r = zabcsv(dir, args, o);
        EXPECT_EQ(r.status, 128 + c.signal) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "zabcsv run: interrupted; nothing changed")) << r.err;
        EXPECT_EQ(listing(dir.path()), before);
    }
}

TEST(ZabcsvRun, BadOptionsChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"run", "--zab2-grid", "1950:2000", "elnino.csv"}, "--zab2-grid takes FIRST:LAST:STEP"},
        {{"run", "--zab2-grid", "1950:2000:0", "elnino.csv"}, "--zab2-grid: the step must not be 0"},
        {{"run", "--alpha", "1.5", "elnino.csv"}, "--alpha: '1.5' is not a level between 0 and 1"},
        {{"run", "-o", "", "elnino.csv"}, "-o: the directory name is empty"},
        {{"run", "-o", "no/such/dir", "elnino.csv"}, "does not exist"},
        {{"run", "--periods", "5", "missing.csv"}, "missing.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        ts::TempDir dir;
        copy_example(dir);
        const auto before = listing(dir.path());
        const auto r = zabcsv(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_EQ(listing(dir.path()), before);
    }
}

}  // namespace
