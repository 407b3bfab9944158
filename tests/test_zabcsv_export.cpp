// zabcsv export as a program, on the files that zab4 and zab2 write for the
// example data: every number equals the digits the file shows, the p-value
// is that of the printed F-ratio, filled fields become empty cells with a
// warning, and a damaged file gets the report zab2 gives.
#include <gtest/gtest.h>

#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/csv_table.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string field(const std::string& rec, int first, int last) {
    std::string s = rec.substr(first - 1, last - first + 1);
    const auto a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

ts::RunResult zabcsv(const fs::path& cwd, const std::string& args, const ts::RunOptions& o = {}) {
    return ts::run("/bin/sh", cwd, std::string("exec '") + ZABCSV_BIN + "' " + args + "\n", o);
}

// The example run: T8100090.DFT, T3354001.DFT and their .ZAB files.
void example_run(const ts::TempDir& dir) {
    for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "NOTTEM.DAT"})
        dir.copy_example(f, f);
    ASSERT_EQ(ts::run(ZAB4_BIN, dir.path()).status, 0);
    ASSERT_EQ(ts::run(ZAB2_BIN, dir.path(), "Y\nT3354001\n").status, 0);
}

using ctab::Table;
using ctab::table_of;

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
                                        "p_value", "q_value", "significant", "mesor", "amplitude_se",
                                        "amplitude_lo", "amplitude_hi", "phase_se", "phase_lo", "phase_hi", "fap",
                                        "note", "id"}));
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
        EXPECT_EQ(t.at(j, "significant"), std::stod(t.at(j, "q_value")) < 0.05 ? "TRUE" : "FALSE");
        EXPECT_EQ(t.at(j, "note"), "");
        EXPECT_EQ(t.at(j, "id"), "8100090");
    }

    // The reconstruction rows of the .DFT, and again from the .ZAB.
    ASSERT_EQ(zabcsv(dir.path(), "export --table rows T8100090.DFT T0000000.ZAB").status, 0);
    const auto z = ts::records(dir.read("T0000000.ZAB"));
    for (const auto& [csv, records, first] : {std::tuple{"T8100090.rows.csv", d, std::size_t(12 + nfreq + 3)},
                                              std::tuple{"T0000000.rows.csv", z, std::size_t(13)}}) {
        SCOPED_TRACE(csv);
        const Table rows = table_of(dir.read(csv));
        EXPECT_EQ(rows.columns, (std::vector<std::string>{"station", "time", "value", "integral", "derivative",
                                                          "extrapolated", "id"}));
        ASSERT_EQ(rows.rows.size(), records.size() - first);
        for (std::size_t k = 0; k < rows.rows.size(); ++k) {
            EXPECT_EQ(rows.rows[k][0], "8100090");
            // The grid runs 1920-2010 over the years 1950-2010.
            EXPECT_EQ(rows.rows[k][5], std::stod(rows.rows[k][1]) < 1950 ? "TRUE" : "FALSE") << rows.rows[k][1];
            EXPECT_EQ(rows.rows[k][6], "8100090");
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
        EXPECT_EQ(t.at(row, "significant"), "TRUE");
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

// ---- Hostile and careless use

// The records of `file` with record `k` (from 1) changed at column `col` to
// `text`.
std::string patched(const std::string& file, int k, int col, const std::string& text) {
    auto r = ts::records(file);
    r.at(static_cast<std::size_t>(k - 1)).replace(static_cast<std::size_t>(col - 1), text.size(), text);
    std::string out;
    for (const std::string& x : r) out += x + "\r\n";
    return out;
}
// The station name (columns 18-35 of record 3) set to `name`, padded.
std::string named(const std::string& file, std::string name) {
    name.resize(18, ' ');
    return patched(file, 3, 18, name);
}

// True when `bytes` is valid UTF-8, as the C library's converter judges it.
bool valid_utf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    std::string in = bytes, out(bytes.size() * 2 + 16, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0;
    iconv_close(cd);
    return ok;
}

// A text cell that a spreadsheet would run as a formula gets a leading
// apostrophe in the CSV, wherever the text column stands; number cells and
// the JSON text stay as they are.
TEST(ZabcsvExport, TextCellsNeverBecomeFormulas) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const std::string dft = dir.read("T8100090.DFT");
    for (const std::string name : {"=HYPERLINK(\"x\")", "+1+2", "-3*4", "@SUM(A1)", "\tTAB", "\rCR"}) {
        SCOPED_TRACE(name);
        dir.write("F.DFT", named(dft, name));
        const ts::RunResult r = zabcsv(dir.path(), "export -o - F.DFT");
        ASSERT_EQ(r.status, 0) << r.err;
        const Table t = table_of(r.out);
        ASSERT_EQ(t.rows.size(), 7u);
        EXPECT_EQ(t.at(0, "name"), "'" + name);
        EXPECT_EQ(t.at(0, "lon"), "-90.0");
    }
    // The month and the variable are text cells too; a sign inside a text
    // is no formula.
    dir.write("F.DFT", patched(patched(named(dft, "A=B"), 4, 12, "-DEC"), 4, 22, "@TMP"));
    const ts::RunResult r = zabcsv(dir.path(), "export -o - F.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = table_of(r.out);
    EXPECT_EQ(t.at(0, "name"), "A=B");
    EXPECT_EQ(t.at(0, "month"), "'-DEC");
    EXPECT_EQ(t.at(0, "variable"), "'@TMP");
    EXPECT_EQ(t.at(0, "mean"), "22.701632");
    dir.write("G.DFT", named(dft, "=1+2"));
    const ts::RunResult j = zabcsv(dir.path(), "export --json -o - G.DFT");
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(contains(j.out, "\"name\":\"=1+2\"")) << j.out.substr(0, 300);
}

// Every JSON document loads with a strict parser: bytes that are not UTF-8
// become U+FFFD, and one output holds one document, an array when several
// files go into it.
TEST(ZabcsvExport, JsonIsValidUtf8AndOneDocument) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const std::string dft = dir.read("T8100090.DFT");
    dir.write("L.DFT", named(dft, "CAF\xC9 \xC3"));              // Latin-1, then a cut sequence
    dir.write("U.DFT", named(dft, "Z\xC3\xBCRICH \xED\xA0\x80"));  // UTF-8, then a surrogate
    const ts::RunResult r = zabcsv(dir.path(), "export --json -o all.json L.DFT U.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string all = dir.read("all.json");
    EXPECT_TRUE(valid_utf8(all));
    EXPECT_TRUE(contains(all, "\"name\":\"CAF\\ufffd \\ufffd\"")) << all.substr(0, 300);
    EXPECT_TRUE(contains(all, "\"name\":\"Z\xC3\xBCRICH \\ufffd\\ufffd\\ufffd\""));
    EXPECT_EQ(all.front(), '[');
    EXPECT_TRUE(all.ends_with("]\n"));
    EXPECT_TRUE(contains(all, "]}\n,{\"file\":\"U.DFT\""));
    // One file alone is its object, as without -o.
    ASSERT_EQ(zabcsv(dir.path(), "export --json L.DFT").status, 0);
    EXPECT_EQ(dir.read("L.bands.json").rfind("{\"file\":\"L.DFT\"", 0), 0u);
    EXPECT_TRUE(valid_utf8(dir.read("L.bands.json")));
}

// Command lines and inputs that are refused with status 2 before anything
// is written: empty names, paths that name no file as given, files that are
// not regular, band counts out of range, and one output whose inputs are
// not all readable.
TEST(ZabcsvExport, BadCommandLinesAndInputsWriteNothing) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const std::string dft = dir.read("T8100090.DFT");
    dir.write("T1.DFT", dft);
    dir.write("T0.DFT", patched(dft, 6, 54, "    0"));
    dir.write("T9.DFT", patched(dft, 6, 54, " 1201"));
    ts::TempDir old;
    fs::copy_file(fs::path(SOURCE_DIR) / "fuzz/corpus/zab2_dft/OLDLAYOUT.DFT", old.path() / "O.DFT");
    dir.write("O0.DFT", patched(old.read("O.DFT"), 5, 55, "    0"));  // the older layout's count
    ASSERT_EQ(::mkfifo((dir.path() / "F.DFT").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "D.DFT");
    fs::create_symlink("/dev/zero", dir.path() / "Z.DFT");
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"export -o '' T1.DFT", "zabcsv export: command line: -o: an empty file name\n"},
        {"export ''", "zabcsv export: command line: an empty file name\n"},
        {"export -o x.csv -o y.csv T1.DFT", "zabcsv export: command line: -o given twice\n"},
        // A path is a host path: no drive letter dropped, no letter case ignored.
        {"export a:T1.DFT", "file 'a:T1.DFT' not found"},
        {"export t1.dft", "file 't1.dft' not found"},
        {"export F.DFT", "cannot open file F.DFT: it is a FIFO, not a regular file"},
        {"export D.DFT", "cannot open file D.DFT: it is a directory"},
        {"export Z.DFT", "cannot open file Z.DFT: it is a device, not a regular file"},
        {"export T0.DFT", "zabcsv export: T0.DFT, record 6: no bands announced\n"},
        {"export T9.DFT", "zabcsv export: T9.DFT, record 6: 1201 bands announced, more than 1200\n"},
        {"export -o - O0.DFT", "zabcsv export: O0.DFT, record 5: no bands announced\n"},
        {"export -o out.csv T1.DFT T0.DFT", "zabcsv export: out.csv not written, as an input was refused\n"},
        {"export -o - T1.DFT T0.DFT", "zabcsv export: standard output not written, as an input was refused\n"},
    };
    const std::set<std::string> before = ts::names_in(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ts::RunResult r = zabcsv(dir.path(), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_FALSE(contains(r.err, "(ZAB)")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ts::names_in(dir.path()), before);
    }
}

// Standard output that cannot take the table, or the lines about the files
// written, is status 2 with a message.
TEST(ZabcsvExport, StandardOutputThatCannotBeWritten) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"export -o - T8100090.DFT >/dev/full", "zabcsv export: standard output cannot be written: No space left"},
        {"export -o - T8100090.DFT >&-", "zabcsv export: standard output is closed; nothing is written"},
        {"export --json -o - T8100090.DFT >&-", "zabcsv export: standard output is closed; nothing is written"},
        {"export --help >/dev/full", "standard output cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ts::RunResult r = zabcsv(dir.path(), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
    // The table file is whole; the line about it is lost, and said so.
    const ts::RunResult r = zabcsv(dir.path(), "export T8100090.DFT >/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "standard output cannot be written")) << r.err;
    EXPECT_EQ(dir.read("T8100090.bands.csv"), zabcsv(dir.path(), "export -o - T8100090.DFT").out);
}

// A file that cannot be written whole (the file size limit) leaves nothing,
// not even its temporary name.
TEST(ZabcsvExport, NoPartialFile) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const std::set<std::string> before = ts::names_in(dir.path());
    for (const char* args : {"export T8100090.DFT", "export -o one.csv T8100090.DFT", "export --json T8100090.DFT"}) {
        SCOPED_TRACE(args);
        ts::RunOptions o;
        o.file_size_limit = 600;
        const ts::RunResult r =
            ts::run("/bin/sh", dir.path(), std::string("exec '") + ZABCSV_BIN + "' " + args + "\n", o);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "cannot be written: File too large; nothing of it is left")) << r.err;
        EXPECT_EQ(ts::names_in(dir.path()), before);
    }
}

