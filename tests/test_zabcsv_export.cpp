// zabcsv export as a program, on the files that zab4 and zab2 write for the
// example data: every number equals the digits the file shows, the p-value
// is that of the printed F-ratio, filled fields become empty cells with a
// warning, and a damaged file gets the report zab2 gives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"
#include "zabcsv/csv.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string field(const std::string& rec, int first, int last) {
    std::string s = rec.substr(first - 1, last - first + 1);
    const auto a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

ts::RunResult zabcsv(const fs::path& cwd, const std::string& args) {
    return ts::run("/bin/sh", cwd, std::string("exec '") + ZABCSV_BIN + "' " + args + "\n");
}

// The example run: T8100090.DFT, T3354001.DFT and their .ZAB files.
void example_run(const ts::TempDir& dir) {
    for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "NOTTEM.DAT"})
        dir.copy_example(f, f);
    ASSERT_EQ(ts::run(ZAB4_BIN, dir.path()).status, 0);
    ASSERT_EQ(ts::run(ZAB2_BIN, dir.path(), "Y\nT3354001\n").status, 0);
}

// The table of a CSV export: header row and data rows, by column name.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string at(std::size_t row, const std::string& col) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == col) return rows.at(row).at(i);
        ADD_FAILURE() << "no column " << col;
        return "";
    }
};
Table table_of(const std::string& csv) {
    const zabcsv::CsvTable t = zabcsv::parse_csv(csv);
    Table out;
    if (t.rows.empty()) return out;
    out.columns = t.rows[0].fields;
    for (std::size_t i = 1; i < t.rows.size(); ++i) out.rows.push_back(t.rows[i].fields);
    return out;
}

