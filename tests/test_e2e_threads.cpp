// ZAB4 run as a program on several stations with the frequencies fitted on
// one thread, on four (the stations side by side), on eight (the bands and
// rows of each station shared) and by the literal sequence of three
// correlations per band: the console, the error output and every file must be
// the same bytes, with the diagnostics of the fit and of the reconstruction
// table in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATIONS = 4;
constexpr int FIRST = 1801, LAST = 2020;  // 220 years

// What a run is given.
struct Layout {
    bool huge_band;     // a band whose every cosine and sine writes a diagnostic
    const char* expon;  // the data's power (0.5: square roots, raised back to 2 in the table)
    double level;       // the data's mean before the power
    int ifirst, ilast, istep;
    const char* iphase = "    0";  // 1: phases counted from 1900, each station with its own FAC
};

// The frequencies: ordinary bands, and among them whole and half cycles per
// year (not resolved over whole years) and, if asked, one so large that every
// cosine and sine of it writes a diagnostic, inside a block of ordinary ones.
std::vector<std::string> frequencies(bool huge_band) {
    std::vector<std::string> f;
    for (int i = 0; i < 130; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%6.4f", 0.0013 + 0.0037 * i);
        f.push_back(b);
    }
    f[17] = "0.5000";
    f[40] = "1.5000";
    if (huge_band) f[61] = "1.0E20";
    f[62] = "1.0000";
    return f;
}

void lay_out(const ts::TempDir& dir, const Layout& L) {
    ts::Zab4Control c;
    c.MFIRST = c.MLAST = c.MONTH = ts::i5(3);
    c.NFIRST = ts::i5(FIRST);
    c.NLAST = ts::i5(LAST);
    c.IFIRST = ts::i5(L.ifirst);
    c.ILAST = ts::i5(L.ilast);
    c.ISTEP = ts::i5(L.istep);
    c.FILDAT.clear();
    for (int s = 1; s <= STATIONS; ++s) c.FILDAT.push_back("S" + std::to_string(s) + ".DAT");
    c.FREQ = frequencies(L.huge_band);
    c.NYEARS = ts::i5(100);
    c.EXPON = L.expon;
    c.EXPTRD = "0.0";
    c.FACTOR = "1.0";
    c.TREF = "0.0";
    c.IPHASE = L.iphase;
    c.FILHDR = "STA.HDR";
    dir.write("VOLP/ZAB4.NL", c.text());

    std::string hdr;
    ts::Random rnd(4242);
    auto next = [&rnd] { return rnd.uniform(); };
    for (int s = 1; s <= STATIONS; ++s) {
        const int first = FIRST + 3 * (s - 1), last = LAST - 5 * (s - 1);
        hdr += ts::header_line(500 + s, first, last, 50.0 + s, 10.0 - s, 200.0 + s, "STATION " + std::to_string(s)) +
               "\r\n";
        std::string data;
        for (int y = first; y <= last; ++y) {
            std::vector<double> months;
            for (int m = 1; m <= 12; ++m) {
                double v = L.level + 4.0 * std::cos(0.37 * y + s) + 3.0 * std::sin(0.05 * y) + 6.0 * (next() - 0.5);
                const double u = next();
                if (u < 0.06) v = 99999.9;        // missing
                else if (u < 0.07) v = 99999.0;   // the threshold itself
                months.push_back(v);
            }
            data += ts::data_line(y, months) + "\r\n";
        }
        dir.write("S" + std::to_string(s) + ".DAT", data);
    }
    dir.write("STA.HDR", hdr);
}

std::string outcome(const ts::TempDir& dir, const ts::RunResult& r, const char* extension = ".DFT") {
    return ts::snapshot(dir.path(), r.status, r.out, r.err, extension);
}

std::string run_with(const Layout& L, const char* threads, const char* fast) {
    ts::TempDir dir;
    lay_out(dir, L);
    ts::RunOptions o;
    o.env = {{"ZAB_THREADS", threads}};
    if (fast != nullptr) o.env.emplace_back("ZAB_FAST", fast);
    else o.unset_env = {"ZAB_FAST"};
    const ts::RunResult r = ts::run(ZAB4_BIN, dir.path(), {}, o);
    return outcome(dir, r);
}

