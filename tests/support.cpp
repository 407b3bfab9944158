/*
 * Runs programs and in-process code under test in temporary directories, captures what they write,
 * and builds the control, station and data files they read. The forked runs meet in spawn(): the
 * callers prepare a child action, spawn() redirects and limits the child, feeds it input from a
 * thread, collects its output and returns its status. In-process tests instead change this
 * process's own working directory and the record facility's captures, so that state is shared by
 * the whole process and has to be put back. The text helpers split captured output into lines or
 * records for comparison, and the workload functions write a matching set of station, data and
 * control files.
 */
#include "tests/support.h"

#include "common/control_layout.h"
#include "common/records/io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; no header is sure to do it.
extern char** environ;

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ts {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

// mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and path_ takes
// the name only after the directory exists.
TempDir::TempDir(const fs::path& parent) {
    std::string templ = (parent / "zabtest.XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, std::string_view bytes) const {
    fs::path p = path_ / rel;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
// the two apart.
std::string TempDir::read(const std::string& rel) const {
    std::ifstream f(path_ / rel, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& rel) const { return fs::exists(path_ / rel); }

void TempDir::copy_example(const std::string& example_rel, const std::string& rel) const {
    fs::path p = path_ / rel;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    fs::copy_file(fs::path(EXAMPLES_DIR) / example_rel, p, fs::copy_options::overwrite_existing);
}

// Ends each line with CR LF, also a last one that had no line end: "a\nb" becomes "a\r\nb\r\n",
// and so does "a\nb\n". Empty text stays empty. The input should have bare LF ends, since a CR
// already there is kept and a second one added.
std::string TempDir::crlf(std::string_view text) {
    std::string r;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < text.size()) {
                r.append(text.substr(start));
                r += "\r\n";
            }
            break;
        }
        r.append(text.substr(start, nl - start));
        r += "\r\n";
        start = nl + 1;
    }
    return r;
}

// old_ is taken before the directory changes, so a relative dir resolves against the caller's
// directory. The captures write into this object's own out and err.
InDir::InDir(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
    rec::reset();
    rec::capture_console(&out);
    rec::capture_error(&err);
}

// The captures are undone first, because they point at members that die with this object. A
// failure to return to the old directory is swallowed, as a destructor must not throw.
InDir::~InDir() {
    rec::capture_console(nullptr);
    rec::capture_error(nullptr);
    std::error_code ec;
    fs::current_path(old_, ec);
}

namespace {

// The environment of the child, made before the fork: a child of a process
// with threads may only call async-signal-safe functions until it execs.
std::vector<std::string> child_environment(const RunOptions& o) {
    std::vector<std::string> env;
    // Drops the inherited entries whose name the options set or unset, so a name set here does not
    // occur twice. The options' own values are added after this filter, so a name that is both set
    // and unset ends up set, as it also does in run_child().
    auto overridden = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        for (const auto& [n, v] : o.env)
            if (n == name) return true;
        for (const auto& n : o.unset_env)
            if (n == name) return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    for (const auto& [n, v] : o.env) env.push_back(n + "=" + v);
    return env;
}

// Sets the soft and the hard limit alike, so an unprivileged program cannot raise its limit again.
void set_limit(int resource, long value) {
    rlimit rl{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &rl);
}

// Forks; the child sets up its standard streams, directory and limits and
// calls `child` (which does not return); the parent types the input, reads
// the output until both streams end or the time is up, and waits.
RunResult spawn(const std::function<void()>& child, const fs::path& cwd, std::string_view input,
                const RunOptions& o) {
    // With an output file there are no output pipes: their descriptors stay -1, the reading loop
    // is skipped, and the parent just waits for the end.
    const bool to_files = !o.out_file.empty();
    int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(in) || (!to_files && (pipe(out) || pipe(err)))) throw std::runtime_error("pipe failed");
    // The paths are built before the fork because building strings allocates memory, which a child
    // forked from a threaded process must not rely on.
    const std::string out_path = to_files ? (cwd / o.out_file).string() : std::string();
    const std::string err_path = to_files ? (cwd / (o.err_file.empty() ? o.out_file : o.err_file)).string()
                                          : std::string();
    // When limit_after is given, the input and the file size limit are held back until that text
    // shows on the console.
    const bool prompt_first = !o.limit_after.empty();
    // A program that ends without reading all its input must not kill the
    // test with SIGPIPE: the typist's write then fails instead.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        if (to_files) {
            const int fo = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fe = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // _exit leaves out the exit handlers and stdio flushing inherited from the test
            // process. Status 126 means an output file could not be opened; 127 means the
            // directory change failed or the child action returned.
            if (fo < 0 || fe < 0) _exit(126);
            dup2(fo, 1);
            dup2(fe, 2);
            close(fo);
            close(fe);
        } else {
            dup2(out[1], 1);
            dup2(err[1], 2);
        }
        // The program starts with its three standard streams only, whatever
        // else this process holds open (a limit of open files counts them).
        close_range(3, ~0U, 0);
        // Closed rather than empty: reads from descriptor 0 then fail instead of reporting the end
        // of the input. It comes after the redirections, which put the pipe there.
        if (o.no_keyboard) close(0);
        // The program starts with every signal at its default disposition
        // and none blocked, whatever this process does with them: how it
        // meets a size limit, a closed console or a stop signal is its own.
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        for (int sig : kStopSignals) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // In the prompt case the parent sets this limit later with prlimit, so what the program
        // writes before its prompt is not bound by it.
        if (o.file_size_limit && !prompt_first) set_limit(RLIMIT_FSIZE, o.file_size_limit);
        if (o.open_files) set_limit(RLIMIT_NOFILE, o.open_files);
        if (o.address_space_kb) set_limit(RLIMIT_AS, o.address_space_kb * 1024);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        child();
        _exit(127);
    }
    // The parent must give up its copies of the child's ends. With the read end of the input still
    // open here, the typist would not see its write fail once the program is gone; with the write
    // ends open, the output streams would never come to an end.
    close(in[0]);
    if (!to_files) {
        close(out[1]);
        close(err[1]);
    }
    RunResult r;
    bool typed = false;
    std::thread typist;
    // Starts the typist once, however often it is called. The call after the loop covers the runs
    // that did not type earlier, so there is always a thread to join and the input pipe gets
    // closed.
    auto type = [&] {
        if (typed) return;
        typed = true;
        // Typed in a thread: a long input fills the pipe while the program
        // is still writing its console.
        typist = std::thread([fd = in[1], text = std::string(input), flood = o.flood] {
            const std::string ys(65536, 'y');
            // A flood sends that many y's ahead of the text: 100000 goes out as 65536 and then
            // 34464 bytes. For SIZE_MAX the counter stays at 0, so the loop runs until a write
            // fails.
            for (std::size_t sent = 0; sent < flood; sent += flood == SIZE_MAX ? 0 : ys.size())
                if (::write(fd, ys.data(), std::min(ys.size(), flood - sent)) <= 0) break;
            std::size_t off = 0;
            while (off < text.size()) {
                ssize_t n = ::write(fd, text.data() + off, text.size() - off);
                if (n <= 0) break;
                off += static_cast<std::size_t>(n);
            }
            // Closing the pipe is what gives the program the end of its input.
            close(fd);
        });
    };
    // A run that is to be signalled at a text on the console gets no input yet, so it can be
    // caught while waiting at its keyboard; a run signalled after a time is typed to at once.
    if (!prompt_first && (!o.signal || o.signal_after_ms)) type();
    bool signalled = false;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(o.seconds);
    const auto signal_time = started + std::chrono::milliseconds(o.signal_after_ms);
    // A limit of 0 seconds means no time limit.
    auto late = [&] { return o.seconds > 0 && std::chrono::steady_clock::now() > deadline; };
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = to_files ? 0 : 2;
    while (open_fds > 0) {
        if (late()) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        const bool timed_signal = o.signal && o.signal_after_ms && !signalled;
        if (timed_signal && std::chrono::steady_clock::now() >= signal_time) {
            signalled = true;
            kill(pid, o.signal);
        }
        // The wait is short while a timed signal is due, so that it goes out close to its moment;
        // otherwise 200 ms is enough to look at the deadline again.
        if (poll(p, 2, timed_signal ? 1 : 200) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (p[k].fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = ::read(p[k].fd, buf, sizeof buf);
            // End of stream or a read error retires the descriptor. poll ignores a negative one,
            // and the loop ends when both are retired.
            if (n <= 0) {
                close(p[k].fd);
                p[k].fd = -1;
                --open_fds;
                continue;
            }
            (k ? r.err : r.out).append(buf, static_cast<std::size_t>(n));
        }
        // The whole output so far is searched, not just the last piece, since the text may arrive
        // split over two reads.
        if (o.signal && !o.signal_after_ms && !signalled && r.out.find(o.signal_at) != std::string::npos) {
            signalled = true;
            if (o.stall_console) {
                // Unread, the pipe fills; it is full when what it holds no
                // longer grows.
                p[0].events = 0;
                // Starting from -1 forces at least two samples; the pipe counts as full when two
                // of them, 100 ms apart, are equal.
                int held = -1, now = 0;
                while (!late() && ioctl(out[0], FIONREAD, &now) == 0 && now != held) {
                    held = now;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            kill(pid, o.signal);
        }
        // Closing the read end makes the program's next write to its console fail or raise
        // SIGPIPE. The text collected so far stays in the result.
        if (!o.close_console_at.empty() && p[0].fd >= 0 && r.out.find(o.close_console_at) != std::string::npos) {
            close(p[0].fd);
            p[0].fd = -1;
            --open_fds;
        }
        // The order matters: while the program waits at its prompt, first the limit is put on it,
        // then at_prompt runs in the parent, and only then is the input typed that lets it go on.
        if (!typed && !o.signal && prompt_first && r.out.find(o.limit_after) != std::string::npos) {
            if (o.file_size_limit) {
                rlimit rl{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
                prlimit(pid, RLIMIT_FSIZE, &rl, nullptr);
            }
            if (o.at_prompt) o.at_prompt();
            type();
        }
    }
    // Descriptors are still open here when the time ran out.
    for (pollfd& q : p)
        if (q.fd >= 0) close(q.fd);
    type();
    int st = 0;
    rusage ru{};
    if (to_files && o.seconds > 0) {
        // Nothing to read: wait for the end, within the time.
        while (wait4(pid, &st, WNOHANG, &ru) == 0) {
            if (late()) {
                kill(pid, SIGKILL);
                r.timed_out = true;
                wait4(pid, &st, 0, &ru);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        // wait4 also returns the resource usage of just this child, from which the peak memory is
        // taken.
        wait4(pid, &st, 0, &ru);
    }
    // The typist may be blocked on a full pipe; its write fails once no process holds the read
    // end, so the join comes after the wait.
    typist.join();
    // Exactly one of the two tells how the program ended: a killed one has status -1 and its
    // signal number, one that exited has its status and signal 0.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    r.max_rss_kb = ru.ru_maxrss;
    return r;
}

}  // namespace

RunResult run(const std::string& binary, const fs::path& cwd, std::string_view input, const RunOptions& options) {
    return run(binary, {}, cwd, input, options);
}

RunResult run(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
              std::string_view input, const RunOptions& options) {
    // The pointer arrays below refer to the strings in env and argv_text, so those vectors must
    // not change once the pointers are taken. All of it is ready before the fork; the child merely
    // calls execve.
    std::vector<std::string> env = child_environment(options);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execve does no PATH search, and the child has already changed to cwd, so a relative binary
    // path is resolved from there. It returns only on failure, which spawn() turns into status
    // 127.
    return spawn([&] { execve(binary.c_str(), argv.data(), envp.data()); }, cwd, input, options);
}

// Runs body in a forked copy of this process, without an exec. What it changes in memory is lost
// to the caller: the result is its output and the low eight bits of its return value. It must
// flush its own stdio buffers, since _exit does not.
RunResult run_child(const std::function<int()>& body, const fs::path& cwd, std::string_view input,
                    const RunOptions& options) {
    return spawn(
        [&] {
            for (const auto& n : options.unset_env) unsetenv(n.c_str());
            for (const auto& [n, v] : options.env) setenv(n.c_str(), v.c_str(), 1);
            _exit(body());
        },
        cwd, input, options);
}

std::string control_line(std::string label, const std::string& value) {
    // The label fills exactly seven columns, padded or cut, so the value starts in column 8.
    label.resize(7, ' ');
    return label + value;
}

// Right-aligned in five columns: 7 gives four blanks and the digit. A number of more than five
// characters widens the text instead of being cut.
std::string i5(long v) {
    char b[24];
    std::snprintf(b, sizeof b, "%5ld", v);
    return b;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

namespace {

// The lines of a control file whose values are the texts of their fields:
// each line labelled as the layout labels it (or with `fill`), a list's
// lines numbered or not.
struct TextLines {
    // A reference to the control object's own label_fill, so this visitor must not outlive that
    // object.
    const std::string& fill;
    bool numbered;
    std::vector<std::string> out;

    void operator()(const zab::control::Line& line, const std::string& value) {
        out.push_back(control_line(fill.empty() ? std::string(line.label) : fill, value));
    }
    // Writes one line per list entry, numbered from 1 when asked for; an empty list gives no line.
    // A fill label replaces the numbered labels too.
    void operator()(const zab::control::Line& line, const std::string&, const std::vector<std::string>& list) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            const std::string label = numbered ? zab::control::list_label(line, k + 1) : std::string(line.label);
            out.push_back(control_line(fill.empty() ? label : fill, list[k]));
        }
    }
};

}  // namespace

std::vector<std::string> Zab4Control::lines() const {
    // Works on a copy so that blank counts can be filled in from the lists. A count the test has
    // set is kept, even when it disagrees with its list.
    Zab4Control c = *this;
    if (c.NSTA.empty()) c.NSTA = i5(static_cast<long>(FILDAT.size()));
    if (c.NFREQ.empty()) c.NFREQ = i5(static_cast<long>(FREQ.size()));
    TextLines t{label_fill, numbered, {}};
    zab::control::zab4_lines(c, t);
    return t.out;
}

std::vector<std::string> Zab2Control::lines() const {
    Zab2Control c = *this;
    if (c.NSTA.empty()) c.NSTA = i5(static_cast<long>(FILDAT.size()));
    TextLines t{label_fill, numbered, {}};
    zab::control::zab2_lines(c, t);
    return t.out;
}

// Fixed columns: id 1-8, first year 14-17, last year 23-26, latitude 28-35, longitude 37-44,
// elevation 45-50, a point in 51, the name from 52 padded to 18. The point is in the format itself
// because %6.0f prints none: 100 becomes "   100.".
std::string header_line(long id, int first, int last, double lat, double lon, double elev, const std::string& name) {
    char b[128];
    std::snprintf(b, sizeof b, "%8ld     %4d     %4d %8.1f %8.1f%6.0f.%-18s", id, first, last, lat, lon, elev,
                  name.c_str());
    return b;
}

// Eight columns for the year and nine for each value, so twelve months make 116 characters.
std::string data_line(int year, const std::vector<double>& months) {
    char b[32];
    std::snprintf(b, sizeof b, "%8d", year);
    std::string s = b;
    for (double v : months) {
        std::snprintf(b, sizeof b, "%9.1f", v);
        s += b;
    }
    return s;
}

// A double just below hi can round up to hi when narrowed to float; such a draw is thrown away, so
// hi itself is never returned.
float Random::uniform_float(float lo, float hi) {
    for (;;) {
        const float v = static_cast<float>(uniform(lo, hi));
        if (v < hi) return v;
    }
}

std::int64_t Random::integer(std::int64_t lo, std::int64_t hi) {
    // Unsigned arithmetic wraps where signed would overflow. For lo -3 and hi 3 the span is 7, and
    // a remainder of 6 added to the wrapped lo comes back as 3.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    // span 0: the whole 64-bit range. The remainder favours some values by
    // less than span / 2**64, nothing for ranges below 2**32.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + (span == 0 ? bits() : bits() % span));
}

// Drops one leading CR LF and turns the others into LF: "\r\nA\r\nB" becomes "A\nB". A CR without
// an LF after it is kept.
std::string console_text(std::string_view out) {
    std::string r;
    size_t i = 0;
    if (out.substr(0, 2) == "\r\n") i = 2;
    for (; i < out.size(); ++i) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
            r += '\n';
            ++i;
        } else {
            r += out[i];
        }
    }
    return r;
}

std::vector<std::string> console_lines(std::string_view out) {
    // Without this, empty output would give one empty line, as lines() does for empty text.
    if (out.empty()) return {};
    return lines(console_text(out));
}

// LF separates lines here, so text that ends in LF yields a last empty string: "a\n" gives "a" and
// "".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> v;
    size_t start = 0;
    for (;;) {
        size_t e = text.find('\n', start);
        if (e == std::string_view::npos) {
            v.emplace_back(text.substr(start));
            return v;
        }
        v.emplace_back(text.substr(start, e - start));
        start = e + 1;
    }
}

