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

namespace {

using namespace zab4;

// Band IFREQ's results as the program-wide values hold them.
BandFit band_of(std::int32_t IFREQ) {
    BandFit b{};
    for (int j = 0; j < 3; ++j) b.C[j] = C[j];
    b.CAPA = CAPA;
    b.CAPB = CAPB;
    b.DEN = DEN;
    b.RSQ = RSQ[IFREQ - 1];
    b.AMP = AMP[IFREQ - 1];
    b.PHA = b.PHAREF = PHA[IFREQ - 1];
    b.FRATIO = FRATIO[IFREQ - 1];
    return b;
}

void write_band(std::int32_t IFREQ, float PER) {
    write_band_result(rec::units(), LUNOUT, IFREQ, FREQ[IFREQ - 1], PER, FAC, band_of(IFREQ));
}

// A station of 40 yearly values, 38 present, analysed at 0.1 and 0.05 per year.
void example_station() {
    reset_state();
    IDNUM = 214567; NYFST = 1951; NYLST = 1990;
    ALAT = 45.5f; ALON = -93.2f; ELEV = 256.0f;
    IDNAME.assign(" NORTH FIELD");
    RUNDATE.assign("9512211503");
    FILOUT.assign("T214567.DFT");
    LOC = 1;
    FILDAT[0].assign("NF214567.DAT");
    VTIME.assign("YEARS"); VUNITS.assign("DEG C");
    IPHASE = 0; ITIME = 0; MOFST = MOLST = 1;
    NFIRST = 1951; NLAST = 1990;
    NDATA = 40; NGOOD = 38;
    TREF = 1951.0f; FAC = 0.0f; IREF = 1951;
    MONLAB.assign("JAN"); VARNAM.assign("TEMP");
    AVG[0] = -12.5f; SD[0] = 2.25f;
    NFREQ = 2;
    FREQ[0] = 0.1f; FREQ[1] = 0.05f;
    RSQ[0] = 0.42187f; AMP[0] = 1.23456f; PHA[0] = -0.25f; FRATIO[0] = 12.77001f;
    RSQ[1] = 0.10001f; AMP[1] = 0.50678f; PHA[1] = 0.375f; FRATIO[1] = 1.94466f;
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
        LUNOUT = 14;
        ASSERT_TRUE(rec::open_new(LUNOUT, "T214567.DFT"));
    }
    // Writes the header and every band row, closes the file, returns its records.
    std::vector<std::string> write_all() {
        write_origin_records();
        write_report_header();
        for (std::int32_t i = 1; i <= NFREQ; ++i) write_band(i, 1.0f / FREQ[i - 1]);
        rec::close(LUNOUT);
        return ts::records(dir_.read("T214567.DFT"));
    }

    ts::TempDir dir_;
    ts::InDir in_{dir_.path()};
};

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
    C[0] = 0.5f; C[1] = -0.25f; C[2] = 0.125f;
    CAPA = 1.0f; CAPB = -0.75f; DEN = 0.9375f;
    write_origin_records();
    write_band_period(rec::units(), 10.0f, 0.1f);
    write_unresolved_warning(rec::units(), 1);
    write_band(1, 10.0f);
    write_output_filename();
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
    std::function<void()> set;
    int record;       // 1-based
    int first, last;  // columns, 1-based
    const char* text;
};

TEST_F(Report, FieldsOfTheFile) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<FieldCase> cases = {
        {"mean below 0.1 in exponent form", [] { AVG[0] = 0.0625f; }, 8, 10, 23, "0.62500000E-01"},
        {"negative mean below 0.1", [] { AVG[0] = -0.0625f; }, 8, 10, 23, "-.62500000E-01"},
        {"sd in fixed form", [] { SD[0] = 1234.5f; }, 8, 36, 49, " 1234.5000    "},
        {"time unit in the period line", [] { VTIME.assign("MONTHS"); }, 4, 26, 33, "MONTHS  "},
        {"time unit shortened to four", [] { VTIME.assign("MONTHS"); }, 4, 63, 66, "MONT"},
        {"frequency unit title", [] { VTIME.assign("MONTHS"); }, 11, 19, 26, "[1/MONT]"},
        {"period unit title", [] { VTIME.assign("MONTHS"); }, 11, 35, 40, "[MONT]"},
        {"no missing value", [] { NDATA = NGOOD = 40; }, 4, 67, 69, "  0"},
        {"a thousand present values", [] { NGOOD = 1000; NDATA = 1000; }, 4, 47, 49, "***"},
        {"a thousand in the counts record", [] { NGOOD = 1000; NDATA = 1000; }, 5, 11, 14, "1000"},
        {"ten thousand in the counts record", [] { NGOOD = 10000; NDATA = 10000; }, 5, 11, 14, "****"},
        {"reference year", [] { IREF = 1900; }, 5, 16, 20, "1900 "},
        {"fiducial point", [] { TREF = 1975.5f; }, 6, 18, 28, "     1975.5"},
        {"eight-digit station in record 1", [] { IDNUM = 12345678; }, 1, 1, 8, "12345678"},
        {"eight-digit station in record 3", [] { IDNUM = 12345678; }, 3, 11, 17, "*******"},
        {"month label's first five", [] { MONLAB.assign("PRO"); VARNAM.assign("CORN"); }, 4, 12, 25, "PRO       CORN"},
        {"half a cycle", [] { PHA[0] = 0.5f; }, 13, 67, 79, "      0.50000"},
        {"negative phase rounding to zero", [] { PHA[0] = -0.000001f; }, 13, 67, 79, "      0.00000"},
        {"infinite f-ratio", [inf] { FRATIO[0] = inf; }, 13, 80, 92, "+++++++++++++"},
        {"f-ratio too wide", [] { FRATIO[0] = 1.0e7f; }, 13, 80, 92, "*************"},
        {"not-a-number amplitude", [] { AMP[0] = std::nanf(""); }, 13, 54, 66, "?????????????"},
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
    NFREQ = 3;
    FREQ[2] = 0.000005f;  // a period beyond the field
    const std::vector<std::string> recs = write_all();
    ASSERT_EQ(recs.size(), 15u);
    for (int r = 12; r < 15; ++r) EXPECT_EQ(recs[r].size(), 92u) << recs[r];
    EXPECT_EQ(recs[14].substr(27, 13), "*************");
    EXPECT_EQ(recs[14].substr(14, 13), "    0.0000050");
}

TEST_F(Report, ReconstructionTitles) {
    VTIME.assign("MONTHS"); VUNITS.assign("MM");
    write_recon_header();
    rec::close(LUNOUT);
    EXPECT_EQ(dir_.read("T214567.DFT"), ts::TempDir::crlf("   MONTHS        ZAB        INTEGRAL     DERIVATIVE\n"
                                                           "                [MM      ]\n"
                                                           "  ------        --------   ----------   ----------\n"));
}

}  // namespace