std::size_t first_difference(const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

TEST(Zab4Threads, OutputIsTheSameOnOneThreadOnFourAndByTheLiteralFit) {
    // A table of 261 rows: long enough to be shared out among the threads.
    const Layout L{true, "0.0", 10.0, 1860, 2120, 1};
    const std::string one = run_with(L, "1", nullptr);
    // Four threads take the four stations side by side; eight share the
    // bands and rows of each station.
    const std::string four = run_with(L, "4", nullptr);
    const std::string eight = run_with(L, "8", nullptr);
    const std::string literal = run_with(L, "1", "0");

    // The run is what it should exercise: every station analysed, the
    // unresolved bands warned of, the huge band's diagnostics in its place,
    // in the fit and in every row of the table.
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 1000);
    for (int s = 1; s <= STATIONS; ++s) EXPECT_NE(one.find("--- T" + std::to_string(500 + s) + ".DFT"), std::string::npos);
    EXPECT_NE(one.find("FREQUENCY NOT RESOLVED"), std::string::npos);
    const auto diag = one.find("(COS): ARGUMENT TOO LARGE");
    ASSERT_NE(diag, std::string::npos);
    EXPECT_LT(one.rfind("IFREQ=   61", diag), diag);
    EXPECT_GT(one.find("IFREQ=   62", diag), diag);
    const auto table = one.find("OUTPUT FILENAME IS:", one.find("IFREQ=  130"));
    ASSERT_NE(table, std::string::npos);
    EXPECT_NE(one.find("(SIN): ARGUMENT TOO LARGE", table), std::string::npos);

    EXPECT_TRUE(one == four) << "first difference at byte " << first_difference(one, four);
    EXPECT_TRUE(one == eight) << "first difference at byte " << first_difference(one, eight);
    EXPECT_TRUE(one == literal) << "first difference at byte " << first_difference(one, literal);
}

// With phase option 1 every station has its own offset FAC, by which its
// band rows and its table move the fit's phases; whichever thread fits the
// bands or composes the table, the bytes are those of one thread.
TEST(Zab4Threads, PhaseOptionOneIsTheSameOnAnyThreadCount) {
    const Layout L{false, "0.0", 10.0, 1860, 2120, 1, "    1"};
    const std::string one = run_with(L, "1", nullptr);
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
    // Mid-March of the first years, 1801 and 1810, from the end of 1899.
    EXPECT_NE(one.find("TREF=1900.00000FAC= -98.79261"), std::string::npos);
    EXPECT_NE(one.find("TREF=1900.00000FAC= -89.79329"), std::string::npos);
    for (const char* threads : {"4", "8"}) {
        const std::string other = run_with(L, threads, nullptr);
        EXPECT_TRUE(one == other) << threads << " threads: first difference at byte " << first_difference(one, other);
    }
    const std::string literal = run_with(L, "1", "0");
    EXPECT_TRUE(one == literal) << "first difference at byte " << first_difference(one, literal);
}

// Square roots of the data, squared back in the table: where the table's
// value is negative the power writes its diagnostic after the row on the
// console. With every band fitted in blocks the table is composed while the
// bands are written; the bytes are those of one thread.
TEST(Zab4Threads, BackTransformDiagnosticsOfTheTableInPlaceOnAnyThreadCount) {
    const Layout L{false, "0.5", 9.0, 1700, 2300, 1};
    const std::string one = run_with(L, "1", nullptr);
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
    const auto diag = one.find("(POWER): NEGATIVE BASE");
    ASSERT_NE(diag, std::string::npos);
    EXPECT_GT(diag, one.find("IFREQ=  130"));
    EXPECT_EQ(one.find("ARGUMENT TOO LARGE"), std::string::npos);
    for (const char* threads : {"2", "4", "8"}) {
        const std::string other = run_with(L, threads, nullptr);
        EXPECT_TRUE(one == other) << threads << " threads: first difference at byte " << first_difference(one, other);
    }
}

// ---- Runs of the benchmark's W1 shape, scaled down for the suite ----
// Stations of yearly values (about 5% missing) fitted at many frequencies,
// then zab2 on every station's result file.
using Shape = ts::Workload;
constexpr Shape W1{12, 300, 120};

