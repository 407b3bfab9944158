// What a user sees when an input is wrong: both programs run as binaries in a
// scratch directory on a small valid set of files, each row spoiling one
// thing. Every row checks the exit status, the message on the console or the
// report on the error output, that no file the run started with changed, and
// exactly which files the run left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support.h"

#if defined(__SANITIZE_ADDRESS__)
// Factor applied to a row's peak memory limit. With AddressSanitizer a limit of 40960 kB becomes 4
// * 40960 = 163840 kB, which leaves room for the sanitizer's own memory.
constexpr long kRssAllowance = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The same factor for compilers that announce the sanitizer through __has_feature. That test sits
// in an #if of its own because a preprocessor without __has_feature could not parse it in a joint
// condition.
constexpr long kRssAllowance = 4;
#else
constexpr long kRssAllowance = 1;
#endif
#else
// Without the sanitizer the limit of a row counts as written.
constexpr long kRssAllowance = 1;
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Selects three things for a row: the fixture it starts from, the name of the control file, and
// the binary that is run.
enum Prog { ZAB4, ZAB2 };

// The files of a run: the control file as lines (label in columns 1-7, value
// from column 8), every other file as bytes. Two marker entries of `files`
// are not written but change how the control file is: "LF" writes it with
// LF line ends, "NOEND" leaves its last line without CR LF.
struct Fixture {
    // When a row empties this list, no control file is written at all, which is how the rows with
    // a missing control file are made.
    std::vector<std::string> nl;
    // Keyed by path relative to the working directory. A row may add entries, and each one except
    // the two markers becomes a file on disk before the run.
    std::map<std::string, std::string> files;

    // The line of `label`; the value replaces columns 8 onwards.
    std::size_t at(const std::string& label) const {
        // The first match wins. This matters for lists whose lines share one label, such as the
        // 351 lines labelled FILE: only the first of them can be reached by label.
        for (std::size_t k = 0; k < nl.size(); ++k) {
            // Seven columns are cut off and their padding blanks removed, so a row can say "NQ"
            // for a line that starts with NQ and five blanks.
            std::string l = nl[k].substr(0, 7);
            while (!l.empty() && l.back() == ' ') l.pop_back();
            if (l == label) return k;
        }
        // A label that is not there fails the test; the 0 returned afterwards merely lets the
        // caller go on.
        ADD_FAILURE() << "no control line " << label;
        return 0;
    }
    // Everything from column 8 on is replaced, with no padding or cutting to the field's width.
    // That allows values that are too short or too long: "1.E99" in a six-column field is reported
    // by the program as '1.E99 '.
    void set(const std::string& label, const std::string& value) {
        std::size_t k = at(label);
        nl[k] = nl[k].substr(0, 7) + value;
    }
    // The lines after it move up by one. Since the program reads lines by position and not by
    // label, it meets the next line's value where the dropped one stood.
    void drop(const std::string& label) { nl.erase(nl.begin() + static_cast<long>(at(label))); }
    // Keeps the control file's lines before the line of `label`.
    void cut_before(const std::string& label) { nl.resize(at(label)); }
    // The new lines go in front of the label's line in their given order. Dropping the numbered
    // list lines first and inserting before the line that follows the list replaces the list as a
    // whole.
    void insert_before(const std::string& label, const std::vector<std::string>& lines) {
        nl.insert(nl.begin() + static_cast<long>(at(label)), lines.begin(), lines.end());
    }
    // The prefix has to match from column 1. So "FILE" removes FILE1 to FILE3 but leaves FILHDR,
    // and "FREQ" leaves NFREQ.
    void drop_prefix(const std::string& prefix) {
        std::erase_if(nl, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // at() throws for a name that is not in the fixture, so a mistyped name cannot quietly add a
    // new file as files[rel] would. The reference lets a row change the bytes in place.
    std::string& file(const std::string& rel) { return files.at(rel); }
};

// Goes through a temporary directory that is gone on return; the bytes are all that remains.
std::string example(const std::string& rel) {
    ts::TempDir d;
    d.copy_example(rel, "x");
    return d.read("x");
}

// The last line gets its CR LF too, so that a program finds whole records up to the end of the
// file.
std::string join_crlf(const std::vector<std::string>& lines) { return ts::crlf_lines(lines); }

// A CR is dropped only when an LF follows it; a CR standing alone, even as the last byte, is kept.
// "A\r\nB\r" becomes "A\nB\r".
std::string lf_only(const std::string& crlf) {
    std::string s;
    for (std::size_t k = 0; k < crlf.size(); ++k)
        if (!(crlf[k] == '\r' && k + 1 < crlf.size() && crlf[k + 1] == '\n')) s += crlf[k];
    return s;
}

// A monthly data file (the real-valued layout) whose every month holds the
// value of its year from `values`; 99.0 is missing for temperatures.
std::string data_file(int first, const std::vector<double>& values) {
    // One record per value, with the years counted up from `first`: data_file(1974, {10.5, 12.0})
    // gives 1974 with twelve times 10.5, then 1975 with twelve times 12.0. An empty list gives an
    // empty text.
    std::string s;
    for (std::size_t k = 0; k < values.size(); ++k)
        s += ts::data_line(first + static_cast<int>(k), std::vector<double>(12, values[k])) + "\r\n";
    return s;
}

// The example's control file with a third station and four frequencies.
std::vector<std::string> zab4_control() {
    ts::Zab4Control c;
    c.VUNITS = "DEGREES";
    c.MFIRST = c.MLAST = c.MONTH = "   12";
    c.NFIRST = " 1900";
    c.NLAST = " 2100";
    c.IFIRST = " 1920";
    c.ILAST = " 2010";
    c.ISTEP = "    5";
    c.FILDAT = {"ELNINO.DAT", "NOTTEM.DAT", "LDEATHS.DAT"};
    c.FREQ = {"0.0500", "0.0909", "0.2000", "0.4000"};
    c.NYEARS = "  100";
    c.TREF = "1900.0";
    c.FILHDR = "c:\\STATIONS.HDR";
    c.numbered = true;
    return c.lines();
}

// Built anew for each row, so that what one row spoils does not reach the next. A run on it
// unspoiled needs no keyboard input, because none of its output files exists yet.
Fixture zab4_fixture() {
    Fixture f;
    f.nl = zab4_control();
    for (const char* n : {"STATIONS.HDR", "ELNINO.DAT", "NOTTEM.DAT"}) f.files[n] = example(n);
    // The third station of the header file, with a short temperature series.
    f.files["LDEATHS.DAT"] = data_file(1974, {10.5, 12.0, 9.5, 11.0, 13.5, 10.0});
    return f;
}

// The spectral result files that zab4 writes for the example, made once.
const std::map<std::string, std::string>& spectral_files() {
    // A static local is initialised on the first call only, so zab4 runs once for the whole test
    // program and later callers get the same map by reference.
    static const std::map<std::string, std::string> files = [] {
        ts::TempDir d;
        Fixture f = zab4_fixture();
        // The announced number and the list have to change together, because the program reads as
        // many list lines as NSTA says and takes the next line for NFREQ.
        f.set("NSTA", "    2");
        f.drop("FILE3");
        d.write("VOLP/ZAB4.NL", join_crlf(f.nl));
        for (const auto& [n, b] : f.files) d.write(n, b);
        ts::RunResult r = ts::run(ZAB4_BIN, d.path());
        // An EXPECT is used because an ASSERT returns without a value and cannot stand in a lambda
        // that returns a map.
        EXPECT_EQ(r.status, 0) << r.err;
        return std::map<std::string, std::string>{{"T8100090.DFT", d.read("T8100090.DFT")},
                                                  {"T3354001.DFT", d.read("T3354001.DFT")}};
    }();
    return files;
}

Fixture zab2_fixture() {
    Fixture f;
    f.nl = ts::Zab2Control{}.lines();  // one station, T8100090.DFT
    // This copies the shared map. Rows change the bytes of T8100090.DFT, and those changes must
    // stay out of the reference results that complete() compares with.
    f.files = spectral_files();
    return f;
}

// The records of a spectral result file with record `k` (from 1) replaced.
std::string with_record(std::string file, int k, const std::string& text) {
    // Records are counted from 1, as in the programs' messages, hence the k - 1. The text may be
    // longer or shorter than the record it replaces; no other record changes. `k` must lie within
    // the file.
    std::vector<std::string> r = ts::records(file);
    r[static_cast<std::size_t>(k - 1)] = text;
    return join_crlf(r);
}
std::string first_records(const std::string& file, int n) {
    std::vector<std::string> r = ts::records(file);
    // `n` must not exceed the number of records: resize would otherwise append empty records
    // instead of cutting the file.
    r.resize(static_cast<std::size_t>(n));
    return join_crlf(r);
}

// The spectral result file `dft` (zab4's layout) in the older layout, its
// station named `name` (18 characters) when one is given: the station line's
// fields in the older columns, the fiducial-point line as record 5 (its band
// count one column to the right), records 6-12 to pass over, the mean line as
// record 13 and the first band row as record 18.
std::string older_layout(const std::string& dft, const std::string& name = {}) {
    const std::vector<std::string> r = ts::records(dft);
    const std::string& st = r[2];
    const std::string station = st.substr(0, 10) + " " + st.substr(10, 7) + " " +
                                (name.empty() ? st.substr(17, 18) : name) + std::string(9, ' ') + st.substr(36, 8) +
                                std::string(8, ' ') + st.substr(45, 8) + std::string(8, ' ') + st.substr(53, 7) + "\"";
    std::vector<std::string> old = {r[0], r[1], station, r[3], r[5].substr(0, 53) + " " + r[5].substr(53)};
    old.resize(12);
    old.insert(old.end(), r.begin() + 7, r.end());
    return join_crlf(old);
}

// A list-output line: the text followed by integers in I11 fields.
std::string said(const std::string& text, std::vector<int> ints = {}) {
    // The first integer follows the text directly and later ones are set off by one more blank.
    // With {351, 350} the text is followed by eight blanks and 351, then by nine blanks and 350.
    std::string s = text;
    for (std::size_t k = 0; k < ints.size(); ++k) {
        // Eleven characters hold the longest int, -2147483648, so sixteen bytes suffice with the
        // closing NUL.
        char b[16];
        std::snprintf(b, sizeof b, "%11d", ints[k]);
        if (k) s += ' ';
        s += b;
    }
    return s;
}

struct Row {
    std::string input;
    Prog prog;
    std::function<void(Fixture&)> spoil;
    std::string keyboard;
    int status;
    std::vector<std::string> console;  // shown on the console, in this order
    std::string error;                 // part of the error output
    std::set<std::string> left;        // new files on disk afterwards, exactly
    long size_limit = 0;               // file size limit of the run, bytes
    bool limit_at_prompt = false;      // the limit comes when the prompt shows
    std::function<void(const ts::TempDir&)> more = nullptr;
    long max_rss_kb = 0;               // the run's peak memory must stay below this
    std::size_t flood = 0;             // this many y's are typed before the keyboard text (SIZE_MAX: no end),
    const char* flood_file = nullptr;  // or this file holds that many 7's and no line end
    long open_files = 0;               // limit on the run's open files
    int signal = 0;                    // sent once the console shows `signal_at` (nothing is typed before)
    const char* signal_at = nullptr;
    const char* close_console_at = nullptr;  // the console is closed once it shows this
    bool stall_console = false;        // the console is no longer read from `signal_at` on (it blocks)
    bool no_keyboard = false;          // the run starts without a standard input (<&-)
    const char* threads = nullptr;     // ZAB_THREADS of the run (unset: the machine's cores)
    std::function<void(const ts::TempDir&)> prepare = nullptr;  // before the run, after the files are written
};

using Result = ts::RunResult;

// Runs `binary` in `cwd` under the row's limits: its file size limit
// lowered either from the start or once the prompt has shown (the keyboard
// text is typed then), its open files limited; a row's signal is sent once
// the console shows its text, and its console is closed once the console
// shows that; then types `keyboard`.
Result run(const char* binary, const fs::path& cwd, const std::string& keyboard, long limit, bool at_prompt,
           std::size_t flood, const Row& row) {
    ts::RunOptions o;
    o.file_size_limit = limit;
    if (limit && at_prompt) o.limit_after = "ENTER NEW FILE NAME";
    o.flood = flood;
    o.open_files = row.open_files;
    o.signal = row.signal;
    if (row.signal_at) o.signal_at = row.signal_at;
    if (row.close_console_at) o.close_console_at = row.close_console_at;
    o.stall_console = row.stall_console;
    o.no_keyboard = row.no_keyboard;
    if (row.threads) o.env = {{"ZAB_THREADS", row.threads}};
    o.seconds = 30;
    return ts::run(binary, cwd, keyboard, o);
}

// A file's size and a hash of its bytes (files of a row can be large; the
// test keeps no copy of them while a program runs).
std::pair<std::size_t, std::size_t> digest(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    std::size_t size = 0, h = 0;
    // Reading in blocks keeps the memory needed the same for a 48 MB file as for a small one.
    char b[65536];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) {
        size += n;
        // The multiplication comes before the exclusive or, so the result depends on the order of
        // the blocks and not just on their contents. The value of std::hash need only hold within
        // one process, which is enough because both snapshots of a row are taken by this one.
        h = h * 1000003u ^ std::hash<std::string_view>{}(std::string_view(b, n));
    }
    std::fclose(f);
    return {size, h};
}

// Every file under `root` by its digest, leaving out the directory `skip`.
std::map<std::string, std::pair<std::size_t, std::size_t>> snapshot(const fs::path& root,
                                                                   const fs::path& skip = {}) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> m;
    // Links to directories are not followed by this iterator's default, so the walk stays below
    // `root`.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The skipped directory is not entered; the default, an empty path, equals no entry. The
        // other branch takes regular files only, so directories, FIFOs and links to devices are
        // left out. That is necessary as well as convenient: reading a FIFO would wait for a
        // writer, and /dev/zero has no end.
        if (it->path() == skip) it.disable_recursion_pending();
        else if (it->is_regular_file()) m[fs::relative(it->path(), root).string()] = digest(it->path());
    }
    return m;
}