// CR LF ends a record here, so "a\r\n" gives just "a" and empty text gives none. A last record
// without its end is kept, and a lone LF stays inside its record.
std::vector<std::string> records(std::string_view text) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t e = text.find("\r\n", start);
        if (e == std::string_view::npos) {
            v.emplace_back(text.substr(start));
            break;
        }
        v.emplace_back(text.substr(start, e - start));
        start = e + 2;
    }
    return v;
}

std::string snapshot(const fs::path& dir, int status, std::string_view out, std::string_view err,
                     const std::string& extension) {
    // Overwrites the 11 characters after the label with as many # signs, so that runs on different
    // days compare equal while the columns stay in place.
    auto undated = [](std::string text) {
        for (std::size_t at = text.find("RUN DATE: "); at != std::string::npos; at = text.find("RUN DATE: ", at + 1))
            text.replace(at + 10, 11, std::string(11, '#'));
        return text;
    };
    std::string all = "status " + std::to_string(status) + "\n" + undated(std::string(out)) + "\n--- error\n" +
                      std::string(err);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == extension) files.push_back(e.path().filename());
    // Directory iteration has no set order; sorting makes the snapshot repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(dir / f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        all += "\n--- " + f.string() + "\n" + undated(text.str());
    }
    return all;
}

// Turns a rec::Stop thrown by body into a value to test; any other exception passes through to the
// caller.
Stopped catch_stop(const std::function<void()>& body) {
    Stopped r;
    try {
        body();
    } catch (const rec::Stop& s) {
        r.stopped = true;
        r.status = s.status;
        r.line = s.line;
    }
    return r;
}