std::string w1_data_name(int s) { return "S" + std::to_string(s) + ".DAT"; }
std::string w1_result_name(int s) { return "T" + std::to_string(1000000 + s) + ".DFT"; }

void lay_out_w1(const ts::TempDir& dir, const Shape& shape = W1) { ts::write_workload(dir.path(), shape); }

// What zab4 and then zab2 leave after a W1-shaped run; the options set up
// each program's process (threads, limits).
std::string run_w1(const ts::RunOptions& zab4_options, const ts::RunOptions& zab2_options, const Shape& shape = W1) {
    ts::TempDir dir;
    lay_out_w1(dir, shape);
    auto run = [&dir](const char* binary, const std::string& input, const ts::RunOptions& o) {
        ts::RunResult r = ts::run(binary, dir.path(), input, o);
        if (!o.out_file.empty()) {
            r.out = dir.read(o.out_file);
            r.err = dir.read(o.err_file);
        }
        return r;
    };
    const ts::RunResult r4 = run(ZAB4_BIN, {}, zab4_options);
    const std::string after4 = outcome(dir, r4);
    const ts::RunResult r2 = run(ZAB2_BIN, ts::zab2_answers(shape), zab2_options);
    return after4 + "\n=== zab2\n" + outcome(dir, r2, ".ZAB");
}
std::string run_w1(const ts::RunOptions& options) { return run_w1(options, options); }

ts::RunOptions with_threads(const char* threads) {
    ts::RunOptions o;
    o.env = {{"ZAB_THREADS", threads}};
    return o;
}

TEST(Threads, W1ShapedRunGivesTheSameFilesOnOneThreadAndOnFour) {
    const std::string one = run_w1(with_threads("1"));
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
    const auto zab2_part = one.find("=== zab2\nstatus 0\n");
    ASSERT_NE(zab2_part, std::string::npos) << one.substr(one.find("=== zab2"), 2000);
    EXPECT_NE(one.find("--- " + w1_result_name(W1.stations)), std::string::npos);
    EXPECT_NE(one.find("--- Z12.ZAB", zab2_part), std::string::npos);
    const std::string four = run_w1(with_threads("4"));
    EXPECT_TRUE(one == four) << "first difference at byte " << first_difference(one, four);
}

// Under a limit of address space (as ulimit -v sets it, here in the
// programs' processes only) the threads that cannot be started are done
// without: the run ends as on one thread, the same bytes, or, when memory
// runs out on any thread, with the out-of-memory report; it is never killed.
TEST(Threads, UnderAMemoryLimitFewerThreadsAndNeverAnAbort) {
    if (ts::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any of these limits";
    const std::string one = run_w1(with_threads("1"));
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u);
    struct Case {
        long limit_kb;
        const char* threads;
    };
    const Case cases[] = {{30000, "4"}, {100000, "256"}, {400000, "256"}, {400000, "15"}};
    for (const Case& c : cases) {
        ts::RunOptions limited_run = with_threads(c.threads);
        limited_run.address_space_kb = c.limit_kb;
        const std::string limited = run_w1(limited_run);
        const std::string what = std::to_string(c.limit_kb) + " kB, " + c.threads + " threads";
        if (limited.find("RUN-TIME ERROR 902") != std::string::npos) {
            EXPECT_EQ(limited.rfind("status 2\n", 0), 0u) << what;
        } else {
            EXPECT_TRUE(limited == one) << what << ": first difference at byte " << first_difference(one, limited)
                                        << "\n" << limited.substr(0, 600);
        }
    }
}

// ---- The stations read ahead, against files changed behind them and limits ----

// Rewrites one byte of a file where it stands, a digit for another digit,
// and puts its modification time back (as touch -r or cp -p would): the
// size, the inode and the modification time are those of before.
void edit_in_place(const fs::path& p, std::size_t at) {
    const auto mtime = fs::last_write_time(p);
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    const char c = static_cast<char>(f.get());
    ASSERT_TRUE(c >= '0' && c <= '9') << p << " byte " << at;
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>('0' + (c - '0' + 5) % 10));
    f.close();
    fs::last_write_time(p, mtime);
}

