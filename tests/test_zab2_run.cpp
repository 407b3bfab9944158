// ZAB2 run in-process on hand-made spectral result files: control file echoes
// and checks, both layouts of the spectral file, the station block and table,
// bands missing from a short file, zero frequencies and the output-name prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/names.h"
#include "common/pipeline.h"
#include "common/ahead.h"
#include "common/records/io.h"
#include "tests/support.h"
#include "zab2/driver.h"

namespace {

namespace fs = std::filesystem;

// Resizing works both ways: a shorter string is filled with blanks and a longer one is cut to n,
// so the columns after it stay in place.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// The arguments go straight to snprintf, so they must match the format in type and a std::string
// needs c_str(). Text beyond 255 characters is cut off without notice, which sets the longest line
// this can build.
template <class... A>
std::string fmt(const char* f, A... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

// ---- Control file of ZAB2: one station, the years 1951-1961 ----
struct Control : ts::Zab2Control {
    // From 1951 to 1961 in steps of 5 the table has three rows: 1951, 1956 and 1961. The record
    // counts in the tests rest on this.
    Control() {
        IVAR = NS = NQ = NSTA = "1";
        VUNITS = "DEG C";
        EXPON = "0.0";
        IFIRST = "1951";
        ILAST = "1961";
        ISTEP = "5";
        FILDAT = {"T214567.DFT"};
        numbered = false;
    }
};

// ---- Spectral result files ----
struct Band {
    double FREQ, RSQ, AMP, PHA;
};

// One set of station values and bands serves both as the input text, in either layout, and as the
// reference for model(). A test that changes a member therefore changes the file and the expected
// values together.
struct Spectrum {
    int IDNUM = 214567;
    std::string IDNAME = " NORTH FIELD";
    double ALAT = 45.5, ALON = -93.2, ELEV = 256;
    int NFIRST = 1951, NLAST = 1990;
    double TREF = 1951.0;
    // Kept as text because the output file must repeat these 14 characters as they stand; model()
    // turns AVG into a number itself.
    std::string AVG = "-12.500000    ", SD = " 2.2500000    ";  // as G14.8 writes them
    std::vector<Band> bands{{0.1, 0.42187, 1.23456, -0.25}, {0.05, 0.10001, 0.50678, 0.375}, {0.25, 0.05, 0.25, 0.125}};
    std::optional<int> NFREQ;  // the announced band count; none: the number of rows

    // NFREQ lets a file announce another count than it holds: 3 with no rows for a cut table, or
    // 0, -3 and 1201 for the checks on the count.
    int announced() const { return NFREQ ? *NFREQ : static_cast<int>(bands.size()); }

    std::string period_line() const {
        return fmt("          \"JAN       TEMPYEARS   %5d-%4d  ( 38 NON-MISSING YEAR  2 MISSING YEAR)\"", NFIRST, NLAST);
    }
    std::string mean_line() const { return "\"MEAN = \"" + AVG + "     \"SD = \"" + SD + "   DEG C   "; }
    // The number fills columns 1-8, then six blanks, frequency 15-27, period 28-40, R-square
    // 41-53, amplitude 54-66, phase 67-79 and F-ratio 80-92. with_band_field counts on these
    // places. A frequency of 0 puts "inf" in the period column.
    std::string rows() const {
        std::string t;
        int j = 0;
        for (const auto& b : bands)
            t += fmt("%8d      %13.7f%13.7f%13.5f%13.5f%13.5f%13.5f\n", ++j, b.FREQ, 1.0 / b.FREQ, b.RSQ, b.AMP, b.PHA, 1.0);
        return t;
    }
    static std::string titles() {
        return "          BAND    FREQUENCY       PERIOD     R-SQUARE    AMPLITUDE       PHASE       F-RATIO\n"
               "                  [1/YEAR]        [YEAR]                 [DEG C   ]\n"
               "          ----    ---------       ------     --------    ---------       -----       -------\n";
    }
    // Records 1 and 2 of both layouts. The run date here differs from the one the test clock
    // gives, so an output file that copied it instead of taking the clock would fail the
    // comparison.
    std::string head() const {
        return ts::header_line(IDNUM, 1951, 1990, ALAT, ALON, ELEV, IDNAME) + "\nRUN DATE:  9512211503\n";
    }

    // The layout ZAB4 writes.
    std::string current() const {
        // Records 1 and 2 come from head(); the fiducial point is in record 6, the mean in 8, the
        // titles in 10-12 and the bands start at 13. The end-of-file test states its record
        // numbers from this count.
        return head() + fmt("\" DFT FOR %7d", IDNUM) + pad(IDNAME, 18) + fmt(" %8.1f %8.1f%6.0f.\"\n", ALAT, ALON, ELEV) +
               period_line() + "\n1951 1990   38 1951 \n" +
               fmt("\"FIDUCIAL POINT=\"%11.1f\" NO. OF FREQ. EVALUATED\"%5d\n", TREF, announced()) +
               "\"TIME UNITS ARE=YEARS   DATA SOURCE FILE IS  NF214567.DAT\"\n" + mean_line() + "\n\n" + titles() +
               rows();
    }
    // The older layout: fiducial point in record 5, mean in 13, bands from 18.
    std::string older() const {
        // The run of line ends after the years closes record 7 and makes the five blank records
        // 8-12, which puts the mean in record 13. Dropping one would shift the bands from 18.
        return head() + fmt("\" DFT FOR  %7d ", IDNUM) + pad(IDNAME, 18) +
               fmt("         %8.1f        %8.1f        %6.0f.\"\n", ALAT, ALON, ELEV) + period_line() + "\n" +
               fmt("\"FIDUCIAL POINT=\"%11.1f\" NO. OF FREQ. EVALUATED\" %5d\n", TREF, announced()) +
               "\"TIME UNITS ARE=YEARS   \"\n1951 1990   38 1951\n\n\n\n\n\n" + mean_line() + "\n\n" + titles() + rows();
    }
};

// The model value, integral and derivative at T, in double.
void model(const Spectrum& s, double T, double& S, double& P, double& D) {
    // At T = TREF the angle is the phase alone: the default bands add 1.23456 cos(-90°) = 0,
    // 0.50678 cos(135°) = -0.35835 and 0.25 cos(45°) = 0.17678, so S = -12.68157. The integral
    // leaves out the mean and divides by the frequency, so no band may have frequency 0 here.
    const double twopi = 6.283185307179586;
    S = std::stod(s.AVG);
    P = D = 0;
    for (const auto& b : s.bands) {
        const double A = twopi * (b.FREQ * (T - s.TREF) + b.PHA);
        S += b.AMP * std::cos(A);
        P += b.AMP * std::sin(A) / (twopi * b.FREQ);
        D -= twopi * b.FREQ * b.AMP * std::sin(A);
    }
}

// Fields of 11 characters start every 13 columns, at 0, 13, 26 and 39, so a row of 52 characters
// gives four: year, value, integral and derivative. std::stod throws on a field that holds no
// number, which fails the test.
std::vector<double> fields(const std::string& row) {
    std::vector<double> v;
    for (size_t c = 0; c + 11 <= row.size(); c += 13) v.push_back(std::stod(row.substr(c, 11)));
    return v;
}

// The tests expect status 0 for a full run, 1 when the user declines a new output name, and 2 for
// a failed check or a run-time error.
struct Result {
    int status;
    std::string console;  // as a terminal shows it
    std::string err;
};

class Zab2 : public ::testing::Test {
protected:
    // Held by pointer so that fresh_dir() can replace it in the middle of a test; a reference
    // taken from dir() before that must not be used afterwards.
    std::unique_ptr<ts::TempDir> dir_ = std::make_unique<ts::TempDir>();
    const ts::TempDir& dir() const { return *dir_; }
    // A new, empty working directory for the next run.
    void fresh_dir() { dir_ = std::make_unique<ts::TempDir>(); }

    // The control text is written as it stands, while spectrum() passes its text, built with plain
    // line feeds, through write_lines; the case with LF line ends further down uses write for just
    // that difference.
    void control(const Control& c) { dir().write("VOLP/ZAB.NL", c.text()); }
    void spectrum(const std::string& name, const std::string& text) { dir().write_lines(name, text); }

    // The clock is fixed first so that run dates come out as 2612211503, that is 2026-12-21 15:03.
    // The working directory and the typed input must be in place before the program starts, and
    // the captured output is read while `in` still exists. Input left out means that a prompt
    // meets the end of input.
    Result run(std::string_view input = {}) {
        zab::set_test_clock(2026, 12, 21, 15, 3);
        ts::InDir in(dir().path());
        rec::feed_console(input);
        const int status = rec::run_program(zab2::zab2_main);
        zab::clear_test_clock();
        return {status, ts::console_text(in.out), in.err};
    }
    std::vector<std::string> file(const std::string& name) { return ts::records(dir().read(name)); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The echoed numbers are those of single precision: -93.2 shows as -93.19999695 and 0.42187 as
// 0.42186999. Values below 0.1 change to exponent form, as 0.05 does to 5.00000007E-02, and the
// exponent "1" is read as 0.0001 and shown as 9.99999975E-05.
TEST_F(Zab2, EchoesTheControlFileAndTheStationValues) {
    Control c;
    c.EXPON = "1";  // no point: four implied decimals
    control(c);
    spectrum("T214567.DFT", Spectrum{}.current());
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.console << r.err;
    const std::string expected =
        "IVAR=            1\n"
        "VUNITS=DEG C   \n"
        "VTIME= YEARS   \n"
        "EXPON=   9.99999975E-05\n"
        "NS  =            1\n"
        "NQ  =            1\n"
        "IFIRST=       1951\n"
        "ILAST=        1961\n"
        "ISTEP=          5\n"
        "NSTA=            1\n"
        "I=          1FILDAT(I)=T214567.DFT \n"
        "OUTPUT FILENAME IS:  T0000000.ZAB\n"
        "RUN DATE:  2612211503\n"
        "READING INPUT DATA FILE:  T214567.DFT \n"
        "OUTPUT FILENAME IS:  T0000000.ZAB\n"
        "IDNUM=       214567IDNAME= NORTH FIELD      ALAT=     45.50000000ALON=    -93.19999695ELEV=    256.00000000\n"
        "NFIRST=         1951NLAST=         1990\n"
        "TREF=     1951.00000000FREQ= \n"
        "AVG=    -12.50000000SD=      2.25000000\n"
        "          1       0.10000000       0.42186999       1.23456001      -0.25000000\n"
        "          2   5.00000007E-02       0.10001000       0.50678003       0.37500000\n"
        "          3       0.25000000   5.00000007E-02       0.25000000       0.12500000\n";
    // This has to be an ASSERT: the next step cuts the console text at expected.size(), which
    // throws if the text is shorter.
    ASSERT_EQ(r.console.substr(0, expected.size()), expected);
    // Then the three console rows and the closing file-name line.
    const std::vector<std::string> rest = ts::records(ts::TempDir::crlf(r.console.substr(expected.size())));
    ASSERT_EQ(rest.size(), 4u) << r.console;
    EXPECT_EQ(rest[0].substr(0, 10), "1951.00000");  // column 1 is not shown
    EXPECT_EQ(rest[3], "OUTPUT FILENAME IS:  T0000000.ZAB");
    // A normal end also leaves its closing message on the error output, so a message there does
    // not mean failure; the status tells.
    EXPECT_EQ(r.err, "\r\nExecution terminated : END ZAB2 PROGRAM\r\n");
}

// The output file is the same, record for record, whichever layout the
// spectral result file has; the rows follow the harmonic model.
TEST_F(Zab2, ReadsBothLayoutsIntoTheSameOutputFile) {
    const Spectrum s;
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "older layout" : "current layout");
        fresh_dir();
        control(Control{});
        spectrum("T214567.DFT", old ? s.older() : s.current());
        const Result r = run();
        ASSERT_EQ(r.status, 0) << r.console << r.err;
        const auto f = file("T0000000.ZAB");
        // These 13 records come before the first row, and other tests rely on it when they take
        // row i as f[13 + i]. The first eight are the run date and station block, which are
        // written before the bands are read. The interval is the spectral file's 1951-1990, not
        // the years 1951-1961 of the control file.
        const std::vector<std::string> head{
            "RUN DATE:  2612211503",
            "\"ZAB FOR",
            std::string(9, ' ') + " 214567" + pad(" NORTH FIELD", 18) + "     45.5    -93.2   256.\"",
            "\"FIDUCIAL POINT = \"     1951.0\" NO. OF FREQ. EVALUATED =\"    3",
            std::string(15, ' ') + "YEARS   ",
            "\"MEAN = \"-12.500000         \"SD = \" 2.2500000       DEG C   ",
            "\"FOR THE INTERVAL 1951- 1990\"",
            "   YEARS    DEG C   ",
            "\"INPUT FREQ. DATA FILE:T214567.DFT \"",
            "",
            "  \"YEARS \"       \"ZAB\"      \"INTEGRAL\"   \"DERIVATIVE\"",
            std::string(15, ' ') + "\"[DEG C   ]\"",
            "  ------        --------   ----------   ----------",
        };
        ASSERT_EQ(f.size(), head.size() + 3);
        for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(f[i], head[i]) << "record " << i + 1;
        for (int k = 0; k < 3; ++k) {
            const std::string& row = f[head.size() + k];
            EXPECT_EQ(row.size(), 52u);
            const auto v = fields(row);
            double S, P, D;
            model(s, 1951 + 5 * k, S, P, D);
            EXPECT_DOUBLE_EQ(v[0], 1951 + 5 * k);
            // The model is computed in double, while the run holds its inputs in single precision
            // and prints a limited number of digits; the tolerance covers both.
            EXPECT_NEAR(v[1], S, 2e-5);
            EXPECT_NEAR(v[2], P, 2e-5);
            EXPECT_NEAR(v[3], D, 2e-5);
        }
    }
}

TEST_F(Zab2, BackTransformAppliesToTheFileValueOnly) {
    struct Case {
        const char* EXPON;
        int power;  // file value = console value ** power; 1: identical rows
    };
    // The power is 1 / EXPON, so 0.5 squares the value and 1.0 leaves it alone. "5" has no point
    // and is read as 0.0005; as with 0.0, the file row must then equal the console row.
    for (const Case& k : {Case{"0.0", 1}, Case{"5", 1}, Case{"0.5", 2}, Case{"1.0", 1}}) {
        SCOPED_TRACE(k.EXPON);
        fresh_dir();
        Control c;
        c.EXPON = k.EXPON;
        control(c);
        Spectrum s;
        // The amplitudes add up to 1.99134, so a mean of 20 keeps each value between about 18 and
        // 22. With the default mean of -12.5 the values to be raised to a power would be negative.
        s.AVG = " 20.000000    ";
        spectrum("T214567.DFT", s.current());
        const Result r = run();
        ASSERT_EQ(r.status, 0) << r.console << r.err;
        const auto f = file("T0000000.ZAB");
        std::vector<std::string> con;
        // Table rows are picked out of the echoes by their shape: 51 characters with the point of
        // "1951." at index 4. The blank put in front restores column 1, so the row can be compared
        // with the 52 characters in the file.
        for (const auto& line : ts::records(ts::TempDir::crlf(r.console)))
            if (line.size() == 51 && line[4] == '.') con.push_back(" " + line);  // the console does not show column 1
        ASSERT_EQ(con.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const std::string& row = f[13 + i];
            if (k.power == 1) {
                EXPECT_EQ(row, con[i]);
            } else {
                const auto a = fields(con[i]), b = fields(row);
                // Squaring a value near 22 magnifies the rounding of the printed console figure
                // about 44 times, hence a wider tolerance than in the layout test.
                EXPECT_NEAR(b[1], std::pow(a[1], k.power), 1e-3);
                EXPECT_EQ(row.substr(24), con[i].substr(24));  // integral and derivative unchanged
            }
        }
    }
}

TEST_F(Zab2, ControlChecksStopTheRun) {
    struct Case {
        const char *NSTA, *NQ, *ISTEP;
        std::string message;  // as shown on the console
    };
    const std::string I11_12 = "         12", I11_1 = "          1";
    // Rows with several faults fix the order of the checks: unit numbers, then NQ, then the
    // station count, then ISTEP. Thus 0, 0, 0 reports NQ and 351 stations with ISTEP 0 reports the
    // stations. The unit shown is 12 + NSTA: -11 gives 1, which is below 2, while -10 gives 2 and
    // gets as far as the station check.
    const Case cases[] = {
        {"-11", "1", "5", "***** ERROR ***** (KELDRO): LUNIN OR LUNOUT <2" + I11_12 + " " + I11_1},
        {"-11", "0", "0", "***** ERROR ***** (KELDRO): LUNIN OR LUNOUT <2" + I11_12 + " " + I11_1},
        {"-10", "1", "5", "***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"},
        {"0", "1", "5", "***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"},
        {"1", "0", "5", "***** ERROR ***** (ZAB): NQ  =0          0"},
        {"0", "0", "0", "***** ERROR ***** (ZAB): NQ  =0          0"},
        {"351", "1", "0", "***** ERROR *****  (ZAB): TOO MANY STATIONS        351         350"},
        {"1", "1", "0", "***** ERROR ***** (ZAB): ISTEP =0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("NSTA ") + k.NSTA + " NQ " + k.NQ + " ISTEP " + k.ISTEP);
        Control c;
        c.NSTA = k.NSTA;
        c.NQ = k.NQ;
        c.ISTEP = k.ISTEP;
        control(c);
        spectrum("T214567.DFT", Spectrum{}.current());
        const Result r = run();
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.console.ends_with("\n " + k.message)) << r.console;
        EXPECT_EQ(r.err, "\r\nExecution terminated : 0\r\n");
        // The checks come before the output file is opened, so a refused control file leaves
        // nothing behind that would raise the prompt on the next run.
        EXPECT_FALSE(dir().exists("T0000000.ZAB"));
    }
}

TEST_F(Zab2, DamagedControlFileEndsTheRunWithAReport) {
    struct Case {
        const char* what;
        std::string text;
        std::string last_echo;
    };
    const std::string six = "IVAR       1\nVUNITS DEG C\nVTIME  YEARS\nEXPON  0.0\nNS         1\nNQ         1\n";
    // Each value is echoed once it is read, so the last echo tells how far the reading got: the
    // short file stops after IFIRST, and "19x1" fails in IFIRST itself, leaving NQ as the last
    // line. An empty text stands for removing the file.
    const Case cases[] = {
        {"ends before line 10", six + "IFIRST  1951\n", "IFIRST=       1951"},
        {"letter in an integer field", six + "IFIRST  19x1\n", "NQ  =            1"},
        {"missing", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.text.empty()) {
            fs::remove(dir().path() / "VOLP/ZAB.NL");
        } else {
            dir().write_lines("VOLP/ZAB.NL", k.text);
        }
        const Result r = run();
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "RUN-TIME ERROR")) << r.err;
        EXPECT_TRUE(contains(r.err, "ZAB.NL")) << r.err;
        if (!k.last_echo.empty()) {
            EXPECT_TRUE(r.console.ends_with(k.last_echo)) << r.console;
        }
    }
}

