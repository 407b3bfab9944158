// ZAB4 run as a program on several stations with the frequencies fitted on
// one thread, on four, and by the literal sequence of three correlations per
// band: the console, the error output and every file must be the same bytes,
// with the diagnostics of the fit and of the reconstruction table in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATIONS = 4;
constexpr int FIRST = 1801, LAST = 2020;  // 220 years

std::string label(const std::string& name, const std::string& value) { return (name + "       ").substr(0, 7) + value; }

std::string int5(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%5d", v);
    return b;
}

// What a run is given.
struct Layout {
    bool huge_band;     // a band whose every cosine and sine writes a diagnostic
    const char* expon;  // the data's power (0.5: square roots, raised back to 2 in the table)
    double level;       // the data's mean before the power
    int ifirst, ilast, istep;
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
    std::vector<std::string> nl = {label("IVAR", int5(1)),       label("VUNITS", "DEG C"),
                                   label("VTIME", "YEARS"),      label("NS", int5(1)),
                                   label("NQ", int5(1)),         label("MFIRST", int5(3)),
                                   label("MLAST", int5(3)),      label("MONTH", int5(3)),
                                   label("NFIRST", int5(FIRST)), label("NLAST", int5(LAST)),
                                   label("ITIME", int5(0)),      label("NSTA", int5(STATIONS)),
                                   label("IFIRST", int5(L.ifirst)), label("ILAST", int5(L.ilast)),
                                   label("ISTEP", int5(L.istep))};
    for (int s = 1; s <= STATIONS; ++s) nl.push_back(label("FILE", "S" + std::to_string(s) + ".DAT"));
    const auto freqs = frequencies(L.huge_band);
    nl.push_back(label("NFREQ", int5(static_cast<int>(freqs.size()))));
    for (const auto& f : freqs) nl.push_back(label("FREQ", f));
    for (const auto& l : {label("IPHASE", int5(0)), label("NYEARS", int5(100)), label("EXPON", L.expon),
                          label("EXPTRD", "0.0"), label("FACTOR", "1.0"), label("TREF", "0.0"),
                          label("FILHDR", "STA.HDR")})
        nl.push_back(l);
    std::string text;
    for (const auto& l : nl) text += l + "\n";
    dir.write_lines("VOLP/ZAB4.NL", text.substr(0, text.size() - 1));

    std::string hdr;
    std::uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int s = 1; s <= STATIONS; ++s) {
        const int first = FIRST + 3 * (s - 1), last = LAST - 5 * (s - 1);
        char line[96];
        std::snprintf(line, sizeof line, "%8d     %4d     %4d %8.1f %8.1f%7.0f%-18s", 500 + s, first, last, 50.0 + s,
                      10.0 - s, 200.0 + s, ("STATION " + std::to_string(s)).c_str());
        hdr += std::string(line) + "\n";
        std::string data;
        for (int y = first; y <= last; ++y) {
            std::snprintf(line, sizeof line, "%8d", y);
            data += line;
            for (int m = 1; m <= 12; ++m) {
                double v = L.level + 4.0 * std::cos(0.37 * y + s) + 3.0 * std::sin(0.05 * y) + 6.0 * (next() - 0.5);
                const double u = next();
                if (u < 0.06) v = 99999.9;        // missing
                else if (u < 0.07) v = 99999.0;   // the threshold itself
                std::snprintf(line, sizeof line, "%9.1f", v);
                data += line;
            }
            data += "\n";
        }
        dir.write_lines("S" + std::to_string(s) + ".DAT", data.substr(0, data.size() - 1));
    }
    dir.write_lines("STA.HDR", hdr.substr(0, hdr.size() - 1));
}

// Everything a run leaves: console, error output and the files it wrote,
// with the run date (the minute may change between runs) blanked.
std::string outcome(const ts::TempDir& dir, const ts::RunResult& r, const char* extension = ".DFT") {
    auto undated = [](std::string text) {
        for (std::size_t at = text.find("RUN DATE: "); at != std::string::npos; at = text.find("RUN DATE: ", at + 1))
            text.replace(at + 10, 11, std::string(11, '#'));
        return text;
    };
    std::string all = "status " + std::to_string(r.status) + "\n" + undated(r.out) + "\n--- error\n" + r.err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == extension) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) all += "\n--- " + f.string() + "\n" + undated(dir.read(f.string()));
    return all;
}