TEST(ZabcsvExport, TablesEqualThePrintedDigits) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const ts::RunResult r = zabcsv(dir.path(), "export T8100090.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Table t = table_of(dir.read("T8100090.bands.csv"));
    EXPECT_EQ(t.columns,
              (std::vector<std::string>{"station", "name", "lat", "lon", "elev", "variable", "month", "first_year",
                                        "last_year", "n_present", "n_missing", "fiducial", "mean", "sd", "band",
                                        "frequency", "period", "rsq", "amplitude", "phase", "fratio", "df1", "df2",
                                        "p_value", "q_value", "significant"}));
    const auto d = ts::records(dir.read("T8100090.DFT"));
    const int nfreq = std::stoi(field(d[5], 54, 58));
    ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(nfreq));
    const int n = std::stoi(field(d[3], 47, 49));
    for (int j = 0; j < nfreq; ++j) {
        SCOPED_TRACE(j + 1);
        const std::string& row = d[12 + j];
        EXPECT_EQ(t.at(j, "station"), field(d[2], 11, 17));
        EXPECT_EQ(t.at(j, "name"), field(d[2], 18, 35));
        EXPECT_EQ(t.at(j, "lon"), field(d[2], 46, 53));
        EXPECT_EQ(t.at(j, "elev") + ".", field(d[2], 54, 60));
        EXPECT_EQ(t.at(j, "variable"), "TEMP");
        EXPECT_EQ(t.at(j, "month"), "DEC");
        EXPECT_EQ(t.at(j, "first_year") + "-" + t.at(j, "last_year"), field(d[3], 34, 43));
        EXPECT_EQ(t.at(j, "n_present"), std::to_string(n));
        EXPECT_EQ(t.at(j, "fiducial"), field(d[5], 18, 28));
        EXPECT_EQ(t.at(j, "mean"), field(d[7], 10, 23));
        EXPECT_EQ(t.at(j, "sd"), field(d[7], 36, 49));
        EXPECT_EQ(t.at(j, "band"), field(row, 1, 8));
        const char* cols[] = {"frequency", "period", "rsq", "amplitude", "phase", "fratio"};
        for (int c = 0; c < 6; ++c) EXPECT_EQ(t.at(j, cols[c]), field(row, 15 + 13 * c, 27 + 13 * c)) << cols[c];
        EXPECT_EQ(t.at(j, "df1"), "2");
        EXPECT_EQ(t.at(j, "df2"), std::to_string(n - 3));
        const double F = std::stod(field(row, 80, 92)), m = n - 3;
        EXPECT_NEAR(std::stod(t.at(j, "p_value")), std::pow(1 + 2 * F / m, -m / 2), 1e-6);
        EXPECT_EQ(t.at(j, "significant"), std::stod(t.at(j, "q_value")) < 0.05 ? "true" : "false");
    }

    // The reconstruction rows of the .DFT, and again from the .ZAB.
    ASSERT_EQ(zabcsv(dir.path(), "export --table rows T8100090.DFT T0000000.ZAB").status, 0);
    const auto z = ts::records(dir.read("T0000000.ZAB"));
    for (const auto& [csv, records, first] : {std::tuple{"T8100090.rows.csv", d, std::size_t(12 + nfreq + 3)},
                                              std::tuple{"T0000000.rows.csv", z, std::size_t(13)}}) {
        SCOPED_TRACE(csv);
        const Table rows = table_of(dir.read(csv));
        EXPECT_EQ(rows.columns, (std::vector<std::string>{"station", "time", "value", "integral", "derivative"}));
        ASSERT_EQ(rows.rows.size(), records.size() - first);
        for (std::size_t k = 0; k < rows.rows.size(); ++k) {
            EXPECT_EQ(rows.rows[k][0], "8100090");
            for (int c = 0; c < 4; ++c) EXPECT_EQ(rows.rows[k][1 + c], field(records[first + k], 1 + 13 * c, 11 + 13 * c));
        }
    }

    // Nothing is replaced; standard output takes the same table.
    const std::string before = dir.read("T8100090.bands.csv");
    const ts::RunResult again = zabcsv(dir.path(), "export T8100090.DFT");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.err, "T8100090.bands.csv exists; it is not replaced")) << again.err;
    EXPECT_EQ(dir.read("T8100090.bands.csv"), before);
    EXPECT_EQ(zabcsv(dir.path(), "export -o - T8100090.DFT").out, before);
    // An output that cannot be created is bad input, not an existing file.
    const ts::RunResult nodir = zabcsv(dir.path(), "export -o no/such/dir.csv T8100090.DFT");
    EXPECT_EQ(nodir.status, 2);
    EXPECT_TRUE(contains(nodir.err, "no/such/dir.csv cannot be created: No such file or directory")) << nodir.err;
    EXPECT_FALSE(dir.exists("no"));

    // JSON: the same cells, numbers unquoted.
    const ts::RunResult j = zabcsv(dir.path(), "export --json -o - T8100090.DFT");
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out.rfind("{\"file\":\"T8100090.DFT\",\"table\":\"bands\",\"columns\":[\"station\",", 0), 0u) << j.out;
    EXPECT_TRUE(contains(j.out, "{\"station\":8100090,\"name\":\"EQ PACIFIC SST\",\"lat\":0.0,\"lon\":-90.0,"));
    EXPECT_TRUE(contains(j.out, "\"frequency\":" + field(d[12], 15, 27) + ",\"period\":" + field(d[12], 28, 40)));
    // The rows of a .ZAB in JSON carry its station block, which its CSV
    // columns leave out.
    const ts::RunResult zj = zabcsv(dir.path(), "export --json -o - T0000000.ZAB");
    ASSERT_EQ(zj.status, 0) << zj.err;
    EXPECT_TRUE(contains(zj.out, "\"table\":\"rows\",\"station\":{\"station\":8100090,\"name\":\"EQ PACIFIC SST\","
                                 "\"lat\":0.0,\"lon\":-90.0,\"elev\":0,\"first_year\":1950,\"last_year\":2010,"
                                 "\"fiducial\":1950.0,\"mean\":" +
                                     field(z[5], 10, 23) + ",\"sd\":" + field(z[5], 36, 49) + "},\"columns\":["))
        << zj.out.substr(0, 400);
}

