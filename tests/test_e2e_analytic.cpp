// zab4 and then zab2 as programs on series whose truth is known: a pure
// cosine under every phase option, whose band row must give the cosine's
// phase at the file's fiducial point and whose reconstructions, zab4's and
// zab2's on another grid, must give the cosine back; and series whose spread
// is within the rounding of the single-precision sums, which are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

constexpr double PI2 = 6.283185307179586;
const std::string REFUSED = " ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED";

double num(const std::string& rec, int first, int last) { return std::stod(rec.substr(first - 1, last - first + 1)); }

// The distance of two phases in cycles, whole cycles apart counting as none.
double phase_distance(double a, double b) {
    const double d = a - b;
    return std::fabs(d - std::floor(d + 0.5));
}

// One station of yearly values: every month of year y holds value(y).
struct Series {
    int first = 0, last = 0;
    std::function<double(int)> value;
    long id = 4242;
    std::string file = "S.DAT";
};

// The control files of a run of some stations and of zab2 on the result
// file of the first; all but the lists and the variable as the defaults of
// the control files.
struct StationRun {
    ts::Zab4Control c4;
    ts::Zab2Control c2;
    std::vector<Series> stations;

    void lay_out(const ts::TempDir& dir) const {
        dir.write("VOLP/ZAB4.NL", c4.text());
        dir.write("VOLP/ZAB.NL", c2.text());
        std::string hdr;
        for (const Series& s : stations) {
            hdr += ts::header_line(s.id, s.first, s.last, 45.5, -93.2, 256.0, "ANALYTIC") + "\r\n";
            std::vector<std::string> data;
            for (int y = s.first; y <= s.last; ++y)
                data.push_back(ts::data_line(y, std::vector<double>(12, s.value(y))));
            dir.write(s.file, ts::crlf_lines(data));
        }
        dir.write("STA.HDR", hdr);
    }
};

// The window of the control file spans all stations; the grid is that of
// the first.
StationRun run_of(int ivar, const std::vector<Series>& stations, const std::vector<std::string>& freqs) {
    StationRun r;
    r.stations = stations;
    int first = stations[0].first, last = stations[0].last;
    r.c4.FILDAT.clear();
    for (const Series& s : stations) {
        first = std::min(first, s.first);
        last = std::max(last, s.last);
        r.c4.FILDAT.push_back(s.file);
    }
    r.c4.IVAR = r.c2.IVAR = ts::i5(ivar);
    r.c4.NFIRST = ts::i5(first);
    r.c4.NLAST = ts::i5(last);
    r.c4.IFIRST = ts::i5(stations[0].first);
    r.c4.ILAST = ts::i5(stations[0].last);
    r.c4.FREQ = freqs;
    r.c4.FILHDR = "STA.HDR";
    r.c2.FILDAT = {std::string(1, "TRSEPCH"[ivar - 1]) + std::to_string(stations[0].id) + ".DFT"};
    return r;
}

// ---- A pure cosine under every phase option ----
// 10 + 3 cos(2 pi (f (t - 1937.3) + 0.2)) with f the frequency as the
// program holds it, over 200 years: a whole number of periods of each
// frequency, so that the data mean, which the reconstruction adds, is the
// cosine's level. The data file keeps one decimal.
struct Wave {
    const char* freq;  // as the control file gives it
    int first;         // first year, 200 years
};

double wave_frequency(const Wave& w) { return static_cast<float>(std::stod(w.freq)); }

double wave_value(const Wave& w, double t) { return 10.0 + 3.0 * std::cos(PI2 * (wave_frequency(w) * (t - 1937.3) + 0.2)); }

