// Records of the station report: the spectral result file's header and table
// rows, and the console lines of the analysis, written from set values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/fit.h"
#include "zab4/report.h"
#include "zab4/state.h"
#include "zab4/station.h"

namespace {

using namespace zab4;

// The run, the station and the band values the records are written from.
struct Example {
    Run run;
    Station st;
    float FREQ[MAXFRQ] = {};
    rec::Text<12> FILDAT[1];
    rec::Text<15> FILOUT;
    BandFit trace{};  // the intermediate values of the console line
};
Example* ex = nullptr;

// Band IFREQ's results as the station holds them.
BandFit band_of(std::int32_t IFREQ) {
    BandFit b = ex->trace;
    b.RSQ = ex->st.RSQ[IFREQ - 1];
    b.AMP = ex->st.AMP[IFREQ - 1];
    b.PHA = b.PHAREF = ex->st.PHA[IFREQ - 1];
    b.FRATIO = ex->st.FRATIO[IFREQ - 1];
    return b;
}

constexpr int LUNOUT = 14;

void write_band(std::int32_t IFREQ, float PER) {
    write_band_result(rec::units(), LUNOUT, IFREQ, ex->FREQ[IFREQ - 1], PER, ex->st.FAC, band_of(IFREQ));
}

// A station of 40 yearly values, 38 present, analysed at 0.1 and 0.05 per year.
void example_station() {
    static Example e;
    ex = &e;
    e.trace = BandFit{};
    Station& s = e.st;
    s.H.IDNUM = 214567; s.H.NYFST = 1951; s.H.NYLST = 1990;
    s.H.ALAT = 45.5f; s.H.ALON = -93.2f; s.H.ELEV = 256.0f;
    s.H.IDNAME.assign(" NORTH FIELD");
    Run& r = e.run;
    r.RUNDATE.assign("9512211503");
    e.FILOUT.assign("T214567.DFT");
    e.FILDAT[0].assign("NF214567.DAT");
    r.FILDAT = e.FILDAT;
    r.VTIME.assign("YEARS"); r.VUNITS.assign("DEG C");
    r.IPHASE = 0; r.ITIME = 0; r.MFIRST = 1;
    s.NFIRST = 1951; s.NLAST = 1990;
    s.NDATA = 40; s.NGOOD = 38;
    s.TREF = 1951.0f; s.FAC = 0.0f; s.IREF = 1951;
    s.MONLAB.assign("JAN"); s.VARNAM.assign("TEMP");
    s.AVG1 = -12.5f; s.SD1 = 2.25f;
    r.NFREQ = 2;
    e.FREQ[0] = 0.1f; e.FREQ[1] = 0.05f; e.FREQ[2] = 0.0f;
    r.FREQ = e.FREQ;
    for (auto* v : {&s.RSQ, &s.AMP, &s.PHA, &s.FRATIO}) v->assign(3, 0.0f);
    s.RSQ[0] = 0.42187f; s.AMP[0] = 1.23456f; s.PHA[0] = -0.25f; s.FRATIO[0] = 12.77001f;
    s.RSQ[1] = 0.10001f; s.AMP[1] = 0.50678f; s.PHA[1] = 0.375f; s.FRATIO[1] = 1.94466f;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override { rec::reset(); }
    // Back to the example station with an empty output file.
    void fresh() {
        rec::reset();
        std::filesystem::remove(dir_.path() / "T214567.DFT");
        example_station();
        ASSERT_TRUE(rec::open_new(LUNOUT, "T214567.DFT"));
    }
    // Writes the header and every band row, closes the file, returns its records.
    std::vector<std::string> write_all() {
        write_origin_records(rec::units(), LUNOUT, ex->run, ex->st, ex->FILOUT);
        write_report_header(rec::units(), LUNOUT, ex->run, ex->st, 0);
        for (std::int32_t i = 1; i <= ex->run.NFREQ; ++i) write_band(i, 1.0f / ex->FREQ[i - 1]);
        rec::close(LUNOUT);
        return ts::records(dir_.read("T214567.DFT"));
    }

    // Declaration order matters: in_ is built from the path of dir_, and being declared later it
    // is destroyed first, while the directory still exists.
    ts::TempDir dir_;
    ts::InDir in_{dir_.path()};
};

// Compares the raw text instead of split records, so line ends and trailing blanks count too.
TEST_F(Report, ExampleBlockByteForByte) {
    write_all();
    const std::string file = dir_.read("T214567.DFT");
    const std::string expected = ts::TempDir::crlf(
        "  214567     1951     1990     45.5    -93.2   256. NORTH FIELD      \n"
        "RUN DATE:  9512211503\n"
        "\" DFT FOR  214567 NORTH FIELD           45.5    -93.2   256.\"\n"
        "          \"JAN       TEMPYEARS    1951-1990  ( 38 NON-MISSING YEAR  2 MISSING YEAR)\"\n"
        "1951 1990   38 1951 \n"
        "\"FIDUCIAL POINT=\"     1951.0\" NO. OF FREQ. EVALUATED\"    2\n"
        "\"TIME UNITS ARE=YEARS   DATA SOURCE FILE IS  NF214567.DAT\"\n"
        "\"MEAN = \"-12.500000         \"SD = \" 2.2500000       DEG C   \n"
        "\n"
        "          BAND    FREQUENCY       PERIOD     R-SQUARE    AMPLITUDE       PHASE       F-RATIO\n"
        "                  [1/YEAR]        [YEAR]                 [DEG C   ]\n"
        "          ----    ---------       ------     --------    ---------       -----       -------\n"
        "       1          0.1000000   10.0000000      0.42187      1.23456     -0.25000     12.77001\n"
        "       2          0.0500000   20.0000000      0.10001      0.50678      0.37500      1.94466\n");
    EXPECT_EQ(file, expected);
}

TEST_F(Report, ConsoleLinesOfTheOriginAndOfABand) {
    BandFit& t = ex->trace;
    t.C[0] = 0.5f; t.C[1] = -0.25f; t.C[2] = 0.125f;
    t.CAPA = 1.0f; t.CAPB = -0.75f; t.DEN = 0.9375f;
    write_origin_records(rec::units(), LUNOUT, ex->run, ex->st, ex->FILOUT);
    write_band_period(rec::units(), 10.0f, 0.1f);
    write_unresolved_warning(rec::units(), 1);
    write_band(1, 10.0f);
    write_output_filename(rec::units(), ex->FILOUT);
    const std::vector<std::string> expected = {
        "TREF=1951.00000FAC=   0.00000",
        "OUTPUT FILENAME IS:  T214567.DFT ",
        "RUN DATE:  9512211503",
        "IPHASE=    0ITIME=    0MOFST=    1MOLST=    1NFIRST= 1951",
        "    10.00000       0.10000 ",
        " ***** WARNING ***** (ZAB4): FREQUENCY NOT RESOLVED; BAND SET TO ZERO          1",
        "IFREQ=    1FAC=  0.00000C(1)=  0.50000C(2)= -0.25000C(3)=  0.12500CAPA=   1.00000CAPB=  -0.75000"
        "DEN=   0.93750AMP(IFREQ)=   1.23456PHA(IFREQ)=  -0.25000",
        "OUTPUT FILENAME IS:  T214567.DFT ",
    };
    EXPECT_EQ(ts::console_lines(in_.out), expected);
    EXPECT_EQ(expected[6].size(), 152u);
}

// One changed value, and what it does to a field of the file: the item lands
// in its columns with its own edit rule.
struct FieldCase {
    const char* what;
    // Runs after fresh() and before the records are written, so it overrides the example station
    // for one case.
    std::function<void()> set;
    int record;       // 1-based
    // Both ends are included: columns 10 to 23 are the 14 characters from index 9.
    int first, last;  // columns, 1-based
    const char* text;
};

TEST_F(Report, FieldsOfTheFile) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<FieldCase> cases = {
        {"mean below 0.1 in exponent form", [] { ex->st.AVG1 = 0.0625f; }, 8, 10, 23, "0.62500000E-01"},
        {"negative mean below 0.1", [] { ex->st.AVG1 = -0.0625f; }, 8, 10, 23, "-.62500000E-01"},
        {"sd in fixed form", [] { ex->st.SD1 = 1234.5f; }, 8, 36, 49, " 1234.5000    "},
        {"time unit in the period line", [] { ex->run.VTIME.assign("MONTHS"); }, 4, 26, 33, "MONTHS  "},
        {"time unit shortened to four", [] { ex->run.VTIME.assign("MONTHS"); }, 4, 63, 66, "MONT"},
        {"frequency unit title", [] { ex->run.VTIME.assign("MONTHS"); }, 11, 19, 26, "[1/MONT]"},
        {"period unit title", [] { ex->run.VTIME.assign("MONTHS"); }, 11, 35, 40, "[MONT]"},
        {"no missing value", [] { ex->st.NDATA = ex->st.NGOOD = 40; }, 4, 67, 69, "  0"},
        {"a thousand present values", [] { ex->st.NGOOD = ex->st.NDATA = 1000; }, 4, 47, 49, "***"},
        {"a thousand in the counts record", [] { ex->st.NGOOD = ex->st.NDATA = 1000; }, 5, 11, 14, "1000"},
        {"ten thousand in the counts record", [] { ex->st.NGOOD = ex->st.NDATA = 10000; }, 5, 11, 14, "****"},
        {"reference year", [] { ex->st.IREF = 1900; }, 5, 16, 20, "1900 "},
        {"fiducial point", [] { ex->st.TREF = 1975.5f; }, 6, 18, 28, "     1975.5"},
        {"eight-digit station in record 1", [] { ex->st.H.IDNUM = 12345678; }, 1, 1, 8, "12345678"},
        {"eight-digit station in record 3", [] { ex->st.H.IDNUM = 12345678; }, 3, 11, 17, "*******"},
        {"month label's first five", [] { ex->st.MONLAB.assign("PRO"); ex->st.VARNAM.assign("CORN"); }, 4, 12, 25, "PRO       CORN"},
        {"half a cycle", [] { ex->st.PHA[0] = 0.5f; }, 13, 67, 79, "      0.50000"},
        {"negative phase rounding to zero", [] { ex->st.PHA[0] = -0.000001f; }, 13, 67, 79, "      0.00000"},
        {"infinite f-ratio", [inf] { ex->st.FRATIO[0] = inf; }, 13, 80, 92, "+++++++++++++"},
        {"f-ratio too wide", [] { ex->st.FRATIO[0] = 1.0e7f; }, 13, 80, 92, "*************"},
        {"not-a-number amplitude", [] { ex->st.AMP[0] = std::nanf(""); }, 13, 54, 66, "?????????????"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.set();
        const std::vector<std::string> recs = write_all();
        ASSERT_GE(static_cast<int>(recs.size()), c.record);
        const std::string& r = recs[c.record - 1];
        ASSERT_GE(static_cast<int>(r.size()), c.last);
        EXPECT_EQ(r.substr(c.first - 1, c.last - c.first + 1), c.text);
    }
}

TEST_F(Report, BandRowsAreNinetyTwoColumnsAndFollowTheTitles) {
    ex->run.NFREQ = 3;
    ex->FREQ[2] = 0.000005f;  // a period beyond the field
    const std::vector<std::string> recs = write_all();
    ASSERT_EQ(recs.size(), 15u);
    for (int r = 12; r < 15; ++r) EXPECT_EQ(recs[r].size(), 92u) << recs[r];
    EXPECT_EQ(recs[14].substr(27, 13), "*************");
    EXPECT_EQ(recs[14].substr(14, 13), "    0.0000050");
}

TEST_F(Report, ReconstructionTitles) {
    ex->run.VTIME.assign("MONTHS"); ex->run.VUNITS.assign("MM");
    write_recon_header(rec::units(), LUNOUT, ex->run);
    rec::close(LUNOUT);
    EXPECT_EQ(dir_.read("T214567.DFT"), ts::TempDir::crlf("   MONTHS        ZAB        INTEGRAL     DERIVATIVE\n"
                                                           "                [MM      ]\n"
                                                           "  ------        --------   ----------   ----------\n"));
}

}  // namespace