std::string run_with(const Layout& L, const char* threads, const char* fast) {
    ts::TempDir dir;
    lay_out(dir, L);
    setenv("ZAB_THREADS", threads, 1);
    if (fast != nullptr) setenv("ZAB_FAST", fast, 1);
    else unsetenv("ZAB_FAST");
    const ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
    unsetenv("ZAB_THREADS");
    unsetenv("ZAB_FAST");
    return outcome(dir, r);
}

std::size_t first_difference(const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

TEST(Zab4Threads, OutputIsTheSameOnOneThreadOnFourAndByTheLiteralFit) {
    // A table of 261 rows: long enough to be shared out among the threads.
    const Layout L{true, "0.0", 10.0, 1860, 2120, 1};
    const std::string one = run_with(L, "1", nullptr);
    const std::string four = run_with(L, "4", nullptr);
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
    for (const char* threads : {"2", "4"}) {
        const std::string other = run_with(L, threads, nullptr);
        EXPECT_TRUE(one == other) << threads << " threads: first difference at byte " << first_difference(one, other);
    }
}

// ---- Runs of the benchmark's W1 shape, scaled down for the suite ----
// Stations of 120 yearly values (about 5% missing) fitted at 300
// frequencies, then zab2 on every station's result file.
constexpr int W1_STATIONS = 12, W1_FREQS = 300, W1_YEARS = 120, W1_FIRST = 1881;

void lay_out_w1(const ts::TempDir& dir) {
    const int last = W1_FIRST + W1_YEARS - 1;
    std::vector<std::string> nl = {label("IVAR", int5(1)),          label("VUNITS", "DEGREES"),
                                   label("VTIME", "YEARS"),         label("NS", int5(1)),
                                   label("NQ", int5(1)),            label("MFIRST", int5(7)),
                                   label("MLAST", int5(7)),         label("MONTH", int5(7)),
                                   label("NFIRST", int5(W1_FIRST)), label("NLAST", int5(last)),
                                   label("ITIME", int5(0)),         label("NSTA", int5(W1_STATIONS)),
                                   label("IFIRST", int5(W1_FIRST)), label("ILAST", int5(last)),
                                   label("ISTEP", int5(1))};
    std::vector<std::string> zl = {label("IVAR", int5(1)),  label("VUNITS", "DEGREES"), label("VTIME", "YEARS"),
                                   label("EXPON", "0.0"),   label("NS", int5(1)),       label("NQ", int5(1)),
                                   label("IFIRST", int5(W1_FIRST)), label("ILAST", int5(last)),
                                   label("ISTEP", int5(1)), label("NSTA", int5(W1_STATIONS))};
    for (int s = 1; s <= W1_STATIONS; ++s) {
        nl.push_back(label("FILE", "S" + std::to_string(s) + ".DAT"));
        zl.push_back(label("FILE", "T" + std::to_string(1000000 + s) + ".DFT"));
    }
    nl.push_back(label("NFREQ", int5(W1_FREQS)));
    for (int i = 0; i < W1_FREQS; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "%6.4f", 0.0003 + 0.0016 * i * 0.999);
        nl.push_back(label("FREQ", b));
    }
    for (const auto& l : {label("IPHASE", int5(0)), label("NYEARS", int5(100)), label("EXPON", "0.0"),
                          label("EXPTRD", "0.0"), label("FACTOR", "1.0"), label("TREF", "1900.0"),
                          label("FILHDR", "STATIONS.HDR")})
        nl.push_back(l);
    auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text.substr(0, text.size() - 1);
    };
    dir.write_lines("VOLP/ZAB4.NL", joined(nl));
    dir.write_lines("VOLP/ZAB.NL", joined(zl));

    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    std::string hdr;
    char line[96];
    for (int s = 1; s <= W1_STATIONS; ++s) {
        std::snprintf(line, sizeof line, "%8d     %4d     %4d %8.1f %8.1f%7.0f%-18s", 1000000 + s, W1_FIRST, last,
                      45.0 + s * 0.01, -10.0 + s * 0.02, 100.0 + s, ("STATION " + std::to_string(s)).c_str());
        hdr += std::string(line) + "\n";
        std::string data;
        for (int k = 0; k < W1_YEARS; ++k) {
            std::snprintf(line, sizeof line, "%8d", W1_FIRST + k);
            data += line;
            for (int m = 1; m <= 12; ++m) {
                double v = 10.0 + 8.0 * std::cos(0.3 * k + s) + 2.0 * std::sin(0.05 * k) + 6.0 * (next() - 0.5);
                if (next() < 0.05) v = 99.9;
                std::snprintf(line, sizeof line, "%9.1f", v);
                data += line;
            }
            data += "\n";
        }
        dir.write_lines("S" + std::to_string(s) + ".DAT", data.substr(0, data.size() - 1));
    }
    dir.write_lines("STATIONS.HDR", hdr.substr(0, hdr.size() - 1));
}

