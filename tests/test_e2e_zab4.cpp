// ZAB4 run as a program in a scratch working directory: the station loop,
// refused stations, output names and the prompt when an output file exists,
// the reports of missing files and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "zab4/driver.h"
#include "zab4/state.h"

namespace {

namespace fs = std::filesystem;

const std::string END_RUN = "\r\nExecution terminated : END ZAB4 PROGRAM\r\n";

struct Station {
    std::string file;
    int id;
    int first, last;        // years of the data file and of its header line
    bool constant = false;  // a series the variance check refuses
};

std::string header_line(const Station& s) {
    return ts::header_line(s.id, s.first, s.last, 45.5, -93.2, 256.0, "STATION " + std::to_string(s.id));
}

// Twelve months per year; the analysed January value varies with a period of
// ten years plus a small irregular part, or is constant.
std::string data_file(const Station& s) {
    std::string text;
    for (int y = s.first; y <= s.last; ++y) {
        const double v =
            s.constant ? 5.0 : 10.0 + 3.0 * std::cos(0.2 * 3.141592653589793 * (y - s.first)) + 0.1 * ((y * 7) % 5);
        std::vector<double> months;
        for (int m = 0; m < 12; ++m) months.push_back(v + m);
        text += ts::data_line(y, months) + "\r\n";
    }
    return text;
}

std::string control_file(const std::vector<Station>& stations) {
    ts::Zab4Control c;
    c.NFIRST = " 1900";
    c.NLAST = " 2100";
    c.IFIRST = " 1950";
    c.ILAST = " 1960";
    c.ISTEP = "    5";
    c.FILDAT.clear();
    for (const auto& s : stations) c.FILDAT.push_back(s.file);
    return c.text();
}

// Writes the control file, the header file (its first `header_lines` lines,
// all by default) and the data files of `stations` into `dir`.
void lay_out(const ts::TempDir& dir, const std::vector<Station>& stations, size_t header_lines = SIZE_MAX) {
    dir.write("VOLP/ZAB4.NL", control_file(stations));
    std::string hdr;
    for (size_t i = 0; i < stations.size() && i < header_lines; ++i) hdr += header_line(stations[i]) + "\r\n";
    dir.write("STA.HDR", hdr);
    for (const auto& s : stations) dir.write(s.file, data_file(s));
}

// The lines of the station loop itself, in order.
std::vector<std::string> driver_lines(const std::vector<std::string>& console) {
    std::vector<std::string> v;
    for (const auto& l : console)
        if (l.rfind("READING INPUT DATA FILE:", 0) == 0 || l == "REWOUND & START AGAIN" || l == "A NEW STATION OPTION")
            v.push_back(l);
    return v;
}

long count(const std::vector<std::string>& lines, const std::string& l) {
    return std::count(lines.begin(), lines.end(), l);
}

// Runs the main line in this process in `dir` and returns the exit status;
// the program-wide values stay as the run left them, and so do the units.
int run_in_process(const ts::TempDir& dir) {
    ts::InDir in(dir.path());
    return ts::catch_stop(zab4::zab4_main).status;
}

const std::vector<Station> THREE = {{"S1.DAT", 101, 1950, 1961}, {"S2.DAT", 102, 1952, 1965},
                                    {"S3.DAT", 103, 1951, 1962}};

TEST(Zab4Run, StationsRunInTurnIntoTheirOwnFiles) {
    ts::TempDir dir;
    lay_out(dir, THREE);
    ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, END_RUN);
    const auto console = ts::console_lines(r.out);
    EXPECT_EQ(driver_lines(console),
              (std::vector<std::string>{"READING INPUT DATA FILE:  S1.DAT      ", "REWOUND & START AGAIN",
                                        "A NEW STATION OPTION", "READING INPUT DATA FILE:  S2.DAT      ",
                                        "REWOUND & START AGAIN", "A NEW STATION OPTION",
                                        "READING INPUT DATA FILE:  S3.DAT      ", "REWOUND & START AGAIN"}));
    for (size_t i = 0; i < THREE.size(); ++i) {
        const std::string name = "T" + std::to_string(THREE[i].id) + ".DFT";
        SCOPED_TRACE(name);
        EXPECT_GE(count(console, "OUTPUT FILENAME IS:  " + name + "    "), 1);
        ASSERT_TRUE(dir.exists(name));
        const auto rec = ts::records(dir.read(name));
        ASSERT_GE(rec.size(), 7u);
        EXPECT_EQ(rec[0], header_line(THREE[i]));
        EXPECT_NE(rec[6].find("DATA SOURCE FILE IS  " + THREE[i].file), std::string::npos) << rec[6];
    }