// A file holds whole records only: empty, or ending with CR LF.
void whole_records(const ts::TempDir& d, const std::string& rel) {
    // An empty file passes, since a run can stop after creating a file and before its first
    // record. Rows that need more than that check the size themselves.
    std::string s = d.read(rel);
    EXPECT_TRUE(s.empty() || s.ends_with("\r\n")) << rel << " ends inside a record";
}

// The station file of the example run, complete: as many records as zab4
// writes for it when nothing goes wrong (its run date aside, the same bytes).
void complete(const ts::TempDir& d, const std::string& rel) {
    // Reference results exist for the first two stations only; at() throws for another name.
    std::vector<std::string> got = ts::records(d.read(rel)), want = ts::records(spectral_files().at(rel));
    // An assertion, because the loop below indexes `want` by the length of `got`.
    ASSERT_EQ(got.size(), want.size()) << rel;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (k == 1) continue;  // the run date
        EXPECT_EQ(got[k], want[k]) << rel << " record " << k + 1;
    }
}

// Compared as it stands, including the run of blanks in the middle.
const std::string VARIANCE = " ***** ERROR ***** (ZAB4): VARIANCE TOO               SMALL; DFT NOT EVALUATED";
// The result files of a run that gets through its three stations.
const std::set<std::string> ALL3 = {"T8100090.DFT", "T3354001.DFT", "T4400197.DFT"};

