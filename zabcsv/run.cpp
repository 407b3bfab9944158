// zabcsv run: import, zab4, zab2, exports, pictures and a summary, built in a
// directory beside the target and moved into place at the end.
#include "zabcsv/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "common/dft_layout.h"
#include "common/dft_read.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/records/paths.h"
#include "common/records/io.h"
#include "common/version.h"
#include "zabcsv/csv.h"
#include "zabcsv/export.h"
#include "zabcsv/model.h"
#include "zabcsv/station_ids.h"
#include "common/observed.h"
#include "zabplot/plot.h"
#include "zabplot/svg.h"

namespace zabcsv {

namespace {

namespace fs = std::filesystem;

// The items of a job on the run's threads keep what they make in their own
// place (the inputs' table), not in the pipeline's rooms.
struct Slot {};

// ---- Stop signals ----------------------------------------------------------
// A stop signal is noted and passed on to the program that runs at the time;
// the run then ends at the next step, removing what it built.
std::atomic<int> stop_signal{0};
std::atomic<pid_t> running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read by a signal handler");

extern "C" void on_stop(int sig) {
    const int saved = errno;
    stop_signal = sig;
    const pid_t child = running_child;
    if (child > 0) ::kill(child, sig);
    errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) ::sigaction(s, &sa, nullptr);
}

// Holds the stop signals back for a while (the import, which has handling of
// its own, and the move of the finished directory into place, which is made
// whole or not at all); one that came meanwhile is taken at the end.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kStopSignals) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// A place where the tests stop a run: with ZABCSV_RUN_PAUSE naming the
// step, the run says so on standard output on reaching it and waits there
// for a stop signal.
void pause_point(const char* step) {
    const char* want = std::getenv("ZABCSV_RUN_PAUSE");
    if (!want || std::strcmp(want, step) != 0) return;
    std::cout << "zabcsv run: paused before " << step << std::endl;
    sigset_t set, old;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old);
    sigset_t wait = old;
    for (int s : kStopSignals) sigdelset(&wait, s);
    while (stop_signal == 0) ::sigsuspend(&wait);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Raised when a step cannot go on: its message is said and the run ends with
// the status.
struct Failed {
    int status;
    std::string message;
};

[[noreturn]] void fail(const std::string& message, int status = 2) { throw Failed{status, message}; }

void check_stop() {
    if (const int s = stop_signal) throw Failed{128 + s, "interrupted; nothing changed"};
}

// ---- The directory ---------------------------------------------------------

// The directory being built, removed with everything in it unless the run
// moves it into place; the working directory comes back at the end whatever
// a step did to it.
class Staging {
public:
    Staging(const fs::path& target, const fs::path& start) : start_(start) {
        std::string tmpl = target.string() + ".partial-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            fail("cannot make the directory " + tmpl + " beside " + target.string() + ": " + std::strerror(errno));
        path_ = tmpl;
    }
    ~Staging() {
        std::error_code ec;
        fs::current_path(start_, ec);
        if (!kept_) fs::remove_all(path_, ec);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_, start_;
    bool kept_ = false;
};

enum class Place { absent, empty, earlier_run, foreign };

Place place_of(const fs::path& dir) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (!fs::exists(st)) return Place::absent;
    if (!fs::is_directory(st)) return Place::foreign;
    if (fs::is_empty(dir, ec) && !ec) return Place::empty;
    return fs::is_regular_file(fs::symlink_status(dir / kRunMarker, ec)) ? Place::earlier_run : Place::foreign;
}

// Writes `bytes` to the new file `path`.
void write_file(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) fail(path.string() + " cannot be created: " + std::strerror(errno));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) fail(path.string() + " cannot be written: " + std::strerror(errno));
}