    // Data files stay connected under 12, 13 and 14; the output files were
    // 15, 16 and 17, each closed at the end of its station.
    ts::TempDir again;
    lay_out(again, THREE);
    EXPECT_EQ(run_in_process(again), 0);
    EXPECT_EQ(zab4::LUNIN, 14);
    EXPECT_EQ(zab4::LUNOUT, 18);
    for (int unit = 12; unit <= 14; ++unit) EXPECT_NE(rec::unit_file_name(unit), "") << unit;
    for (int unit = 15; unit <= 17; ++unit) EXPECT_EQ(rec::unit_file_name(unit), "") << unit;
    rec::reset();
}

TEST(Zab4Run, RefusedStationBetweenTwoGoodOnes) {
    std::vector<Station> stations = THREE;
    stations[1].constant = true;
    ts::TempDir dir;
    lay_out(dir, stations);
    ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, END_RUN);
    const auto console = ts::console_lines(r.out);
    EXPECT_EQ(driver_lines(console),
              (std::vector<std::string>{"READING INPUT DATA FILE:  S1.DAT      ", "REWOUND & START AGAIN",
                                        "A NEW STATION OPTION", "READING INPUT DATA FILE:  S2.DAT      ",
                                        "READING INPUT DATA FILE:  S3.DAT      ", "REWOUND & START AGAIN"}));
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& l) {
        return l.rfind(" ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED", 0) == 0;
    }));
    EXPECT_TRUE(dir.exists("T101.DFT"));
    EXPECT_FALSE(dir.exists("T102.DFT"));
    ASSERT_TRUE(dir.exists("T103.DFT"));
    const auto rec = ts::records(dir.read("T103.DFT"));
    EXPECT_EQ(rec[0], header_line(stations[2]));
    EXPECT_NE(rec[6].find("DATA SOURCE FILE IS  S3.DAT"), std::string::npos) << rec[6];

    // The refused station leaves both file numbers as they were.
    ts::TempDir again;
    lay_out(again, stations);
    EXPECT_EQ(run_in_process(again), 0);
    EXPECT_EQ(zab4::LUNIN, 13);
    EXPECT_EQ(zab4::LUNOUT, 17);
    rec::reset();
}

TEST(Zab4Run, LastStationRefusedEndsTheRunWithoutReadingFurther) {
    std::vector<Station> stations = {THREE[0], THREE[1]};
    stations[1].constant = true;
    ts::TempDir dir;
    lay_out(dir, stations);  // the header file holds exactly the two lines
    ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, END_RUN);
    EXPECT_EQ(count(ts::console_lines(r.out), "REWOUND & START AGAIN"), 1);
    EXPECT_FALSE(dir.exists("T102.DFT"));
}

TEST(Zab4Run, StationWindowDoesNotDependOnEarlierStations) {
    const Station narrow{"N.DAT", 201, 1960, 1970}, wide{"W.DAT", 202, 1950, 1990};
    ts::TempDir both, alone;
    lay_out(both, {narrow, wide});
    lay_out(alone, {wide});
    ASSERT_EQ(ts::run(ZAB4_BIN, both.path()).status, 0);
    ASSERT_EQ(ts::run(ZAB4_BIN, alone.path()).status, 0);
    auto a = ts::records(both.read("T202.DFT"));
    auto b = ts::records(alone.read("T202.DFT"));
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a[4].substr(0, 9), "1950 1990");
    // Everything but the run date is the same as in a run of its own.
    a.erase(a.begin() + 1);
    b.erase(b.begin() + 1);
    EXPECT_EQ(a, b);
}