std::vector<Row> rows() {
    std::vector<std::string> many_names, many_freqs;
    for (int k = 1; k <= 351; ++k) many_names.push_back("FILE   ELNINO.DAT");
    for (int k = 1; k <= 1201; ++k) many_freqs.push_back("FREQ   0.0500");
    const std::string hdr3 = example("STATIONS.HDR");
    const std::string dft = spectral_files().at("T8100090.DFT");
    // Every zab2 station is named T0000000.ZAB first: the stations after the
    // first are given the names S1, S2, ... at the prompt.
    std::string many_answers;
    std::set<std::string> many_zab = {"T0000000.ZAB"};
    for (int k = 1; k < 300; ++k) {
        const std::string stem = 'S' + std::to_string(k);
        many_answers += "Y\n" + stem + "\n";
        many_zab.insert(stem + ".ZAB");
    }

    return {
        // ---- ZAB4: the control file
        {"ZAB4 control file missing", ZAB4, [](Fixture& f) { f.nl.clear(); }, "", 2, {},
         "RUN-TIME ERROR 101 (ZAB4): file 'c:\\VOLP\\ZAB4.NL' (VOLP/ZAB4.NL) not found", {}},
        {"letter in a number field of the control file", ZAB4, [](Fixture& f) { f.set("NQ", "   1x"); }, "", 2,
         {said("NS  =  ", {1})},
         "RUN-TIME ERROR 301 (ZAB4): invalid character 'x' in an I5 field, columns 8-12 ('   1x'), record 5 of file "
         "c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL)",
         {}},
        {"control file ends at a single-value line", ZAB4, [](Fixture& f) { f.cut_before("ITIME"); }, "", 2,
         {said("NLAST= ", {2100})}, "RUN-TIME ERROR 201 (ZAB4): end of file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL) reached after record 10", {}},
        {"control file ends inside the station list", ZAB4, [](Fixture& f) { f.cut_before("FILE3"); }, "", 2,
         {"I=          2FILDAT(I)=NOTTEM.DAT  "}, "end of file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL) reached after record 17", {}},
        {"NSTA -6: file numbers below 7", ZAB4, [](Fixture& f) { f.set("NSTA", "   -6"); f.drop_prefix("FILE"); },
         "", 2, {said(" ***** ERROR ***** (ZAB4): LUNIN OR LUNOUT <7", {12, 6})}, "Execution terminated : 0", {}},
        {"NQ 0", ZAB4, [](Fixture& f) { f.set("NQ", "    0"); }, "", 2,
         {said(" ***** ERROR ***** (ZAB4): NQ OR NYEARS =0", {0, 100})}, "Execution terminated : 0", {}},
        {"NYEARS 0", ZAB4, [](Fixture& f) { f.set("NYEARS", "    0"); }, "", 2,
         {said(" ***** ERROR ***** (ZAB4): NQ OR NYEARS =0", {1, 0})}, "Execution terminated : 0", {}},
        {"NSTA 0", ZAB4, [](Fixture& f) { f.set("NSTA", "    0"); f.drop_prefix("FILE"); }, "", 2,
         {" ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"}, "Execution terminated : 0", {}},
        {"NFREQ 0", ZAB4, [](Fixture& f) { f.set("NFREQ", "    0"); f.drop_prefix("FREQ"); }, "", 2,
         {" ***** ERROR *****  (ZAB): NO MODELS SPECIFIED"}, "Execution terminated : 0", {}},
        {"NSTA 351, more than the station list holds", ZAB4,
         [=](Fixture& f) { f.set("NSTA", "  351"); f.drop_prefix("FILE"); f.insert_before("NFREQ", many_names); },
         "", 2, {said(" ***** ERROR *****  (ZAB): TOO MANY STATIONS", {351, 350})}, "Execution terminated : 0", {}},
        {"NFREQ 1201, more than the frequency list holds", ZAB4,
         [=](Fixture& f) { f.set("NFREQ", " 1201"); f.drop_prefix("FREQ"); f.insert_before("IPHASE", many_freqs); },
         "", 2, {said(" ***** ERROR *****  (ZAB): TOO MANY MODELS", {1201, 1200})}, "Execution terminated : 0", {}},
        {"NSTA 99999 with a short file", ZAB4, [](Fixture& f) { f.set("NSTA", "99999"); }, "", 2, {},
         "RUN-TIME ERROR 201 (ZAB4): end of file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL)", {}},
        {"NFREQ 99999 with a short file", ZAB4, [](Fixture& f) { f.set("NFREQ", "99999"); f.cut_before("IPHASE"); },
         "", 2, {},
         "RUN-TIME ERROR 201 (ZAB4): end of file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL)", {}},
        {"a real beyond the single-precision range", ZAB4, [](Fixture& f) { f.set("FACTOR", "1.E99"); }, "", 2,
         {"EXPTRD="},
         "RUN-TIME ERROR 303 (ZAB4): real value out of range in an F6.4 field, columns 8-13 ('1.E99 '), record 28 of "
         "file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL)",
         {}},
        {"a frequency of zero", ZAB4, [](Fixture& f) { f.set("FREQ3", "0.0000"); }, "", 2,
         {said(" ***** ERROR ***** (ZAB4): FREQUENCY IS ZERO", {3})}, "Execution terminated : 0", {}},
        {"ISTEP 0", ZAB4, [](Fixture& f) { f.set("ISTEP", "    0"); }, "", 2, {" ***** ERROR ***** (ZAB4): ISTEP =0"},
         "Execution terminated : 0", {}},
        {"control file with LF line ends", ZAB4, [](Fixture& f) { f.files["LF"] = ""; }, "", 2, {},
         "the file has Unix line ends (LF alone) and must have CR LF line ends", {}},
        {"last line of the control file without CR LF", ZAB4, [](Fixture& f) { f.files["NOEND"] = ""; }, "", 2,
         {"TREF="}, "RUN-TIME ERROR 202", {}},

        // ---- ZAB4: station header file, data files, output names
        {"station header file missing", ZAB4, [](Fixture& f) { f.files.erase("STATIONS.HDR"); }, "", 2, {},
         "RUN-TIME ERROR 101 (ZAB4): file 'c:\\STATIONS.HDR' (STATIONS.HDR) not found", {}},
        {"station header file shorter than the station list", ZAB4,
         [=](Fixture& f) { f.file("STATIONS.HDR") = first_records(hdr3, 2); }, "", 2, {"A NEW STATION OPTION"},
         "RUN-TIME ERROR 201 (ZAB4): end of file c:\\STATIONS.HDR (STATIONS.HDR) reached after record 2",
         {"T8100090.DFT", "T3354001.DFT"}, 0, false,
         [](const ts::TempDir& d) { complete(d, "T8100090.DFT"); complete(d, "T3354001.DFT"); }},
        {"letter in a number field of the station header", ZAB4,
         [=](Fixture& f) { f.file("STATIONS.HDR") = with_record(hdr3, 1, ts::records(hdr3)[0].replace(15, 1, "O")); },
         "", 2, {}, "RUN-TIME ERROR 301 (ZAB4): invalid character 'O' in an I4 field, columns 14-17", {}},
        {"station data file missing", ZAB4, [](Fixture& f) { f.files.erase("NOTTEM.DAT"); }, "", 2,
         {"READING INPUT DATA FILE:  NOTTEM.DAT"}, "RUN-TIME ERROR 101 (ZAB4): file 'NOTTEM.DAT' not found",
         {"T8100090.DFT"}},
        {"output file exists, answer n", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD RESULTS\r\n"; }, "n\n",
         1,
         {"OUTPUT FILENAME IS:  T8100090.DFT",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (T8100090.DFT   ) EXISTS.", " ***** ENTER NEW FILE NAME ?? (Y or N)",
          " ANS = n  FILENAME=T8100090.DFT   "},
         "Execution terminated : END ZAB4 PROGRAM", {}},
        {"output file exists, typed name exists too", ZAB4,
         [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; f.files["OTHER.DFT"] = "OTHER\r\n"; },
         "Y\nOTHER\nY\nFRESH\n", 0,
         {" ***** ERROR *****  (ZAB4):  OUTPUT FILE (OTHER   .DFT   ) EXISTS.", "OUTPUT FILENAME IS:  FRESH   .DFT"},
         "Execution terminated : END ZAB4 PROGRAM", {"FRESH.DFT", "T3354001.DFT", "T4400197.DFT"}},
        {"keyboard input ends at the prompt", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; }, "", 2,
         {" ***** ENTER NEW FILE NAME ?? (Y or N)"},
         "RUN-TIME ERROR 201 (ZAB4): end of the keyboard input (standard input) reached", {}},
        {"constant series: variance check", ZAB4,
         [](Fixture& f) { f.file("NOTTEM.DAT") = data_file(1920, std::vector<double>(20, 5.0)); }, "", 0,
         {VARIANCE}, "END ZAB4 PROGRAM", {"T8100090.DFT", "T4400197.DFT"}},
        {"spread within the rounding of the sums", ZAB4,
         [](Fixture& f) { f.file("NOTTEM.DAT") = data_file(1920, std::vector<double>(20, 97.3)); }, "", 0,
         {"SD(1)=  1.52587891E-05", VARIANCE + "  1.52587891E-05"}, "END ZAB4 PROGRAM",
         {"T8100090.DFT", "T4400197.DFT"}},
        {"variable code outside 1-7", ZAB4, [](Fixture& f) { f.set("IVAR", "    8"); }, "", 2,
         {" ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-7 (          8)"}, "Execution terminated : 0", {}},
        {"months outside 1-12", ZAB4, [](Fixture& f) { f.set("MFIRST", "   13"); }, "", 2,
         {" ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (         13          13)"},
         "Execution terminated : 0", {}},
        {"data file ends before the last year", ZAB4,
         [](Fixture& f) { f.file("LDEATHS.DAT") = first_records(f.file("LDEATHS.DAT"), 4); }, "", 2, {},
         "RUN-TIME ERROR 201 (RDDAT): end of file LDEATHS.DAT reached after record 4",
         {"T8100090.DFT", "T3354001.DFT"}},
        {"letter in a data field", ZAB4,
         [](Fixture& f) {
             std::string& s = f.file("NOTTEM.DAT");
             s.replace(s.find("\r\n") + 2 + 112, 1, "x");
         },
         "", 2, {}, "RUN-TIME ERROR 301 (RDDAT): invalid character 'x' in an F9.1 field, columns 108-116",
         {"T8100090.DFT"}},
        {"power of a negative value", ZAB4,
         [](Fixture& f) {
             f.set("EXPON", "   0.5");
             f.file("LDEATHS.DAT") = data_file(1974, {4, -1, 9, 16, 25, 36});
         },
         "", 0, {" ***** MATH ERROR ***** (POWER): NEGATIVE BASE"}, "END ZAB4 PROGRAM", ALL3, 0, false,
         [](const ts::TempDir& d) {
             // The value is missing from then on: counted so, and no step
             // of the fit takes it into a sum (the table's back-transform of
             // a negative reconstruction is not a number, as it should be).
             const std::vector<std::string> r = ts::records(d.read("T4400197.DFT"));
             ASSERT_GT(r.size(), 16u);
             EXPECT_NE(r[3].find("(  5 NON-MISSING YEAR  1 MISSING YEAR)"), std::string::npos) << r[3];
             for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(r[k].find('?'), std::string::npos) << r[k];
         }},
        {"values whose squares overflow", ZAB4,
         [](Fixture& f) {
             std::string s;
             for (int y = 1920; y < 1940; ++y) {
                 char b[16];
                 std::snprintf(b, sizeof b, "%8d", y);
                 s += b;
                 for (int m = 0; m < 12; ++m) s += y % 2 ? "  -1.0E20" : "  -1.0E19";
                 s += "\r\n";
             }
             f.file("NOTTEM.DAT") = s;
         },
         "", 0, {"SD(1)=", " ***** ERROR ***** (ZAB4): DATA TOO LARGE; DFT NOT EVALUATED++++"}, "END ZAB4 PROGRAM",
         {"T8100090.DFT", "T4400197.DFT"}},
        {"a negative EXPON", ZAB4, [](Fixture& f) { f.set("EXPON", "  -5.0"); }, "", 0,
         {"EXPON=", " ***** WARNING ***** (ZAB4): NEGATIVE EXPON, NO POWER TRANSFORM", "EXPTRD="}, "END ZAB4 PROGRAM",
         ALL3, 0, false,
         // Neither transformed nor back-transformed: the files of EXPON 0.
         [](const ts::TempDir& d) { complete(d, "T8100090.DFT"); complete(d, "T3354001.DFT"); }},
        {"more kept years than a series holds", ZAB4,
         [](Fixture& f) { f.file("LDEATHS.DAT") = data_file(1974, {}) + [] {
             std::string year = data_file(1975, {10.0});
             std::string s;
             for (int k = 0; k < 12001; ++k) s += year;
             return s;
         }(); },
         "", 2, {said(" ***** ERROR ***** (RDDAT): TOO MANY VALUES", {12000})}, "Execution terminated : 0",
         {"T8100090.DFT", "T3354001.DFT"}},
        {"no present value", ZAB4,
         [](Fixture& f) { f.file("LDEATHS.DAT") = data_file(1974, std::vector<double>(6, 99.0)); }, "", 2,
         {" ***** ERROR ***** (GETMN): NO DATA VALUES"}, "Execution terminated : 0",
         {"T8100090.DFT", "T3354001.DFT"}},
        {"one present value", ZAB4,
         [](Fixture& f) { f.file("LDEATHS.DAT") = data_file(1974, {99, 99, 3, 99, 99, 99}); }, "", 2,
         {" ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"}, "Execution terminated : 0",
         {"T8100090.DFT", "T3354001.DFT"}},
        {"three present values", ZAB4,
         [](Fixture& f) { f.file("NOTTEM.DAT") = data_file(1920, {1, 99, 3, 99, 4, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}); }, "", 0,
         {said(" ***** ERROR ***** (ZAB4): LESS THAN 4 VALUES; DFT NOT EVALUATED", {3})}, "END ZAB4 PROGRAM",
         {"T8100090.DFT", "T4400197.DFT"}},
        {"a frequency of half a cycle per year", ZAB4, [](Fixture& f) { f.set("FREQ4", "0.5000"); }, "", 0,
         {" ***** WARNING ***** (ZAB4): FREQUENCY NOT RESOLVED; BAND SET TO ZERO"}, "END ZAB4 PROGRAM", ALL3, 0,
         false,
         [](const ts::TempDir& d) {
             for (const char* n : {"T8100090.DFT", "T3354001.DFT", "T4400197.DFT"})
                 EXPECT_EQ(d.read(n).find('?'), std::string::npos) << n;
         }},
        {"data file with LF line ends", ZAB4, [](Fixture& f) { f.file("ELNINO.DAT") = lf_only(f.file("ELNINO.DAT")); },
         "", 2, {}, "the file has Unix line ends (LF alone) and must have CR LF line ends", {}},
        {"a header file of 48 MB without a line end", ZAB4, nullptr, "", 2, {},
         "RUN-TIME ERROR 203 (ZAB4): record 1 of file c:\\STATIONS.HDR (STATIONS.HDR) is longer than 1024 "
         "characters,",
         {}, 0, false, nullptr, 40 << 10, 48 << 20, "STATIONS.HDR"},
        {"a typed answer of 48 MB at the prompt", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; },
         "\n", 2, {}, "RUN-TIME ERROR 203 (ZAB4): a line of more than 1024 characters typed at the keyboard", {}, 0,
         false, nullptr, 40 << 10, 48 << 20},
        {"file size limit (disk full) at the first station", ZAB4, nullptr, "", 2, {},
         "RUN-TIME ERROR 401 (ZAB4): cannot write record ", {"T8100090.DFT"}, 1000, false,
         [](const ts::TempDir& d) { whole_records(d, "T8100090.DFT"); }},
        {"file size limit (disk full) at the second station", ZAB4,
         [](Fixture& f) { f.files["T3354001.DFT"] = "OLD\r\n"; }, "Y\nSECOND\n", 2, {},
         "RUN-TIME ERROR 401 (ZAB4): cannot write record ", {"T8100090.DFT", "SECOND.DFT"}, 1000, true,
         [](const ts::TempDir& d) {
             complete(d, "T8100090.DFT");
             whole_records(d, "SECOND.DFT");
             EXPECT_NE(d.read("SECOND.DFT").size(), 0u);
         }},

        // ---- ZAB4: names that try to leave the working directory, or cannot name a file
        {"a data file name that climbs above the drive root", ZAB4,
         [](Fixture& f) { f.set("FILE1", "\\..\\..\\E.DAT"); f.files["E.DAT"] = f.file("ELNINO.DAT"); }, "", 0,
         {"READING INPUT DATA FILE:  \\..\\..\\E.DAT"}, "END ZAB4 PROGRAM", ALL3, 0, false,
         [](const ts::TempDir& d) {
             // The data file's name as given is recorded in record 7; the
             // results after it are those of ELNINO.DAT.
             std::vector<std::string> got = ts::records(d.read("T8100090.DFT"));
             std::vector<std::string> want = ts::records(spectral_files().at("T8100090.DFT"));
             ASSERT_EQ(got.size(), want.size());
             EXPECT_TRUE(std::equal(got.begin() + 7, got.end(), want.begin() + 7));
         }},
        {"a header file name that climbs above the drive root", ZAB4,
         [](Fixture& f) { f.set("FILHDR", "c:\\..\\..\\..\\STATIONS.HDR"); }, "", 0, {}, "END ZAB4 PROGRAM", ALL3},
        {"a header file name that climbs to a system file", ZAB4,
         [](Fixture& f) { f.set("FILHDR", "c:\\..\\..\\..\\..\\..\\etc\\passwd"); }, "", 2, {},
         "RUN-TIME ERROR 101 (ZAB4): file 'c:\\..\\..\\..\\..\\..\\etc\\passwd' (etc/passwd) not found", {}},
        {"typed names that cannot name a file, then a good one", ZAB4,
         [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; },
         "Y\nA.B\nY\n\x1a" "ABC\nY\n   \nY\na/b\nY\n../../x\nY\nGOOD\n", 0,
         {" ***** ERROR *****  (ZAB4):  OUTPUT FILE (T8100090.DFT   ) EXISTS.",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (A.B     .DFT   ) IS NOT A VALID NAME.",
          " ***** ENTER NEW FILE NAME ?? (Y or N)",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (\x1a" "ABC    .DFT   ) IS NOT A VALID NAME.",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (        .DFT   ) IS NOT A VALID NAME.",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (a/b     .DFT   ) IS NOT A VALID NAME.",
          "OUTPUT FILENAME IS:  ../../x .DFT",
          " ***** ERROR *****  (ZAB4):  OUTPUT FILE (../../x .DFT   ) IS NOT A VALID NAME.",
          "OUTPUT FILENAME IS:  GOOD    .DFT"},
         "END ZAB4 PROGRAM", {"GOOD.DFT", "T3354001.DFT", "T4400197.DFT"}},
        {"a typed name that climbs, then the answer n", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; },
         "Y\n../../x\nn\n", 1,
         {" ***** ERROR *****  (ZAB4):  OUTPUT FILE (../../x .DFT   ) IS NOT A VALID NAME.",
          " ANS = n  FILENAME=../../x .DFT   "},
         "Execution terminated : END ZAB4 PROGRAM", {}},
        {"a data file name that leads to the drive root", ZAB4, [](Fixture& f) { f.set("FILE2", "c:\\sub\\.."); },
         "", 2, {"READING INPUT DATA FILE:  c:\\sub\\.."},
         "RUN-TIME ERROR 103 (ZAB4): cannot open file c:\\sub\\..: it is the drive root, a directory",
         {"T8100090.DFT"}},
        {"a control byte in a data file name", ZAB4, [](Fixture& f) { f.set("FILE2", "NOTTEM\x01.DAT"); }, "", 2,
         {"I=          1FILDAT(I)=ELNINO.DAT  "},
         "RUN-TIME ERROR 301 (ZAB4): control byte '\\x01' in a file name, A12 field, columns 8-19 "
         "('NOTTEM\\x01.DAT '), record 17 of file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL), template (7X,A12)",
         {}},
        {"a NUL in the header file name", ZAB4,
         [](Fixture& f) { f.set("FILHDR", "c:\\STATIONS.HDR\0"s); }, "", 2, {},
         "RUN-TIME ERROR 301 (ZAB4): control byte '\\x00' in a file name, A30 field, columns 8-37", {}},

        // ---- ZAB2
        {"ZAB2 control file missing", ZAB2, [](Fixture& f) { f.nl.clear(); }, "", 2, {},
         "RUN-TIME ERROR 101 (ZAB): file 'c:\\VOLP\\ZAB.NL' (VOLP/ZAB.NL) not found", {}},
        {"letter in a number field of lines 1-10", ZAB2, [](Fixture& f) { f.set("ISTEP", "    S"); }, "", 2,
         {said("ILAST= ", {2010})},
         "RUN-TIME ERROR 301 (ZAB): invalid character 'S' in an I5 field, columns 8-12 ('    S'), record 9 of file "
         "c:\\VOLP\\ZAB.NL (VOLP/ZAB.NL)",
         {}},
        {"ZAB2 control file ends before line 10", ZAB2, [](Fixture& f) { f.cut_before("NSTA"); }, "", 2, {},
         "RUN-TIME ERROR 201 (ZAB): end of file c:\\VOLP\\ZAB.NL (VOLP/ZAB.NL) reached after record 9", {}},
        {"ZAB2 control file ends inside the station list", ZAB2, [](Fixture& f) { f.drop("FILE1"); }, "", 2,
         {"READING INPUT DATA FILE:              "}, "RUN-TIME ERROR 101", {"T0000000.ZAB"}, 0, false,
         [](const ts::TempDir& d) {
             auto r = ts::records(d.read("T0000000.ZAB"));
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].rfind("RUN DATE:  ", 0), 0u);
         }},
        {"ZAB2 NSTA -11", ZAB2, [](Fixture& f) { f.set("NSTA", "  -11"); f.drop("FILE1"); }, "", 2,
         {said(" ***** ERROR ***** (KELDRO): LUNIN OR LUNOUT <2", {12, 1})}, "Execution terminated : 0", {}},
        {"ZAB2 NQ 0", ZAB2, [](Fixture& f) { f.set("NQ", "    0"); }, "", 2,
         {said(" ***** ERROR ***** (ZAB): NQ  =0", {0})}, "Execution terminated : 0", {}},
        {"ZAB2 NSTA 0", ZAB2, [](Fixture& f) { f.set("NSTA", "    0"); f.drop("FILE1"); }, "", 2,
         {" ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED"}, "Execution terminated : 0", {}},
        {"ZAB2 NSTA 99999 with a short file", ZAB2, [](Fixture& f) { f.set("NSTA", "99999"); }, "", 2,
         {said(" ***** ERROR *****  (ZAB): TOO MANY STATIONS", {99999, 350})}, "Execution terminated : 0", {}},
        {"ZAB2 ISTEP 0", ZAB2, [](Fixture& f) { f.set("ISTEP", "    0"); }, "", 2,
         {" ***** ERROR ***** (ZAB): ISTEP =0"}, "Execution terminated : 0", {}},
        {"ZAB2 output file exists, answer n", ZAB2, [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; }, "n\n",
         1, {" ***** ERROR *****  (ZAB):  OUTPUT FILE (T0000000.ZAB   ) EXISTS."},
         "Execution terminated : END ZAB PROGRAM", {}},
        {"ZAB2 typed name exists too", ZAB2,
         [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; f.files["S2.ZAB"] = "KEEP\r\n"; }, "Y\nS2\nY\nS3\n",
         0, {" ***** ERROR *****  (ZAB):  OUTPUT FILE (S2      .ZAB   ) EXISTS.", "OUTPUT FILENAME IS:  S3      .ZAB"},
         "END ZAB2 PROGRAM", {"S3.ZAB"}},
        {"ZAB2 keyboard input ends at the prompt", ZAB2, [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; },
         "", 2, {}, "RUN-TIME ERROR 201 (ZAB): end of the keyboard input", {}},
        {"spectral result file missing", ZAB2, [](Fixture& f) { f.files.erase("T8100090.DFT"); }, "", 2,
         {"READING INPUT DATA FILE:  T8100090.DFT"}, "RUN-TIME ERROR 101 (ZAB): file 'T8100090.DFT' not found",
         {"T0000000.ZAB"}},
        {"spectral result file announces no band", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = with_record(dft, 6, ts::records(dft)[5].substr(0, 53) + "    0"); },
         "", 2, {" ***** ERROR *****  (ZAB): NO MODELS SPECIFIED"}, "Execution terminated : 0", {"T0000000.ZAB"}},
        {"spectral result file announces 1201 bands", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = with_record(dft, 6, ts::records(dft)[5].substr(0, 53) + " 1201"); },
         "", 2, {said(" ***** ERROR *****  (ZAB): TOO MANY MODELS", {1201, 1200})}, "Execution terminated : 0",
         {"T0000000.ZAB"}},
        {"spectral result file announces 99999 bands", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = with_record(dft, 6, ts::records(dft)[5].substr(0, 53) + "99999"); },
         "", 2, {said(" ***** ERROR *****  (ZAB): TOO MANY MODELS", {9999, 1200})}, "Execution terminated : 0",
         {"T0000000.ZAB"}},
        {"spectral result file cut before its band rows", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = first_records(dft, 6); }, "", 2, {},
         "RUN-TIME ERROR 201 (RDDFT): end of file T8100090.DFT reached after record 6", {"T0000000.ZAB"}},
        {"letter in a band row", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = with_record(dft, 14, ts::records(dft)[13].replace(60, 1, "z")); },
         "", 2, {}, "RUN-TIME ERROR 301 (RDDFT): invalid character 'z' in an F13.5 field, columns 54-66",
         {"T0000000.ZAB"}},
        {"spectral result file cut in its band table", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = first_records(dft, 14); }, "", 2, {},
         "RUN-TIME ERROR 201 (RDDFT): end of file T8100090.DFT reached after record 14: 4 bands announced, 2 band "
         "rows found",
         {"T0000000.ZAB"}},
        {"a band of frequency zero", ZAB2,
         [=](Fixture& f) {
             f.file("T8100090.DFT") = with_record(dft, 13, ts::records(dft)[12].replace(14, 13, "    0.0000000"));
         },
         "", 0, {said(" ***** WARNING ***** (ZAB2): ZERO FREQUENCY, NO INTEGRAL FOR BAND", {1})},
         "END ZAB2 PROGRAM", {"T0000000.ZAB"}},
        {"station number of eight digits, asterisks in the station line", ZAB2,
         [=](Fixture& f) {
             const std::vector<std::string> r = ts::records(dft);
             const std::string t = with_record(dft, 1, "12345678" + r[0].substr(8));
             f.file("T8100090.DFT") = with_record(t, 3, r[2].substr(0, 10) + "*******" + r[2].substr(17));
         },
         "", 0, {said("IDNUM=  ", {12345678}) + "IDNAME="}, "END ZAB2 PROGRAM", {"T0000000.ZAB"}},
        {"ZAB2 negative EXPON", ZAB2, [](Fixture& f) { f.set("EXPON", "  -5.0"); }, "", 0,
         {"EXPON= ", " ***** WARNING ***** (ZAB2): NEGATIVE EXPON, NO POWER TRANSFORM", "NS  =  "},
         "END ZAB2 PROGRAM", {"T0000000.ZAB"}, 0, false,
         [](const ts::TempDir& d) {
             // Not back-transformed: the first row's value is near the mean
             // of the series (22.7), not its -1/5th power.
             const std::vector<std::string> r = ts::records(d.read("T0000000.ZAB"));
             ASSERT_GT(r.size(), 13u);
             EXPECT_GT(std::stod(r[13].substr(13, 11)), 15.0) << r[13];
         }},
        // The older layout: the fiducial point is echoed as soon as it is
        // read, before records 6-12 are passed over.
        {"spectral result file of the older layout cut in records 6-12", ZAB2,
         [=](Fixture& f) { f.file("T8100090.DFT") = first_records(older_layout(dft), 8); }, "", 2,
         {"NFIRST=  ", "TREF=  "}, "RUN-TIME ERROR 201 (RDDFT): end of file T8100090.DFT reached after record 8,",
         {"T0000000.ZAB"}},
        // Record 5 tells the layouts apart by its first characters, also when
        // it is too long: read with the older layout's templates, the station
        // line is whole and the over-long record 5 is reported.
        {"spectral result file of the older layout with a record 5 of 1100 characters", ZAB2,
         [=](Fixture& f) {
             const std::string old = older_layout(dft, "EQ PACIFIC SEA SST");
             std::string five = ts::records(old)[4];
             five.resize(1100, ' ');
             f.file("T8100090.DFT") = with_record(old, 5, five);
         },
         "", 2, {said("IDNUM=  ", {8100090}) + "IDNAME=EQ PACIFIC SEA SST", "NFIRST=  "},
         "RUN-TIME ERROR 203 (RDDFT): record 5 of file T8100090.DFT is longer than 1024 characters", {"T0000000.ZAB"}},
        {"spectral result file with LF line ends", ZAB2, [=](Fixture& f) { f.file("T8100090.DFT") = lf_only(dft); },
         "", 2, {}, "the file has Unix line ends (LF alone) and must have CR LF line ends", {"T0000000.ZAB"}},
        {"ZAB2 file size limit (disk full)", ZAB2, nullptr, "", 2, {},
         "RUN-TIME ERROR 401 (ZAB): cannot write record ", {"T0000000.ZAB"}, 300, false,
         [](const ts::TempDir& d) { whole_records(d, "T0000000.ZAB"); }},
        {"ZAB2 a spectral file name that climbs above the drive root", ZAB2,
         [](Fixture& f) { f.set("FILE1", "..\\..\\T8.DFT"); f.files["T8.DFT"] = f.file("T8100090.DFT"); }, "", 0,
         {"READING INPUT DATA FILE:  ..\\..\\T8.DFT"}, "END ZAB2 PROGRAM", {"T0000000.ZAB"}},
        {"ZAB2 typed names that cannot name a file, then a good one", ZAB2,
         [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; },
         "Y\nC:X\nY\nA\\B\nY\n\x7fZ\nY\n\0Z\nY\n../x\nY\nS3\n"s, 0,
         {" ***** ERROR *****  (ZAB):  OUTPUT FILE (C:X     .ZAB   ) IS NOT A VALID NAME.",
          " ***** ERROR *****  (ZAB):  OUTPUT FILE (A\\B     .ZAB   ) IS NOT A VALID NAME.",
          " ***** ERROR *****  (ZAB):  OUTPUT FILE (\x7fZ      .ZAB   ) IS NOT A VALID NAME.",
          " ***** ERROR *****  (ZAB):  OUTPUT FILE (\0Z      .ZAB   ) IS NOT A VALID NAME."s,
          " ***** ERROR *****  (ZAB):  OUTPUT FILE (../x    .ZAB   ) IS NOT A VALID NAME.",
          "OUTPUT FILENAME IS:  S3      .ZAB"},
         "END ZAB2 PROGRAM", {"S3.ZAB"}},
        {"ZAB2 a control byte in a spectral file name", ZAB2, [](Fixture& f) { f.set("FILE1", "T81\x7f.DFT"); },
         "", 2, {},
         "RUN-TIME ERROR 301 (ZAB): control byte '\\x7f' in a file name, A12 field, columns 8-19 ('T81\\x7f.DFT    "
         "'), record 11 of file c:\\VOLP\\ZAB.NL (VOLP/ZAB.NL)",
         {}},
        {"ZAB2 300 stations with at most 256 open files", ZAB2,
         [](Fixture& f) {
             f.set("NSTA", "  300");
             for (int k = 2; k <= 300; ++k) f.nl.push_back("FILE   T8100090.DFT");
         },
         many_answers, 0, {"OUTPUT FILENAME IS:  S299    .ZAB"}, "END ZAB2 PROGRAM", many_zab, 0, false,
         [](const ts::TempDir& d) { EXPECT_EQ(d.read("S299.ZAB"), d.read("T0000000.ZAB")); }, 0, 0, nullptr, 256},
    };
}

