// ZAB4 run in process on several stations on one thread and on more, where
// the stations are worked out ahead: one station spoiled in some way, the
// run (status, console, error output and every file) must be the one a
// single thread gives, and only the stations whose inputs stayed as they
// were worked out are taken from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/names.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "tests/support.h"
#include "common/ahead.h"
#include "zab4/driver.h"

namespace {

namespace fs = std::filesystem;

// At most 9, because data_name() makes a single digit of the station number. The expected counts
// and the spoiling of S3.DAT below are written for five.
constexpr int STATIONS = 5;
constexpr int FIRST = 1901, LAST = 1960;

// The name of station s's data file.
std::string data_name(int s) { return std::string("S") + static_cast<char>('0' + s) + ".DAT"; }

// The seed depends on the station alone, so a second call gives the same bytes: the cases rebuild
// station 3's file with data_of(3) and change only what they mean to spoil.
std::string data_of(int s, double level = 10.0) {
    ts::Random rnd(77 + s);
    std::vector<std::string> lines;
    for (int y = FIRST; y <= LAST; ++y) {
        std::vector<double> months;
        for (int m = 1; m <= 12; ++m) {
            double v = level + 4.0 * std::cos(0.37 * y + s) + 2.0 * (rnd.uniform() - 0.5);
            if (rnd.uniform() < 0.05) v = 99999.9;
            // Level 0.0 turns every month into 0, the 99999.9 ones included, which gives a series
            // without variance.
            months.push_back(level == 0.0 ? 0.0 : v);
        }
        lines.push_back(ts::data_line(y, months));
    }
    return ts::crlf_lines(lines);
}

void lay_out(const ts::TempDir& dir, int freqs = 40) {
    ts::Zab4Control c;
    c.NFIRST = ts::i5(FIRST);
    c.NLAST = ts::i5(LAST);
    c.IFIRST = ts::i5(FIRST);
    c.ILAST = ts::i5(LAST);
    c.FILDAT.clear();
    for (int s = 1; s <= STATIONS; ++s) c.FILDAT.push_back(data_name(s));
    c.FREQ.clear();
    for (int i = 0; i < freqs; ++i) c.FREQ.push_back(std::to_string(0.011 + 0.00113 * i * 40 / freqs).substr(0, 6));
    c.FILHDR = "STA.HDR";
    dir.write("VOLP/ZAB4.NL", c.text());
    std::vector<std::string> hdr;
    for (int s = 1; s <= STATIONS; ++s) {
        hdr.push_back(ts::header_line(700 + s, FIRST, LAST, 40.0 + s, 5.0 + s, 100.0 * s, data_name(s)));
        dir.write(data_name(s), data_of(s));
    }
    dir.write("STA.HDR", ts::crlf_lines(hdr));
}

struct Outcome {
    std::string outcome;
    std::uint64_t ahead;  // stations taken from the work ahead
};

Outcome run(const char* threads, const std::function<void(const ts::TempDir&)>& spoil, int freqs = 40,
            const std::string& answers = "") {
    ts::TempDir dir;
    lay_out(dir, freqs);
    spoil(dir);
    setenv("ZAB_THREADS", threads, 1);
    zab::set_test_clock(2026, 12, 22, 14, 0);
    const std::uint64_t before = zab::values_delivered();
    std::string all;
    {
        ts::InDir in(dir.path());
        rec::feed_console(answers);
        const int status = rec::run_program(zab4::zab4_main);
        all = ts::snapshot(dir.path(), status, in.out, in.err, ".DFT");
    }
    zab::clear_test_clock();
    unsetenv("ZAB_THREADS");
    return {all, zab::values_delivered() - before};
}

TEST(Zab4Ahead, StationsWorkedOutAheadGiveTheRunOfOneThread) {
    auto data = [](const ts::TempDir& d, const std::string& bytes) { d.write("S3.DAT", bytes); };
    struct Case {
        const char* what;
        std::function<void(const ts::TempDir&)> spoil;
        int ahead;  // on four threads; -1: either way
    };
    const Case cases[] = {
        {"nothing", [](const ts::TempDir&) {}, 5},
        {"a Ctrl-Z ending the data file", [&](const ts::TempDir& d) { data(d, data_of(3) + "\x1a"); }, 5},
        {"LF line ends", [&](const ts::TempDir& d) {
             std::string t = data_of(3);
             t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
             data(d, t);
         }, 3},
        {"a letter in a value", [&](const ts::TempDir& d) {
             std::string t = data_of(3);
             t[t.find("\r\n") + 2 + 12] = 'x';
             data(d, t);
         }, 3},
        {"the file ending before the window", [&](const ts::TempDir& d) { data(d, data_of(3).substr(0, 300)); }, 3},
        {"missing", [](const ts::TempDir& d) { fs::remove(d.path() / "S3.DAT"); }, 2},
        // Refused: the stations after it write to the unit numbers it leaves.
        {"no variance", [&](const ts::TempDir& d) { data(d, data_of(3, 0.0)); }, 5},
        {"a header file shorter than the list", [](const ts::TempDir& d) {
             const std::string h = d.read("STA.HDR");
             d.write("STA.HDR", h.substr(0, h.find("\r\n", h.find("\r\n") + 2) + 2));
         }, 2},
        {"an earlier station's output as data", [](const ts::TempDir& d) {
             fs::remove(d.path() / "S3.DAT");
             fs::create_symlink("T701.DFT", d.path() / "S3.DAT");
         }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = run("1", c.spoil);
        EXPECT_EQ(one.ahead, 0u);
        for (const char* threads : {"2", "4", "8"}) {
            SCOPED_TRACE(threads);
            const Outcome more = run(threads, c.spoil);
            EXPECT_EQ(one.outcome, more.outcome);
            if (c.ahead >= 0 && std::string(threads) == "4") {
                EXPECT_EQ(more.ahead, static_cast<std::uint64_t>(c.ahead));
            }
        }
    }
}

// A station whose output name is typed at the prompt was worked out ahead
// for the generated name: it is worked out again in its turn, its bands and
// table rows shared among the threads, and the run is still the one of a
// single thread.
TEST(Zab4Ahead, AStationWorkedOutAgainInItsTurnSharesItsWork) {
    auto taken = [](const ts::TempDir& d) { d.write("T703.DFT", "OLD\r\n"); };
    const std::string answers = "Y\r\nNEW3\r\n";
    const Outcome one = run("1", taken, 400, answers);
    const zab::PipelineCounts before = zab::pipeline_counts();
    const Outcome four = run("4", taken, 400, answers);
    EXPECT_EQ(one.outcome, four.outcome);
    EXPECT_NE(one.outcome.find("--- NEW3.DFT"), std::string::npos);
    EXPECT_EQ(four.ahead, 4u);
    // The stations, then the bands and the rows of the third.
    EXPECT_GE(zab::pipeline_counts().shared_jobs - before.shared_jobs, 3u);
}

}  // namespace
