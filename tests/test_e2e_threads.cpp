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
#include <string>
#include <vector>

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
    c.stations.clear();
    for (int s = 1; s <= STATIONS; ++s) c.stations.push_back("S" + std::to_string(s) + ".DAT");
    c.freqs = frequencies(L.huge_band);
    c.NYEARS = ts::i5(100);
    c.EXPON = L.expon;
    c.EXPTRD = "0.0";
    c.FACTOR = "1.0";
    c.TREF = "0.0";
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

// Everything a run leaves: console, error output and the files it wrote,
// with the run date (the minute may change between runs) blanked.
std::string outcome(const ts::TempDir& dir, const ts::RunResult& r) {
    auto undated = [](std::string text) {
        for (std::size_t at = text.find("RUN DATE: "); at != std::string::npos; at = text.find("RUN DATE: ", at + 1))
            text.replace(at + 10, 11, std::string(11, '#'));
        return text;
    };
    std::string all = "status " + std::to_string(r.status) + "\n" + undated(r.out) + "\n--- error\n" + r.err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".DFT") files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) all += "\n--- " + f.string() + "\n" + undated(dir.read(f.string()));
    return all;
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

}  // namespace