// A station file holds whole records and stops before the last row of its
// reconstruction table (the grid ends at 99999).
void cut_short(const ts::TempDir& d, const std::string& rel) {
    whole_records(d, rel);
    const std::vector<std::string> r = ts::records(d.read(rel));
    // More than twelve records shows that the signal came after the headings had been written and
    // not at the very start.
    ASSERT_GT(r.size(), 12u) << rel;
    // Only the last record is looked at: if it is not the row for 99999, the table was
    // interrupted.
    EXPECT_EQ(r.back().find("99999.00000"), std::string::npos) << rel << " is complete";
}

// A station file with that long table, complete.
void finished(const ts::TempDir& d, const std::string& rel) {
    // The counterpart of cut_short(): the last record must begin with the final grid value. The
    // assertion in between protects back(), because whole_records() lets an empty file pass.
    whole_records(d, rel);
    const std::vector<std::string> r = ts::records(d.read(rel));
    ASSERT_FALSE(r.empty()) << rel;
    EXPECT_EQ(r.back().rfind("99999.00000", 0), 0u) << rel << " is cut short";
}

void make_fifo(const ts::TempDir& d, const std::string& rel) {
    // The fixture has already written a regular file under this name, and mkfifo fails when the
    // name exists. Removing a name that is not there does no harm.
    fs::remove(d.path() / rel);
    ASSERT_EQ(mkfifo((d.path() / rel).c_str(), 0644), 0) << rel;
}