// Station names missing at the end of the control file stay blank: the
// station without a name fails at the open of its spectral result file, after
// its output file has received its run date record.
TEST_F(Zab2, ShortStationListFailsAtTheFirstMissingName) {
    Control c;
    c.NSTA = "2";
    control(c);
    spectrum("T214567.DFT", Spectrum{}.current());
    // Station 2 finds T0000000.ZAB already written by station 1, so the run needs a Y and a new
    // name before it gets to the blank input name.
    const Result r = run("Y\nS2\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(contains(r.console, "I=          2"));
    EXPECT_TRUE(r.console.ends_with("\nREADING INPUT DATA FILE:              ")) << r.console;
    EXPECT_TRUE(contains(r.err, "RUN-TIME ERROR")) << r.err;
    EXPECT_EQ(file("S2.ZAB"), std::vector<std::string>{"RUN DATE:  2612211503"});
    EXPECT_EQ(file("T0000000.ZAB").size(), 16u);
}

// Station k reads its spectral result file under number 11 + k, which the
// open's report names.
TEST_F(Zab2, ThirdStationReadsUnit14) {
    Control c;
    c.NSTA = "3";
    // The first two stations share one input because the output file names its input in record 9;
    // only with the same name can B.ZAB equal T0000000.ZAB. The third station then opens unit 11 +
    // 3 = 14.
    c.FILDAT = {"A.DFT", "A.DFT", "NOPE.DFT"};
    control(c);
    spectrum("A.DFT", Spectrum{}.current());
    const Result r = run("Y\nB\nY\nC\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "NOPE.DFT")) << r.err;
    EXPECT_TRUE(contains(r.err, "unit 14")) << r.err;
    EXPECT_EQ(file("B.ZAB"), file("T0000000.ZAB"));
    EXPECT_EQ(file("C.ZAB").size(), 1u);
}

// A file cut anywhere in its band table stops the run with the end-of-file
// report naming the bands announced and found, in either layout; the bands
// read before the cut have their console lines, and the earlier station's
// file stays whole.
TEST_F(Zab2, AFileCutInItsBandTableStopsTheRun) {
    struct Case {
        bool old;
        int rows;  // band rows left of three announced
        // The titles end at record 12 in the current layout and 17 in the older one, so the last
        // record is that number plus the rows left: 12 + 2 = 14 and 17 + 1 = 18.
        int after; // the last record read
    } cases[] = {{false, 0, 12}, {false, 2, 14}, {true, 0, 17}, {true, 1, 18}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.old ? "older" : "current") + " layout, rows " + std::to_string(k.rows));
        fresh_dir();
        Control c;
        c.NSTA = "2";
        c.FILDAT = {"A.DFT", "B.DFT"};
        c.IFIRST = c.ILAST = "1951";
        control(c);
        Spectrum a, b;
        // The count has to be set by hand, since announced() would otherwise follow the shortened
        // list and the file would look complete.
        b.NFREQ = 3;
        b.bands.resize(static_cast<std::size_t>(k.rows));
        spectrum("A.DFT", a.current());
        spectrum("B.DFT", k.old ? b.older() : b.current());
        const Result r = run("Y\nB\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "RUN-TIME ERROR 201 (RDDFT): end of file B.DFT reached after record " +
                                        std::to_string(k.after) + ": 3 bands announced, " + std::to_string(k.rows) +
                                        " band rows found"))
            << r.err;
        // Station 1 echoes the same bands, so only the console text from the second file's reading
        // line onwards can show which bands of the cut file were read.
        const std::string second = r.console.substr(r.console.find("READING INPUT DATA FILE:  B.DFT"));
        EXPECT_EQ(contains(second, "\n          1       0.10000000"), k.rows >= 1);
        EXPECT_FALSE(contains(second, "\n          3 "));
        EXPECT_EQ(file("T0000000.ZAB").size(), 14u);  // station block, header, one row
        EXPECT_EQ(file("B.ZAB").size(), 8u);          // run date and station block
    }
}

