// zabplot on files: reading both layouts and filled fields, damaged files
// reported as zab2 reports them, the command line (pictures beside their
// files, never replaced, one bad file not stopping the others), and the
// example picture, which must be what the program draws now and renders to a
// non-blank PNG.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dft_read.h"
#include "common/observed.h"
#include "common/records/io.h"
#include "tests/support.h"
#include "tests/test_zabplot_fixture.h"
#include "zabplot/plot.h"
#include "zabplot/spectral.h"

namespace {

namespace fs = std::filesystem;
using namespace zabplot;

struct Outcome {
    int status = 0;
    std::string out, err;
};

// zabplot in-process on ARGS, in directory DIR.
Outcome zabplot_run(const fs::path& dir, std::vector<std::string> args) {
    Outcome o;
    ts::InDir in(dir);
    std::vector<const char*> argv{"zabplot"};
    for (const auto& a : args) argv.push_back(a.c_str());
    o.status = zabplot_main(static_cast<int>(argv.size()), argv.data());
    rec::reset();
    o.out = std::move(in.out);
    o.err = std::move(in.err);
    return o;
}

// RDPLOT on TEXT (records separated by \n, written with CR LF); returns the
// stop line when the read ended the run.
std::string read_dft(const std::string& text, Spectral& S) {
    ts::TempDir dir;
    dir.write_lines("T.DFT", text);
    std::string line;
    ts::InDir in(dir.path());
    try {
        rec::open_old(11, "T.DFT");
        rec::open_old(12, "T.DFT");
        RDPLOT(11, 12, S);
    } catch (const rec::Stop& s) {
        line = s.line;
    }
    rec::reset();
    return line;
}

TEST(ZabplotRead, BothLayoutsGiveTheSameStationBandsAndTable) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "older layout" : "current layout");
        Spectral S;
        ASSERT_EQ(read_dft(old ? zpt::older() : zpt::DFT, S), "");
        EXPECT_EQ(S.old_layout, old);
        EXPECT_EQ(S.IDNUM, 8100090);
        EXPECT_EQ(S.IDNAME.trimmed(), "EQ PACIFIC SST");
        EXPECT_FLOAT_EQ(S.ALON.v, -90.0f);
        EXPECT_EQ(S.MONLAB.trimmed(), "DEC");
        EXPECT_EQ(S.VARNAM.view(), "TEMP");
        EXPECT_EQ(S.VTIME.trimmed(), "YEARS");
        EXPECT_EQ(S.VUNITS.trimmed(), "DEGREES");
        EXPECT_EQ(S.FILDAT.trimmed(), old ? "" : "ELNINO.DAT");
        EXPECT_EQ(S.NFIRST, 1950);
        EXPECT_EQ(S.NLAST, 2010);
        EXPECT_FLOAT_EQ(S.NGOOD.v, 61.0f);
        EXPECT_TRUE(S.NMISS.ok() && S.NMISS.v == 0.0f);
        EXPECT_FLOAT_EQ(S.TREF, 1950.0f);
        EXPECT_EQ(S.NFREQ, 7);
        EXPECT_FLOAT_EQ(S.AVG, 22.701632f);
        ASSERT_EQ(S.bands.size(), 7u);
        const Band& b = S.bands[4];
        EXPECT_EQ(b.J, 5);
        EXPECT_FLOAT_EQ(b.FREQ.v, 0.2f);
        EXPECT_FLOAT_EQ(b.PER.v, 5.0f);
        EXPECT_FLOAT_EQ(b.RSQ.v, 0.12151f);
        EXPECT_FLOAT_EQ(b.PHA.v, -0.44853f);
        EXPECT_FLOAT_EQ(b.FRATIO.v, 4.01113f);
        EXPECT_TRUE(S.has_table);
        ASSERT_EQ(S.rows.size(), 19u);
        EXPECT_FLOAT_EQ(S.rows[0].T.v, 1920.0f);
        EXPECT_FLOAT_EQ(S.rows[18].ZAB.v, 21.43638f);
    }
}