// Fields the writer filled: a period too long for its field, F-ratios of
// asterisks beside R-squares that read 0.99999 and 1.00000 (the ratio is then
// at least the field's largest value, and the p-value is that value's) and a
// phase that is not a number; both layouts of the file.
TEST(ZabcsvExport, FilledFieldsAndBothLayouts) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    auto d = ts::records(dir.read("T3354001.DFT"));
    d[12].replace(27, 13, std::string(13, '*'));
    d[13].replace(40, 13, "      0.99999");
    d[13].replace(79, 13, std::string(13, '*'));
    d[14].replace(66, 13, std::string(10, ' ') + "???");
    d[15].replace(40, 13, "      1.00000");
    d[15].replace(79, 13, std::string(13, '*'));
    std::string text;
    for (const std::string& r : d) text += r + "\r\n";
    dir.write("FILLED.DFT", text);
    const ts::RunResult r = zabcsv(dir.path(), "export -o - FILLED.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "FILLED.DFT, record 13: period is a field of '*'")) << r.err;
    EXPECT_TRUE(contains(r.err, "FILLED.DFT, record 14: fratio is a field of '*'")) << r.err;
    EXPECT_TRUE(contains(r.err, "FILLED.DFT, record 15: phase is a field of '?'")) << r.err;
    const Table t = table_of(r.out);
    ASSERT_EQ(t.rows.size(), 7u);
    EXPECT_EQ(t.at(0, "period"), "");
    EXPECT_EQ(t.at(0, "frequency"), "0.0200000");
    EXPECT_TRUE(contains(r.err, "FILLED.DFT, record 16: fratio is a field of '*'")) << r.err;
    // With 17 residual degrees of freedom an R-square of 0.99999 is a ratio
    // of 849991.5, below the 9999999.99999 that the field shows at most.
    const double m = 17, floor = 9999999.99999, p_floor = std::pow(1 + 2 * floor / m, -m / 2);
    for (int row : {1, 3}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(t.at(row, "fratio"), "");
        EXPECT_NEAR(std::stod(t.at(row, "p_value")) / p_floor, 1.0, 1e-5);
        EXPECT_EQ(t.at(row, "significant"), "true");
        EXPECT_TRUE(contains(r.err, "record " + std::to_string(13 + row) +
                                        ": p_value is that of an F-ratio of 9999999.99999, the largest its field "
                                        "shows; the true p-value is smaller"))
            << r.err;
    }
    EXPECT_EQ(t.at(2, "phase"), "");

    fs::copy_file(fs::path(SOURCE_DIR) / "fuzz/corpus/zab2_dft/OLDLAYOUT.DFT", dir.path() / "OLDLAYOUT.DFT");
    const ts::RunResult o = zabcsv(dir.path(), "export -o - OLDLAYOUT.DFT");
    ASSERT_EQ(o.status, 0) << o.err;
    const Table ot = table_of(o.out);
    ASSERT_EQ(ot.rows.size(), 7u);
    EXPECT_EQ(ot.at(6, "fratio"), "5.98188");
}

// A damaged file gets the report that zab2 gives for it, and no table.
TEST(ZabcsvExport, DamagedFileReportedAsZab2ReportsIt) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    auto d = ts::records(dir.read("T3354001.DFT"));
    d[14][60] = 'z';
    std::string text;
    for (const std::string& r : d) text += r + "\r\n";
    ts::TempDir bad;
    bad.write("BAD.DFT", text);
    bad.write_lines("VOLP/ZAB.NL", "IVAR       1\nVUNITS DEGREES\nVTIME  YEARS\nEXPON     0.0\nNS         1\n"
                                   "NQ         1\nIFIRST  1920\nILAST   1930\nISTEP      5\nNSTA       1\n"
                                   "FILE1  BAD.DFT");
    const ts::RunResult z2 = ts::run(ZAB2_BIN, bad.path());
    ASSERT_EQ(z2.status, 2);
    const std::size_t at = z2.err.find(" ***** RUN-TIME ERROR");
    ASSERT_NE(at, std::string::npos) << z2.err;
    const std::string report = z2.err.substr(at, z2.err.find('\r', at) - at);
    const ts::RunResult r = zabcsv(bad.path(), "export BAD.DFT");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, report)) << r.err << "\nzab2: " << report;
    EXPECT_FALSE(bad.exists("BAD.bands.csv"));
}

}  // namespace
