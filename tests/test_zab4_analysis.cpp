// One station's work as a function: its header record's text, its data
// file's bytes and its output name in, its console and file records out,
// with the station's values left in its room. No file and no program-wide
// value is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/pipeline.h"
#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/analysis.h"
#include "zab4/state.h"

namespace {

using namespace zab4;

constexpr double PI2 = 6.283185307179586;
const double MISSING = std::nan("");  // written to the data file as the TEMP missing code
constexpr int LUNOUT = 13;

double field(const std::string& rec, int first, int last) {
    return std::strtod(rec.substr(first - 1, last - first + 1).c_str(), nullptr);
}

// The records of a station's work, the console's and the file's, as text
// (a console record without the blank that starts a line of list output).
class Records final : public rec::Sink {
public:
    void open(int) override {}
    void record(int unit, const char* text, int length) override {
        std::string r(text, static_cast<std::size_t>(length));
        if (unit == rec::kConsoleOut) {
            if (!r.empty() && r[0] == ' ') r.erase(0, 1);
            console.push_back(r);
        } else {
            file.push_back(r);
        }
    }
    void fault(int, rec::Fault) override { ADD_FAILURE() << "a record fault"; }
    std::vector<std::string> console, file;
};

class Station : public ::testing::Test {
protected:
    void SetUp() override {
        run_.IVAR = 1; run_.VUNITS.assign("DEG C"); run_.VTIME.assign("YEARS");
        run_.MFIRST = run_.MLAST = run_.MONTH = 1;
        run_.NFIRST = 1940; run_.NLAST = 2000; run_.ITIME = 0;
        run_.IFIRST = 1951; run_.ILAST = 1955; run_.ISTEP = 2;
        fildat_[0].assign("NF214567.DAT");
        run_.FILDAT = fildat_;
        run_.NFREQ = 2; freq_[0] = 0.1f; freq_[1] = 0.05f;
        run_.FREQ = freq_;
        run_.IPHASE = 0; run_.EXPON = 0.0f; run_.FACTOR = 1.0f; run_.TREF = 0.0f;
        run_.RUNDATE.assign("9512211503");
        nyfst_ = 1951; nylst_ = 1990;
    }

    // The January values of consecutive years from `first`; NaN is missing.
    void data_file(int first, const std::vector<double>& values) {
        data_.clear();
        char buf[64];
        for (size_t k = 0; k < values.size(); ++k) {
            if (std::isnan(values[k]))
                std::snprintf(buf, sizeof buf, "%8d%9.1f\r\n", first + static_cast<int>(k), 999.0);
            else
                std::snprintf(buf, sizeof buf, "%8d%9.5f\r\n", first + static_cast<int>(k), values[k]);
            data_ += buf;
        }
    }
    // The station's work on its inputs; whether it was accepted.
    bool run_station(zab::Threads* threads = nullptr) {
        char header[96];
        std::snprintf(header, sizeof header, "%8d     %4d     %4d %8.1f %8.1f%6.0f.%-18s", 214567, nyfst_, nylst_, 45.5,
                      -93.2, 256.0, " NORTH FIELD");
        rec::Input data(data_, "NF214567.DAT");
        const StationIn in{0, header, data, rec::Text<15>("T214567.DFT")};
        out_ = Records();
        return analyse(run_, in, st_, out_, LUNOUT, threads);
    }
    // Console lines without the reader's per-year trace.
    std::vector<std::string> console_lines() const {
        std::vector<std::string> v;
        for (const std::string& l : out_.console)
            if (l.find("(RDDAT)  READING DATA:") == std::string::npos) v.push_back(l);
        return v;
    }
    const std::vector<std::string>& file_records() const { return out_.file; }