TEST(ZabplotRead, FilledFieldsAreKeptAsFills) {
    std::string t = zpt::DFT;
    t = zpt::patched(t, 1, 1, "12345678");     // an eight-digit station number...
    t = zpt::patched(t, 3, 11, "*******");     // ...fills the station line's I7
    t = zpt::patched(t, 4, 47, "***");         // present values in three digits
    t = zpt::patched(t, 5, 11, "1061");        // and in four
    t = zpt::patched(t, 13, 28, std::string(13, '*'));  // period
    t = zpt::patched(t, 14, 41, std::string(13, '?'));  // R-square
    t = zpt::patched(t, 15, 80, std::string(13, '+'));  // F-ratio
    t = zpt::patched(t, 25, 14, std::string(11, '*'));  // ZAB of row 3
    t = zpt::patched(t, 26, 27, std::string(11, '-'));  // integral of row 4
    Spectral S;
    ASSERT_EQ(read_dft(t, S), "");
    EXPECT_EQ(S.IDNUM, 12345678);
    EXPECT_EQ(S.IDNUM_fill, 0);
    EXPECT_EQ(S.IDNAME.trimmed(), "EQ PACIFIC SST");  // read past the filled field
    EXPECT_FLOAT_EQ(S.ALON.v, -90.0f);
    EXPECT_FLOAT_EQ(S.NGOOD.v, 1061.0f);
    EXPECT_EQ(S.bands[0].PER.fill, '*');
    EXPECT_FLOAT_EQ(S.bands[0].RSQ.v, 0.05365f);
    EXPECT_EQ(S.bands[1].RSQ.fill, '?');
    EXPECT_FLOAT_EQ(S.bands[1].AMP.v, 0.22324f);
    EXPECT_EQ(S.bands[2].FRATIO.fill, '+');
    EXPECT_EQ(S.rows[2].ZAB.fill, '*');
    EXPECT_FLOAT_EQ(S.rows[2].INTEG.v, -1.58576f);
    EXPECT_EQ(S.rows[3].INTEG.fill, '-');
    EXPECT_FLOAT_EQ(S.rows[3].ZAB.v, 22.19418f);
}

// A file that zab2 cannot read is reported here with the same run-time
// report (the routine's name aside) and the same exit status.
TEST(ZabplotRead, DamagedFilesAreReportedAsZab2ReportsThem) {
    auto cut = [](int n) {
        auto v = zpt::lines(zpt::DFT);
        v.resize(n);
        return zpt::join(v);
    };
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"bad character in a band's frequency", zpt::patched(zpt::DFT, 15, 20, "X")},
        {"bad character in the latitude", zpt::patched(zpt::DFT, 3, 40, "Q")},
        {"bad character in the mean", zpt::patched(zpt::DFT, 8, 12, "#")},
        {"asterisks where zab2 reads the band count", zpt::patched(zpt::DFT, 6, 54, "*****")},
        {"more bands announced than the rows before the table", zpt::patched(zpt::DFT, 6, 54, "    9")},
        {"file ends in the header", cut(7)},
        {"file ends in the band table", cut(16)},
        {"file ends before the station line", cut(2)},
        {"the older layout, cut in its header", [] {
             auto v = zpt::lines(zpt::older());
             v.resize(10);
             return zpt::join(v);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir;
        dir.write_lines("T.DFT", c.text);
        ts::Zab2Control control;
        control.FILDAT = {"T.DFT"};
        dir.write("VOLP/ZAB.NL", control.text());
        ts::RunResult z2 = ts::run(ZAB2_BIN, dir.path());
        Outcome zp = zabplot_run(dir.path(), {"T.DFT"});
        std::string expected = z2.err;
        for (std::size_t p; (p = expected.find("(RDDFT)")) != std::string::npos;) expected.replace(p, 7, "(RDPLOT)");
        EXPECT_EQ(z2.status, 2);
        EXPECT_EQ(zp.status, z2.status);
        EXPECT_EQ(zp.err, expected);
        EXPECT_FALSE(dir.exists("T.svg"));
    }
}