std::vector<std::string> workload_frequencies(const Workload& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.freqs; ++i) {
        // Spread over (0, 0.5) cycles per year, never a half or whole number.
        char b[16];
        // The step shrinks as the count grows, so the top stays below 0.48: four frequencies give
        // 0.0003, 0.1202, 0.2401 and 0.3599.
        std::snprintf(b, sizeof b, "%6.4f", 0.0003 + 0.0004 * i * (1200.0 / w.freqs) * 0.999);
        out.push_back(b);
    }
    return out;
}

void write_workload(const fs::path& dir, const Workload& w) {
    fs::create_directories(dir / "VOLP");
    // One generator serves all stations in turn, so a change in the number of draws per month
    // shifts the values that follow.
    Random rnd(12345);
    // Years: one per record; beyond what a header's I4 field holds the years
    // repeat in pairs, as a file of sub-series would.
    const bool pairs = w.values > 9000;
    const int first = pairs ? 1000 : 1881;
    // Must agree with the year computed for the last record below: 10000 values run from 1000 to
    // 6000, with the years in between used twice.
    const int last = pairs ? first + w.values / 2 : first + w.values - 1;
    std::string hdr;
    for (int s = 0; s < w.stations; ++s) {
        hdr += header_line(1000001 + s, first, last, 45.0 + s * 0.01, -10.0 + s * 0.02, 100.0 + s,
                               "STATION " + std::to_string(s + 1)) +
               "\r\n";
        std::string data;
        // 118 is a data line of 116 characters plus its CR LF.
        data.reserve(static_cast<std::size_t>(w.values) * 118);
        for (int k = 0; k < w.values; ++k) {
            int year = pairs ? first + (k + 1) / 2 : first + k;
            std::vector<double> months;
            for (int m = 1; m <= 12; ++m) {
                double v = 10.0 + 8.0 * std::cos(0.3 * k + s) + 2.0 * std::sin(0.05 * k) + rnd.uniform(-3.0, 3.0);
                // About five months in a hundred get 99.9, which the formula cannot produce: its
                // values stay between -3 and 23.
                if (rnd.integer(0, 99) < 5) v = 99.9;
                months.push_back(v);
            }
            data += data_line(year, months) + "\r\n";
        }
        std::ofstream(dir / (std::string("S") + std::to_string(s + 1) + ".DAT"), std::ios::binary) << data;
    }
    std::ofstream(dir / "STATIONS.HDR", std::ios::binary) << hdr;

    Zab4Control nl;
    nl.VUNITS = "DEGREES";
    nl.MFIRST = nl.MLAST = nl.MONTH = i5(7);
    nl.NFIRST = i5(first);
    nl.NLAST = i5(last);
    nl.IFIRST = i5(first);
    // The years used are capped at 120, however long the series: 1000 values from 1881 give 1881
    // to 2000.
    nl.ILAST = i5(first + std::min(w.values, 120) - 1);
    nl.FILDAT.clear();
    for (int s = 0; s < w.stations; ++s) nl.FILDAT.push_back(std::string("S") + std::to_string(s + 1) + ".DAT");
    nl.FREQ = workload_frequencies(w);
    nl.NYEARS = i5(100);
    nl.EXPON = "0.0";
    nl.EXPTRD = "0.0";
    nl.FACTOR = "1.0";
    nl.TREF = "1900.0";
    nl.FILHDR = "STATIONS.HDR";
    std::ofstream(dir / "VOLP" / "ZAB4.NL", std::ios::binary) << nl.text();

    Zab2Control zl;
    zl.EXPON = "0.0";
    zl.IFIRST = nl.IFIRST;
    zl.ILAST = nl.ILAST;
    zl.ISTEP = i5(1);
    zl.FILDAT.clear();
    // The names carry the station ids written to the header file above, so the two numberings must
    // change together.
    for (int s = 0; s < w.stations; ++s) zl.FILDAT.push_back(std::string("T") + std::to_string(1000001 + s) + ".DFT");
    // The list lines then carry the plain label without a number.
    zl.numbered = false;
    std::ofstream(dir / "VOLP" / "ZAB.NL", std::ios::binary) << zl.text();
}

