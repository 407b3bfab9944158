// zab4 and then zab2 as programs: the example chain with its round trip, and
// zab2 on damaged copies of a spectral result file that zab4 wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.h"

namespace {

const double kTwoPi = 6.283185307179586;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

double num(const std::string& rec, int first, int last) { return std::stod(rec.substr(first - 1, last - first + 1)); }

// Copies the example data and both control files, then runs zab4.
void example_spectra(const ts::TempDir& dir) {
    for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "NOTTEM.DAT"})
        dir.copy_example(f, f);
    const ts::RunResult r4 = ts::run(ZAB4_BIN, dir.path());
    ASSERT_EQ(r4.status, 0) << r4.err;
}

// zab2 reads the harmonics back from the files zab4 wrote and evaluates them
// on the same grid: its rows agree with zab4's own table within what the
// file's fields can carry (5 decimals of amplitude and phase, 7 of
// frequency, 8 digits of the mean, and the 5 decimals of both tables).
TEST(Zab2Programs, ExampleChainReproducesTheTablesOfZab4) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_spectra(dir));
    const ts::RunResult r2 = ts::run(ZAB2_BIN, dir.path(), "Y\nT3354001\n");
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(r2.err, "\r\nExecution terminated : END ZAB2 PROGRAM\r\n");

    for (const auto& [dft, zab] : {std::pair{"T8100090.DFT", "T0000000.ZAB"}, std::pair{"T3354001.DFT", "T3354001.ZAB"}}) {
        SCOPED_TRACE(dft);
        const auto d = ts::records(dir.read(dft));
        const auto z = ts::records(dir.read(zab));
        ASSERT_GT(d.size(), 12u);
        const int NFREQ = static_cast<int>(num(d[5], 54, 58));
        const double TREF = num(d[5], 18, 28);
        ASSERT_GT(NFREQ, 0);
        struct Band {
            double f, amp;
        };
        std::vector<Band> bands;
        for (int j = 0; j < NFREQ; ++j) bands.push_back({num(d[12 + j], 15, 27), num(d[12 + j], 54, 66)});
        const std::size_t first4 = 12 + NFREQ + 3, first2 = 13;
        ASSERT_EQ(z[8], std::string("\"INPUT FREQ. DATA FILE:") + dft + "\"");
        ASSERT_EQ(d.size() - first4, z.size() - first2);
        ASSERT_GT(z.size(), first2);
        for (std::size_t k = 0; first4 + k < d.size(); ++k) {
            const std::string &a = d[first4 + k], &b = z[first2 + k];
            const double T = num(a, 1, 11);
            EXPECT_EQ(num(b, 1, 11), T);
            // Per band: dA = 5e-6 of amplitude, and of phase in cycles, 5e-8
            // of frequency over |T - TREF| time units.
            double eS = 5e-7, eP = 0, eD = 0;
            for (const Band& bd : bands) {
                const double W = kTwoPi * bd.f, dW = kTwoPi * 5e-8;
                const double dArg = kTwoPi * (std::fabs(T - TREF) * 5e-8 + 5e-6);
                const double dTerm = 5e-6 + std::fabs(bd.amp) * dArg;
                eS += dTerm;
                eP += bd.f == 0 ? 0 : dTerm / W + std::fabs(bd.amp) * dW / (W * W);
                eD += W * dTerm + std::fabs(bd.amp) * dW;
            }
            // Plus the rounding of both tables to 5 decimals and of the
            // single-precision sums.
            auto slack = [&](double v) { return 1e-5 + 4e-7 * NFREQ * std::max(1.0, std::fabs(v)); };
            EXPECT_NEAR(num(b, 14, 24), num(a, 14, 24), eS + slack(num(a, 14, 24))) << T;
            EXPECT_NEAR(num(b, 27, 37), num(a, 27, 37), eP + slack(num(a, 27, 37))) << T;
            EXPECT_NEAR(num(b, 40, 50), num(a, 40, 50), eD + slack(num(a, 40, 50))) << T;
        }
    }
}