// A band count out of range is zabplot's own refusal, worded as its others,
// in either layout.
TEST(ZabplotRead, BandCountsOutOfRangeAreRefused) {
    auto older = [](const std::string& count) {
        auto v = zpt::lines(zpt::older());
        v[4].replace(54, 5, count);
        return zpt::join(v);
    };
    const struct {
        std::string text;
        const char* err;
    } cases[] = {
        {zpt::patched(zpt::DFT, 6, 54, "    0"), "zabplot: T.DFT, record 6: no bands announced"},
        {zpt::patched(zpt::DFT, 6, 54, "   -3"), "zabplot: T.DFT, record 6: no bands announced"},
        {zpt::patched(zpt::DFT, 6, 54, " 1201"), "zabplot: T.DFT, record 6: 1201 bands announced, more than 1200"},
        {older("    0"), "zabplot: T.DFT, record 5: no bands announced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        ts::TempDir dir;
        dir.write_lines("T.DFT", c.text);
        Outcome o = zabplot_run(dir.path(), {"T.DFT"});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, std::string("\r\n") + c.err + "\r\n");
        EXPECT_FALSE(dir.exists("T.svg"));
    }
}

// zab2 never reads the reconstruction table; the picture does, so a bad
// character there is reported by the facility.
TEST(ZabplotRead, DamagedTableIsReported) {
    Spectral S;
    std::string line = read_dft(zpt::patched(zpt::DFT, 24, 16, "Z"), S);
    EXPECT_EQ(line,
              " ***** RUN-TIME ERROR 301 (RDPLOT): invalid character 'Z' in an F11.5 field, columns 14-24 "
              "('  Z21.96663'), record 24 of file T.DFT, template (4(F11.5,2X))");
}

TEST(ZabplotCommand, DrawsBesideEachFileAndNeverReplaces) {
    ts::TempDir dir;
    dir.write_lines("data/T8100090.DFT", zpt::DFT);
    const std::string in = (dir.path() / "data" / "T8100090.DFT").string();
    Outcome first = zabplot_run(dir.path() / "data", {in});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ts::console_text(first.out),
              "zabplot: " + (dir.path() / "data" / "T8100090.svg").string() + " drawn from " + in +
                  " (7 bands, 19 grid points)\n"
                  "zabplot: observed values not shown: the data file ELNINO.DAT is not there\n");
    ASSERT_TRUE(dir.exists("data/T8100090.svg"));
    const std::string picture = dir.read("data/T8100090.svg");
    EXPECT_NO_THROW(zpt::parse_xml(picture));

    // Drawn again, from another directory and by a relative name: refused,
    // the picture untouched.
    Outcome again = zabplot_run(dir.path(), {"data/T8100090.DFT"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "\r\nzabplot: data/T8100090.svg exists; it is not replaced\r\n");
    EXPECT_EQ(dir.read("data/T8100090.svg"), picture);

    // A host path may lead above the directory zabplot runs in.
    fs::remove(dir.path() / "data" / "T8100090.svg");
    dir.write("side/KEEP", "");
    Outcome up = zabplot_run(dir.path() / "side", {"../data/T8100090.DFT"});
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(dir.read("data/T8100090.svg"), picture);
}