// A band read as frequency 0 is left out of the integral only: the warning
// comes before the table header and the value still takes the band.
TEST_F(Zab2, ZeroFrequencyBandWarnsAndLeavesTheIntegral) {
    Control c;
    c.IFIRST = c.ILAST = "1951";
    control(c);
    Spectrum s;
    s.bands = {{0.0000000, 0.1, 1.5, 0.0}, {0.1, 0.2, 0.5, 0.0}};
    spectrum("T214567.DFT", s.current());
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.console << r.err;
    EXPECT_TRUE(contains(r.console, "\n ***** WARNING ***** (ZAB2): ZERO FREQUENCY, NO INTEGRAL FOR BAND          1\n"
                                    "1951.00000"))
        << r.console;
    // At T = TREF with both phases 0 each cosine is 1 and each sine 0: the value is -12.5 + 1.5 +
    // 0.5 = -10.5, with the zero-frequency band counted, and the integral and derivative are 0.
    const auto v = fields(file("T0000000.ZAB").at(13));
    EXPECT_NEAR(v[1], -12.5 + 1.5 + 0.5, 1e-5);
    EXPECT_NEAR(v[2], 0.0, 1e-5);
    EXPECT_NEAR(v[3], 0.0, 1e-5);
}

TEST_F(Zab2, SpectralFileWithoutBandsStopsAfterTheStationBlock) {
    struct Case {
        int NFREQ;
        std::string message;
    };
    for (const Case& k : {Case{0, "***** ERROR *****  (ZAB): NO MODELS SPECIFIED"},
                          Case{-3, "***** ERROR *****  (ZAB): NO MODELS SPECIFIED"},
                          Case{1201, "***** ERROR *****  (ZAB): TOO MANY MODELS       1201        1200"}}) {
        SCOPED_TRACE(k.NFREQ);
        // The previous case leaves its station block behind; without the removal the next run
        // would stop at the prompt for an existing file instead of reaching the band count.
        fs::remove(dir().path() / "T0000000.ZAB");
        control(Control{});
        Spectrum s;
        // The limit is 1200 bands, so 1201 is the first count refused. The file still holds three
        // rows, but the count alone stops the run.
        s.NFREQ = k.NFREQ;
        spectrum("T214567.DFT", s.current());
        const Result r = run();
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.console.ends_with("\n " + k.message)) << r.console;
        EXPECT_EQ(r.err, "\r\nExecution terminated : 0\r\n");
        EXPECT_EQ(file("T0000000.ZAB").size(), 8u);  // run date and station block
    }
}

