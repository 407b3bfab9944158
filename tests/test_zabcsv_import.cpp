// zabcsv import as a program: the example series written out as CSV of both
// shapes, imported, run through zab4 and zab2 and exported, give the
// example's own results; every refusal names file, line, column and value and writes
// nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support.h"
#include "zabcsv/import.h"
#include "zabcsv/model.h"
#include "zabcsv/station_ids.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Strips spaces but not tabs or line ends. A field of blanks gives an empty string, and "   12.5 "
// has its first non-blank at 3 and its last at 6, so four characters are kept.
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The year and the twelve monthly fields of an example data file.
std::vector<std::vector<std::string>> example_years(const ts::TempDir& dir, const std::string& name) {
    // The original goes under src/, apart from the CSV files that are later written beside it for
    // the import.
    dir.copy_example(name, "src/" + name);
    std::vector<std::vector<std::string>> out;
    for (const std::string& r : ts::records(dir.read("src/" + name))) {
        // An empty record has to be skipped here, because the substr calls for the months start at
        // 8 and throw when that lies past the end.
        if (r.empty()) continue;
        std::vector<std::string> row{trimmed(r.substr(0, 8))};
        // The year takes the first 8 characters and each month the next 9, so January starts at
        // offset 8 and December at 107. Trimming leaves the digits as the file shows them, and the
        // CSV built from them loses no precision.
        for (int m = 0; m < 12; ++m) row.push_back(trimmed(r.substr(8 + 9 * m, 9)));
        out.push_back(row);
    }
    return out;
}

ts::RunResult zabcsv(const ts::TempDir& dir, const std::string& args, ts::RunOptions o = {}) {
    o.seconds = 60;  // a read that waits (a FIFO) fails the test instead of holding it
    return ts::run("/bin/sh", dir.path(), std::string("exec '") + ZABCSV_BIN + "' " + args + "\n", o);
}

// Directories are listed too, which is why the expected lists below hold "VOLP" beside the files
// in it. Paths are relative to `p` and sorted, since the order of a directory walk is unspecified.
// A directory that does not exist gives the same empty list as an empty one.
std::vector<std::string> files_under(const fs::path& p) {
    std::vector<std::string> out;
    if (!fs::exists(p)) return out;
    for (const auto& e : fs::recursive_directory_iterator(p)) out.push_back(fs::relative(e.path(), p).string());
    std::sort(out.begin(), out.end());
    return out;
}

// These must agree with the frequencies of the example run, because the .DFT records of both runs
// are compared digit for digit.
const char* const kFreqs = "--freq 0.02,0.05,0.0909,0.1429,0.2,0.2857,0.4";

// ELNINO as a wide CSV (R's write.csv: a quoted row-name column, month
// names) whose station number comes from the metadata file's file column;
// NOTTEM as a long CSV with year and month columns, semicolons and decimal
// commas.
void write_example_csv(const ts::TempDir& dir) {
    std::string wide = "\"\",\"year\",\"Jan\",\"Feb\",\"Mar\",\"Apr\",\"May\",\"Jun\",\"Jul\",\"Aug\",\"Sep\",\"Oct\","
                       "\"Nov\",\"Dec\"\n";
    // Numbers the rows from 1 for the quoted first column. A line then reads "1",year,twelve
    // values: 14 fields, as many as the header row, whose first name is empty.
    int k = 0;
    for (const auto& row : example_years(dir, "ELNINO.DAT")) {
        wide += '"';
        wide += std::to_string(++k);
        wide += '"';
        for (const std::string& f : row) wide += "," + f;
        wide += "\n";
    }
    dir.write("elnino.csv", wide);
    std::string lng = "station;year;month;value\r\n";
    // The values with decimal commas, as a spreadsheet writes them with semicolons.
    for (auto row : example_years(dir, "NOTTEM.DAT"))
        for (int m = 1; m <= 12; ++m) {
            // Starts at month 1 because element 0 is the year. The row is a copy made by the loop,
            // so it can be changed in place; 4.5 becomes 4,5, which the semicolon separator keeps
            // in one field.
            std::replace(row[m].begin(), row[m].end(), '.', ',');
            lng += "3354001;" + row[0] + ";" + std::to_string(m) + ";" + row[m] + "\r\n";
        }
    dir.write("nottem.csv", lng);
    // The file column ties elnino.csv to station 8100090, as neither that file's name nor its
    // columns give a number. It stays empty for 3354001, whose number stands in each row of the
    // long CSV.
    dir.write("meta.csv",
              "station,name,lat,lon,elev,file\n8100090,EQ PACIFIC SST,0,-90,0,elnino.csv\n"
              "3354001,NOTTINGHAM,52.9,-1.2,50,\n");
}

TEST(ZabcsvImport, ExampleSeriesGiveTheExampleResults) {
    ts::TempDir ex;
    for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "NOTTEM.DAT"})
        ex.copy_example(f, f);
    ASSERT_EQ(ts::run(ZAB4_BIN, ex.path()).status, 0);
    ASSERT_EQ(ts::run(ZAB2_BIN, ex.path(), "Y\nT3354001\n").status, 0);

    ts::TempDir dir;
    write_example_csv(dir);
    const ts::RunResult r = zabcsv(dir, std::string("import -o run --stations meta.csv --units DEGREES --month 12 ") +
                                            kFreqs + " --grid 1920:2010:5 elnino.csv nottem.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "2 station(s)")) << r.out;
    EXPECT_EQ(files_under(dir.path() / "run"), (std::vector<std::string>{"3354001.DAT", "8100090.DAT", "STATIONS.HDR",
                                                                         "VOLP", "VOLP/ZAB.NL", "VOLP/ZAB4.NL",
                                                                         "stations.csv"}));
    // The files the programs read hold the example's values, byte for byte.
    EXPECT_EQ(dir.read("run/8100090.DAT"), ex.read("ELNINO.DAT"));
    EXPECT_EQ(dir.read("run/3354001.DAT"), ex.read("NOTTEM.DAT"));
    EXPECT_EQ(dir.read("run/STATIONS.HDR"), ex.read("STATIONS.HDR").substr(0, 2 * 71));

    const fs::path run = dir.path() / "run";
    ASSERT_EQ(ts::run(ZAB4_BIN, run).status, 0);
    ASSERT_EQ(ts::run(ZAB2_BIN, run, "Y\nT3354001\n").status, 0);
    for (const char* f : {"T8100090.DFT", "T3354001.DFT", "T0000000.ZAB", "T3354001.ZAB"}) {
        SCOPED_TRACE(f);
        const auto want = ts::records(ex.read(f)), got = ts::records(dir.read(std::string("run/") + f));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (contains(want[i], "RUN DATE:")) continue;  // the minute of the run
            if (contains(want[i], "DATA SOURCE FILE IS")) {
                EXPECT_TRUE(contains(got[i], "DATA SOURCE FILE IS  ")) << got[i];
                continue;  // the data file's name
            }
            EXPECT_EQ(got[i], want[i]) << "record " << i + 1;
        }
        // Exported, they give the tables of the example's own file.
        const ts::RunResult a = zabcsv(ex, std::string("export -o - ") + f);
        const ts::RunResult b = zabcsv(dir, std::string("export -o - run/") + f);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_GT(a.out.size(), 200u);
        EXPECT_EQ(b.out, a.out);
    }
}

