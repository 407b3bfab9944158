// Helpers for the tests: temporary working directories, CR LF files, running
// a program binary with a given standard input and limits, and decoding
// console bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ts {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    // A fresh directory inside `parent`.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` exactly as given (creating parent directories).
    void write(const std::string& rel, std::string_view bytes) const;
    // Writes the lines of `text` (separated by \n) each ended by CR LF.
    void write_lines(const std::string& rel, std::string_view text) const { write(rel, crlf(text)); }
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // Copies a file from the examples directory.
    void copy_example(const std::string& example_rel, const std::string& rel) const;

    static std::string crlf(std::string_view text);

private:
    std::filesystem::path path_;
};

// While it lives, this process works in `dir` with its units reset and its
// console and error output captured into `out` and `err`: for running a
// main line, or a part of one, in this process. At its end the working
// directory and the console come back; the units stay as the run left them.
class InDir {
public:
    explicit InDir(const std::filesystem::path& dir);
    ~InDir();
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

    std::string out, err;

private:
    std::filesystem::path old_;
};

// How a program is run: what it finds in its environment, the limits it
// runs under, and where its console goes.
struct RunOptions {
    // Variables set for the program (on top of this process's environment),
    // and variables taken out of it.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset_env;
    // A limit on the size of every file the program writes, in bytes (0: none).
    long file_size_limit = 0;
    // When set, the file size limit is applied, and the input typed, only once
    // the standard output holds this text (a prompt).
    std::string limit_after;
    // With `limit_after`: called once the standard output holds it, before
    // the input is typed (to change a file while the program waits there).
    std::function<void()> at_prompt;
    // A limit on the program's open files (0: none).
    long open_files = 0;
    // A limit on the program's address space in kB, as ulimit -v sets it (0: none).
    long address_space_kb = 0;
    // This many 'y' bytes are typed before the input (SIZE_MAX: with no end).
    std::size_t flood = 0;
    // When set, this signal is sent once the standard output holds
    // `signal_at`; nothing is typed before.
    int signal = 0;
    std::string signal_at;
    // With `signal`: it is sent this many milliseconds after the start
    // instead, whatever the standard output holds (the input is typed at
    // once).
    int signal_after_ms = 0;
    // With `signal`: once the standard output holds `signal_at` it is no
    // longer read, the signal is sent when the program's console has filled
    // its pipe (its writes block), and the console is read again only once
    // the program has ended.
    bool stall_console = false;
    // The program starts with no standard input at all (as with <&-).
    bool no_keyboard = false;
    // When set, the program's standard output is closed once it holds this.
    std::string close_console_at;
    // The program is killed after this many seconds (0: never).
    int seconds = 300;
    // When set, standard output and error output go to these files (relative
    // to the working directory) instead of being captured.
    std::string out_file, err_file;
};

struct RunResult {
    int status = -1;         // exit status, or -1 when the program died of a signal
    int signal = 0;          // the signal that ended it, if one did
    bool timed_out = false;  // killed at the end of its time
    std::string out;         // standard output bytes
    std::string err;         // error output bytes
    long max_rss_kb = 0;     // its peak memory
};

// Each line followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// A ZAB4 control file (VOLP/ZAB4.NL), its lines in the order and with the
// labels of the file's layout. Each value is the text of columns 8 onwards,
// as the file holds it; the labels in columns 1-7 are not read by the
// program. The two lists (the station data files and the frequencies) are
// as long as FILDAT and FREQ, whatever NSTA and NFREQ announce.
struct Zab4Control {
    std::string IVAR = "    1", VUNITS = "DEG C", VTIME = "YEARS", NS = "    1", NQ = "    1";
    std::string MFIRST = "    1", MLAST = "    1", MONTH = "    1", NFIRST = " 1951", NLAST = " 1990";
    std::string ITIME = "    0";
    std::string NSTA;  // empty: the number of stations, in I5
    std::string IFIRST = " 1951", ILAST = " 1990", ISTEP = "    1";
    std::vector<std::string> FILDAT = {"A.DAT", "B.DAT"};
    std::string NFREQ;  // empty: the number of frequencies, in I5
    std::vector<std::string> FREQ = {"0.1000", "0.0500"};
    std::string IPHASE = "    0", NYEARS = "   40", EXPON = "   0.0", EXPTRD = "   0.0", FACTOR = "   1.0";
    std::string TREF = "   0.0", FILHDR = "c:\\STA.HDR";
    bool numbered = false;   // list labels FILE1, FILE2, ... and FREQ1, ...
    std::string label_fill;  // when set, replaces every label

    std::vector<std::string> lines() const;
    std::string text() const { return crlf_lines(lines()); }
};