// ---- The output-file-exists prompt ----

TEST_F(Zab2, SecondStationTakesATypedName) {
    Control c;
    c.NSTA = "2";
    c.FILDAT = {"T214567.DFT", "T214567.DFT"};
    control(c);
    spectrum("T214567.DFT", Spectrum{}.current());
    const Result r = run("Y\nS2\n");
    ASSERT_EQ(r.status, 0) << r.console << r.err;
    // The typed name is shown filled with blanks to eight characters, "S2      .ZAB", while the
    // file on disk is plain S2.ZAB.
    EXPECT_TRUE(contains(r.console, "OUTPUT FILENAME IS:  T0000000.ZAB\n"
                                    " ***** ERROR *****  (ZAB):  OUTPUT FILE (T0000000.ZAB   ) EXISTS.\n"
                                    " ***** ENTER NEW FILE NAME ?? (Y or N)\n"
                                    " ANS = Y  FILENAME=T0000000.ZAB   \n"
                                    " NEW OUTPUT FILE NAME WITH NO EXTENDER IS:\n"
                                    "OUTPUT FILENAME IS:  S2      .ZAB\n"
                                    "RUN DATE:  2612211503\n"))
        << r.console;
    EXPECT_TRUE(r.console.ends_with("\nOUTPUT FILENAME IS:  S2      .ZAB")) << r.console;
    EXPECT_EQ(file("S2.ZAB"), file("T0000000.ZAB"));
}