    zab4::Run run_;
    rec::Text<12> fildat_[1];
    float freq_[zab4::MAXFRQ] = {};
    std::int32_t nyfst_ = 0, nylst_ = 0;
    std::string data_;
    zab4::Station st_;
    Records out_;
};

// 40 years of 10 + 3 cos(x) + 4 sin(x), x = 2 pi 0.1 (t - 1951), with 1960 missing.
std::vector<double> harmonic_series() {
    std::vector<double> v;
    for (int t = 1951; t <= 1990; ++t) {
        const double x = PI2 * 0.1 * (t - 1951);
        v.push_back(t == 1960 ? MISSING : 10.0 + 3.0 * std::cos(x) + 4.0 * std::sin(x));
    }
    return v;
}

TEST_F(Station, ExactHarmonicIsRecoveredAndReported) {
    data_file(1951, harmonic_series());
    ASSERT_TRUE(run_station());

    // The narrowed window and the counts.
    EXPECT_EQ(st_.NFIRST, 1951);
    EXPECT_EQ(st_.NLAST, 1990);
    EXPECT_EQ(st_.NGOOD, 39);
    EXPECT_EQ(st_.TREF, 1951.0f);
    EXPECT_EQ(st_.IREF, 1951);
    // The fit at the series' own frequency.
    EXPECT_NEAR(st_.AMP[0], 5.0, 2e-5);
    EXPECT_NEAR(st_.PHA[0], std::atan2(-4.0, 3.0) / PI2, 2e-6);
    EXPECT_NEAR(st_.RSQ[0], 1.0, 1e-6);
    EXPECT_GT(std::fabs(st_.FRATIO[0]), 1.0e6f);  // R-square 1 up to its last bit
    EXPECT_LT(st_.RSQ[1], 0.1f);

    const std::vector<std::string> r = file_records();
    ASSERT_EQ(r.size(), 20u);  // 12 header records, 2 rows, the table
    EXPECT_EQ(r[0], "  214567     1951     1990     45.5    -93.2   256. NORTH FIELD      ");
    EXPECT_EQ(r[3], "          \"JAN       TEMPYEARS    1951-1990  ( 39 NON-MISSING YEAR  1 MISSING YEAR)\"");
    EXPECT_EQ(r[4], "1951 1990   39 1951 ");
    EXPECT_EQ(r[5], "\"FIDUCIAL POINT=\"     1951.0\" NO. OF FREQ. EVALUATED\"    2");
    // Table rows carry the stored results in their columns.
    for (int b = 0; b < 2; ++b) {
        const std::string& row = r[12 + b];
        SCOPED_TRACE(row);
        ASSERT_EQ(row.size(), 92u);
        EXPECT_EQ(field(row, 1, 8), b + 1);
        EXPECT_NEAR(field(row, 15, 27), freq_[b], 5e-8);
        EXPECT_NEAR(field(row, 28, 40), 1.0 / freq_[b], 5e-8 / freq_[b]);
        EXPECT_NEAR(field(row, 41, 53), st_.RSQ[b], 5e-6);
        EXPECT_NEAR(field(row, 54, 66), st_.AMP[b], 5e-6);
        EXPECT_NEAR(field(row, 67, 79), st_.PHA[b], 5e-6);
    }
    EXPECT_EQ(r[12].substr(40, 39), "      1.00000      5.00000     -0.14758");

    // The console trace in its order.
    const std::vector<std::string> con = console_lines();
    const std::vector<std::string> starts = {
        "RETURNED FROM RDDAT  - CALLING MASK",
        "RETURNED FROM MASK  - CALLING AVERAGE",
        "RETURNED FROM AVG   - CALLING SD",
        "AVG(1)=",
        "RETURNED FROM SD   - CALLING PHSPC",
        "SD(1)=",
        "PHSPC SUBROUTINE CALLED",
        "RETURNED FROM PHSPC",
        "TREF=1951.00000FAC=   0.00000",
        "OUTPUT FILENAME IS:  T214567.DFT ",
        "RUN DATE:  9512211503",
        "IPHASE=    0ITIME=    0MOFST=    1MOLST=    1NFIRST= 1951",
        "    10.00000       0.10000 ",
        "IFREQ=    1FAC=  0.00000C(1)=",
        "    20.00000       0.05000 ",
        "IFREQ=    2FAC=  0.00000C(1)=",
        "OUTPUT FILENAME IS:  T214567.DFT ",
        "1951.00000",
        "1953.00000",
        "1955.00000",
        "OUTPUT FILENAME IS:  T214567.DFT ",
    };
    ASSERT_EQ(con.size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(con[i].substr(0, starts[i].size()), starts[i]) << i;
    EXPECT_EQ(con[13].size(), 152u);
}

TEST_F(Station, ReconstructionFollowsTheTable) {
    data_file(1951, harmonic_series());
    ASSERT_TRUE(run_station());
    const std::vector<std::string> r = file_records();
    // 12 header records, 2 rows, 3 titles, rows 1951, 1953, 1955.
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(r[14], "   YEARS         ZAB        INTEGRAL     DERIVATIVE");
    EXPECT_EQ(r[15], "                [DEG C   ]");
    EXPECT_EQ(r[16], "  ------        --------   ----------   ----------");
    for (int k = 0; k < 3; ++k) {
        const std::string& row = r[17 + k];
        SCOPED_TRACE(row);
        ASSERT_EQ(row.size(), 52u);
        const double T = 1951 + 2 * k;
        double S = st_.AVG1, P = 0, D = 0;
        for (int j = 0; j < run_.NFREQ; ++j) {
            const double A = PI2 * (freq_[j] * (T - st_.TREF) + st_.PHA[j]);
            const double W = PI2 * freq_[j];
            S += st_.AMP[j] * std::cos(A);
            P += st_.AMP[j] * std::sin(A) / W;
            D -= W * st_.AMP[j] * std::sin(A);
        }
        EXPECT_EQ(field(row, 1, 11), T);
        EXPECT_NEAR(field(row, 14, 24), S, 2e-5);
        EXPECT_NEAR(field(row, 27, 37), P, 2e-4);
        EXPECT_NEAR(field(row, 40, 50), D, 2e-5);
    }

    // On the console the file name frames the rows, which equal the file's.
    const std::vector<std::string> con = console_lines();
    ASSERT_GE(con.size(), 5u);
    const size_t n = con.size();
    EXPECT_EQ(con[n - 5], "OUTPUT FILENAME IS:  T214567.DFT ");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(" " + con[n - 4 + k], r[17 + k]);
    EXPECT_EQ(con[n - 1], "OUTPUT FILENAME IS:  T214567.DFT ");
}

// Stations refused before anything is written: the variance check first, then
// the count of present values.
TEST_F(Station, RefusedStationsWriteNothing) {
    const double M = MISSING;
    struct Case {
        const char* what;
        std::vector<double> values;
        const char* message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"constant series", {5, 5, 5, 5, 5, 5}, " ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED"},
        {"three equal present values", {2, M, 2, M, M, 2}, " ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED"},
        {"three present values", {1, M, 2, M, M, 4}, " ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES; DFT NOT EVALUATED          3"},
        {"four present values", {1, M, 2, 3, M, 5}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nyfst_ = 1951; nylst_ = 1956; run_.NFREQ = 1; freq_[0] = 0.1f;
        data_file(1951, c.values);
        const bool accepted = run_station();
        const std::vector<std::string> con = console_lines();
        if (*c.message) {
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(file_records().empty());
            ASSERT_FALSE(con.empty());
            EXPECT_EQ(con.back().substr(0, std::string(c.message).size()), c.message);
            EXPECT_EQ(std::count(con.begin(), con.end(), "PHSPC SUBROUTINE CALLED"), 0);
        } else {
            EXPECT_TRUE(accepted);
            EXPECT_FALSE(file_records().empty());
        }
    }
}

TEST_F(Station, UnresolvedBandsAreWarnedAndZeroed) {
    data_file(1951, harmonic_series());
    run_.NFREQ = 3; freq_[0] = 0.1f; freq_[1] = 0.5f; freq_[2] = 1.0f;
    ASSERT_TRUE(run_station());
    const std::string warning = " ***** WARNING ***** (ZAB4): FREQUENCY NOT RESOLVED; BAND SET TO ZERO";
    const std::vector<std::string> con = console_lines();
    // Each unresolved band: its period line, the warning, its line of values.
    for (int b : {2, 3}) {
        SCOPED_TRACE(b);
        const std::string period = b == 2 ? "     2.00000       0.50000 " : "     1.00000       1.00000 ";
        size_t i = 0;
        while (i < con.size() && con[i] != period) ++i;
        ASSERT_LT(i + 2, con.size());
        char num[16];
        std::snprintf(num, sizeof num, "%11d", b);
        EXPECT_EQ(con[i + 1], warning + num);
        EXPECT_EQ(con[i + 2].substr(0, 11), std::string("IFREQ=    ") + char('0' + b));
        EXPECT_EQ(con[i + 2].substr(121), "   0.00000PHA(IFREQ)=   0.00000");
        EXPECT_EQ(st_.RSQ[b - 1], 0.0f);
        EXPECT_EQ(st_.AMP[b - 1], 0.0f);
        EXPECT_EQ(st_.PHA[b - 1], 0.0f);
        EXPECT_EQ(st_.FRATIO[b - 1], 0.0f);
        EXPECT_EQ(file_records()[11 + b].substr(40), "      0.00000      0.00000      0.00000      0.00000");
    }
    // The resolved band has no warning; the file holds no not-a-number field.
    const std::string& line = warning;
    EXPECT_EQ(std::count(con.begin(), con.end(), line + "          2") +
                  std::count(con.begin(), con.end(), line + "          3"),
              2);
    EXPECT_EQ(std::count(con.begin(), con.end(), line + "          1"), 0);
    for (const std::string& r : file_records()) EXPECT_EQ(r.find('?'), std::string::npos) << r;
}

// The phase origin by the phase option; the station's first year (1949) and
// the window's (1951) differ, and the control file's origin is 1975.625.
TEST_F(Station, PhaseOriginByOption) {
    struct Case {
        std::int32_t iphase;
        float tref;
        std::int32_t iref;
        const char* fiducial;
    };
    const std::vector<Case> cases = {
        {-1, 1949.0f, 1949, "     1949.0"},
        {0, 1949.0f, 1949, "     1949.0"},
        {1, 1900.0f, 1900, "     1900.0"},
        {2, 1975.625f, 1975, "     1975.6"},
        {7, 1975.625f, 1975, "     1975.6"},
    };
    std::vector<double> values = harmonic_series();
    values.insert(values.begin(), {11.0, 12.0});  // 1949 and 1950, outside the window
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iphase);
        run_.NFIRST = 1951; nyfst_ = 1949; run_.IPHASE = c.iphase; run_.TREF = 1975.625f;
        data_file(1949, values);
        ASSERT_TRUE(run_station());
        EXPECT_EQ(st_.TREF, c.tref);
        EXPECT_EQ(st_.IREF, c.iref);
        if (c.iphase == 1)
            EXPECT_GT(st_.FAC, 50.0f);
        else
            EXPECT_EQ(st_.FAC, 0.0f);
        const std::vector<std::string> r = file_records();
        ASSERT_GE(r.size(), 6u);
        EXPECT_EQ(r[4].substr(15, 4), std::to_string(c.iref));
        EXPECT_EQ(r[5].substr(17, 11), c.fiducial);
        EXPECT_EQ(r[4].substr(0, 4), "1951");
        // The console line of each band shows the fit's own phase, counted
        // from TREF - FAC; the band row the phase counted from TREF, which
        // the program keeps in PHA.
        std::vector<std::string> trace;
        for (const std::string& l : console_lines())
            if (l.rfind("IFREQ=", 0) == 0) trace.push_back(l);
        ASSERT_EQ(trace.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            const double fitted = field(trace[b], 143, 152), stored = field(r[12 + b], 67, 79);
            EXPECT_NEAR(stored, st_.PHA[b], 5e-6);
            const double moved = fitted + static_cast<double>(freq_[b]) * st_.FAC - stored;
            EXPECT_NEAR(moved - std::floor(moved + 0.5), 0.0, 1e-5) << trace[b] << "\n" << r[12 + b];
            if (c.iphase == 1) {
                EXPECT_GT(std::fabs(stored - fitted), 0.1);
            } else {
                EXPECT_EQ(stored, fitted);
            }
        }
    }
}