// Damaged copies of a real spectral result file. Every fault ends the run
// with the run-time report naming the file; nothing crashes.
TEST(Zab2Programs, DamagedSpectralFilesGiveTheirOutcome) {
    ts::TempDir src;
    ASSERT_NO_FATAL_FAILURE(example_spectra(src));
    const auto recs = ts::records(src.read("T3354001.DFT"));
    ASSERT_GT(recs.size(), 12u);
    auto join = [](const std::vector<std::string>& v, std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n && i < v.size(); ++i) t += v[i] + "\r\n";
        return t;
    };
    auto with = [&](std::size_t i, int col, char c) {
        auto v = recs;
        v[i][col - 1] = c;
        return join(v, v.size());
    };
    const int NFREQ = static_cast<int>(num(recs[5], 54, 58));
    ASSERT_GE(NFREQ, 3);
    auto announce = [&](int n) {
        auto v = recs;
        char buf[12];
        std::snprintf(buf, sizeof buf, "%5d", n);
        v[5].replace(53, 5, buf);
        return join(v, 12 + NFREQ);  // band rows only, no table after them
    };
    std::string unix_ends;
    for (const auto& r : recs) unix_ends += r + "\n";

    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::size_t zab_records;  // records of the output file after the run
        const char* report;       // a word the error output holds, or "" for a normal end
    };
    const Case cases[] = {
        {"ends before the mean line", join(recs, 7), 2, 1, "T3354001.DFT"},
        {"empty", "", 2, 1, "T3354001.DFT"},
        {"letter in the mean", with(7, 12, 'x'), 2, 1, "T3354001.DFT"},
        {"letter in the band count", with(5, 57, 'x'), 2, 1, "T3354001.DFT"},
        {"letter in the second band row", with(13, 70, 'x'), 2, 8, "T3354001.DFT"},
        {"last band row without its line end", join(recs, 12 + NFREQ).substr(0, join(recs, 12 + NFREQ).size() - 2), 2, 8,
         "T3354001.DFT"},
        {"Unix line ends", unix_ends, 2, 1, "T3354001.DFT"},
        {"more bands announced than rows", announce(NFREQ + 2), 2, 8, "bands announced"},
        {"no bands announced", announce(0), 2, 8, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ts::TempDir dir;
        ts::Zab2Control c;
        c.FILDAT = {"T3354001.DFT"};
        dir.write("VOLP/ZAB.NL", c.text());
        dir.write("T3354001.DFT", k.bytes);
        const ts::RunResult r = ts::run(ZAB2_BIN, dir.path());
        EXPECT_EQ(r.status, k.status) << r.err;
        if (*k.report) {
            EXPECT_TRUE(contains(r.err, "RUN-TIME ERROR")) << r.err;
            EXPECT_TRUE(contains(r.err, k.report)) << r.err;
        }
        EXPECT_EQ(ts::records(dir.read("T0000000.ZAB")).size(), k.zab_records);
    }
}

TEST(Zab2Programs, MissingSpectralFileLeavesOnlyTheRunDate) {
    ts::TempDir dir;
    ts::Zab2Control c;
    c.IVAR = "    3";
    c.VUNITS = "MM";
    c.FILDAT = {"NOPE.DFT"};
    dir.write("VOLP/ZAB.NL", c.text());
    const ts::RunResult r = ts::run(ZAB2_BIN, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "NOPE.DFT")) << r.err;
    EXPECT_TRUE(ts::console_text(r.out).ends_with("READING INPUT DATA FILE:  NOPE.DFT    "));
    const auto z = ts::records(dir.read("S0000000.ZAB"));
    ASSERT_EQ(z.size(), 1u);
    EXPECT_TRUE(z[0].starts_with("RUN DATE:  "));
}

}  // namespace