// --force replaces the export's own files whole and no other; without it,
// or when the new file cannot be written whole, the old one stays.
TEST(ZabcsvExport, ForceReplacesOnlyItsOwnFiles) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    const std::string table = zabcsv(dir.path(), "export -o - T8100090.DFT").out;
    for (const char* f : {"T8100090.bands.csv", "one.csv", "T8100090.rows.csv"}) dir.write(f, "old");
    const std::set<std::string> names = ts::names_in(dir.path());
    struct Case {
        const char* args;
        int status;
        long size_limit;
    };
    for (const Case& c : {Case{"export T8100090.DFT", 1, 0}, Case{"export -o one.csv T8100090.DFT", 1, 0},
                          Case{"export --force T8100090.DFT", 2, 600},
                          Case{"export --force -o one.csv T8100090.DFT", 2, 600}}) {
        SCOPED_TRACE(c.args);
        ts::RunOptions o;
        o.file_size_limit = c.size_limit;
        const ts::RunResult r = zabcsv(dir.path(), c.args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(ts::names_in(dir.path()), names);
        EXPECT_EQ(dir.read("T8100090.bands.csv"), "old");
        EXPECT_EQ(dir.read("one.csv"), "old");
    }
    for (const char* args : {"export --force T8100090.DFT", "export --force -o one.csv T8100090.DFT"}) {
        const ts::RunResult r = zabcsv(dir.path(), args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(dir.read("T8100090.bands.csv"), table);
    EXPECT_EQ(dir.read("one.csv"), table);
    EXPECT_EQ(dir.read("T8100090.rows.csv"), "old");
    EXPECT_EQ(ts::names_in(dir.path()), names);
}

// Memory that runs out (a limit of address space) is a message and status
// 2, never an abort, and nothing is written.
TEST(ZabcsvExport, OutOfMemoryIsAMessage) {
    if (ts::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    std::string text;
    for (const std::string& x : ts::many_bands(ts::records(dir.read("T8100090.DFT")), 1200)) text += x + "\r\n";
    std::string args = "export -o - ";
    for (int k = 0; k < 60; ++k) (args += ' ') += ts::copy_name(k);
    for (int k = 0; k < 60; ++k) dir.write(ts::copy_name(k), text);
    const std::set<std::string> before = ts::names_in(dir.path());
    ts::RunOptions o;
    o.address_space_kb = 12000;
    const ts::RunResult r = ts::run("/bin/sh", dir.path(), std::string("exec '") + ZABCSV_BIN + "' " + args + "\n", o);
    EXPECT_EQ(r.status, 2) << r.err;
    // The warnings of the inputs read before it (their copies are not
    // beside their control file's run) come first.
    const std::string last = "zabcsv export: out of memory; nothing more is done\n";
    EXPECT_TRUE(r.err.size() >= last.size() && r.err.compare(r.err.size() - last.size(), last.size(), last) == 0)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ts::names_in(dir.path()), before);
}

// Each signal that ends a run ends an export of many files with status 128
// + the signal: the files written before are whole, the one under way is
// not there under any name.
TEST(ZabcsvExport, StopSignalsLeaveOnlyWholeFiles) {
    ts::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(example_run(dir));
    // A file of 1200 bands (the example's seven, repeated), 150 times.
    std::string text;
    for (const std::string& x : ts::many_bands(ts::records(dir.read("T8100090.DFT")), 1200)) text += x + "\r\n";
    ts::TempDir ref;
    ref.write("B.DFT", text);
    ASSERT_EQ(zabcsv(ref.path(), "export B.DFT").status, 0);
    const std::string whole = ref.read("B.bands.csv");
    std::vector<std::string> args = {"export"};
    for (int k = 0; k < 150; ++k) args.push_back(ts::copy_name(k));
    for (int sig : ts::kStopSignals) {
        SCOPED_TRACE(sig);
        ts::TempDir run;
        for (int k = 0; k < 150; ++k) run.write(ts::copy_name(k), text);
        // The signal comes once the first file is reported, with the most of
        // them still to be written.
        ts::RunOptions o;
        o.signal = sig;
        o.signal_at = "zabcsv export: ";
        const ts::RunResult res = ts::run(ZABCSV_BIN, args, run.path(), "", o);
        EXPECT_EQ(res.status, 128 + sig) << res.err;
        EXPECT_TRUE(contains(res.err, "zabcsv export: interrupted by SIG")) << res.err;
        int written = 0;
        for (const std::string& n : ts::names_in(run.path())) {
            if (n.ends_with(".DFT")) continue;
            EXPECT_TRUE(n.ends_with(".bands.csv")) << n;
            EXPECT_EQ(run.read(n), whole) << n;
            ++written;
        }
        EXPECT_LT(written, 150);
    }
}

}  // namespace