TEST(ZabplotCommand, ABadFileDoesNotStopTheOthers) {
    ts::TempDir dir;
    dir.write_lines("BAD.DFT", zpt::patched(zpt::DFT, 15, 20, "X"));
    dir.write_lines("GOOD.DFT", zpt::DFT);
    Outcome o = zabplot_run(dir.path(), {"BAD.DFT", "NONE.DFT", "GOOD.DFT"});
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(dir.exists("BAD.svg"));
    EXPECT_TRUE(dir.exists("GOOD.svg"));
    EXPECT_NE(o.err.find("RUN-TIME ERROR 301 (RDPLOT)"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("RUN-TIME ERROR 101 (ZABPLOT): file 'NONE.DFT' not found"), std::string::npos) << o.err;
}

TEST(ZabplotCommand, HelpAndBadCommandLines) {
    ts::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: zabplot [--alpha A] [--no-reference] [--force] FILE.DFT|FILE.ZAB ...", ""},
        {{"--alpha", "1", "T.DFT"}, 2, "", "zabplot: command line: --alpha: '1' is not a level between 0 and 1"},
        {{"--alpha"}, 2, "", "zabplot: command line: --alpha: '' is not a level"},
        {{"T.TXT"}, 2, "", "zabplot: T.TXT: zabplot draws .DFT and .ZAB files"},
        {{}, 2, "", "no file named"},
        {{"-x", "T.DFT"}, 2, "", "unknown option -x"},
    };
    for (const auto& c : cases) {
        Outcome o = zabplot_run(dir.path(), c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

// The names on the command line are host paths, opened as given; an empty
// one, or a file that is not a regular file, is refused, and the whole
// command line is checked before anything is drawn.
TEST(ZabplotCommand, PathsAreOpenedAsGiven) {
    ts::TempDir dir;
    dir.write_lines("T.DFT", zpt::DFT);
    ASSERT_EQ(::mkfifo((dir.path() / "F.DFT").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "D.DFT");
    fs::create_symlink("/dev/zero", dir.path() / "Z.DFT");
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"a:T.DFT"}, "RUN-TIME ERROR 101 (ZABPLOT): file 'a:T.DFT' not found"},
        {{"t.dft"}, "RUN-TIME ERROR 101 (ZABPLOT): file 't.dft' not found"},
        {{"."}, "zabplot: .: zabplot draws .DFT and .ZAB files"},
        {{"D.DFT"}, "cannot open file D.DFT: it is a directory"},
        {{"F.DFT"}, "cannot open file F.DFT: it is a FIFO, not a regular file"},
        {{"Z.DFT"}, "cannot open file Z.DFT: it is a device, not a regular file"},
        {{""}, "zabplot: an empty file name; zabplot --help tells how to use it"},
        {{"T.DFT", ""}, "zabplot: an empty file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Outcome o = zabplot_run(dir.path(), c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        for (const char* svg : {"T.svg", "a:T.svg", "t.svg", "..svg", "D.svg", "F.svg", "Z.svg", ".svg"})
            EXPECT_FALSE(dir.exists(svg)) << svg;
    }
}

// zabplot as a program: a standard output that cannot take its lines is
// status 2 with a message; a picture that cannot be written whole (the file
// size limit) leaves nothing under any name; every signal that ends a run
// ends it with status 128 + the signal, leaving only whole pictures.
ts::RunResult zabplot_bin(const fs::path& dir, const std::string& args, const ts::RunOptions& o = {}) {
    return ts::run("/bin/sh", dir, std::string("exec '") + ZABPLOT_BIN + "' " + args + "\n", o);
}

TEST(ZabplotProgram, OutputsThatCannotBeWritten) {
    ts::TempDir dir;
    dir.write_lines("T.DFT", zpt::DFT);
    for (const char* args : {"--help >/dev/full", "T.DFT >&-"}) {
        SCOPED_TRACE(args);
        const ts::RunResult r = zabplot_bin(dir.path(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("zabplot: standard output"), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("T.svg"));
    }
    ts::RunOptions limited;
    limited.file_size_limit = 4000;
    const ts::RunResult cut = zabplot_bin(dir.path(), "T.DFT", limited);
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.err.find("zabplot: T.svg cannot be written: File too large; nothing of it is left"), std::string::npos)
        << cut.err;
    EXPECT_EQ(ts::names_in(dir.path()), std::set<std::string>{"T.DFT"});
    // Drawn, but its line is lost: said so.
    const ts::RunResult full = zabplot_bin(dir.path(), "T.DFT >/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("zabplot: standard output cannot be written"), std::string::npos) << full.err;
    EXPECT_NO_THROW(zpt::parse_xml(dir.read("T.svg")));
}

// --force replaces the picture of each file named, whole, and no other
// file; without it, or when the new one cannot be written whole, the old one
// stays.
TEST(ZabplotProgram, ForceReplacesOnlyItsOwnPictures) {
    ts::TempDir dir;
    dir.write_lines("T.DFT", zpt::DFT);
    dir.write("T.svg", "old");
    dir.write("T.zab.svg", "other");
    const std::set<std::string> names = ts::names_in(dir.path());
    ts::RunOptions limited;
    limited.file_size_limit = 4000;
    for (const auto& [args, status, o] : {std::tuple{"T.DFT", 1, ts::RunOptions{}},
                                          std::tuple{"--force T.DFT", 2, limited}}) {
        SCOPED_TRACE(args);
        const ts::RunResult r = zabplot_bin(dir.path(), args, o);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(dir.read("T.svg"), "old");
        EXPECT_EQ(ts::names_in(dir.path()), names);
    }
    const ts::RunResult r = zabplot_bin(dir.path(), "--force T.DFT");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NO_THROW(zpt::parse_xml(dir.read("T.svg")));
    EXPECT_EQ(dir.read("T.zab.svg"), "other");
    EXPECT_EQ(ts::names_in(dir.path()), names);
}

TEST(ZabplotProgram, StopSignalsLeaveOnlyWholePictures) {
    // A file of 1200 bands (the fixture's seven, repeated), drawn 150 times.
    const std::string text = zpt::join(ts::many_bands(zpt::lines(zpt::DFT), 1200));
    ts::TempDir ref;
    ref.write_lines("B.DFT", text);
    ASSERT_EQ(zabplot_bin(ref.path(), "B.DFT").status, 0);
    const std::string whole = ref.read("B.svg");
    std::string args;
    for (int k = 0; k < 150; ++k) (args += ' ') += ts::copy_name(k);
    for (int sig : ts::kStopSignals) {
        SCOPED_TRACE(sig);
        ts::TempDir run;
        for (int k = 0; k < 150; ++k) run.write_lines(ts::copy_name(k), text);
        ts::RunOptions o;
        o.signal = sig;
        o.signal_after_ms = 200;
        const ts::RunResult r = zabplot_bin(run.path(), args, o);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_NE(r.err.find("Execution terminated : INTERRUPTED"), std::string::npos) << r.err;
        int drawn = 0;
        for (const std::string& n : ts::names_in(run.path())) {
            if (n.ends_with(".DFT")) continue;
            EXPECT_TRUE(n.ends_with(".svg")) << n;
            EXPECT_EQ(run.read(n), whole) << n;
            ++drawn;
        }
        EXPECT_LT(drawn, 150);
    }
}

// ---- The observed values ----

// The values the tools take from a data file are the series zab4 analysed,
// as zab4 itself reports it: the years its reader traces, the counts of its
// result file, the mean and SD it prints. The station reads precipitation
// (missing at -1.0 or less) over the span March to May (May is kept), scaled
// by 2 and raised to 0.5, over a window that the station's years narrow,
// with a gap and special values in May: a missing code; a missing April
// under a present May; a value that the factor makes the missing marker
// itself (50049.5 * 2 = 100099.0: missing, not transformed); a negative
// value, whose power is not a number (missing); and zero.
TEST(ZabplotObserved, TheToolsReadTheSeriesZab4Analysed) {
    ts::TempDir dir;
    ts::Zab4Control c;
    c.IVAR = "    2";
    c.MFIRST = "    3", c.MLAST = "    5", c.MONTH = "    5";
    c.NFIRST = " 1951", c.NLAST = " 1990", c.IFIRST = " 1951", c.ILAST = " 1990";
    c.FILDAT = {"R.DAT"};
    c.FACTOR = "   2.0", c.EXPON = "   0.5";
    dir.write("VOLP/ZAB4.NL", c.text());
    dir.write_lines("STA.HDR", ts::header_line(77, 1953, 1985, 50.0, 10.0, 100.0, "READER"));

    const auto may = [](int y) -> double {
        switch (y) {
            case 1955: return -1.0;
            case 1959: return 50049.5;
            case 1963: return -0.5;
            case 1970: return 0.0;
            default: return std::round(100.0 + 40.0 * std::sin(y * 0.7)) / 10.0 + 3.0;
        }
    };
    const std::vector<int> missing = {1955, 1959, 1963};
    std::vector<std::string> lines;
    std::vector<int> kept;  // the years zab4 reads: the station's, less the gap
    for (int y = 1949; y <= 1988; ++y) {
        if (y == 1960 || y == 1961) continue;
        std::vector<double> m(12, 7.0);
        m[2] = y == 1957 ? 4.0 : -1.0;  // March: the span's months before May do not count
        m[3] = y == 1957 ? -1.0 : 6.0;
        m[4] = may(y);
        lines.push_back(ts::data_line(y, m));
        if (y >= 1953 && y <= 1985) kept.push_back(y);
    }
    dir.write("R.DAT", ts::crlf_lines(lines));

    const ts::RunResult run = ts::run(ZAB4_BIN, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // zab4's trace: each kept year, with its count, once per month of the span.
    std::vector<int> traced;
    std::size_t trace_lines = 0;
    double avg = NAN, sd = NAN;
    for (const std::string& l : ts::console_lines(run.out)) {
        int year = 0, k = 0, month = 0;
        if (std::sscanf(l.c_str(), " (RDDAT)  READING DATA: %d %d %d", &year, &k, &month) == 3) {
            EXPECT_EQ(k, static_cast<int>(traced.size()) + 1) << l;
            ++trace_lines;
            if (month == 5) traced.push_back(year);
        }
        if (l.rfind("AVG(1)=", 0) == 0) avg = std::stod(l.substr(7));
        if (l.rfind("SD(1)=", 0) == 0) sd = std::stod(l.substr(6));
    }
    ASSERT_EQ(traced, kept);
    EXPECT_EQ(trace_lines, 3 * kept.size());

    fs::path dft;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".DFT") dft = e.path();
    ASSERT_FALSE(dft.empty());
    zab::Observed O;
    zab::Dft S;
    {
        ts::InDir in(dir.path());
        rec::open_old(11, dft.filename().string());
        rec::open_old(12, dft.filename().string());
        ASSERT_EQ(zab::read_dft(11, 12, S), zab::BandCount::ok);
        rec::reset();
        O = zab::read_observed(S, "");
        rec::reset();
        EXPECT_EQ(in.out, "");  // the reader's trace is not the tool's console
    }
    ASSERT_TRUE(O.shown) << O.why;
    ASSERT_EQ(O.points.size(), kept.size() - missing.size());
    EXPECT_EQ(static_cast<long>(O.points.size()), std::lround(S.NGOOD.v));
    EXPECT_EQ(static_cast<long>(missing.size()), std::lround(S.NMISS.v));

    double sum = 0.0, sq = 0.0;
    std::size_t i = 0;
    for (int y : kept) {
        if (std::find(missing.begin(), missing.end(), y) != missing.end()) continue;
        SCOPED_TRACE(y);
        const zab::fstat::Point& p = O.points.at(i++);
        EXPECT_EQ(p.t, y);
        const float scaled = static_cast<float>(2.0 * static_cast<double>(static_cast<float>(may(y))));
        EXPECT_FLOAT_EQ(static_cast<float>(p.y), static_cast<float>(std::sqrt(static_cast<double>(scaled))));
        sum += p.y;
    }
    const double mean = sum / static_cast<double>(O.points.size());
    for (const auto& p : O.points) sq += (p.y - mean) * (p.y - mean);
    EXPECT_NEAR(mean, avg, 1e-5 * std::fabs(avg));
    EXPECT_NEAR(std::sqrt(sq / static_cast<double>(O.points.size())), sd, 1e-5 * sd);

    // Read in two steps by one reader, as the tools read many files: the
    // same values, and a control file that is replaced between two
    // stations is read again, not taken from the first.
    ts::InDir in(dir.path());
    zab::ObservedReader reader;
    const zab::Observed twice = zab::read_located(reader.locate(S, ""));
    ASSERT_TRUE(twice.shown) << twice.why;
    ASSERT_EQ(twice.points.size(), O.points.size());
    for (std::size_t k = 0; k < O.points.size(); ++k) {
        EXPECT_EQ(twice.points[k].t, O.points[k].t);
        EXPECT_EQ(twice.points[k].y, O.points[k].y);
    }
    c.FILDAT = {"Q.DAT"};
    dir.write("VOLP/ZAB4.NL.new", c.text());
    fs::rename(dir.path() / "VOLP/ZAB4.NL.new", dir.path() / "VOLP/ZAB4.NL");
    const zab::Observed changed = zab::read_located(reader.locate(S, ""));
    rec::reset();
    EXPECT_FALSE(changed.shown);
    EXPECT_NE(changed.why.find("is not the control file of this run"), std::string::npos) << changed.why;
}


// Replaces, in the CR LF file REL of DIR, record R (from 1) columns COL... by FIELD.
void patch_record(const ts::TempDir& dir, const std::string& rel, int R, int COL, const std::string& field) {
    auto v = ts::records(dir.read(rel));
    v.at(R - 1).replace(COL - 1, field.size(), field);
    std::string t;
    for (const auto& l : v) t += l + "\r\n";
    dir.write(rel, t);
}

// The December field of year Y in the example's ELNINO.DAT (first year 1950).
void set_december(const ts::TempDir& dir, int Y, const std::string& f9) {
    patch_record(dir, "ELNINO.DAT", Y - 1949, 108, f9);
}

// zab4 runs on the shipped example, changed by BEFORE; AFTER changes the
// files before zabplot draws T8100090.DFT. The dots of the picture are the
// December values that zab4 counted as present, shown where the ZAB column's
// scale puts them; without a trustworthy data file there are none, and a
// note says why.
TEST(ZabplotObserved, TheAnalysedValuesAppearAsDots) {
    using Edit = void (*)(const ts::TempDir&);
    struct Case {
        const char* what;
        Edit before, after;
        int dots;
        std::vector<int> absent;  // years without a dot
        const char* note;         // part of the note, nullptr for none
    } cases[] = {
        {"as shipped", nullptr, nullptr, 61, {}, nullptr},
        {"a missing code", [](const ts::TempDir& d) { set_december(d, 1955, "     99.0"); }, nullptr, 60, {1955},
         nullptr},
        {"a negative value under a power transform",
         [](const ts::TempDir& d) {
             set_december(d, 1960, "     -1.0");
             patch_record(d, "VOLP/ZAB4.NL", 28, 1, "EXPON     0.5");
         },
         nullptr, 60, {1960}, nullptr},
        {"the data file removed", nullptr, [](const ts::TempDir& d) { fs::remove(d.path() / "ELNINO.DAT"); }, 0, {},
         "the data file ELNINO.DAT is not there"},
        {"the data file changed since", nullptr,
         [](const ts::TempDir& d) { set_december(d, 1955, "     99.0"); }, 0, {},
         "ELNINO.DAT gives 60 present of 61 years where the header counts 61 present of 61 years"},
        {"a bad character in the data file", nullptr,
         [](const ts::TempDir& d) { set_december(d, 1970, "     2x.5"); }, 0, {},
         "RUN-TIME ERROR 301 (RDOBS): invalid character 'x' in an F9.1 field, columns 108-116"},
        {"more years than zab4 reads", nullptr,
         [](const ts::TempDir& d) {
             d.write("ELNINO.DAT", ts::crlf_lines(std::vector<std::string>(12001, ts::data_line(1955, {1.0}))));
         },
         0, {}, "ELNINO.DAT: ***** ERROR ***** (RDDAT): TOO MANY VALUES"},
        {"the control file of another run", nullptr,
         [](const ts::TempDir& d) { patch_record(d, "VOLP/ZAB4.NL", 16, 8, "OTHER.DAT "); }, 0, {},
         "VOLP/ZAB4.NL is not the control file of this run"},
        {"no control file", nullptr, [](const ts::TempDir& d) { fs::remove(d.path() / "VOLP" / "ZAB4.NL"); }, 0,
         {}, "control file VOLP/ZAB4.NL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir;
        for (const char* f : {"ELNINO.DAT", "NOTTEM.DAT", "STATIONS.HDR", "VOLP/ZAB4.NL"}) dir.copy_example(f, f);
        if (c.before) c.before(dir);
        const std::string data = dir.read("ELNINO.DAT");
        ASSERT_EQ(ts::run(ZAB4_BIN, dir.path()).status, 0);
        if (c.after) c.after(dir);
        Outcome o = zabplot_run(dir.path(), {"T8100090.DFT"});
        ASSERT_EQ(o.status, 0) << o.err;
        auto root = zpt::parse_xml(dir.read("T8100090.svg"));
        std::string text;
        std::vector<const zpt::Element*> texts;
        root->collect([](const zpt::Element& e) { return e.name == "text"; }, texts);
        for (const auto* t : texts) text += t->text + " ";

        auto dots = root->with_class("observed");
        ASSERT_EQ(static_cast<int>(dots.size()), c.dots);
        if (c.note) {
            EXPECT_NE(text.find(c.note), std::string::npos) << text;
            EXPECT_NE(o.out.find("observed values not shown"), std::string::npos) << o.out;
        } else {
            EXPECT_EQ(text.find("not shown"), std::string::npos) << text;
            EXPECT_NE(o.out.find(std::to_string(c.dots) + " observed values from ELNINO.DAT"), std::string::npos);
        }
        if (!c.dots) continue;

        // One dot per present year; its height is the December value on the
        // panel's linear scale (fixed by the lowest and the highest value).
        auto rec = ts::records(data);
        std::vector<std::pair<double, double>> value_y;
        for (const auto* e : dots) {
            const int year = static_cast<int>(e->num("data-year"));
            EXPECT_TRUE(std::find(c.absent.begin(), c.absent.end(), year) == c.absent.end()) << year;
            value_y.emplace_back(std::stod(rec.at(year - 1950).substr(107, 9)), e->num("cy"));
        }
        std::sort(value_y.begin(), value_y.end());
        const auto lo = value_y.front(), hi = value_y.back();
        for (const auto& [v, y] : value_y)
            EXPECT_NEAR(y, lo.second + (v - lo.first) / (hi.first - lo.first) * (hi.second - lo.second), 0.02) << v;
    }
}

// ---- The example picture ----

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;  // w*h*4
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

// A PNG file's pixels as 8-bit RGBA, decoded by libpng.
Image decode_png(const std::string& f) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, f.data(), f.size())) throw std::runtime_error(png.message);
    png.format = PNG_FORMAT_RGBA;
    Image img;
    img.w = static_cast<int>(png.width);
    img.h = static_cast<int>(png.height);
    img.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        throw std::runtime_error(why);
    }
    return img;
}