TEST(AnalyticRuns, PureCosineUnderEveryPhaseOptionIsReconstructedByBothPrograms) {
    // Periods of 8 years, 2.083 years (near two) and 12.5 years; first
    // years before and after 1900.
    const Wave waves[] = {{"0.1250", 1951}, {"0.4800", 1887}, {"0.0800", 1911}};
    // The band rows that options 0 and 2 have always given for these series
    // (their FAC is 0: the same for both ITIME and, every month of a year
    // holding the same value, for both months).
    const char* const kept_rows[3][2] = {
        {"       1          0.1250000    8.0000000      0.99987      3.01807     -0.08755 737649.62500",
         "       1          0.1250000    8.0000000      0.99987      3.01808     -0.02505 734697.31250"},
        {"       1          0.4800000    2.0833335      0.99982      3.00917      0.05617 547105.37500",
         "       1          0.4800000    2.0833335      0.99982      3.00918     -0.46383 546562.37500"},
        {"       1          0.0800000   12.5000000      0.99982      3.00918      0.09617 548194.75000",
         "       1          0.0800000   12.5000000      0.99982      3.00918      0.25617 549836.87500"},
    };
    for (int w = 0; w < 3; ++w)
        for (int iphase : {0, 1, 2})
            for (int itime : {0, 1})
                for (int month : {1, 7}) {
                    const Wave& wave = waves[w];
                    SCOPED_TRACE(std::string("FREQ ") + wave.freq + " IPHASE " + std::to_string(iphase) + " ITIME " +
                                 std::to_string(itime) + " month " + std::to_string(month));
                    const Series s{wave.first, wave.first + 199, [&wave](int y) { return wave_value(wave, y); }};
                    StationRun run = run_of(1, {s}, {wave.freq});
                    run.c4.MFIRST = run.c4.MLAST = run.c4.MONTH = ts::i5(month);
                    run.c4.ITIME = ts::i5(itime);
                    run.c4.IPHASE = ts::i5(iphase);
                    run.c4.TREF = "1975.5";
                    // zab2's grid: every third year from before the data to after them.
                    run.c2.IFIRST = ts::i5(s.first - 40);
                    run.c2.ILAST = ts::i5(s.last + 40);
                    run.c2.ISTEP = ts::i5(3);
                    ts::TempDir dir;
                    run.lay_out(dir);
                    const ts::RunResult r4 = ts::run(ZAB4_BIN, dir.path());
                    ASSERT_EQ(r4.status, 0) << r4.err;
                    const ts::RunResult r2 = ts::run(ZAB2_BIN, dir.path());
                    ASSERT_EQ(r2.status, 0) << r2.err;
                    const auto d = ts::records(dir.read("T4242.DFT"));
                    const auto z = ts::records(dir.read("T0000000.ZAB"));
                    ASSERT_EQ(d.size(), 12u + 1 + 3 + 200);
                    ASSERT_EQ(z.size(), 13u + 94);

                    // The row's phase is the cosine's at the fiducial point, to
                    // what the rounding of the data allows (0.05 of amplitude 3).
                    const double tref = iphase == 0 ? s.first : iphase == 1 ? 1900.0 : 1975.5;
                    EXPECT_EQ(num(d[5], 18, 28), tref);
                    const std::string& row = d[12];
                    const double truth = wave_frequency(wave) * (tref - 1937.3) + 0.2;
                    EXPECT_LT(phase_distance(num(row, 67, 79), truth), 0.05 / (3.0 * PI2)) << row;
                    if (iphase != 1) {
                        EXPECT_EQ(row, kept_rows[w][iphase == 2]);
                    }

                    // Both tables give the cosine back to the rounding of the data.
                    double worst4 = 0.0, worst2 = 0.0;
                    for (int k = 0; k < 200; ++k) {
                        const std::string& rec = d[16 + k];
                        const double T = num(rec, 1, 11);
                        EXPECT_EQ(T, s.first + k);
                        worst4 = std::fmax(worst4, std::fabs(num(rec, 14, 24) - wave_value(wave, T)));
                    }
                    for (int k = 0; k < 94; ++k) {
                        const std::string& rec = z[13 + k];
                        const double T = num(rec, 1, 11);
                        EXPECT_EQ(T, s.first - 40 + 3 * k);
                        worst2 = std::fmax(worst2, std::fabs(num(rec, 14, 24) - wave_value(wave, T)));
                    }
                    EXPECT_LT(worst4, 0.05);
                    EXPECT_LT(worst2, 0.05);
                }
}

// ---- Spreads within the rounding of the sums ----
// Single-precision sums of n values around a mean m can be off by about
// n 2**-24 |m|; a standard deviation not above that is noise of the sums
// and is refused as a constant series is. Each station is followed by an
// ordinary one, which must come out as it always has.

// 120 years around 10 with a spread of about 2.
double ordinary_value(int y) {
    ts::Random random(static_cast<std::uint64_t>(y));
    return 10.0 + 2.5 * std::cos(PI2 * y / 11.0) + 3.0 * (random.uniform() - 0.5);
}