// The shapes without a header row, tab-separated and with numbered months,
// missing values of every spelling, and a name cut to 18 characters.
TEST(ZabcsvImport, ShapesMissingCodesAndLongNames) {
    ts::TempDir dir;
    std::string wide;
    for (int y = 1901; y <= 1910; ++y) {
        wide += std::to_string(y);
        for (int m = 1; m <= 12; ++m) {
            // The value is the year's last part plus the month: April 1901 gives 1 + 4 and, with
            // the fraction added, 5.25. That number is exact in binary, so rounding it to one
            // decimal is a true tie.
            std::string v = std::to_string(y - 1900 + m);
            v += ".25";
            // January to March 1901 take three spellings of a missing value: NA, the code declared
            // with --na, and an empty field between two tabs.
            if (y == 1901 && m <= 3) v = m == 1 ? "NA" : m == 2 ? "-99" : "";
            wide += '\t';
            wide += v;
        }
        wide += '\n';
    }
    dir.write("1234.csv", wide);
    // Station 55 has gaps of three kinds: February 1901 has no row, March 1901 is NaN, and 1902
    // does not occur at all. The first two must become missing months, the last must not become a
    // record.
    dir.write("long.csv", "55,1901-01,3\n55,1901-03,NaN\n55,1903-01,4.5\n55,1904-01,5\n");
    dir.write("meta.csv", "station,lat,lon,elev,name\n1234,10.5,-20.25,300,A NAME OF MORE THAN EIGHTEEN\n");
    const ts::RunResult r = zabcsv(dir, "import -o out --ivar 2 --na -99 --stations meta.csv --periods 4,2.5 "
                                        "1234.csv long.csv");
    // The name that is too long brings a warning, not a refusal, so the status is still 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "meta.csv, line 2: station name 'A NAME OF MORE THAN EIGHTEEN' is longer than 18"))
        << r.err;
    const auto d1 = ts::records(dir.read("out/1234.DAT"));
    ASSERT_EQ(d1.size(), 10u);
    // PREC writes a missing month as -1.0; 5.25 is rounded half away from zero.
    EXPECT_EQ(d1[0].substr(0, 44), "    1901     -1.0     -1.0     -1.0      5.3");
    const auto d2 = ts::records(dir.read("out/55.DAT"));
    ASSERT_EQ(d2.size(), 3u);  // 1901, 1903 and 1904: a year absent from the CSV is not invented
    // 35 characters are the year and three months, 8 + 3 * 9. January is the given 3, February is
    // missing for want of a row and March because of the NaN.
    EXPECT_EQ(d2[0].substr(0, 35), "    1901      3.0     -1.0     -1.0");
    EXPECT_EQ(d2[1].substr(0, 8), "    1903");
    const auto h = ts::records(dir.read("out/STATIONS.HDR"));
    // The name is the last column of meta.csv but also the last field here only by coincidence of
    // layout; the years come from the data. The longitude -20.25 is a tie as well and goes away
    // from zero to -20.3.
    EXPECT_EQ(h[0], "    1234     1901     1910     10.5    -20.3   300.A NAME OF MORE THA");
    // Station 55 has no row in meta.csv: its position and elevation are written as zeros and its
    // name as 18 blanks, while the years still come from its data.
    EXPECT_EQ(h[1], "      55     1901     1904      0.0      0.0     0.                  ");
    const auto nl = ts::records(dir.read("out/VOLP/ZAB4.NL"));
    EXPECT_EQ(nl[0], "IVAR       2");
    // The periods 4 and 2.5 are written as their reciprocals, 1 / 4 = 0.2500 and 1 / 2.5 = 0.4000.
    EXPECT_EQ(nl[18], "FREQ1  0.2500");
    EXPECT_EQ(nl[19], "FREQ2  0.4000");
    const auto z = ts::records(dir.read("out/VOLP/ZAB.NL"));
    // The file names start with R for variable 2, where those of the temperature example start
    // with T. They are padded to 12 characters, the length of a letter, seven digits and ".DFT".
    EXPECT_EQ(z[10], "FILE1  R1234.DFT   ");
    EXPECT_EQ(z[11], "FILE2  R55.DFT     ");
}

struct Refusal {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string args;
    std::string message;  // a part of the error output
    std::function<void(const ts::TempDir&)> prepare = nullptr;  // after the files are written
    long size_limit = 0;  // the run's file size limit, bytes (a full disk)
};

const char* const kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

void make_fifo(const ts::TempDir& d, const std::string& rel) {
    ASSERT_EQ(mkfifo((d.path() / rel).c_str(), 0644), 0) << rel;
}

// `jan` goes into the January place of each year as raw text, so a comma in it splits the field:
// "1,5" makes a row of 14 fields under a header of 13.
std::string wide_rows(const std::vector<std::string>& years, const char* jan = "1.0") {
    std::string s = "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n";
    for (const std::string& y : years) s += y + "," + jan + ",2,3,4,5,6,7,8,9,10,11,12\n";
    return s;
}