TEST_F(Zab2, AnyAnswerButASingleYEndsTheRunAndKeepsTheFile) {
    // Only a lone Y or y in the first column counts as yes: "yes" and "Yy" are too long, " y"
    // starts with a blank, and an empty line is a no.
    for (const char* answer : {"n\n", "N\n", "\n", "yes\n", " y\n", "Yy\n"}) {
        SCOPED_TRACE(answer);
        control(Control{});
        spectrum("T214567.DFT", Spectrum{}.current());
        dir().write("T0000000.ZAB", "kept\r\n");
        const Result r = run(answer);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "\r\nExecution terminated : END ZAB PROGRAM\r\n");
        EXPECT_FALSE(contains(r.console, "NEW OUTPUT FILE NAME"));
        EXPECT_EQ(dir().read("T0000000.ZAB"), "kept\r\n");
    }
}

TEST_F(Zab2, PromptReturnsWhileTheTypedNameExistsAndFailsAtEndOfInput) {
    control(Control{});
    spectrum("T214567.DFT", Spectrum{}.current());
    dir().write("T0000000.ZAB", "kept\r\n");
    dir().write("X.ZAB", "kept too\r\n");
    // The typed x must be found to clash with X.ZAB although the case differs, which brings the
    // prompt back; the second Y and NEW then let the run finish.
    const Result again = run("y\nx\nY\nNEW\n");
    ASSERT_EQ(again.status, 0) << again.console << again.err;
    EXPECT_TRUE(contains(again.console, " ***** ERROR *****  (ZAB):  OUTPUT FILE (x       .ZAB   ) EXISTS.\n"));
    EXPECT_EQ(dir().read("X.ZAB"), "kept too\r\n");
    EXPECT_EQ(file("NEW.ZAB").size(), 16u);

    // T0000000.ZAB still exists from the start of the test, so the prompt appears again; after the
    // y the input ends where the name is wanted, and that is a run-time error, not a refusal.
    const Result ended = run("y\n");
    EXPECT_EQ(ended.status, 2);
    EXPECT_TRUE(contains(ended.err, "RUN-TIME ERROR")) << ended.err;
}