void link_to(const ts::TempDir& d, const std::string& rel, const char* target) {
    // Making a link fails on an existing name as well, so the fixture's file goes first.
    fs::remove(d.path() / rel);
    fs::create_symlink(target, d.path() / rel);
}

// The surroundings turned against the programs: limits, stop signals, a
// console that goes away, names of things that are not files.
std::vector<Row> hostile_rows() {
    auto with = [](Row r, const std::function<void(Row&)>& set) {
        set(r);
        return r;
    };
    // One station whose reconstruction table runs long (80000 rows), so that
    // a signal sent while it shows comes while its file is being written.
    auto long_table4 = [](Fixture& f) {
        f.set("NSTA", "    1");
        f.drop("FILE2");
        f.drop("FILE3");
        f.set("ILAST", "99999");
        f.set("ISTEP", "    1");
    };
    auto long_table2 = [](Fixture& f) {
        f.set("ILAST", "99999");
        f.set("ISTEP", "    1");
    };
    // Every station's table runs long: side by side, a signal comes while
    // the first station's file is written and the others wait their turn.
    auto long_tables4 = [](Fixture& f) {
        f.set("ILAST", "99999");
        f.set("ISTEP", "    1");
    };
    auto long_tables2 = [](Fixture& f) {
        f.set("NSTA", "    2");
        f.nl.push_back("FILE2  T3354001.DFT");
        f.set("ILAST", "99999");
        f.set("ISTEP", "    1");
    };
    const char* INTERRUPTED = "Execution terminated : INTERRUPTED";
    std::vector<Row> rows = {
        // ---- size limits
        {"file size limit (disk full) at the first record of the first file", ZAB4, nullptr, "", 2, {},
         "RUN-TIME ERROR 401 (ZAB4): cannot write record 1 of file T8100090.DFT: File too large; the file is removed", {}, 1},
        {"ZAB2 file size limit (disk full) at the first record", ZAB2, nullptr, "", 2, {},
         "RUN-TIME ERROR 401 (ZAB): cannot write record 1 of file T0000000.ZAB: File too large; the file is removed", {}, 1},

        // ---- stop signals
        with({"SIGINT at the prompt", ZAB4, [](Fixture& f) { f.files["T3354001.DFT"] = "OLD\r\n"; }, "", 130,
              {" ***** ENTER NEW FILE NAME ?? (Y or N)"}, INTERRUPTED, {"T8100090.DFT"}, 0, false,
              [](const ts::TempDir& d) { complete(d, "T8100090.DFT"); }},
             [](Row& r) { r.signal = SIGINT; r.signal_at = "ENTER NEW FILE NAME"; }),
        with({"SIGTERM while a station's file is written", ZAB4, long_table4, "", 143, {}, INTERRUPTED,
              {"T8100090.DFT"}, 0, false, [](const ts::TempDir& d) { cut_short(d, "T8100090.DFT"); }},
             [](Row& r) { r.signal = SIGTERM; r.signal_at = "\r\n1930.00000"; }),
        with({"ZAB2 SIGINT while a station's file is written", ZAB2, long_table2, "", 130, {}, INTERRUPTED,
              {"T0000000.ZAB"}, 0, false, [](const ts::TempDir& d) { cut_short(d, "T0000000.ZAB"); }},
             [](Row& r) { r.signal = SIGINT; r.signal_at = "\r\n1930.00000"; }),
        // A console that nobody reads (a paused pager, a stopped terminal)
        // blocks the program's writes; the stop signal still ends the run,
        // on any number of threads.
        with({"SIGINT while the console blocks", ZAB4, long_table4, "", 130, {}, INTERRUPTED, {"T8100090.DFT"}, 0,
              false, [](const ts::TempDir& d) { cut_short(d, "T8100090.DFT"); }},
             [](Row& r) { r.signal = SIGINT; r.signal_at = "\r\n1930.00000"; r.stall_console = true; }),
        with({"ZAB2 SIGTERM while the console blocks", ZAB2, long_table2, "", 143, {}, INTERRUPTED,
              {"T0000000.ZAB"}, 0, false, [](const ts::TempDir& d) { cut_short(d, "T0000000.ZAB"); }},
             [](Row& r) { r.signal = SIGTERM; r.signal_at = "\r\n1930.00000"; r.stall_console = true; }),
        with({"ZAB2 SIGTERM at the prompt", ZAB2, [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; }, "", 143,
              {" ***** ENTER NEW FILE NAME ?? (Y or N)"}, INTERRUPTED, {}},
             [](Row& r) { r.signal = SIGTERM; r.signal_at = "ENTER NEW FILE NAME"; }),

        // ---- a console that goes away (as in "zab4 | head -1")
        with({"console closed after its first lines", ZAB4, long_table4, "", 0, {}, "END ZAB4 PROGRAM",
              {"T8100090.DFT"}, 0, false, [](const ts::TempDir& d) { finished(d, "T8100090.DFT"); }},
             [](Row& r) { r.close_console_at = "IVAR="; }),
        with({"ZAB2 console closed after its first lines", ZAB2, long_table2, "", 0, {}, "END ZAB2 PROGRAM",
              {"T0000000.ZAB"}, 0, false, [](const ts::TempDir& d) { finished(d, "T0000000.ZAB"); }},
             [](Row& r) { r.close_console_at = "IVAR="; }),

        // ---- names of things that are not regular files
        with({"a data file that is a FIFO", ZAB4, nullptr, "", 2, {"READING INPUT DATA FILE:  NOTTEM.DAT"},
              "RUN-TIME ERROR 103 (ZAB4): cannot open file NOTTEM.DAT: it is a FIFO", {"T8100090.DFT"}},
             [](Row& r) { r.prepare = [](const ts::TempDir& d) { make_fifo(d, "NOTTEM.DAT"); }; }),
        with({"the control file is /dev/zero", ZAB4, nullptr, "", 2, {},
              "RUN-TIME ERROR 103 (ZAB4): cannot open file c:\\VOLP\\ZAB4.NL (VOLP/ZAB4.NL): it is a device", {}},
             [](Row& r) { r.prepare = [](const ts::TempDir& d) { link_to(d, "VOLP/ZAB4.NL", "/dev/zero"); }; }),
        with({"the station header file is a directory", ZAB4, [](Fixture& f) { f.files.erase("STATIONS.HDR"); }, "",
              2, {}, "RUN-TIME ERROR 103 (ZAB4): cannot open file c:\\STATIONS.HDR (STATIONS.HDR): it is a directory",
              {}},
             [](Row& r) { r.prepare = [](const ts::TempDir& d) { fs::create_directory(d.path() / "STATIONS.HDR"); }; }),
        with({"ZAB2 spectral file that is /dev/zero", ZAB2, nullptr, "", 2, {"READING INPUT DATA FILE:  T8100090.DFT"},
              "RUN-TIME ERROR 103 (ZAB): cannot open file T8100090.DFT: it is a device", {"T0000000.ZAB"}},
             [](Row& r) { r.prepare = [](const ts::TempDir& d) { link_to(d, "T8100090.DFT", "/dev/zero"); }; }),
        with({"ZAB2 control file that is a FIFO", ZAB2, nullptr, "", 2, {},
              "RUN-TIME ERROR 103 (ZAB): cannot open file c:\\VOLP\\ZAB.NL (VOLP/ZAB.NL): it is a FIFO", {}},
             [](Row& r) { r.prepare = [](const ts::TempDir& d) { make_fifo(d, "VOLP/ZAB.NL"); }; }),
        // Started without a keyboard: the prompt meets the end of its input
        // (no file the run opens is taken for the keyboard).
        with({"no standard input at the prompt", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; }, "",
              2, {" ***** ENTER NEW FILE NAME ?? (Y or N)"},
              "RUN-TIME ERROR 201 (ZAB4): end of the keyboard input (standard input) reached", {}},
             [](Row& r) { r.no_keyboard = true; }),
        with({"ZAB2 no standard input at the prompt", ZAB2, [](Fixture& f) { f.files["T0000000.ZAB"] = "KEEP\r\n"; },
              "", 2, {" ***** ENTER NEW FILE NAME ?? (Y or N)"},
              "RUN-TIME ERROR 201 (ZAB): end of the keyboard input (standard input) reached", {}},
             [](Row& r) { r.no_keyboard = true; }),
        // A typed answer that never ends is refused at its 1025th character.
        {"keyboard input without end at the prompt", ZAB4, [](Fixture& f) { f.files["T8100090.DFT"] = "OLD\r\n"; },
         "", 2, {" ***** ENTER NEW FILE NAME ?? (Y or N)"},
         "RUN-TIME ERROR 203 (ZAB4): a line of more than 1024 characters typed at the keyboard", {}, 0, false, nullptr,
         0, SIZE_MAX},

        // ---- a file named with a drive and backslashes is reported under that name
        {"station header named c:\\X\\A.HDR missing", ZAB4, [](Fixture& f) { f.set("FILHDR", "c:\\X\\A.HDR"); },
         "", 2, {}, "RUN-TIME ERROR 101 (ZAB4): file 'c:\\X\\A.HDR' (X/A.HDR) not found", {}},
    };
    // Every signal that ends a process by default and that a user sends to
    // end it (also a closed terminal, Ctrl-\\, a timer, a user's signal) stops
    // the run as SIGTERM does, on one thread and with the stations side by
    // side (zab4's three, zab2's two).
    for (const int sig : ts::kStopSignals) {
        const std::string name = sigabbrev_np(sig) ? std::string("SIG") + sigabbrev_np(sig) : std::to_string(sig);
        for (const bool side_by_side : {false, true}) {
            const std::string when =
                std::string(" while a station's file is written, ") + (side_by_side ? "side by side" : "one thread");
            rows.push_back(with({name + when, ZAB4, long_tables4, "", 128 + sig, {}, INTERRUPTED, {"T8100090.DFT"}, 0,
                                 false, [](const ts::TempDir& d) { cut_short(d, "T8100090.DFT"); }},
                                [&](Row& r) {
                                    r.signal = sig;
                                    r.signal_at = "\r\n1930.00000";
                                    r.threads = side_by_side ? "3" : "1";
                                }));
            rows.push_back(with({"ZAB2 " + name + when, ZAB2, long_tables2, "", 128 + sig, {}, INTERRUPTED,
                                 {"T0000000.ZAB"}, 0, false,
                                 [](const ts::TempDir& d) { cut_short(d, "T0000000.ZAB"); }},
                                [&](Row& r) {
                                    r.signal = sig;
                                    r.signal_at = "\r\n1930.00000";
                                    r.threads = side_by_side ? "2" : "1";
                                }));
        }
    }
    return rows;
}