TEST(ZabplotPicture, ExamplePictureIsWhatTheProgramDrawsAndRenders) {
    ts::TempDir dir;
    dir.write_lines("T8100090.DFT", zpt::DFT);
    dir.copy_example("ELNINO.DAT", "ELNINO.DAT");
    dir.copy_example("VOLP/ZAB4.NL", "VOLP/ZAB4.NL");
    ASSERT_EQ(zabplot_run(dir.path(), {"T8100090.DFT"}).status, 0);
    const std::string drawn = dir.read("T8100090.svg");
    std::ifstream f(fs::path(SOURCE_DIR) / "examples" / "pictures" / "T8100090.svg", std::ios::binary);
    std::stringstream golden;
    golden << f.rdbuf();
    EXPECT_TRUE(drawn == golden.str()) << "examples/pictures/T8100090.svg is not what zabplot draws from the example "
                                      "station's T8100090.DFT: draw it anew";

    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const fs::path png = dir.path() / "T8100090.png";
    const std::string cmd = "rsvg-convert -o '" + png.string() + "' '" + (dir.path() / "T8100090.svg").string() +
                            "' 2>'" + (dir.path() / "rsvg.err").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("rsvg.err");
    EXPECT_EQ(dir.read("rsvg.err"), "");
    Image img = decode_png(dir.read("T8100090.png"));
    auto root = zpt::parse_xml(drawn);
    EXPECT_EQ(img.w, static_cast<int>(root->num("width")));
    EXPECT_EQ(img.h, static_cast<int>(root->num("height")));

    // Each panel's frame holds ink, panel (a) the red of its one marked band.
    auto frames = root->with_class("frame");
    ASSERT_EQ(frames.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const auto* fr = frames[k];
        int x0 = static_cast<int>(fr->num("x")) + 3, y0 = static_cast<int>(fr->num("y")) + 3;
        int x1 = x0 + static_cast<int>(fr->num("width")) - 6, y1 = y0 + static_cast<int>(fr->num("height")) - 6;
        long ink = 0, red = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = img.at(x, y);
                ++all;
                if (p[0] < 200 || p[1] < 200 || p[2] < 200) ++ink;
                if (p[0] > 150 && p[1] < 90 && p[2] < 90) ++red;
            }
        SCOPED_TRACE(k == 0 ? "panel (a)" : "panel (b)");
        EXPECT_GT(ink, all / 200);
        EXPECT_LT(ink, all / 2);
        if (k == 0) {
            EXPECT_GT(red, 100);  // the dashed single-test line and its label (no band is significant)
        }
    }
}

}  // namespace