// A ZAB2 control file (VOLP/ZAB.NL), made the same way; FILDAT lists the
// spectral result files.
struct Zab2Control {
    std::string IVAR = "    1", VUNITS = "DEGREES", VTIME = "YEARS", EXPON = "   0.0", NS = "    1", NQ = "    1";
    std::string IFIRST = " 1920", ILAST = " 2010", ISTEP = "    5";
    std::string NSTA;  // empty: the number of files, in I5
    std::vector<std::string> FILDAT = {"T8100090.DFT"};
    bool numbered = true;  // list labels FILE1, FILE2, ...
    std::string label_fill;  // when set, replaces every label

    std::vector<std::string> lines() const;
    std::string text() const { return crlf_lines(lines()); }
};

// A control-file line: `label` in columns 1-7, then `value`.
std::string control_line(std::string label, const std::string& value);

// An integer as an I5 field.
std::string i5(long v);

// A station's line of a header file: number, first and last year, latitude,
// longitude, elevation and name, in the columns the programs read.
std::string header_line(long id, int first, int last, double lat, double lon, double elev, const std::string& name);

// A record of a monthly data file in the real layout: the year (I8), then
// each value in F9.1.
std::string data_line(int year, const std::vector<double>& months);

// A seeded source of random numbers: one seed gives the same numbers on
// every run and every standard library (the numbers are made from the raw
// 64-bit draws here, not by the library's distributions).
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t bits() { return engine_(); }
    // Uniform in [0, 1), with 53 random bits.
    double uniform() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform in [lo, hi), rounded to float (never hi itself).
    float uniform_float(float lo, float hi);
    // An integer from lo to hi, both included.
    std::int64_t integer(std::int64_t lo, std::int64_t hi);

private:
    std::mt19937_64 engine_;
};

// Runs `binary` in `cwd` with `input` as its standard input (closed after it).
RunResult run(const std::string& binary, const std::filesystem::path& cwd, std::string_view input = {},
              const RunOptions& options = {});
// The same with the arguments `args` after the program's name.
RunResult run(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& cwd,
              std::string_view input = {}, const RunOptions& options = {});

// Runs `body` in a child process of this one, in `cwd`, under the same
// options; its return value is the exit status.
RunResult run_child(const std::function<int()>& body, const std::filesystem::path& cwd, std::string_view input = {},
                    const RunOptions& options = {});

// The console lines as a terminal shows them: each record's leading CR LF
// becomes a line break; the first line (empty, before the first record) is
// dropped. Bytes other than CR LF pairs are kept as they are.
std::string console_text(std::string_view out);

// The lines of `console_text(out)`, as a terminal shows them; a console
// with nothing written on it has no lines.
std::vector<std::string> console_lines(std::string_view out);

// Splits text on "\n" into lines; a text ending with "\n" gives a last,
// empty line.
std::vector<std::string> lines(std::string_view text);

// Splits text on "\r\n" into records (a final piece without CR LF is kept).
std::vector<std::string> records(std::string_view text);

// Everything a run leaves in `dir`: its exit status, console and error output
// and every file of `extension`, in the order of their names, with the run
// date (the minute may change between runs) blanked.
std::string snapshot(const std::filesystem::path& dir, int status, std::string_view out, std::string_view err,
                     const std::string& extension);

// How a routine run in this process ended: whether it met a stop, and the
// stop's exit status and line (the stop line or the run-time error report).
struct Stopped {
    bool stopped = false;
    int status = -1;
    std::string line;
};
Stopped catch_stop(const std::function<void()>& body);

// A generated workload as the benchmarks and the tests run it: `stations`
// stations of `values` yearly values (about 5% missing; beyond 9000 values
// the years repeat in pairs, as sub-series do) fitted at `freqs`
// frequencies, with the control files of zab4 (VOLP/ZAB4.NL, STATIONS.HDR,
// S1.DAT ...) and of zab2 on zab4's result files (VOLP/ZAB.NL).
struct Workload {
    int stations, freqs, values;
};
void write_workload(const std::filesystem::path& dir, const Workload& w);
// Its frequencies as the control file holds them (F6.4 fields).
std::vector<std::string> workload_frequencies(const Workload& w);
// The console answers of zab2 on a workload: every station's output gets
// the same generated name, so each from station `first` on is given its own
// at the prompt (Z2 for the second ...).
std::string zab2_answers(const Workload& w, int first = 2);

// True in a build under a sanitizer, whose shadow memory takes more address
// space than a test's limit of it leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The signals that end a run, each with status 128 + the signal.
inline constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

// The records of a spectral result file of the current layout with seven
// band rows (from record 13) whose rows are repeated up to `bands` rows, the
// count changed to match: a file that keeps a tool busy for a while.
std::vector<std::string> many_bands(const std::vector<std::string>& records, int bands);

// "B<k>.DFT": the name of the k-th of many copies of one file.
std::string copy_name(int k);

// The names of the entries of a directory.
std::set<std::string> names_in(const std::filesystem::path& dir);

}  // namespace ts