// Known at compile time. GCC announces the sanitizer with the macro and Clang through
// __has_feature, so both are asked.
constexpr bool under_thread_sanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    // Reached when neither test above put a `return true` in front of it.
    return false;
}

// For each row the test builds a directory, writes the spoiled fixture, takes snapshots, runs the
// program and compares messages and files. The checks in the loop are EXPECTs, and an ASSERT in a
// helper leaves that helper only, so a failing row does not keep the later rows from running.
TEST(BadInput, EveryMistakeGetsItsMessageAndLosesNothing) {
    std::vector<Row> all = rows();
    // The temporary vector lives until the loop ends, so its rows can be moved out of it.
    for (Row& row : hostile_rows()) all.push_back(std::move(row));
    for (const Row& row : all) {
        SCOPED_TRACE(row.input);
        // ThreadSanitizer's runtime defers signal handlers to points of its
        // own: in its builds a thread blocked in a console write does not see
        // the stop, so these rows are left to the other builds.
        if (row.stall_console && under_thread_sanitizer()) continue;
        // The run's directory lies two levels down; each level above it holds
        // files under the names that a row's ".." would reach, and none of
        // them may change.
        ts::TempDir top;
        // Each directory lies inside the one before and is destroyed before it, the innermost
        // first.
        ts::TempDir mid(top.path());
        ts::TempDir d(mid.path());
        for (const ts::TempDir* up : {&top, &mid})
            for (const char* decoy : {"STATIONS.HDR", "E.DAT", "T8.DFT"})
                up->write(decoy, "NOT TO BE READ OR WRITTEN\r\n");
        {
            // The surrounding block ends the fixture's life before the program is started; from
            // then on the files exist on disk alone.
            Fixture f = row.prog == ZAB4 ? zab4_fixture() : zab2_fixture();
            if (row.spoil) row.spoil(f);
            for (const auto& [rel, bytes] : f.files) {
                // The two markers steer how the control file is written below and must not turn up
                // as files, where they would also enter the snapshots.
                if (rel != "LF" && rel != "NOEND") d.write(rel, bytes);
            }
            const std::string nl_name = row.prog == ZAB4 ? "VOLP/ZAB4.NL" : "VOLP/ZAB.NL";
            if (!f.nl.empty()) {
                std::string nl = join_crlf(f.nl);
                if (f.files.count("LF")) nl = lf_only(nl);
                // Takes off the two bytes CR LF of the last line, which join_crlf() has put there.
                // The rows use one marker at a time.
                if (f.files.count("NOEND")) nl.resize(nl.size() - 2);
                d.write(nl_name, nl);
            }
        }
        if (row.flood_file) {
            // Opening with "wb" empties the file that the fixture wrote under this name.
            std::FILE* big = std::fopen((d.path() / row.flood_file).c_str(), "wb");
            const std::string sevens(65536, '7');
            // Written in blocks of 65536 bytes: 48 << 20 bytes take 768 of them, without a string
            // of the full size in memory.
            for (std::size_t sent = 0; sent < row.flood; sent += sevens.size())
                std::fwrite(sevens.data(), 1, sevens.size(), big);
            std::fclose(big);
        }
        // Comes after the fixture's files because it replaces some of them, and before the
        // snapshots so that its own changes are not laid to the program.
        if (row.prepare) row.prepare(d);
        const auto before = snapshot(d.path());
        // Covers the two levels above the working directory, where the decoys lie, and leaves out
        // the working directory itself, whose new files are judged separately.
        const auto outside = snapshot(top.path(), d.path());
        // When the flood went into a file, the keyboard gets none of it; the same member serves
        // both purposes.
        Result r = run(row.prog == ZAB4 ? ZAB4_BIN : ZAB2_BIN, d.path(), row.keyboard, row.size_limit,
                       row.limit_at_prompt, row.flood_file ? 0 : row.flood, row);

        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.error), std::string::npos) << "error output: " << r.err;
        // The error output is one line, framed by CR LF.
        EXPECT_TRUE(r.err.starts_with("\r\n") && r.err.ends_with("\r\n") &&
                    r.err.find("\r\n", 2) == r.err.size() - 2)
            << r.err;
        const std::string shown = ts::console_text(r.out);
        // The position from which the next expected line is searched, which enforces the order of
        // the list.
        std::size_t at = 0;
        for (const std::string& line : row.console) {
            // The line break in front ties the match to the start of a console line; what follows
            // the expected text on that line is free.
            std::size_t p = shown.find("\n" + line, at == 0 ? 0 : at);
            // The very first line has no line break before it, so it is compared separately, as
            // long as nothing has been found yet.
            if (p == std::string::npos && at == 0 && shown.rfind(line, 0) == 0) p = 0;
            EXPECT_NE(p, std::string::npos) << "console lacks: " << line;
            // Moving past the match keeps one console line from serving two expectations. A line
            // that is not found leaves the position alone, so the lines after it are still
            // searched from the last match.
            if (p != std::string::npos) at = p + 1;
        }

        EXPECT_EQ(snapshot(top.path(), d.path()), outside) << "a file outside the working directory changed";
        const auto after = snapshot(d.path());
        for (const auto& [rel, digest] : before) {
            auto it = after.find(rel);
            // Size and hash must both agree; a file that was deleted is caught by the same check.
            EXPECT_TRUE(it != after.end() && it->second == digest) << rel << " changed or vanished";
        }
        std::set<std::string> made;
        for (const auto& [rel, digest] : after)
            if (!before.count(rel)) made.insert(rel);
        // Equality works in both directions: a result that is absent fails as well as a stray file
        // left behind. Only regular files are counted, so a FIFO or a link made by the row does
        // not appear.
        EXPECT_EQ(made, row.left);
        if (row.more) row.more(d);
        if (row.max_rss_kb) {
            // A sanitizer build keeps shadow memory and quarantines freed
            // blocks, so its peak says nothing about the program's own use.
            EXPECT_LT(r.max_rss_kb, row.max_rss_kb * kRssAllowance) << "peak memory of the run, KB";
        }
    }
}

}  // namespace
