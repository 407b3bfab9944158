// The control file of ZAB4: what each line sets, its console echo, the end of
// the file inside and outside the two lists, and the checks made after the
// last line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/control.h"
#include "zab4/state.h"

namespace {


// The control file of these tests: two stations, two frequencies, the years
// 1951-1990.
using Ctl = ts::Zab4Control;

// The first `count` lines, each ended by CR LF.
std::string join(const std::vector<std::string>& lines, size_t count = std::string::npos) {
    return ts::crlf_lines({lines.begin(), lines.begin() + static_cast<long>(std::min(count, lines.size()))});
}

struct Result {
    bool stopped = false;
    int status = -1;
    std::string stop;                   // the stop line or the run-time error report
    std::vector<std::string> console;   // console lines as shown
};

// Reads the control file of `dir` (VOLP/ZAB4.NL, if there is one) in this
// process.
Result read_in(const ts::TempDir& dir) {
    Result r;
    ts::InDir in(dir.path());
    zab4::reset_state();
    const ts::Stopped end = ts::catch_stop(zab4::read_control);
    r.stopped = end.stopped;
    r.status = end.status;
    r.stop = end.line;
    rec::reset();
    r.console = ts::console_lines(in.out);
    return r;
}

// Reads the control file `bytes`, placed in a fresh working directory.
Result read_file(const std::string& bytes) {
    ts::TempDir dir;
    dir.write("VOLP/ZAB4.NL", bytes);
    return read_in(dir);
}

Result read_ctl(const Ctl& c) { return read_file(join(c.lines())); }

TEST(Control, EchoesEveryValueWithItsLabelAndSetsTheRunParameters) {
    Ctl c;
    c.VUNITS = "mm";
    const std::vector<std::string> expected = {
        "IVAR=            1",
        "VUNITS=mm      ",
        "VTIME= YEARS   ",
        "NS  =            1",
        "NQ  =            1",
        "MFIRST=          1",
        "MLAST=           1",
        "MONTH=           1",
        "NFIRST=       1951",
        "NLAST=        1990",
        "ITIME=           0",
        "NSTA=            2",
        "IFIRST=       1951",
        "ILAST=        1990",
        "ISTEP=          1",
        "I=          1FILDAT(I)=A.DAT       ",
        "I=          2FILDAT(I)=B.DAT       ",
        "NFREQ=           2",
        "I=          1FREQ(I)=      0.10000000",
        "I=          2FREQ(I)=  5.00000007E-02",
        "IPHASE=          0",
        "NYEARS=         40",
        "EXPON=  0.00000000E+00",
        "EXPTRD=  0.00000000E+00",
        "FACTOR=      1.00000000",
        "TREF=  0.00000000E+00",
        "FILHDR=c:\\STA.HDR                    ",
    };
    Result r = read_ctl(c);
    EXPECT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(r.console, expected);

    // Labels are never read: digits there must not leak into the values.
    Ctl digits = c;
    digits.label_fill = "9999999";
    EXPECT_EQ(read_ctl(digits).console, expected);

    // The values stay in the program-wide state after a successful read.
    c.NFIRST = " 1900";
    c.NLAST = " 2100";
    c.FILHDR = "c:\\DATA\\STATIONS.HDR";
    ASSERT_FALSE(read_ctl(c).stopped);
    EXPECT_EQ(zab4::VUNITS.view(), "mm      ");
    EXPECT_EQ(zab4::FILDAT[1].view(), "B.DAT       ");
    EXPECT_EQ(zab4::FILHDR.trimmed(), "c:\\DATA\\STATIONS.HDR");
    EXPECT_EQ(zab4::LUNIN, 12);
    EXPECT_EQ(zab4::LUNOUT, 14);
    EXPECT_EQ(zab4::NFIRST, 1900);
    EXPECT_EQ(zab4::NLAST, 2100);
    EXPECT_EQ(zab4::FREQ[0], 0.1f);
}

TEST(Control, RealFieldsAndFrequencyScale) {
    struct Case {
        const char* field;  // columns 8-13 of a real line
        const char* NS;
        const char* NQ;
        float value;        // the field as read
        float frequency;    // the field as a frequency, scaled
    };
    const Case cases[] = {
        {"     1", "    1", "    1", 0.0001f, 0.0001f},   // no point: four implied decimals
        {"    1.", "    1", "    1", 1.0f, 1.0f},
        {"   1.0", "   12", "    1", 1.0f, 12.0f},
        {"0.2500", "    7", "    7", 0.25f, 0.25f},
        // The scale 1/12 is rounded to single precision before it
        // multiplies: 0.0025 gives 2.08333338e-4, where one rounding of
        // 0.0025/12 would give 2.08333324e-4.
        {"0.1000", "    1", "   12", 0.1f, 8.33333377e-3f},
        {"0.0025", "    1", "   12", 0.0025f, 2.08333338e-4f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        Ctl c;
        c.NS = k.NS;
        c.NQ = k.NQ;
        c.NFREQ = "    1";
        c.FREQ = {k.field};
        c.EXPON = c.EXPTRD = c.FACTOR = c.TREF = k.field;
        ASSERT_FALSE(read_ctl(c).stopped);
        EXPECT_EQ(zab4::FREQ[0], k.frequency);
        EXPECT_EQ(zab4::EXPON, k.value);
        EXPECT_EQ(zab4::EXPTRD, k.value);
        EXPECT_EQ(zab4::FACTOR, k.value);
        EXPECT_EQ(zab4::TREF, k.value);
    }
}

TEST(Control, ChecksStopTheRunWithTheirMessagesInOrder) {
    struct Case {
        const char* name;
        std::function<void(Ctl&)> edit;
        const char* message;  // the last console line
    };
    const Case cases[] = {
        {"LUNOUT below 7", [](Ctl& c) { c.NSTA = "   -6"; c.FILDAT = {}; },
         " ***** ERROR ***** (ZAB4): LUNIN OR LUNOUT <7         12           6"},
        {"NQ zero", [](Ctl& c) { c.NQ = "    0"; },
         " ***** ERROR ***** (ZAB4): NQ OR NYEARS =0          0          40"},
        {"NYEARS zero", [](Ctl& c) { c.NYEARS = "    0"; },
         " ***** ERROR ***** (ZAB4): NQ OR NYEARS =0          1           0"},
        {"no stations", [](Ctl& c) { c.NSTA = "    0"; c.FILDAT = {}; },
         " ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"},
        {"negative station count", [](Ctl& c) { c.NSTA = "   -5"; c.FILDAT = {}; },
         " ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"},
        {"no models", [](Ctl& c) { c.NFREQ = "    0"; c.FREQ = {}; },
         " ***** ERROR *****  (ZAB): NO MODELS SPECIFIED"},
        {"too many stations",
         [](Ctl& c) { c.NSTA = "  351"; c.FILDAT.assign(351, "S.DAT"); },
         " ***** ERROR *****  (ZAB): TOO MANY STATIONS        351         350"},
        {"too many models",
         [](Ctl& c) { c.NFREQ = " 1201"; c.FREQ.assign(1201, "0.1000"); },
         " ***** ERROR *****  (ZAB): TOO MANY MODELS       1201        1200"},
        {"zero frequency", [](Ctl& c) { c.NFREQ = "    3"; c.FREQ = {"0.1000", "0.0000", "    "}; },
         " ***** ERROR ***** (ZAB4): FREQUENCY IS ZERO          2"},
        {"scale of zero", [](Ctl& c) { c.NS = "    0"; },
         " ***** ERROR ***** (ZAB4): FREQUENCY IS ZERO          1"},
        {"zero step", [](Ctl& c) { c.ISTEP = "    0"; },
         " ***** ERROR ***** (ZAB4): ISTEP =0"},
        // When several checks fail, the first in order reports.
        {"NQ before stations", [](Ctl& c) { c.NQ = "    0"; c.NSTA = "    0"; c.FILDAT = {}; },
         " ***** ERROR ***** (ZAB4): NQ OR NYEARS =0          0          40"},
        {"stations before models",
         [](Ctl& c) {
             c.NSTA = "  351"; c.FILDAT.assign(351, "S.DAT");
             c.NFREQ = " 1201"; c.FREQ.assign(1201, "0.1000");
         },
         " ***** ERROR *****  (ZAB): TOO MANY STATIONS        351         350"},
        {"models before zero frequency",
         [](Ctl& c) { c.NFREQ = " 1201"; c.FREQ.assign(1201, "0.0000"); },
         " ***** ERROR *****  (ZAB): TOO MANY MODELS       1201        1200"},
        {"zero frequency before zero step", [](Ctl& c) { c.FREQ[1] = "0.0000"; c.ISTEP = "    0"; },
         " ***** ERROR ***** (ZAB4): FREQUENCY IS ZERO          2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Ctl c;
        k.edit(c);
        Result r = read_ctl(c);
        ASSERT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.stop, "Execution terminated : 0");
        ASSERT_FALSE(r.console.empty());
        EXPECT_EQ(r.console.back(), k.message);
        // Every line was read and echoed before the checks.
        ASSERT_GE(r.console.size(), 2u);
        EXPECT_EQ(r.console[r.console.size() - 2].substr(0, 7), "FILHDR=");
    }
}

TEST(Control, LongListsAreReadAndEchoedInFull) {
    Ctl c;
    c.NSTA = "  352";
    c.FILDAT.assign(352, "S.DAT");
    c.FILDAT.back() = "LAST.DAT";
    c.IPHASE = "    7";
    Result r = read_ctl(c);
    ASSERT_TRUE(r.stopped);
    // The entry beyond the capacity is echoed, and the line after the list
    // is still read as NFREQ.
    EXPECT_EQ(r.console[15 + 351], "I=        352FILDAT(I)=LAST.DAT    ");
    EXPECT_EQ(r.console[15 + 352], "NFREQ=           2");
    EXPECT_EQ(r.console[15 + 352 + 3], "IPHASE=          7");
}

TEST(Control, ZeroDenominatorStillReadsEveryLine) {
    Ctl c;
    c.NQ = "    0";
    Result r = read_ctl(c);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console.size(), 15u + 2 + 1 + 2 + 7 + 1);
    EXPECT_EQ(r.console.back(), " ***** ERROR ***** (ZAB4): NQ OR NYEARS =0          0          40");
}

TEST(Control, EndOfFile) {
    const std::vector<std::string> all = [] {
        Ctl c;
        c.NSTA = "    3";
        c.FILDAT = {"A.DAT", "B.DAT", "C.DAT"};
        c.NFREQ = "    3";
        c.FREQ = {"0.1000", "0.2000", "0.3000"};
        return c.lines();
    }();
    struct Case {
        const char* name;
        size_t lines_kept;      // the file ends after this many lines
        size_t echoes;          // console lines before the report
    };
    const Case cases[] = {
        {"inside the station list: NFREQ meets the end", 17, 17},
        {"inside the frequency list: IPHASE meets the end", 18 + 2 + 1, 18 + 2 + 1},
        {"at a single-value line", 5, 5},
        {"before the last line", all.size() - 1, all.size() - 1},
        {"empty file", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Result r = read_file(join(all, k.lines_kept));
        ASSERT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.stop.rfind(" ***** RUN-TIME ERROR 201 (ZAB4)", 0), 0u) << r.stop;
        EXPECT_EQ(r.console.size(), k.echoes);
    }
    // The entries that were never read keep their blank contents.
    Result r = read_file(join(all, 17));
    EXPECT_EQ(r.console[16], "I=          2FILDAT(I)=B.DAT       ");
    EXPECT_EQ(zab4::FILDAT[2].view(), "            ");
}

TEST(Control, BadCharacterIsReportedAfterTheEchoesBeforeIt) {
    Ctl c;
    c.NS = "   1x";
    Result r = read_ctl(c);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console.size(), 3u);
    EXPECT_EQ(r.stop.rfind(" ***** RUN-TIME ERROR 301 (ZAB4)", 0), 0u) << r.stop;
    EXPECT_NE(r.stop.find("'x'"), std::string::npos) << r.stop;
    EXPECT_NE(r.stop.find("record 4"), std::string::npos) << r.stop;
    EXPECT_NE(r.stop.find("ZAB4.NL"), std::string::npos) << r.stop;
}

TEST(Control, MissingControlFile) {
    ts::TempDir dir;
    const Result r = read_in(dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stop.rfind(" ***** RUN-TIME ERROR 101 (ZAB4)", 0), 0u) << r.stop;
    EXPECT_TRUE(r.console.empty());
}

}  // namespace