// A station's input file edited in place while the run waits at the prompt
// of the first station, after the stations ahead were read: every thread
// count reads it as it is now, as one thread does.
TEST(Threads, AFileEditedInPlaceWhileTheRunWaitsIsReadAsItIsNow) {
    struct Case {
        const char* what;
        bool zab2;
    };
    for (const Case c : {Case{"zab4, a data file", false}, Case{"zab2, a spectral result file", true}}) {
        SCOPED_TRACE(c.what);
        auto run = [&c](const char* threads) {
            ts::TempDir dir;
            lay_out_w1(dir);
            if (c.zab2) {
                EXPECT_EQ(ts::run(ZAB4_BIN, dir.path(), {}, with_threads("1")).status, 0);
            }
            // The first station's output exists: the run asks for a name.
            dir.write(c.zab2 ? "T0000000.ZAB" : w1_result_name(1), "OLD\r\n");
            ts::RunOptions o = with_threads(threads);
            o.limit_after = "ENTER NEW FILE NAME";
            o.at_prompt = [&dir, &c] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Station 2: the tenths of its first July (columns 63-71),
                // or of the amplitude of its first band (record 13, columns
                // 54-66).
                if (!c.zab2) return edit_in_place(dir.path() / w1_data_name(2), 70);
                const std::string dft = dir.read(w1_result_name(2));
                std::size_t at = 0;
                for (int k = 1; k < 13; ++k) at = dft.find("\r\n", at) + 2;
                edit_in_place(dir.path() / w1_result_name(2), at + 65);
            };
            const ts::RunResult r = ts::run(c.zab2 ? ZAB2_BIN : ZAB4_BIN, dir.path(),
                                            c.zab2 ? "Y\r\nZ1\r\n" + ts::zab2_answers(W1) : "Y\r\nNEW1\r\n", o);
            return outcome(dir, r, c.zab2 ? ".ZAB" : ".DFT");
        };
        const std::string one = run("1");
        ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
        const std::string eight = run("8");
        EXPECT_TRUE(one == eight) << "first difference at byte " << first_difference(one, eight);
    }
}

// Under a limit of open files or of address space the stations read ahead
// give way to the units: a station that cannot be held ahead is read on its
// unit in its turn, and nothing the units open or allocate fails for what
// the stations ahead hold. The run is the one of one thread, byte for byte.
// Where memory runs short depends on how the threads meet, so a limit of
// address space is tried many times: a thread left unable to fit after an
// allocation failed ahead, or one whose first use of its scratch found no
// memory, ended such a run in about one try in ten to forty.
TEST(Threads, UnderLimitsTheStationsAheadGiveWayToTheUnits) {
    if (ts::kSanitized) GTEST_SKIP() << "a sanitizer's runtime takes address space and descriptors beyond these limits";
    struct Case {
        const char* what;
        Shape shape;
        long zab4_files, zab2_files, address_space_kb;
        const char* threads;
        int tries;
    };
    const Case cases[] = {
        {"open files: zab4 at 8, zab2 at 7", {50, 40, 60}, 8, 7, 0, "8", 1},
        {"address space of 60000 kB, 15 threads", {30, 1200, 60}, 0, 0, 60000, "15", 40},
        {"address space of 65000 kB, 15 threads", {30, 1200, 60}, 0, 0, 65000, "15", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto options = [&c](const char* threads, long files) {
            ts::RunOptions o = with_threads(threads);
            o.open_files = files;
            o.address_space_kb = c.address_space_kb;
            // A console that is a file takes its records in the largest pieces.
            o.out_file = "console.txt";
            o.err_file = "errors.txt";
            return o;
        };
        const std::string one = run_w1(options("1", c.zab4_files), options("1", c.zab2_files), c.shape);
        ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
        ASSERT_NE(one.find("=== zab2\nstatus 0\n"), std::string::npos) << one.substr(one.find("=== zab2"), 2000);
        for (int t = 1; t <= c.tries; ++t) {
            const std::string more =
                run_w1(options(c.threads, c.zab4_files), options(c.threads, c.zab2_files), c.shape);
            ASSERT_TRUE(one == more) << "try " << t << ": first difference at byte " << first_difference(one, more)
                                     << "\n" << more.substr(0, 600);
        }
    }
}

}  // namespace