// ---- Stations worked out ahead on several threads ----

// The control file for the stations of `files`.
Control listing(std::vector<std::string> files) {
    Control c;
    // The count must be taken before the list is moved into FILDAT on the next line.
    c.NSTA = std::to_string(files.size());
    c.FILDAT = std::move(files);
    return c;
}

// Five stations, the third one's spectral result file spoiled in some way:
// on more threads the stations are worked out ahead and a station whose file
// is not the one read ahead is worked out in its turn, so the run (status,
// console, error output and every file) is the one a single thread gives,
// and the stations up to a stop come from the work ahead.
TEST_F(Zab2, StationsReadAheadOnThreadsGiveTheRunOfOneThread) {
    const std::string good = Spectrum{}.current();
    auto with_band_field = [&good](char c) {
        std::string t = good;
        // The search finds the row of band 2 and the 1 steps over the line end. Index 59 is column
        // 60, the first digit of 0.50678, so the amplitude becomes "z.50678".
        const std::size_t row = t.find("\n       2 ") + 1;
        t[row + 59] = c;  // inside the amplitude, columns 54-66
        return t;
    };
    Spectrum none;
    none.NFREQ = 0;
    Spectrum cut;
    cut.NFREQ = 5;
    struct Case {
        const char* what;
        std::function<void(const ts::TempDir&)> spoil;
        int ahead;  // stations from the work ahead on four threads; -1: either way
    };
    // The count tells where station 3 fails. A file that opens but is bad inside is still
    // delivered from the work ahead, giving 3; one that cannot be opened is not, giving 2;
    // harmless changes after the bands give 5. T0000000.ZAB as input does not exist until station
    // 1 has written it, so its count is left open.
    const Case cases[] = {
        {"nothing", [](const ts::TempDir&) {}, 5},
        {"the older layout", [](const ts::TempDir& d) { d.write_lines("T3.DFT", Spectrum{}.older()); }, 5},
        {"LF line ends", [&](const ts::TempDir& d) { d.write("T3.DFT", good); }, 3},
        {"a Ctrl-Z after the bands", [&](const ts::TempDir& d) { d.write("T3.DFT", ts::TempDir::crlf(good) + "\x1a"); }, 5},
        {"a Ctrl-Z inside a record", [&](const ts::TempDir& d) { d.write("T3.DFT", ts::TempDir::crlf(good) + "X\x1a\r\n"); }, 5},
        {"a lone CR", [&](const ts::TempDir& d) { d.write("T3.DFT", ts::TempDir::crlf(good) + "X\rY\r\n"); }, 5},
        {"no last line end", [&](const ts::TempDir& d) { d.write("T3.DFT", ts::TempDir::crlf(good) + "    "); }, 5},
        {"a record over the limit", [&](const ts::TempDir& d) { d.write("T3.DFT", ts::TempDir::crlf(good) + std::string(1100, ' ') + "\r\n"); }, 5},
        {"missing", [](const ts::TempDir& d) { fs::remove(d.path() / "T3.DFT"); }, 2},
        {"a directory", [](const ts::TempDir& d) { fs::remove(d.path() / "T3.DFT"); fs::create_directory(d.path() / "T3.DFT"); }, 2},
        {"a letter in a number", [&](const ts::TempDir& d) { d.write_lines("T3.DFT", with_band_field('z')); }, 3},
        {"no band announced", [&](const ts::TempDir& d) { d.write_lines("T3.DFT", none.current()); }, 3},
        {"cut in its band table", [&](const ts::TempDir& d) { d.write_lines("T3.DFT", cut.current()); }, 3},
        {"an earlier station's output",
         [](const ts::TempDir& d) {
             d.write("VOLP/ZAB.NL", listing({"T1.DFT", "T2.DFT", "T0000000.ZAB", "T4.DFT", "T5.DFT"}).text());
         },
         -1},
    };
    // A fresh directory is needed before each run, since output files from the last one would
    // change the prompts. The spoiling comes last so that it overrides the good T3.DFT or the
    // control file.
    auto lay_out = [&](const Case& k) {
        fresh_dir();
        const Control c = listing({"T1.DFT", "T2.DFT", "T3.DFT", "T4.DFT", "T5.DFT"});
        control(c);
        for (const std::string& name : c.FILDAT) spectrum(name, good);
        k.spoil(dir());
    };
    auto outcome = [&](const Result& r) { return ts::snapshot(dir().path(), r.status, r.console, r.err, ".ZAB"); };
    // Stations 2 to 5 each find T0000000.ZAB taken and use one Y and one name; a run that stops
    // early leaves the rest unread.
    const std::string answers = "Y\nS2\nY\nS3\nY\nS4\nY\nS5\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        lay_out(k);
        setenv("ZAB_THREADS", "1", 1);
        // The counter keeps growing across runs, so only differences are compared. A single thread
        // must add nothing, which makes its outcome a reference free of any work ahead.
        const std::uint64_t before_one = zab::values_delivered();
        const std::string one = outcome(run(answers));
        EXPECT_EQ(zab::values_delivered(), before_one);

        for (const char* threads : {"2", "4"}) {
            SCOPED_TRACE(threads);
            lay_out(k);
            setenv("ZAB_THREADS", threads, 1);
            const std::uint64_t before = zab::values_delivered();
            const zab::PipelineCounts jobs = zab::pipeline_counts();
            const std::string more = outcome(run(answers));
            unsetenv("ZAB_THREADS");
            EXPECT_EQ(one, more);
            // Equal outcomes alone would also come from a run that quietly stayed on one thread;
            // the growth in shared jobs shows that the threads were used.
            EXPECT_GT(zab::pipeline_counts().shared_jobs, jobs.shared_jobs);
            if (k.ahead >= 0 && std::string(threads) == "4") {
                EXPECT_EQ(zab::values_delivered() - before, static_cast<std::uint64_t>(k.ahead));
            }
        }
    }
}

}  // namespace