TEST(ZabcsvImport, EveryRefusalNamesThePlaceAndWritesNothing) {
    std::string many_stations = "station,date,value\n";
    for (int s = 1; s <= 351; ++s) many_stations += std::to_string(s) + ",2000-01,1\n";
    std::vector<std::string> many_years;
    for (int y = -999; y <= 11001; ++y) many_years.push_back(std::to_string(y));
    const std::vector<Refusal> cases = {
        {"value too wide", {{"7.csv", wide_rows({"1950"}, "12345678.9")}}, "import --freq 0.1 7.csv",
         "7.csv, line 2, column 2 (jan): '12345678.9' does not fit the data field"},
        {"present value read as missing", {{"7.csv", wide_rows({"1950"}, "99.5")}}, "import --freq 0.1 7.csv",
         "7.csv, line 2, column 2 (jan): '99.5' is present, but the variable reads it as missing"},
        {"PREC at its limit", {{"l.csv", "station,date,value\n9,1950-02,-1\n"}}, "import --ivar 2 --freq 0.1 l.csv",
         "l.csv, line 2, column 3 (value): '-1' is present, but the variable reads it as missing"},
        {"fractional count", {{"l.csv", "9,1950,2,2.5\n"}}, "import --ivar 4 --freq 0.1 l.csv",
         "l.csv, line 1, column 4 (value): '2.5' is not a whole count"},
        {"more fields than the header", {{"7.csv", wide_rows({"1950"}, "1,5")}}, "import --freq 0.1 7.csv",
         "7.csv, line 2: has 14 fields where the header row has 13 (a decimal comma"},
        {"fewer fields than the header", {{"l.csv", "station,date,value\n9,1950-01,1\n9,1950-02\n"}},
         "import --freq 0.1 l.csv", "l.csv, line 3, column 3: has 2 fields where the header row has 3 (a cut line?"},
        {"word in a value", {{"l.csv", "station,date,value\n9,1950-02,high\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 3 (value): 'high' is not a number nor a missing-value code"},
        {"year repeated", {{"7.csv", wide_rows({"1950", "1951", "1951"})}}, "import --freq 0.1 7.csv",
         "7.csv, line 4, column 1 (year): '1951' is repeated for station 7 (line 3)"},
        {"date repeated", {{"l.csv", "station,date,value\n9,1950-02,1\n8,1950-01,1\n9,1950-02,2\n"}},
         "import --freq 0.1 l.csv", "l.csv, line 4, column 2 (date): '1950-02' is repeated for station 9 (line 2)"},
        {"351 stations", {{"l.csv", many_stations}}, "import --freq 0.1 l.csv",
         "l.csv, line 352, column 1 (station): station 351 is one more than the 350 stations"},
        {"12001 years", {{"7.csv", wide_rows(many_years)}}, "import --freq 0.1 7.csv",
         "7.csv, line 12002, column 1 (year): station 7 has more than the 12000 years"},
        {"wide file without a station number", {{"data.csv", wide_rows({"1950"})}}, "import --freq 0.1 data.csv",
         "data.csv: is a wide file without a station column whose station is neither in a --stations row"},
        {"unknown columns", {{"l.csv", "id,when,what\n1,2,3\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 1: has a header row without the columns of a known shape"},
        {"unclosed quote", {{"l.csv", "station,date,value\n9,\"1950-01,1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 2: a quoted field is not closed"},
        {"latitude too wide", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,name,lat,lon,elev\n7,X,1234567.5,0,0\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "m.csv, line 2, column 3 (lat): lat 1234567.5 of station 7 does not fit"},
        {"detrended value read as missing",
         {{"l.csv", "station,date,value\n9,1901-01,98.9\n9,1902-01,10\n9,1903-01,98.9\n9,1904-01,98.9\n"}},
         "import --detrend linear --freq 0.1 l.csv",
         "l.csv, line 2, column 3 (value): '98.9' is present, but after the detrending (112.2) the variable would "
         "read it as missing"},
        {"no frequency", {{"7.csv", wide_rows({"1950"})}}, "import 7.csv", "give the frequencies with --freq"},
        {"frequency too small for its field", {{"7.csv", wide_rows({"1950"})}}, "import --periods 30000 7.csv",
         "does not fit its field"},
        {"grid step 0", {{"7.csv", wide_rows({"1950"})}}, "import --freq 0.1 --grid 1950:1960:0 7.csv",
         "the grid step must not be 0"},

        // Station identifiers, months given twice, the station table's columns.
        {"daily data without --aggregate", {{"l.csv", "station,date,value\n5,2000-02-01,1\n5,2000-02-02,1\n"}},
         "import --freq 0.1 l.csv",
         "l.csv, line 3, column 2 (date): '2000-02-02' is repeated for station 5 (line 2); daily values? "
         "--aggregate mean or --aggregate sum makes months of them"},
        {"a month given in two files", {{"a.csv", "station,year,month,value\nMLO,1950,2,1\n"},
                                        {"b.csv", "station,date,value\n7,1950-02,1\nMLO,1950-02,2\n"}},
         "import --freq 0.1 a.csv b.csv", "b.csv, line 3, column 2 (date): '1950-02' is repeated for station MLO (a.csv, line 2)"},
        {"a wide year given twice, unsorted", {{"w.csv", "station,year," + std::string(kMonths) + "\nA,1951,1,2,3,4,5,6,7,8,9,10,11,12\n"
                                                        "B,1951,1,2,3,4,5,6,7,8,9,10,11,12\nA,1950,1,2,3,4,5,6,7,8,9,10,11,12\n"
                                                        "A,1951,1,2,3,4,5,6,7,8,9,10,11,12\n"}},
         "import --freq 0.1 w.csv", "w.csv, line 5, column 2 (year): '1951' is repeated for station A (line 2)"},
        {"an empty station identifier", {{"l.csv", "station,date,value\n,1950-01,1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 1 (station): the station identifier is empty"},
        {"a control byte in a station identifier", {{"l.csv", "station,date,value\nA\x02,1950-01,1\n"}},
         "import --freq 0.1 l.csv", "l.csv, line 2, column 1 (station): the station identifier holds the control byte \\x02"},
        {"a station table lacking columns", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,latitude,name\n7,1,X\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "m.csv, line 1: the station table lacks the column(s) lon, elev ("},
        {"a station table lacking every column", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "file,x\n7.csv,1\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "the station table lacks the column(s) station, name, lat, lon, elev ("},
        {"lat and latitude", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,name,lat,lon,elev,latitude\n7,X,1,2,3,4\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "m.csv, line 1, column 6: the header names the column 'latitude' twice (columns 3 and 6)"},
        // Daily values and --aggregate.
        {"a 29th of February in 2001", {{"l.csv", "station,date,value\n5,2001-02-29,1\n"}}, "import --aggregate mean --freq 0.1 l.csv",
         "l.csv, line 2, column 2 (date): '2001-02-29' is not a date: that month has 28 days"},
        {"a 30th of February without --aggregate", {{"l.csv", "station,date,value\n5,2000-02-30,1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 2 (date): '2000-02-30' is not a date: that month has 29 days"},
        {"a station identifier of 300 characters past the capacity", {{"l.csv", many_stations.substr(0, many_stations.rfind("351,")) + std::string(300, 'S') + ",2000-01,1\n"}},
         "import --freq 0.1 l.csv", "l.csv, line 352, column 1 (station): station '" + std::string(40, 'S') + "\u2026' is one more than the 350"},
        {"a month without a day under --aggregate", {{"l.csv", "station,date,value\n5,2001-02,1\n"}},
         "import --aggregate sum --freq 0.1 l.csv", "l.csv, line 2, column 2 (date): '2001-02' has no day: --aggregate"},
        {"a wide file under --aggregate", {{"7.csv", wide_rows({"1950"})}}, "import --aggregate mean --freq 0.1 7.csv",
         "7.csv, line 1: has no date column: --aggregate makes months of the days"},
        {"a day given twice under --aggregate", {{"l.csv", "station,date,value\n5,2000-01-03,1\n5,2000-01-04,1\n5,2000-01-03,2\n"}},
         "import --aggregate mean --freq 0.1 l.csv",
         "l.csv, line 4, column 2 (date): '2000-01-03' is repeated for station 5 (several values a day need a time"},
        {"an hour 25", {{"l.csv", "station,date,value\n5,2000-01-03T25:00,1\n"}}, "import --aggregate mean --freq 0.1 l.csv",
         "(date): '2000-01-03T25:00' is not a date YYYY-MM, YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
        {"a time that is a word", {{"l.csv", "station,date,value\n5,2000-01-03 noon,1\n"}}, "import --aggregate mean --freq 0.1 l.csv",
         "(date): '2000-01-03 noon' is not a date"},
        {"--min-days without --aggregate", {{"7.csv", wide_rows({"1950"})}}, "import --min-days 5 --freq 0.1 7.csv",
         "command line: --min-days needs --aggregate mean or sum"},
        {"--min-days 32", {{"7.csv", wide_rows({"1950"})}}, "import --aggregate sum --min-days 32 --freq 0.1 7.csv",
         "command line: --min-days must be 1 to 31"},
        {"--aggregate median", {{"7.csv", wide_rows({"1950"})}}, "import --aggregate median --freq 0.1 7.csv",
         "command line: --aggregate takes mean or sum"},
        // Files without data rows.
        {"empty file", {{"7.csv", ""}}, "import --freq 0.1 7.csv", "7.csv: holds no data rows"},
        {"wide header only", {{"7.csv", wide_rows({})}}, "import --freq 0.1 7.csv", "7.csv: holds no data rows"},
        {"long header and blank lines", {{"l.csv", "station,date,value\r\n\r\n  \n\n"}}, "import --freq 0.1 l.csv",
         "l.csv: holds no data rows"},
        {"long header only after a good file", {{"7.csv", wide_rows({"1950"})}, {"l.csv", "station,year,month,value\n"}},
         "import --freq 0.1 7.csv l.csv", "l.csv: holds no data rows"},
        // A column named twice.
        {"month column twice", {{"7.csv", std::string("year,") + kMonths + ",jan\n1950,1,2,3,4,5,6,7,8,9,10,11,12,13\n"}},
         "import --freq 0.1 7.csv", "7.csv, line 1, column 14: the header names the column 'jan' twice (columns 2 and 14)"},
        {"month named by name and number", {{"7.csv", std::string("year,") + kMonths + ",1\n1950,1,2,3,4,5,6,7,8,9,10,11,12,13\n"}},
         "import --freq 0.1 7.csv", "the header names the column '1' twice (columns 2 and 14)"},
        {"station column twice", {{"l.csv", "station,date,value,station\n9,1950-01,1,8\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 1, column 4: the header names the column 'station' twice (columns 1 and 4)"},
        {"metadata column twice", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,name,lat,lon,elev,lat\n7,X,1,2,3,4\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "m.csv, line 1, column 6: the header names the column 'lat' twice"},
        // The file column of the station table.
        {"file name matching two rows", {{"fc/data.csv", wide_rows({"1950"})},
                                         {"m.csv", "station,name,lat,lon,elev,file\n1,A,0,0,0,fa/data.csv\n"
                                                   "2,B,0,0,0,fb/data.csv\n"}},
         "import --stations m.csv --freq 0.1 fc/data.csv",
         "fc/data.csv: is named by its file name by two rows of m.csv: line 2 (station 1) and line 3 (station 2)"},
        // Text for a fixed-column file with control bytes.
        {"control byte in a name", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,name,lat,lon,elev\n7,A\x01" "B,0,0,0\n"}},
         "import --stations m.csv --freq 0.1 7.csv",
         "m.csv, line 2, column 2 (name): the station name holds the control byte \\x01"},
        {"NUL in a name", {{"7.csv", wide_rows({"1950"})}, {"m.csv", std::string("station,name,lat,lon,elev\n7,A\0B,0,0,0\n", 35)}},
         "import --stations m.csv --freq 0.1 7.csv", "column 2 (name): the station name holds the control byte \\x00"},
        {"line end in a quoted name", {{"7.csv", wide_rows({"1950"})}, {"m.csv", "station,name,lat,lon,elev\n7,\"A\nB\",0,0,0\n"}},
         "import --stations m.csv --freq 0.1 7.csv", "m.csv, line 2, column 2 (name): the station name holds the control byte \\x0a"},
        {"control byte in --units", {{"7.csv", wide_rows({"1950"})}}, "import --freq 0.1 --units \"$(printf 'C\\033')\" 7.csv",
         "command line: --units holds the control byte \\x1b"},
        // Numbers and dates read whole.
        {"two signs", {{"l.csv", "station,date,value\n9,1950-01,+-1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 3 (value): '+-1' is not a number"},
        {"two signs in a year", {{"l.csv", "station,year,month,value\n9,+-1950,1,1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 2 (year): '+-1950' is not a whole number"},
        {"a date with more after the month", {{"l.csv", "station,date,value\n9,2020-01-garbage,1\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 2, column 2 (date): '2020-01-garbage' is not a date"},
        {"a long bad field quoted in part", {{"l.csv", "station,date,value\n9,1950-01," + std::string(300, 'x') + "\n"}},
         "import --freq 0.1 l.csv", "(value): '" + std::string(40, 'x') + "\u2026' is not a number"},
        // Capacities refused at the row that passes them, before the rows after it.
        {"351 stations, then a bad row", {{"l.csv", many_stations + "junk,junk,junk\n"}}, "import --freq 0.1 l.csv",
         "l.csv, line 352, column 1 (station): station 351 is one more than the 350 stations"},
        {"12001 years, then a bad row", {{"7.csv", wide_rows(many_years) + "junk\n"}}, "import --freq 0.1 7.csv",
         "7.csv, line 12002, column 1 (year): station 7 has more than the 12000 years"},
        // Empty and odd arguments, every option checked before a file is opened.
        {"empty -o", {{"7.csv", wide_rows({"1950"})}}, "import --freq 0.1 7.csv -o ''",
         "command line: -o needs a directory name"},
        {"empty data file name", {{"7.csv", wide_rows({"1950"})}}, "import --freq 0.1 7.csv ''",
         "command line: a data file name is an empty text"},
        {"empty --stations", {{"7.csv", wide_rows({"1950"})}}, "import --stations '' --freq 0.1 7.csv",
         "command line: --stations needs a file name"},
        {"a bad option with a missing file", {}, "import --freq 0.1 --tref 1234567 absent.csv",
         "command line: --tref does not fit its field"},
        // Only regular files are read.
        {"data file that is a FIFO", {}, "import --freq 0.1 l.csv",
         "l.csv: cannot open the file: it is a FIFO, not a regular file",
         [](const ts::TempDir& d) { make_fifo(d, "l.csv"); }},
        {"station table that is a FIFO", {{"7.csv", wide_rows({"1950"})}}, "import --stations m.csv --freq 0.1 7.csv",
         "m.csv: cannot open the file: it is a FIFO, not a regular file",
         [](const ts::TempDir& d) { make_fifo(d, "m.csv"); }},
        {"data file that is a device", {}, "import --freq 0.1 /dev/zero",
         "/dev/zero: cannot open the file: it is a device, not a regular file"},
        {"data file that is a directory", {}, "import --freq 0.1 d.csv", "d.csv: cannot open the file: it is a directory",
         [](const ts::TempDir& d) { fs::create_directory(d.path() / "d.csv"); }},
        // A full disk at the second file: the first one goes too.
        {"file size limit", {{"7.csv", wide_rows({"1950", "1951"})}, {"8.csv", wide_rows(std::vector<std::string>(many_years.begin(), many_years.begin() + 2000))}},
         "import --freq 0.1 7.csv 8.csv", "out/8.DAT: cannot be written: File too large", nullptr, 100000},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        for (const auto& [name, text] : c.files) dir.write(name, text);
        if (c.prepare) c.prepare(dir);
        ts::RunOptions limits;
        limits.file_size_limit = c.size_limit;
        const ts::RunResult r = zabcsv(dir, c.args.substr(0, 7) + "-o out " + c.args.substr(7), limits);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << "the run left its folder";
    }
}

// A long CSV of one station: `years` from 1901 with every month `value`
// (its text as given).
std::string long_rows(long station, int years, const std::string& value) {
    std::string s = "station,year,month,value\n";
    for (int y = 1901; y < 1901 + years; ++y)
        for (int m = 1; m <= 12; ++m)
            s += std::to_string(station) + "," + std::to_string(y) + "," + std::to_string(m) + "," + value + "\n";
    return s;
}

// What the import says where a choice meets what a format keeps; the run
// itself succeeds. `absent` must not be said.
TEST(ZabcsvImport, WarningsWhereTheFormatsKeepLess) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string args;
        std::string said, absent;
    };
    std::string varied = "station,year,month,value\n";
    for (int y = 1901; y <= 2000; ++y) varied += "5," + std::to_string(y) + ",1," + std::to_string(10 + y % 7) + ".5\n";
    std::string two_decimals = "station,year,month,value\n";
    for (int y = 1901; y <= 1950; ++y)
        two_decimals += "5," + std::to_string(y) + ",1," + (y == 1901 ? "10.25" : std::to_string(y % 9) + ".5") + "\n";
    const std::vector<Case> cases = {
        {"TREF with two decimals", {{"l.csv", varied}}, "--iphase 2 --tref 12.25 l.csv",
         "zabcsv: warning: --tref 12.25 has more than one decimal: the result file keeps one decimal; zab2 will "
         "reconstruct from 12.2",
         ""},
        {"TREF with one decimal", {{"l.csv", varied}}, "--iphase 2 --tref 12.2 l.csv", "", "warning"},
        {"a constant pressure", {{"l.csv", long_rows(5, 100, "1013.2")}}, "--ivar 5 l.csv",
         "zabcsv: warning: station 5: the 100 values of month 1 vary less than zab4's single-precision sums can tell "
         "(SD 0): the station will be refused: subtract a constant first",
         ""},
        {"just above the bound", {{"l.csv", long_rows(5, 99, "1000.0") + "5,2000,1,1000.1\n"}}, "--ivar 5 l.csv", "",
         "warning"},
        {"values rounded, one in 50", {{"l.csv", two_decimals}}, "l.csv",
         "zabcsv: warning: 1 of the 50 present values are rounded to the one decimal of the data field (more than 1 %)",
         ""},
        {"a station table row no data row uses", {{"l.csv", varied}, {"m.csv", "station,name,lat,lon,elev\n5,A,0,0,0\n99,B,0,0,0\n"}},
         "--stations m.csv l.csv", "zabcsv: warning: m.csv, line 3: station 99 is in no data file; the row is not used",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        for (const auto& [name, text] : c.files) dir.write(name, text);
        const ts::RunResult r = zabcsv(dir, "import -o out --freq 0.1 " + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (!c.said.empty()) {
            EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(contains(r.err, c.absent)) << r.err;
        }
    }
}

// A name is cut to its 18 columns between characters, never inside one; a
// wide file is the station of the row naming its path exactly, before a row
// naming only its file name.
TEST(ZabcsvImport, NamesCutBetweenCharactersAndTheExactFileRowWins) {
    ts::TempDir dir;
    dir.write("fa/data.csv", wide_rows({"1950", "1951"}));
    dir.write("m.csv", "station,name,lat,lon,elev,file\n2,B,0,0,0,fb/data.csv\n"
                       "1,A\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4,0,0,0,fa/data.csv\n");
    const ts::RunResult r = zabcsv(dir, "import -o out --freq 0.1 --stations m.csv fa/data.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // 19 bytes: the 18th is the first of the last two-byte letter, which goes.
    EXPECT_TRUE(contains(r.err, "cut to 'A\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4'")) << r.err;
    EXPECT_EQ(ts::records(dir.read("out/STATIONS.HDR"))[0],
              "       1     1950     1951      0.0      0.0     0.A\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4 ");
    EXPECT_TRUE(dir.exists("out/1.DAT"));
}

// The monthly fields of the record of `year` in a written data file.
std::vector<std::string> months_of(const ts::TempDir& dir, const std::string& file, int year) {
    for (const std::string& r : ts::records(dir.read(file)))
        if (trimmed(r.substr(0, 8)) == std::to_string(year)) {
            std::vector<std::string> m;
            for (int k = 0; k < 12; ++k) m.push_back(trimmed(r.substr(8 + 9 * k, 9)));
            return m;
        }
    return {};
}

// Identifiers that are not the programs' station numbers get the smallest
// numbers no other station uses, in the order they first appear; the
// station table, the summary and stations.csv follow them, and the table
// reads back as the export reads it.
TEST(ZabcsvImport, TextIdentifiersGetFreeNumbers) {
    ts::TempDir dir;
    std::string data = "station,date,value\n";
    for (const char* id : {"USW00094728", "3", "MLO", "01001", "12345678", "1", "\"=cmd\"", "\"a \"\"b\"\", c\"", "-5"})
        for (int y = 1950; y <= 1953; ++y) data += std::string(id) + "," + std::to_string(y) + "-01,1.5\n";
    dir.write("l.csv", data);
    dir.write("m.csv", "station,name,latitude,longitude,elevation\nMLO,MAUNA LOA,19.5,-155.6,3397\n01001,JAN MAYEN,70.9,-8.7,9\n");
    const ts::RunResult r = zabcsv(dir, "import -o out --stations m.csv --freq 0.1 l.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  4.DAT  station 4 (MLO) 'MAUNA LOA' 1950-1953 -> zab4 writes T4.DFT")) << r.out;
    EXPECT_TRUE(contains(r.out, "  3.DAT  station 3 '' 1950-1953")) << r.out;
    EXPECT_EQ(dir.read("out/stations.csv"),
              "id,station,name,lat,lon,elev\r\n2,USW00094728,,,,\r\n3,3,,,,\r\n4,MLO,MAUNA LOA,19.5,-155.6,3397\r\n"
              "5,01001,JAN MAYEN,70.9,-8.7,9\r\n6,12345678,,,,\r\n1,1,,,,\r\n7,'=cmd,,,,\r\n8,\"a \"\"b\"\", c\",,,,\r\n"
              "9,'-5,,,,\r\n");
    const auto hdr = ts::records(dir.read("out/STATIONS.HDR"));
    ASSERT_EQ(hdr.size(), 9u);
    EXPECT_EQ(hdr[2], "       4     1950     1953     19.5   -155.6  3397.MAUNA LOA         ");
    EXPECT_EQ(ts::records(dir.read("out/VOLP/ZAB4.NL"))[15], "FILE1  2.DAT       ");
    const auto ids = zabcsv::read_station_ids((dir.path() / "out/stations.csv").string());
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, (std::map<std::int32_t, std::string>{{1, "1"}, {2, "USW00094728"}, {3, "3"}, {4, "MLO"},
                                                          {5, "01001"}, {6, "12345678"}, {7, "=cmd"},
                                                          {8, "a \"b\", c"}, {9, "-5"}}));
    EXPECT_FALSE(zabcsv::read_station_ids((dir.path() / "absent.csv").string()).has_value());
    dir.write("bad.csv", "id,station\r\n2,A\r\nx,B\r\n");
    try {
        zabcsv::read_station_ids((dir.path() / "bad.csv").string());
        ADD_FAILURE() << "a table with a bad id was read";
    } catch (const zabcsv::InputError& e) {
        EXPECT_TRUE(contains(e.message(), "bad.csv, line 3, column 1 (id): 'x' is not a station number")) << e.message();
    }
}

// Daily values and date-times made into months: a month's mean wants 20
// present days (or --min-days), its sum every day of the month, February
// counted by the leap years (2000 has 29 days, 1900 has 28).
TEST(ZabcsvImport, DailyValuesMadeIntoMonths) {
    std::string daily = "station,date,value\n";
    auto day = [&](const std::string& date, const std::string& v) { daily += "5," + date + "," + v + "\n"; };
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    for (int d = 31; d >= 1; --d) day("2000-01-" + two(d), std::to_string(d));                   // mean 16, sum 496
    for (int d = 1; d <= 29; ++d) day("2000-02-" + two(d), d == 29 ? "NA" : std::to_string(d));  // 28 of 29 days
    for (int d = 1; d <= 19; ++d) day("2000-03-" + two(d), std::to_string(d));                   // 19 days
    for (int d = 1; d <= 30; ++d) {                                                              // twice a day
        day("2000-04-" + two(d) + "T00:00Z", "1");
        day("2000-04-" + two(d) + " 12:30:15.5+01:00", "3");
    }
    for (int d = 1; d <= 28; ++d) day("1900-02-" + two(d), std::to_string(d));  // sum 406
    struct Case {
        const char* args;
        std::vector<std::string> y2000, y1900;  // January to April
        const char* summary;
    };
    const std::vector<Case> cases = {
        {"--aggregate mean", {"16.0", "14.5", "-1.0", "2.0"}, {"-1.0", "14.5", "-1.0", "-1.0"},
         "167 daily row(s) made into months (means); 1 month(s) with too few present days written as missing"},
        {"--aggregate mean --min-days 19", {"16.0", "14.5", "10.0", "2.0"}, {"-1.0", "14.5", "-1.0", "-1.0"},
         "; 0 month(s)"},
        {"--aggregate sum", {"496.0", "-1.0", "-1.0", "120.0"}, {"-1.0", "406.0", "-1.0", "-1.0"},
         "(sums); 2 month(s) with too few"},
        // More days than a month has asks for every one of them.
        {"--aggregate sum --min-days 31", {"496.0", "-1.0", "-1.0", "120.0"}, {"-1.0", "406.0", "-1.0", "-1.0"},
         "(sums); 2 month(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ts::TempDir dir;
        dir.write("d.csv", daily);
        const ts::RunResult r = zabcsv(dir, std::string("import -o out --ivar 2 --freq 0.1 ") + c.args + " d.csv");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        auto first4 = [](std::vector<std::string> m) { return m.size() >= 4 ? std::vector(m.begin(), m.begin() + 4) : m; };
        EXPECT_EQ(first4(months_of(dir, "out/5.DAT", 2000)), c.y2000);
        EXPECT_EQ(first4(months_of(dir, "out/5.DAT", 1900)), c.y1900);
        EXPECT_EQ(ts::records(dir.read("out/5.DAT")).size(), 2u);
    }
    // A mean of a month that the variable would read as missing is refused
    // at the month's first row, named as the month's mean.
    ts::TempDir dir;
    std::string hot = "station,date,value\n";
    for (int d = 1; d <= 31; ++d) hot += "5,2000-01-" + two(d) + ",99.5\n";
    dir.write("d.csv", hot);
    const ts::RunResult r = zabcsv(dir, "import -o out --freq 0.1 --aggregate mean d.csv");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "d.csv, line 2, column 3 (mean of the month): '99.5' is present, but the variable reads it as missing"))
        << r.err;
}

// Rows in any order give the files of the same rows in order; a wide file
// may hold several stations in a station column, and name its months in
// full, by three letters or more in any case, or as R's value.1..value.12.
TEST(ZabcsvImport, UnsortedRowsAndWideFilesWithStations) {
    const std::vector<std::string> years = {"1950", "1951", "1952", "1953", "1954"};
    std::vector<std::string> rows;
    for (const char* st : {"7", "MLO"})
        for (const std::string& y : years) {
            std::string r = std::string(st) + "," + y;
            for (int m = 1; m <= 12; ++m) {
                r += ',';
                r += std::to_string(m) + "." + y.back();
            }
            rows.push_back(r + "\n");
        }
    auto wide = [&](const std::string& months, bool shuffled) {
        std::string s = "station,year," + months + "\n";
        std::vector<std::string> order = rows;
        // Station 7 still comes first: the stations keep the order in which
        // they first appear.
        if (shuffled) std::reverse(order.begin(), order.end()), std::rotate(order.begin(), order.begin() + 7, order.end());
        for (const std::string& r : order) s += r;
        return s;
    };
    // The same values as a long file, each station's rows reversed.
    std::string lng;
    for (const char* st : {"7", "MLO"}) {
        std::string one;
        for (const std::string& y : years)
            for (int m = 1; m <= 12; ++m)
                one = std::string(st) + "," + y + "," + std::to_string(m) + "," + std::to_string(m) + "." + y.back() + "\n" + one;
        lng += one;
    }
    ts::TempDir ref;
    ref.write("w.csv", wide(kMonths, false));
    ref.write("m.csv", "station,name,lat,lon,height\nMLO,MAUNA LOA,19.5,-155.6,3397\n");
    ASSERT_EQ(zabcsv(ref, "import -o out --stations m.csv --freq 0.1 w.csv").status, 0);
    EXPECT_EQ(months_of(ref, "out/7.DAT", 1953), (std::vector<std::string>{"1.3", "2.3", "3.3", "4.3", "5.3", "6.3", "7.3",
                                                                           "8.3", "9.3", "10.3", "11.3", "12.3"}));
    EXPECT_EQ(ts::records(ref.read("out/1.DAT")).size(), 5u);
    EXPECT_EQ(ts::records(ref.read("out/STATIONS.HDR"))[1],
              "       1     1950     1954     19.5   -155.6  3397.MAUNA LOA         ");
    const std::vector<std::pair<const char*, std::string>> variants = {
        {"unsorted", wide(kMonths, true)},
        {"names of any case and length",
         wide("JANUARY,Feb,march,apr,MAY,june,jul,AUGUST,Sept,oct,Nov,December", true)},
        {"R's reshape", wide("value.1,value.2,value.3,value.4,value.5,value.6,value.7,value.8,value.9,value.10,"
                             "value.11,value.12", true)},
        {"long, reversed", "station,year,month,value\n" + lng},
    };
    for (const auto& [name, text] : variants) {
        SCOPED_TRACE(name);
        ts::TempDir dir;
        dir.write("w.csv", text);
        dir.write("m.csv", ref.read("m.csv"));
        const ts::RunResult r = zabcsv(dir, "import -o out --stations m.csv --freq 0.1 w.csv");
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& f : files_under(ref.path() / "out"))
            if (!fs::is_directory(ref.path() / "out" / f)) {
                EXPECT_EQ(dir.read("out/" + f), ref.read("out/" + f)) << f;
            }
    }
}

// Runs the import of `args` in this test's process image, in a child
// process in `dir`, with `before_create` called before each file it creates.
ts::RunResult import_in_child(const ts::TempDir& dir, zabcsv::ImportOptions o) {
    return ts::run_child(
        [&] {
            try {
                return zabcsv::run_import(o);
            } catch (const zabcsv::InputError& e) {
                std::cerr << e.message() << "\n";
                return 2;
            }
        },
        dir.path());
}

zabcsv::ImportOptions options(std::vector<std::string> inputs) {
    zabcsv::ImportOptions o;
    o.dir = "out";
    o.freq = {0.1};
    o.inputs = std::move(inputs);
    return o;
}

// Two imports into one folder: the second starts while the first has
// written its first file, and creates the file the second would write just
// before the second does. The second ends with status 1 naming that file and
// removes what it created itself; the first one's files are all there.
TEST(ZabcsvImport, TwoImportsIntoOneFolderTheLoserRemovesOnlyItsOwn) {
    ts::TempDir dir;
    dir.write("both.csv", long_rows(7, 5, "1.5") + long_rows(8, 5, "2.5").substr(25));
    dir.write("8.csv", wide_rows({"1950", "1951", "1952", "1953"}));
    ts::TempDir alone;
    alone.write("8.csv", dir.read("8.csv"));
    ASSERT_EQ(zabcsv(alone, "import -o out --freq 0.1 8.csv").status, 0);

    zabcsv::ImportOptions o = options({"both.csv"});
    ts::RunResult winner;
    o.before_create = [&](const std::string& name) {
        if (name == "8.DAT") winner = zabcsv(dir, "import -o out --freq 0.1 8.csv");
    };
    const ts::RunResult loser = import_in_child(dir, o);
    EXPECT_EQ(loser.status, 1) << loser.err;
    EXPECT_TRUE(contains(loser.err, "zabcsv: out/8.DAT exists; it is not replaced and nothing was written"))
        << loser.err;
    // The winner ran inside the child; its files are the ones of the same
    // import run alone.
    EXPECT_EQ(files_under(dir.path() / "out"), files_under(alone.path() / "out"));
    for (const char* f : {"8.DAT", "STATIONS.HDR", "VOLP/ZAB4.NL", "VOLP/ZAB.NL"})
        EXPECT_EQ(dir.read(std::string("out/") + f), alone.read(std::string("out/") + f)) << f;
}

// The same import started twice at once into one folder, as two processes:
// however their steps interleave, one finishes and the other ends with
// status 1 naming a file, and the folder holds the files of one import.
TEST(ZabcsvImport, TwoImportsStartedAtOnceOneWins) {
    ts::TempDir alone;
    std::string many = "station,year,month,value\n";
    for (int s = 1; s <= 40; ++s) many += long_rows(s, 30, std::to_string(s) + ".5").substr(25);
    alone.write("l.csv", many);
    ASSERT_EQ(zabcsv(alone, "import -o out --freq 0.1 l.csv").status, 0);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ts::TempDir dir;
        dir.write("l.csv", many);
        const std::string one = std::string("'") + ZABCSV_BIN + "' import -o out --freq 0.1 l.csv";
        const ts::RunResult r = ts::run("/bin/sh", dir.path(),
                                        one + " >a.out 2>a.err & " + one + " >b.out 2>b.err; echo $? >b.status; "
                                        "wait $!; echo $? >a.status\n");
        const std::set<std::string> statuses = {dir.read("a.status"), dir.read("b.status")};
        EXPECT_EQ(statuses, (std::set<std::string>{"0\n", "1\n"})) << dir.read("a.err") << dir.read("b.err");
        const std::string err = dir.read(dir.read("a.status") == "1\n" ? "a.err" : "b.err");
        EXPECT_TRUE(contains(err, " exists; it is not replaced and nothing was written")) << err;
        EXPECT_EQ(files_under(dir.path() / "out"), files_under(alone.path() / "out"));
        for (const std::string& f : files_under(alone.path() / "out"))
            if (!fs::is_directory(alone.path() / "out" / f)) {
                EXPECT_EQ(dir.read("out/" + f), alone.read("out/" + f)) << f;
            }
    }
}

// A stop signal while the import writes: what the run created goes (the
// folders it made too), nothing else does; the status is 128 + the signal.
TEST(ZabcsvImport, AStopSignalRemovesWhatTheRunCreated) {
    struct Case {
        int sig;
        bool folder_there;  // with a file of someone else's in it
    };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGHUP, false}, Case{SIGQUIT, false},
                         Case{SIGALRM, false}, Case{SIGUSR1, true}, Case{SIGUSR2, false}}) {
        SCOPED_TRACE(c.sig);
        ts::TempDir dir;
        dir.write("7.csv", wide_rows({"1950", "1951"}));
        dir.write("8.csv", wide_rows({"1950", "1951"}));
        if (c.folder_there) dir.write("out/deep/keep.txt", "mine");
        zabcsv::ImportOptions o = options({"7.csv", "8.csv"});
        o.dir = "out/deep/run";
        o.before_create = [&](const std::string& name) {
            if (name == "VOLP/ZAB4.NL") ::raise(c.sig);
        };
        const ts::RunResult r = import_in_child(dir, o);
        EXPECT_EQ(r.status, 128 + c.sig) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nzabcsv import: interrupted; nothing written\n")) << r.err;
        if (c.folder_there) {
            EXPECT_EQ(files_under(dir.path() / "out"), (std::vector<std::string>{"deep", "deep/keep.txt"}));
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "out"));
        }
    }
}

// Memory that runs out is a message and status 2, not an abort, and leaves
// nothing.
TEST(ZabcsvImport, OutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
#endif
#endif
    ts::TempDir dir;
    std::vector<std::string> years;
    for (int y = 1; y <= 12000; ++y) years.push_back(std::to_string(y));
    const std::string wide = wide_rows(years);
    std::string args = "import -o out --freq 0.1";
    for (int s = 1; s <= 8; ++s) {
        dir.write(std::to_string(s) + ".csv", wide);
        args += " " + std::to_string(s) + ".csv";
    }
    ts::RunOptions limited;
    limited.address_space_kb = 60000;
    const ts::RunResult r = zabcsv(dir, args, limited);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "zabcsv import: out of memory; nothing more is done\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST(ZabcsvImport, AnExistingFileIsNeverReplaced) {
    ts::TempDir dir;
    dir.write("7.csv", wide_rows({"1950", "1951"}));
    dir.write("out/volp/zab.nl", "mine");
    const ts::RunResult r = zabcsv(dir, "import -o out --freq 0.1 7.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "out/volp/zab.nl (as VOLP/ZAB.NL) exists; it is not replaced and nothing was written")) << r.err;
    EXPECT_EQ(files_under(dir.path() / "out"), (std::vector<std::string>{"volp", "volp/zab.nl"}));
    EXPECT_EQ(dir.read("out/volp/zab.nl"), "mine");

    // The station table the user keeps in the folder where the import would
    // write its own stations.csv: said so, and kept.
    dir.write("in/stations.csv", "station,name,lat,lon,elev\n7,X,0,0,0\n");
    dir.write("in/7.csv", dir.read("7.csv"));
    const ts::RunResult t = zabcsv(dir, "import -o in --stations in/stations.csv --freq 0.1 in/7.csv");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(contains(t.err, "in/stations.csv exists; it is not replaced and nothing was written (it is the "
                                "--stations table: import into another folder with -o DIR"))
        << t.err;
    EXPECT_EQ(files_under(dir.path() / "in"), (std::vector<std::string>{"7.csv", "stations.csv"}));
}


// Every file under `p` (folders left out) with its bytes.
std::map<std::string, std::string> contents_under(const ts::TempDir& dir, const std::string& p) {
    std::map<std::string, std::string> out;
    for (const std::string& f : files_under(dir.path() / p))
        if (!fs::is_directory(dir.path() / p / f)) out[f] = dir.read(p + "/" + f);
    return out;
}

// An import large enough to share its data files among the threads (they
// are composed and read back there) writes and says what it does on one
// thread: plain, replacing an earlier import, in the integer layout of
// counts, and short of descriptors, where a file is read back on its unit.
TEST(ZabcsvImport, OnSeveralThreadsAsOnOne) {
    std::string many = "station,year,month,value\n";
    for (int s = 1; s <= 40; ++s)
        for (int y = 1901; y <= 1950; ++y)
            for (int m = 1; m <= 12; ++m)
                many += std::to_string(s) + "," + std::to_string(y) + "," + std::to_string(m) + "," +
                        std::to_string((s * 31 + y * 7 + m) % 23) + "\n";
    struct Case {
        const char* name;
        std::string args;
        bool earlier;  // over an earlier import, with --force
        long open_files;
    };
    const std::vector<Case> cases = {
        {"plain", "import -o out --freq 0.1,0.2 l.csv", false, 0},
        {"replacing", "import -o out --force --freq 0.1,0.2 l.csv", true, 0},
        {"counts", "import -o out --ivar 2 --freq 0.1,0.2 l.csv", false, 0},
        {"few descriptors", "import -o out --freq 0.1,0.2 l.csv", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sanitizer's runtime takes descriptors beyond such a limit.
        if (c.open_files && ts::kSanitized) continue;
        std::vector<std::map<std::string, std::string>> files;
        std::vector<std::string> said;
        for (const char* threads : {"1", "4"}) {
            ts::TempDir dir;
            dir.write("l.csv", many);
            if (c.earlier) {
                ASSERT_EQ(zabcsv(dir, "import -o out --freq 0.3 l.csv").status, 0);
            }
            ts::RunOptions o;
            o.env = {{"ZAB_THREADS", threads}};
            o.open_files = c.open_files;
            const ts::RunResult r = zabcsv(dir, c.args, o);
            ASSERT_EQ(r.status, 0) << r.err;
            files.push_back(contents_under(dir, "out"));
            said.push_back(r.out + r.err);
        }
        EXPECT_EQ(files[1], files[0]);
        EXPECT_EQ(said[1], said[0]);
    }
}

// --force replaces the import's own files, in their letter case, and no
// other; without it, or when the forced run fails or is stopped, the earlier
// files are as they were and nothing of the run is left.
TEST(ZabcsvImport, ForceReplacesOnlyTheImportsOwnFiles) {
    ts::TempDir dir;
    std::vector<std::string> years;
    for (int y = 1950; y < 1990; ++y) years.push_back(std::to_string(y));
    dir.write("7.csv", wide_rows({"1950", "1951", "1952", "1953", "1954"}));
    dir.write("long/7.csv", wide_rows(years));
    dir.write("long/8.csv", wide_rows(years));
    ASSERT_EQ(zabcsv(dir, "import -o out --freq 0.1 7.csv").status, 0);
    dir.write("out/keep.txt", "mine");
    fs::rename(dir.path() / "out/VOLP/ZAB.NL", dir.path() / "out/VOLP/zab.nl");
    const auto before = contents_under(dir, "out");

    struct Case {
        const char* name;
        std::string args;
        int status;
        long size_limit;
    };
    const std::vector<Case> refused = {
        {"without --force", "import -o out --freq 0.2 long/7.csv long/8.csv", 1, 0},
        {"bad input", "import -o out --force --freq 0.2 long/7.csv long/8.csv --month 13", 2, 0},
        {"a file that cannot be written", "import -o out --force --freq 0.2 long/7.csv long/8.csv", 2, 2000},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ts::RunOptions o;
        o.file_size_limit = c.size_limit;
        const ts::RunResult r = zabcsv(dir, c.args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(contents_under(dir, "out"), before);
    }
    {
        SCOPED_TRACE("a stop signal");
        zabcsv::ImportOptions o = options({"long/7.csv", "long/8.csv"});
        o.force = true;
        o.freq = {0.2};
        o.before_create = [&](const std::string& name) {
            if (name == "stations.csv") ::raise(SIGTERM);
        };
        const ts::RunResult r = import_in_child(dir, o);
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        EXPECT_EQ(contents_under(dir, "out"), before);
    }

    // The same import into a new folder gives the bytes that replace the old
    // files (and that of the new station).
    ASSERT_EQ(zabcsv(dir, "import -o fresh --freq 0.2 long/7.csv long/8.csv").status, 0);
    const ts::RunResult r = zabcsv(dir, "import -o out --force --freq 0.2 long/7.csv long/8.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "5 file(s) of an earlier import replaced (--force)")) << r.out;
    auto want = contents_under(dir, "fresh");
    want["VOLP/zab.nl"] = want.at("VOLP/ZAB.NL");
    want.erase("VOLP/ZAB.NL");
    want["keep.txt"] = "mine";
    EXPECT_EQ(contents_under(dir, "out"), want);

    // Never a file the import reads: its --stations table where its own
    // stations.csv goes.
    dir.write("in/stations.csv", "station,name,lat,lon,elev\n7,X,0,0,0\n");
    dir.write("in/7.csv", dir.read("7.csv"));
    const ts::RunResult t = zabcsv(dir, "import -o in --force --stations in/stations.csv --freq 0.1 in/7.csv");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(contains(t.err, "(it is the --stations table")) << t.err;
    EXPECT_EQ(files_under(dir.path() / "in"), (std::vector<std::string>{"7.csv", "stations.csv"}));
}

}  // namespace

namespace {

// The README's worked examples are the command blocks of the script that
// `make demo` runs, line for line: the one command, then the five.
TEST(ZabcsvImport, ReadmeQuotesTheDemoScript) {
    auto read = [](const char* rel) {
        std::ifstream f(std::string(SOURCE_DIR) + "/" + rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string script = read("examples/csv-demo.sh"), readme = read("README.md");
    struct Block {
        std::string start, end;
        long lines;
    };
    for (const Block& m : {Block{"# --- one command ---\n", "# --- end of one command ---\n", 1},
                           Block{"# --- five commands ---\n", "# --- end ---\n", 5}}) {
        SCOPED_TRACE(m.start);
        const auto a = script.find(m.start), b = script.find(m.end);
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        const std::string block = script.substr(a + m.start.size(), b - a - m.start.size());
        EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), m.lines);
        EXPECT_TRUE(contains(readme, "```\n" + block + "```\n")) << block;
    }
}

}  // namespace