// Its result file, but for the run date, as every build has written it.
const char* const ORDINARY_DFT[] = {
    "    4243     1901     2020     45.5    -93.2   256.ANALYTIC          ",
    "RUN DATE:  ##########",
    "\" DFT FOR    4243ANALYTIC               45.5    -93.2   256.\"",
    "          \"PAC       CORNYEARS    1901-2020  (120 NON-MISSING YEAR  0 MISSING YEAR)\"",
    "1901 2020  120 1901 ",
    "\"FIDUCIAL POINT=\"     1901.0\" NO. OF FREQ. EVALUATED\"    2",
    "\"TIME UNITS ARE=YEARS   DATA SOURCE FILE IS  O.DAT       \"",
    "\"MEAN = \" 9.9833355         \"SD = \" 1.9923743       DEG C   ",
    "",
    "          BAND    FREQUENCY       PERIOD     R-SQUARE    AMPLITUDE       PHASE       F-RATIO",
    "                  [1/YEAR]        [YEAR]                 [DEG C   ]",
    "          ----    ---------       ------     --------    ---------       -----       -------",
    "       1          0.0909000   11.0011005      0.81764      2.53782     -0.18702    262.29153",
    "       2          0.1370000    7.2992702      0.00645      0.22662     -0.48097      0.37999",
    "   YEARS         ZAB        INTEGRAL     DERIVATIVE",
    "                [DEG C   ]",
    "  ------        --------   ----------   ----------",
    " 1950.00000      9.73703      4.67945     -1.63495  ",
    " 1955.00000      9.72909     -4.50388      1.52356  ",
    " 1960.00000     10.93847      3.81527     -1.17925  ",
    " 1965.00000      8.20058     -2.99400      0.87040  ",
    " 1970.00000     12.39022      2.21779     -0.70436  ",
};

TEST(AnalyticRuns, SpreadWithinTheRoundingOfTheSumsIsRefused) {
    auto constant = [](double v) { return [v](int) { return v; }; };
    auto wave = [](double level) { return [level](int y) { return level + 3.0 * std::cos(PI2 * 0.137 * y); }; };
    // One year 1.0 above the rest among 100: a spread of 0.0995, with the
    // bound 0.0995 at a level of 16694.
    auto spike = [](double level) { return [level](int y) { return y == 1950 ? level + 1.0 : level; }; };
    struct Case {
        const char* what;
        Series series;
        bool refused;
    };
    const Case cases[] = {
        {"5.0 for 100 years (no spread at all)", {1901, 2000, constant(5.0)}, true},
        {"a pressure held at 1013.2 for 100 years", {1901, 2000, constant(1013.2)}, true},
        {"1000.1 for 100 years", {1901, 2000, constant(1000.1)}, true},
        {"50000 + 3 cos over 9999 years", {1, 9999, wave(50000.0)}, true},
        {"5555.5 + 3 cos over 9999 years", {1, 9999, wave(5555.5)}, true},
        {"a spike on 16694: just within the bound", {1901, 2000, spike(16694.0)}, true},
        {"a spike on 16690: just above the bound", {1901, 2000, spike(16690.0)}, false},
        {"3 cos on 5555.5 over 999 years", {1001, 1999, wave(5555.5)}, false},
    };
    const Series ordinary{1901, 2020, ordinary_value, 4243, "O.DAT"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StationRun run = run_of(6, {c.series, ordinary}, {"0.0909", "0.1370"});
        run.c4.IFIRST = ts::i5(1950);
        run.c4.ILAST = ts::i5(1970);
        run.c4.ISTEP = ts::i5(5);
        ts::TempDir dir;
        run.lay_out(dir);
        const ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto console = ts::console_lines(r.out);
        const auto refusal = std::find_if(console.begin(), console.end(),
                                          [](const std::string& l) { return l.rfind(REFUSED, 0) == 0; });
        EXPECT_EQ(dir.exists("C4242.DFT"), !c.refused);
        if (c.refused) {
            // The message with SD(1), right after the SD(1)= line.
            ASSERT_NE(refusal, console.end());
            ASSERT_NE(refusal, console.begin());
            const std::string sd = std::prev(refusal)->substr(std::string("SD(1)=").size());
            EXPECT_EQ(std::prev(refusal)->rfind("SD(1)=", 0), 0u);
            EXPECT_EQ(refusal->substr(REFUSED.size()), sd);
        } else {
            EXPECT_EQ(refusal, console.end());
        }
        // The next station is analysed as in any run.
        auto d = ts::records(dir.read("C4243.DFT"));
        ASSERT_GT(d.size(), 1u);
        d[1] = "RUN DATE:  ##########";
        EXPECT_EQ(d, std::vector<std::string>(std::begin(ORDINARY_DFT), std::end(ORDINARY_DFT)));
    }
}

}  // namespace