TEST(Zab4Run, OutputFileExistsPrompt) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;  // files there before the run
        const char* input;
        int status;
        const char* created;  // the file the station runs into, or empty
        long prompts;
        const char* shown;    // a console line that must appear, or empty
    };
    const Case cases[] = {
        {"no clash", {}, "", 0, "T101.DFT", 0, "OUTPUT FILENAME IS:  T101.DFT    "},
        {"answer n", {"T101.DFT"}, "n\n", 1, "", 1, " ANS = n  FILENAME=T101.DFT       "},
        {"answer Y and a new name", {"T101.DFT"}, "Y\nNEWNAME\n", 0, "NEWNAME.DFT", 1,
         "OUTPUT FILENAME IS:  NEWNAME .DFT"},
        {"a short name", {"T101.DFT"}, "y\r\nS2\r\n", 0, "S2.DFT", 1, "OUTPUT FILENAME IS:  S2      .DFT"},
        {"a new name that exists too", {"T101.DFT", "OLD.DFT"}, "Y\nOLD\nY\nNEW\n", 0, "NEW.DFT", 2,
         " ***** ERROR *****  (ZAB4):  OUTPUT FILE (OLD     .DFT   ) EXISTS."},
        {"the word yes", {"T101.DFT"}, "yes\n", 1, "", 1, " ANS = yesFILENAME=T101.DFT       "},
        {"a y after a blank", {"T101.DFT"}, " y\n", 1, "", 1, ""},
        {"an empty line", {"T101.DFT"}, "\n", 1, "", 1, ""},
        {"the name exists in another case", {"t101.dft"}, "n\n", 1, "", 1, ""},
        {"end of input at the answer", {"T101.DFT"}, "", 2, "", 1, ""},
        {"end of input at the new name", {"T101.DFT"}, "Y\n", 2, "", 1, ""},
    };
    const Station st{"S1.DAT", 101, 1950, 1961};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ts::TempDir dir;
        lay_out(dir, {st});
        for (const auto& f : k.existing) dir.write(f, "OLD\r\n");
        ts::RunResult r = ts::run(ZAB4_BIN, dir.path(), k.input);
        EXPECT_EQ(r.status, k.status) << r.err;
        const auto console = ts::console_lines(r.out);
        EXPECT_EQ(count(console, " ***** ENTER NEW FILE NAME ?? (Y or N)"), k.prompts);
        if (*k.shown) {
            EXPECT_GE(count(console, k.shown), 1) << k.shown;
        }
        for (const auto& f : k.existing) EXPECT_EQ(dir.read(f), "OLD\r\n") << f;
        if (*k.created) {
            ASSERT_TRUE(dir.exists(k.created));
            EXPECT_EQ(ts::records(dir.read(k.created))[0], header_line(st));
        }
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".DFT" || e.path().extension() == ".dft") ++files;
        EXPECT_EQ(files, k.existing.size() + (*k.created ? 1 : 0));
        if (k.status == 1) {
            EXPECT_EQ(r.err, END_RUN);
        } else if (k.status == 2) {
            EXPECT_NE(r.err.find(" ***** RUN-TIME ERROR 201 "), std::string::npos) << r.err;
        }
    }

    // The whole dialogue of a refusal, as the console shows it.
    ts::TempDir dir;
    lay_out(dir, {st});
    dir.write("T101.DFT", "OLD\r\n");
    const auto console = ts::console_lines(ts::run(ZAB4_BIN, dir.path(), "n\n").out);
    ASSERT_GE(console.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(console.end() - 4, console.end()),
              (std::vector<std::string>{"OUTPUT FILENAME IS:  T101.DFT    ",
                                        " ***** ERROR *****  (ZAB4):  OUTPUT FILE (T101.DFT       ) EXISTS.",
                                        " ***** ENTER NEW FILE NAME ?? (Y or N)", " ANS = n  FILENAME=T101.DFT       "}));
}

TEST(Zab4Run, MissingFilesEndTheRunWithAReport) {
    struct Case {
        const char* name;
        std::vector<Station> stations;
        size_t header_lines;
        const char* remove;       // a file taken away before the run
        const char* last_line;    // the last console line
        const char* report;       // start of the error output after its line end
        std::vector<std::string> complete;  // output files written in full
    };
    const Case cases[] = {
        {"no control file", THREE, SIZE_MAX, "VOLP/ZAB4.NL", nullptr, " ***** RUN-TIME ERROR 101 (ZAB4)", {}},
        {"no header file", THREE, SIZE_MAX, "STA.HDR", "FILHDR=c:\\STA.HDR                    ",
         " ***** RUN-TIME ERROR 101 (ZAB4)", {}},
        {"no data file", THREE, SIZE_MAX, "S2.DAT", "READING INPUT DATA FILE:  S2.DAT      ",
         " ***** RUN-TIME ERROR 101 (ZAB4)", {"T101.DFT"}},
        {"header file too short", THREE, 2, "", "A NEW STATION OPTION", " ***** RUN-TIME ERROR 201 (ZAB4)",
         {"T101.DFT", "T102.DFT"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ts::TempDir dir;
        lay_out(dir, k.stations, k.header_lines);
        if (*k.remove) fs::remove(dir.path() / k.remove);
        ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("\r\n") + k.report, 0), 0u) << r.err;
        const auto console = ts::console_lines(r.out);
        if (k.last_line) {
            ASSERT_FALSE(console.empty());
            EXPECT_EQ(console.back(), k.last_line);
        }
        for (const auto& f : k.complete) {
            ASSERT_TRUE(dir.exists(f)) << f;
            EXPECT_GT(ts::records(dir.read(f)).size(), 12u + 2 + 3) << f;  // header, bands, reconstruction
        }
    }
}

TEST(Zab4Run, ExampleRunNamesItsOutputFiles) {
    ts::TempDir dir;
    for (const char* f : {"VOLP/ZAB4.NL", "ELNINO.DAT", "NOTTEM.DAT", "STATIONS.HDR"}) dir.copy_example(f, f);
    ts::RunResult r = ts::run(ZAB4_BIN, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, END_RUN);
    EXPECT_TRUE(dir.exists("T8100090.DFT"));
    EXPECT_TRUE(dir.exists("T3354001.DFT"));
}

}  // namespace