// The whole of a file this run wrote (a console trace may be large).
std::string read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) fail(path.string() + " cannot be read: " + std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// ---- The programs ----------------------------------------------------------

// The program `name` of this installation or build: beside this one when
// installed (the same bin directory), in its own folder of the build tree
// (../zab4/zab4 from zabcsv/zabcsv). Never one found on the PATH.
fs::path sibling_program(const char* name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) fail(std::string("cannot find this program's own file to find ") + name + ": " + ec.message());
    const fs::path bin = self.parent_path();
    for (const fs::path& p : {bin / name, bin.parent_path() / name / name})
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
    fail(std::string("cannot find ") + name + " beside " + self.string() + " (" + (bin / name).string() + " or " +
         (bin.parent_path() / name / name).string() + ")");
}

// Runs `program` in `cwd` with its standard input from `input` and both its
// outputs into the new file `log`; gives its exit status (128 + the signal
// that ended it). A stop signal that comes meanwhile is passed on to it.
int run_program_in(const fs::path& program, const fs::path& cwd, const fs::path& input, const fs::path& log) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(input.string() + " cannot be opened: " + std::strerror(errno));
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        fail(log.string() + " cannot be created: " + std::strerror(errno));
    }
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group: a stop typed at the terminal reaches it
        // through this run, once.
        ::setpgid(0, 0);
        if (::chdir(cwd.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        const std::string arg0 = program.filename().string();
        char* const argv[] = {const_cast<char*>(arg0.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    const int err = errno;
    ::close(in);
    ::close(out);
    if (pid < 0) fail(program.string() + " cannot be started: " + std::strerror(err));
    running_child = pid;
    if (const int s = stop_signal) ::kill(pid, s);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Calls `line` with each line of `text`, without its line end: a console
// trace of a large run holds tens of megabytes, so nothing is copied.
template <class F>
void each_line(std::string_view text, F&& line) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(l);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    each_line(text, [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

std::string trimmed(std::string_view s) { return std::string(trim(s)); }

// ---- The stations ----------------------------------------------------------

struct StationRun {
    std::int32_t id = 0;
    std::string given;      // the identifier the CSV gave it, when not its number
    std::int32_t first = 0, last = 0;
    std::string name;
    std::string dft, zab;   // the result file zab4 writes, the file zab2 writes
    bool analysed = false;
    std::string refusal;    // zab4's reason, when it refused the station
};

// The stations as the import wrote them into the station header file, in
// the order zab4 takes them.
std::vector<StationRun> read_stations(const fs::path& dir, const ImportOptions& io) {
    constexpr int kUnit = 40;
    std::vector<StationRun> out;
    const zab::DriveRoot root(dir.string());
    rec::Routine routine("ZABCSV");
    try {
        rec::open_old(kUnit, "STATIONS.HDR");
        for (;;) {
            std::int32_t id = 0, first = 0, last = 0;
            float lat = 0, lon = 0, elev = 0;
            rec::Text<18> name;
            if (rec::read_end(kUnit, zab::layout::STATION_HEADER, id, first, last, lat, lon, elev, name) ==
                rec::Outcome::end)
                break;
            StationRun s;
            s.id = id, s.first = first, s.last = last, s.name = std::string(name.trimmed());
            rec::Text<12> fn;
            zab::MKFNAM(io.ivar, 1, io.month, id, 3, fn);
            s.dft = std::string(fn.trimmed());
            zab::MKFNAM(io.ivar, 1, 0, id, 6, fn);
            s.zab = std::string(fn.trimmed());
            out.push_back(std::move(s));
        }
        rec::close(kUnit);
    } catch (const rec::Stop& s) {
        rec::reset();
        fail("the station header file that the import wrote cannot be read back:" + s.line);
    }
    // The identifiers the CSV files gave, as the import recorded them.
    if (const auto ids = read_station_ids((dir / kStationIdsFile).string()))
        for (StationRun& s : out)
            if (const auto it = ids->find(s.id); it != ids->end() && it->second != std::to_string(s.id))
                s.given = it->second;
    return out;
}

// zab4 on the imported files. Each station either has its result file or
// the reason zab4 gave for refusing it; a run that zab4 stopped is a failure.
void run_zab4(const fs::path& dir, std::vector<StationRun>& stations) {
    const fs::path log = dir / "zab4.log";
    const int status = run_program_in(sibling_program("zab4"), dir, "/dev/null", log);
    check_stop();
    bool all = true;
    for (StationRun& s : stations) {
        std::error_code ec;
        s.analysed = fs::is_regular_file(dir / s.dft, ec);
        all = all && s.analysed;
    }
    // A run that ended well ends its trace with its stop line; when every
    // station has its result, nothing else in the trace (tens of megabytes
    // for a large run) needs to be read.
    if (status == 0 && all) {
        const std::string end = "Execution terminated : END ZAB4 PROGRAM\r\n";
        std::error_code ec;
        const auto size = fs::file_size(log, ec);
        if (!ec && size >= end.size()) {
            std::ifstream in(log, std::ios::binary);
            std::string tail(end.size(), '\0');
            in.seekg(static_cast<std::streamoff>(size - end.size()));
            if (in.read(tail.data(), static_cast<std::streamsize>(tail.size())) && tail == end) return;
        }
    }
    // The trace names each station's data file when it starts on it, in the
    // order of the header file; an error line after it is that station's.
    std::size_t k = 0;
    bool started = false, ended = false;
    std::string last_error;
    each_line(read_whole(log), [&](std::string_view l) {
        if (l.starts_with("READING INPUT DATA FILE:")) {
            if (started) ++k;
            started = true;
        } else if (l.find("***** ERROR *****") != std::string::npos || l.find("RUN-TIME ERROR") != std::string::npos) {
            last_error = trimmed(l);
            if (started && k < stations.size()) stations[k].refusal = last_error;
        } else if (l.find("Execution terminated : END ZAB4 PROGRAM") != std::string::npos) {
            ended = true;
        }
    });
    for (StationRun& s : stations)
        if (s.analysed) s.refusal.clear();
    if (!ended || status != 0) {
        std::string where;
        if (started && k < stations.size()) where = " at station " + std::to_string(stations[k].id);
        fail("zab4 stopped" + where + (last_error.empty() ? std::string() : ": " + last_error) + " (status " +
             std::to_string(status) + ")");
    }
    for (const StationRun& s : stations)
        if (!s.analysed && s.refusal.empty())
            fail("zab4 wrote no result for station " + std::to_string(s.id) + " and gave no reason");
}

// The I5 field of a control line.
std::string i5(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%5d", v);
    return b;
}

// Rewrites zab2's control file for the grid and the stations with a result:
// the import's lines up to NQ stay, the grid, the count and the file list
// are replaced.
void write_zab2_control(const fs::path& dir, const Grid& g, const std::vector<const StationRun*>& kept) {
    const fs::path file = dir / "VOLP" / "ZAB.NL";
    const std::vector<std::string> old = text_lines(read_whole(file));
    if (old.size() < 10) fail(file.string() + " that the import wrote holds fewer than 10 lines");
    std::string text;
    auto line = [&](const std::string& label, const std::string& value) {
        std::string l = label;
        l.resize(7, ' ');
        text += l + value + "\r\n";
    };
    for (std::size_t i = 0; i < 6; ++i) text += old[i] + "\r\n";
    line("IFIRST", i5(g.first));
    line("ILAST", i5(g.last));
    line("ISTEP", i5(g.step));
    line("NSTA", i5(static_cast<int>(kept.size())));
    for (std::size_t k = 0; k < kept.size(); ++k) line("FILE" + std::to_string(k + 1), kept[k]->dft);
    fs::remove(file);
    write_file(file, text);
}

// zab2 on the stations with a result. Every station's output would get the
// same generated name; that name is taken beforehand, so that zab2 asks for
// a name at every station, and each is answered with the station's own
// (the letter and the station number, as zab4 names its result).
void run_zab2(const fs::path& dir, const ImportOptions& io, const Grid& g, const std::vector<const StationRun*>& kept) {
    write_zab2_control(dir, g, kept);
    rec::Text<12> generated;
    zab::MKFNAM(io.ivar, 2, 0, 0, 6, generated);
    const fs::path taken = dir / std::string(generated.trimmed());
    write_file(taken, "");
    std::string answers;
    for (const StationRun* s : kept) answers += "Y\r\n" + fs::path(s->zab).stem().string() + "\r\n";
    const fs::path answer_file = dir / "zab2.answers";
    write_file(answer_file, answers);
    const fs::path log = dir / "zab2.log";
    const int status = run_program_in(sibling_program("zab2"), dir, answer_file, log);
    check_stop();
    fs::remove(answer_file);
    fs::remove(taken);
    bool ended = false;
    std::string last_error;
    each_line(read_whole(log), [&](std::string_view l) {
        if (l.find("Execution terminated : END ZAB2 PROGRAM") != std::string::npos) ended = true;
        if (l.find("ERROR") != std::string::npos) last_error = trimmed(l);
    });
    std::error_code ec;
    for (const StationRun* s : kept)
        if (!fs::is_regular_file(dir / s->zab, ec)) ended = false;
    if (!ended || status != 0)
        fail("zab2 stopped" + (last_error.empty() ? std::string() : ": " + last_error) + " (status " +
             std::to_string(status) + "); see its trace");
}

// ---- Exports and pictures --------------------------------------------------

// A station's picture, as the summary names it: its result file, and why
// its observed values are not shown (empty when they are).
struct Picture {
    std::string dft;
    std::string why;
};

// The tables of the result files and their pictures, each file read once:
// the band table as CSV and JSON, the reconstruction table as CSV, and a
// picture of each file drawn and written on the threads as its tables are
// composed; the pieces of the band table's CSV are kept in `bands` for the
// summary.
std::vector<Picture> export_tables(const std::vector<std::string>& dfts, const fs::path& dir, double alpha,
                                   std::vector<std::string>& bands) {
    std::vector<Picture> pictures(dfts.size());
    ExportOutput bands_csv{Table::bands, false, (dir / "bands.csv").string()};
    bands_csv.keep = &bands;
    const EachResult draw = [&](std::size_t k, const zab::Dft& S, const zab::Observed& O) {
        Picture& p = pictures[k];
        p.dft = dfts[k];
        p.why = O.why;
        zabplot::DrawOptions options;
        options.alpha = alpha;
        write_file(zabplot::svg_name(p.dft), zabplot::picture_file_text(zabplot::draw_svg(S, O, options)));
    };
    const int status = export_all(dfts,
                                  {bands_csv,
                                   ExportOutput{Table::rows, false, (dir / "rows.csv").string()},
                                   ExportOutput{Table::bands, true, (dir / "results.json").string()}},
                                  alpha, draw);
    if (status > 128) stop_signal = status - 128;
    check_stop();
    if (status != 0) fail("the export of the tables failed (status " + std::to_string(status) + ")");
    return pictures;
}

// The reconstruction tables of zab2's files.
void export_zab_rows(const std::vector<std::string>& zabs, const fs::path& dir, double alpha) {
    const fs::path out = dir / "zab-rows.csv";
    const int status = export_all(zabs, {ExportOutput{Table::rows, false, out.string()}}, alpha);
    if (status > 128) stop_signal = status - 128;
    check_stop();
    if (status != 0) fail("the export into " + out.string() + " failed (status " + std::to_string(status) + ")");
}

// ---- The summary -----------------------------------------------------------

// The band table as the export wrote it, its columns found by name.
struct BandTable {
    std::vector<std::string> head;
    std::vector<CsvRow> rows;
    int col(std::string_view name) const {
        for (std::size_t i = 0; i < head.size(); ++i)
            if (head[i] == name) return static_cast<int>(i);
        return -1;
    }
    static const std::string& cell(const CsvRow& r, int c) {
        static const std::string none;
        return c >= 0 && static_cast<std::size_t>(c) < r.fields.size() ? r.fields[c] : none;
    }
};

// A cell of the band table's `significant` column that holds TRUE.
bool is_true(std::string_view cell) { return cell == "TRUE" || cell == "true"; }

std::string summary(const std::vector<StationRun>& stations, const std::vector<Picture>& pictures,
                    const std::vector<std::string>& bands_csv, double alpha) {
    BandTable t;
    if (!bands_csv.empty()) {
        // Of a table of many thousand bands the summary needs each station's
        // first row and the rows that are significant (by the table's rule,
        // at the run's level) or have a note; only those (and rows that
        // merely hold one of those words) are parsed.
        zab::fstat::Notes all;
        all.aliased = all.longer_than_record = all.unresolved = true;
        std::vector<std::string_view> words = all.names();
        words.insert(words.end(), {"true", "TRUE"});
        // The table is searched on the run's threads, a piece of whole
        // lines as the export wrote it (the heading, then each station's
        // rows) on each, and the lines found are parsed there and gathered
        // in order. The first line of a piece is taken as well (whatever the
        // line before it).
        const std::vector<std::string>& stretches = bands_csv;
        std::vector<std::vector<CsvRow>> found(stretches.size());
        const int n = static_cast<int>(stretches.size());
        zab::Threads threads(zab::threads_wanted());
        zab::ordered<Slot>(
            &threads, n, 1e6 * n,
            [&](int k, Slot&) {
                const std::string_view piece = stretches[static_cast<std::size_t>(k)];
                // The lines that hold a word, by where they start: each word
                // is searched in the whole piece, which is quicker than in
                // every line.
                std::vector<std::size_t> holding;
                for (std::string_view w : words)
                    for (std::size_t at = piece.find(w); at != std::string_view::npos;) {
                        const std::size_t nl = piece.rfind('\n', at);
                        holding.push_back(nl == std::string_view::npos ? 0 : nl + 1);
                        const std::size_t end = piece.find('\n', at);
                        at = end == std::string_view::npos ? end : piece.find(w, end + 1);
                    }
                std::sort(holding.begin(), holding.end());
                auto next_holding = holding.begin();
                std::string_view last_station;
                bool first = true;
                each_line(piece, [&](std::string_view l) {
                    const std::size_t start = static_cast<std::size_t>(l.data() - piece.data());
                    while (next_holding != holding.end() && *next_holding < start) ++next_holding;
                    if (l.empty()) return;
                    const std::string_view station_cell = l.substr(0, l.find(','));
                    const bool wanted = first || station_cell != last_station ||
                                        (next_holding != holding.end() && *next_holding == start);
                    first = false;
                    last_station = station_cell;
                    if (!wanted) return;
                    CsvTable row = parse_csv(l);
                    if (!row.rows.empty()) found[static_cast<std::size_t>(k)].push_back(std::move(row.rows.front()));
                });
            },
            [&](int k, Slot&) {
                for (CsvRow& row : found[static_cast<std::size_t>(k)]) {
                    if (t.head.empty()) t.head = std::move(row.fields);
                    else t.rows.push_back(std::move(row));
                }
                found[static_cast<std::size_t>(k)].clear();
            });
    }
    const int station = t.col("station"), first = t.col("first_year"), last = t.col("last_year"),
              present = t.col("n_present"), band = t.col("band"), period = t.col("period"),
              amplitude = t.col("amplitude"), phase = t.col("phase"), q = t.col("q_value"),
              significant = t.col("significant"), note = t.col("note"),
              // The search-aware false-alarm probability, where the table has it.
              fap = t.col("fap");
    std::unordered_map<std::string, std::vector<const CsvRow*>> by_station;
    for (const CsvRow& r : t.rows) by_station[BandTable::cell(r, station)].push_back(&r);
    std::ostringstream s;
    std::size_t analysed = 0;
    for (const StationRun& st : stations) analysed += st.analysed;
    s << "zabcsv run: " << analysed << " of " << stations.size() << " station(s) analysed";
    if (analysed < stations.size()) s << ", " << stations.size() - analysed << " refused by zab4";
    s << "\n";
    char a[32];
    std::snprintf(a, sizeof a, "%g", alpha);
    for (const StationRun& st : stations) {
        s << "  station " << st.id;
        if (!st.given.empty()) s << " (" << st.given << ")";
        if (!st.name.empty()) s << " '" << st.name << "'";
        if (!st.analysed) {
            s << " " << st.first << "-" << st.last << ": refused by zab4: " << st.refusal << "\n";
            continue;
        }
        const auto found = by_station.find(std::to_string(st.id));
        if (found == by_station.end()) {
            s << ": no band rows in the export\n";
            continue;
        }
        const std::vector<const CsvRow*>& mine = found->second;
        const CsvRow& head = *mine.front();
        s << " " << BandTable::cell(head, first) << "-" << BandTable::cell(head, last) << ", "
          << BandTable::cell(head, present) << " present values\n";
        std::size_t shown = 0;
        std::vector<std::string> notes;
        for (const CsvRow* r : mine) {
            const std::string n = BandTable::cell(*r, note);
            if (!n.empty())
                notes.push_back("band " + BandTable::cell(*r, band) + " (period " + BandTable::cell(*r, period) +
                                "): " + n);
            if (!is_true(BandTable::cell(*r, significant))) continue;
            if (shown++ == 0) s << "    significant bands (q < " << a << "):\n";
            s << "      period " << BandTable::cell(*r, period) << "  amplitude " << BandTable::cell(*r, amplitude)
              << "  phase " << BandTable::cell(*r, phase) << "  q " << BandTable::cell(*r, q);
            if (fap >= 0) s << "  fap " << BandTable::cell(*r, fap);
            s << "\n";
        }
        if (shown == 0) s << "    significant bands: none\n";
        for (const std::string& n : notes) s << "    note: " << n << "\n";
        for (const Picture& p : pictures)
            if (p.dft == st.dft && !p.why.empty()) s << "    picture: observed values not shown: " << p.why << "\n";
    }
    return s.str();
}

// Moves the finished directory into place: into an absent or empty target,
// or in place of an earlier run's, which is then removed.
void move_into_place(Staging& staging, const fs::path& target, Place place) {
    const SignalsHeld held;
    std::error_code ec;
    fs::path old;
    if (place == Place::earlier_run) {
        old = target.string() + ".old-" + std::to_string(::getpid());
        fs::rename(target, old, ec);
        if (ec) fail("cannot move the earlier run " + target.string() + " aside: " + ec.message());
    } else if (place == Place::empty) {
        fs::remove(target, ec);
    }
    fs::rename(staging.path(), target, ec);
    if (ec) {
        std::error_code back;
        if (!old.empty()) fs::rename(old, target, back);
        fail("cannot move " + staging.path().string() + " to " + target.string() + ": " + ec.message());
    }
    staging.keep();
    if (!old.empty()) fs::remove_all(old, ec);
}

// The import, its report on standard output kept in DIR/import.log (naming
// the directory where it will be) instead: the run's summary says what the
// user needs. Its warnings still go to the error output.
//
// The import handles stop signals of its own (it removes what it made and
// ends the process); within a run they are held back while it works, and
// come to this run's handling once it is over.
int import_quietly(const ImportOptions& io, const fs::path& target) {
    const SignalsHeld held;
    struct Ours {
        ~Ours() { catch_stop_signals(); }
    } ours;
    std::ostringstream report;
    std::streambuf* const console = std::cout.rdbuf(report.rdbuf());
    int status = 0;
    try {
        status = run_import(io);
    } catch (...) {
        std::cout.rdbuf(console);
        throw;
    }
    std::cout.rdbuf(console);
    std::string text = report.str();
    for (std::size_t at; (at = text.find(io.dir)) != std::string::npos;)
        text.replace(at, io.dir.size(), target.string());
    write_file(fs::path(io.dir) / "import.log", text);
    return status;
}

int run_steps(const RunOptions& o, const fs::path& target, Place place) {
    const fs::path start = fs::current_path();
    const fs::path zab4 = sibling_program("zab4");
    if (o.zab2_grid) sibling_program("zab2");
    (void)zab4;
    catch_stop_signals();
    Staging staging(target, start);
    const fs::path dir = staging.path();
    write_file(dir / kRunMarker, std::string("made by zabcsv run ") + zab::version() + "\n");

    ImportOptions io = o.import;
    io.dir = dir.string();
    const int imported = import_quietly(io, target);
    fs::current_path(start);
    check_stop();
    if (imported != 0) fail("the import did not complete", imported);

    std::vector<StationRun> stations = read_stations(dir, io);
    pause_point("zab4");
    run_zab4(dir, stations);

    // The exports and pictures name the files as they stand in the run's
    // directory, which stays their place once it has moved.
    fs::current_path(dir);
    std::vector<const StationRun*> kept;
    std::vector<std::string> dfts, zabs;
    for (const StationRun& s : stations)
        if (s.analysed) {
            kept.push_back(&s);
            dfts.push_back(s.dft);
            zabs.push_back(s.zab);
        }
    std::vector<std::string> bands;
    std::vector<Picture> pictures;
    if (!kept.empty()) {
        if (o.zab2_grid) run_zab2(dir, io, *o.zab2_grid, kept);
        pause_point("export");
        pictures = export_tables(dfts, dir, io.alpha, bands);
        if (o.zab2_grid) export_zab_rows(zabs, dir, io.alpha);
    }
    std::string text = summary(stations, pictures, bands, io.alpha);
    pause_point("move");
    check_stop();
    move_into_place(staging, target, place);
    std::cout << text << "  everything is in " << o.dir << "\n";
    return kept.size() == stations.size() ? 0 : 3;
}

}  // namespace

int run_run(const RunOptions& o) {
    const Where opt{"command line"};
    if (o.dir.empty()) throw InputError(opt, "-o: the directory name is empty");
    if (const auto& g = o.zab2_grid) {
        if (g->step == 0) throw InputError(opt, "--zab2-grid: the step must not be 0");
        for (int v : {g->first, g->last, g->step})
            if (v < -9999 || v > 99999)
                throw InputError(opt, "--zab2-grid: a value does not fit its field (5 columns)");
    }
    fs::path target = fs::absolute(o.dir).lexically_normal();
    if (target.filename().empty()) target = target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(target.parent_path(), ec))
        throw InputError(opt, "-o: the directory " + target.parent_path().string() + " that is to hold " + o.dir +
                                  " does not exist");
    const Place place = place_of(target);
    if (place == Place::foreign) {
        std::cerr << "zabcsv run: " << o.dir << " exists and "
                  << (fs::is_directory(target, ec) ? "is not empty" : "is not a directory") << "; nothing changed"
                  << (o.force ? " (--force replaces only a directory that zabcsv run made)" : "") << "\n";
        return 1;
    }
    if (place == Place::earlier_run && !o.force) {
        std::cerr << "zabcsv run: " << o.dir << " exists and is not empty; nothing changed (--force replaces "
                  << "this earlier run)\n";
        return 1;
    }
    try {
        return run_steps(o, target, place);
    } catch (const Failed& f) {
        std::cerr << "zabcsv run: " << f.message << "\n";
        return f.status;
    }
}

}  // namespace zabcsv