// A station with many bands and a long table on four threads: the bands and
// the rows go through the threads (the pipeline's counts tell), and the
// console, the file and the station's results are those of one thread,
// with an unresolved band, a band fitted in place for its diagnostics in the
// middle of a block, and the table's diagnostics each in its place.
TEST_F(Station, ManyBandsOnFourThreadsAreTheBytesOfOne) {
    data_file(1951, harmonic_series());
    run_.NFREQ = 700;
    for (int i = 0; i < run_.NFREQ; ++i) freq_[i] = 0.0007f * static_cast<float>(i + 1);
    freq_[200] = 0.5f;
    freq_[333] = 1.0e20f;
    run_.IFIRST = 1700;
    run_.ILAST = 2300;
    run_.ISTEP = 1;
    struct Out {
        std::vector<std::string> console, file;
        std::vector<float> amp, pha;
        float avg;
    };
    auto run = [this](zab::Threads* threads) {
        EXPECT_TRUE(run_station(threads));
        const auto n = static_cast<std::ptrdiff_t>(run_.NFREQ);
        return Out{out_.console, out_.file, std::vector<float>(st_.AMP.begin(), st_.AMP.begin() + n),
                   std::vector<float>(st_.PHA.begin(), st_.PHA.begin() + n), st_.AVG1};
    };
    const Out one = run(nullptr);
    zab::Threads threads(4);
    ASSERT_EQ(threads.count(), 4);
    const zab::PipelineCounts before = zab::pipeline_counts();
    const Out four = run(&threads);
    const zab::PipelineCounts after = zab::pipeline_counts();
    EXPECT_EQ(after.shared_jobs - before.shared_jobs, 2u);  // the bands, the rows

    std::string text;
    for (const std::string& l : one.console) text += l + "\n";
    EXPECT_NE(text.find("FREQUENCY NOT RESOLVED"), std::string::npos);
    EXPECT_NE(text.find("(COS): ARGUMENT TOO LARGE"), std::string::npos);
    EXPECT_EQ(one.file.size(), 12u + 700u + 3u + 601u);
    EXPECT_TRUE(four.console == one.console);
    EXPECT_TRUE(four.file == one.file);
    EXPECT_TRUE(four.amp == one.amp);
    EXPECT_TRUE(four.pha == one.pha);
    EXPECT_EQ(four.avg, one.avg);
}

}  // namespace