// Answers for stations first to w.stations, counted from 1: a Y, then an output name. Two stations
// from 1 give Y, Z1, Y, Z2; a first beyond the last station gives no answers.
std::string zab2_answers(const Workload& w, int first) {
    std::string answers;
    for (int s = first; s <= w.stations; ++s) answers += "Y\r\nZ" + std::to_string(s) + "\r\n";
    return answers;
}

// Rebuilds a result file with any number of bands. It needs at least 19 records: the first 12 are
// kept, the seven from index 12 are repeated in turn, and the rest follows. Nine bands take
// indices 12 to 18, then 12 and 13.
std::vector<std::string> many_bands(const std::vector<std::string>& records, int bands) {
    std::vector<std::string> out(records.begin(), records.begin() + 12);
    // The band count sits in columns 54 to 58 of the sixth record and has to match the records
    // added below; five digits keep the record's length.
    out[5].replace(53, 5, i5(bands));
    for (int k = 0; k < bands; ++k) out.push_back(records[static_cast<std::size_t>(12 + k % 7)]);
    out.insert(out.end(), records.begin() + 19, records.end());
    return out;
}

std::string copy_name(int k) {
    std::string n = "B";
    n += std::to_string(k);
    return n += ".DFT";
}

// Names of directories are included, but not what lies inside them.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

}  // namespace ts