// What zab4 and then zab2 leave after a W1-shaped run; `in_child` sets up
// each program's process (threads, limits).
std::string run_w1(const std::function<void()>& in_child) {
    ts::TempDir dir;
    lay_out_w1(dir);
    const ts::RunResult r4 = ts::run(ZAB4_BIN, dir.path(), {}, in_child);
    // Every station's zab2 output gets the same generated name: each after
    // the first is given a name of its own at the prompt.
    std::string answers;
    for (int s = 2; s <= W1_STATIONS; ++s) answers += "Y\r\nZ" + std::to_string(s) + "\r\n";
    const ts::RunResult r2 = ts::run(ZAB2_BIN, dir.path(), answers, in_child);
    return outcome(dir, r4) + "\n=== zab2\n" + outcome(dir, r2, ".ZAB");
}

std::function<void()> with_threads(const char* threads) {
    return [threads] { setenv("ZAB_THREADS", threads, 1); };
}

TEST(Threads, W1ShapedRunGivesTheSameFilesOnOneThreadAndOnFour) {
    const std::string one = run_w1(with_threads("1"));
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u) << one.substr(0, 2000);
    const auto zab2_part = one.find("=== zab2\nstatus 0\n");
    ASSERT_NE(zab2_part, std::string::npos) << one.substr(one.find("=== zab2"), 2000);
    EXPECT_NE(one.find("--- T1000012.DFT"), std::string::npos);
    EXPECT_NE(one.find("--- Z12.ZAB", zab2_part), std::string::npos);
    const std::string four = run_w1(with_threads("4"));
    EXPECT_TRUE(one == four) << "first difference at byte " << first_difference(one, four);
}

// Under a limit of address space (as ulimit -v sets it, here in the
// programs' processes only) the threads that cannot be started are done
// without: the run ends as on one thread, the same bytes, or, when memory
// runs out on any thread, with the out-of-memory report; it is never killed.
TEST(Threads, UnderAMemoryLimitFewerThreadsAndNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any of these limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any of these limits";
#endif
#endif
    const std::string one = run_w1(with_threads("1"));
    ASSERT_EQ(one.rfind("status 0\n", 0), 0u);
    struct Case {
        long limit_kb;
        const char* threads;
    };
    const Case cases[] = {{30000, "4"}, {100000, "256"}, {400000, "256"}, {400000, "15"}};
    for (const Case& c : cases) {
        const std::string limited = run_w1([c] {
            setenv("ZAB_THREADS", c.threads, 1);
            const rlim_t bytes = static_cast<rlim_t>(c.limit_kb) * 1024;
            const rlimit lim{bytes, bytes};
            setrlimit(RLIMIT_AS, &lim);
        });
        const std::string what = std::to_string(c.limit_kb) + " kB, " + c.threads + " threads";
        if (limited.find("RUN-TIME ERROR 902") != std::string::npos) {
            EXPECT_EQ(limited.rfind("status 2\n", 0), 0u) << what;
        } else {
            EXPECT_TRUE(limited == one) << what << ": first difference at byte " << first_difference(one, limited)
                                        << "\n" << limited.substr(0, 600);
        }
    }
}

}  // namespace
