// Statements, units and stops of the record facility.
//
// Records are composed in one fixed buffer and appended, with their line
// ends, to the unit's output buffer; files are written in large blocks and
// the console is buffered too (flushed before anything goes to the error
// output and before every console read). Input files are read through a
// fixed block buffer, so a file without line ends never needs more memory
// than one record.
#include "common/records/io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/paths.h"
#include "common/records/edit.h"

namespace rec {

namespace {

constexpr std::size_t kBlock = 1 << 16;
constexpr char kCtrlZ = 0x1A;

// ---------------------------------------------------------------- sinks

// ---------------------------------------------------------------- stop signals

// SIGINT or SIGTERM, once received; the run stops at the next record
// boundary of the thread that owns the units (see check_interrupt).
volatile std::sig_atomic_t pending_signal = 0;
// Set while the run is being wound up: a signal then no longer stops
// anything, but it does make a console that blocks be given up.
bool winding_up = false;

// The thread of the run's main line. A signal sent to the process may be
// taken by any thread; one taken by a worker is passed on to the main line's
// thread, so that a read or write it is blocked in returns.
pid_t main_pid = 0;
long main_tid = 0;
// Written to by the handler: a wait for the console that starts after the
// signal came (it may come between the check and the wait) ends at once.
int wake_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    pending_signal = sig;
    if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], "!", 1);
    if (main_tid != 0 && ::syscall(SYS_gettid) != main_tid) ::syscall(SYS_tgkill, main_pid, main_tid, sig);
    errno = saved;
}

[[noreturn]] void interrupted() {
    const int sig = pending_signal;
    throw Stop{128 + sig, "Execution terminated : INTERRUPTED"};
}

void check_interrupt() {
    if (pending_signal != 0 && !winding_up) interrupted();
}

// Waits until `fd` is ready for `events` (a console that may block), and
// raises the stop instead when a stop signal comes first.
void wait_ready(int fd, short events) {
    if (winding_up || wake_pipe[0] < 0) return;
    for (;;) {
        check_interrupt();
        pollfd p[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
        const int k = ::poll(p, 2, -1);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 || p[0].revents != 0) return;  // ready, or a fault the transfer itself meets
    }
}

// ---------------------------------------------------------------- sinks

// A byte stream to a file descriptor, or appended to a string in tests.
// A stream whose reader has gone (a closed pipe) is given up for the rest
// of the run: the console then shows nothing more, and the run goes on.
struct Sink {
    int fd;
    std::string buf;
    std::string* capture = nullptr;
    bool gone = false;
    void put(const char* p, std::size_t n) {
        if (capture) { capture->append(p, n); return; }
        if (gone) return;
        buf.append(p, n);
        if (buf.size() >= kBlock) flush();
    }
    void flush() {
        std::size_t off = 0;
        while (off < buf.size() && !gone) {
            wait_ready(fd, POLLOUT);
            ssize_t k = ::write(fd, buf.data() + off, buf.size() - off);
            if (k < 0 && errno == EINTR) {
                // A stop signal while the console blocks: stop now, or, when
                // the run is already ending, stop waiting for the console.
                if (pending_signal != 0) {
                    if (!winding_up) {
                        buf.erase(0, off);
                        interrupted();
                    }
                    gone = true;
                }
                continue;
            }
            if (k <= 0) {
                gone = true;  // nothing sensible is left to report to
                break;
            }
            off += static_cast<std::size_t>(k);
        }
        buf.clear();
    }
};

Sink console_out{1, {}, nullptr};
Sink error_out{2, {}, nullptr};

// Console input: standard input, or a string given by a test.
struct ConsoleIn {
    bool fed = false;
    std::string fed_text;
    std::size_t fed_pos = 0;
    char block[4096];
    std::size_t pos = 0, len = 0;
    bool eof = false;
    long record = 0;
    // Next byte, or -1 at the end of the input.
    int get() {
        if (fed) return fed_pos < fed_text.size() ? static_cast<unsigned char>(fed_text[fed_pos++]) : -1;
        if (pos == len) {
            if (eof) return -1;
            ssize_t k;
            do {
                wait_ready(0, POLLIN);
                k = ::read(0, block, sizeof block);
                if (k < 0 && errno == EINTR) check_interrupt();
            } while (k < 0 && errno == EINTR);
            if (k <= 0) { eof = true; return -1; }
            pos = 0;
            len = static_cast<std::size_t>(k);
        }
        return static_cast<unsigned char>(block[pos++]);
    }
};
ConsoleIn console_in;

// ---------------------------------------------------------------- units

struct Unit {
    int number = 0;
    std::string shown;  // the name as reports show it
    std::string path;   // the host path
    bool is_new = false;
    bool created = false;  // a NEW file that exists on disk
    bool failed = false;   // a write failed: nothing more is written
    int fd = -1;
    long record = 0;  // records read or written since open or rewind
    // input
    std::unique_ptr<char[]> in;
    std::size_t in_pos = 0, in_len = 0;
    bool in_eof = false;
    bool lone_lf = false;  // an LF without CR has been seen
    bool skip_rest = false;  // the last record read was too long: its rest is skipped by the next read
    // output
    std::string out;
    long out_first = 1;  // record number of the first record in `out`
    long out_count = 0;  // records in `out`
};

std::unordered_map<int, Unit> units;
Unit* last_unit = nullptr;

Unit* find_unit(int n) {
    if (last_unit && last_unit->number == n) return last_unit;
    auto it = units.find(n);
    if (it == units.end()) return nullptr;
    last_unit = &it->second;
    return last_unit;
}

std::string quoted_bytes(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\'') out += "''";
        else if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
        else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return "'" + out + "'";
}

std::string file_of(const Unit& u) { return "file " + u.shown; }

// A file name as the program was given it: without the blanks around it (of a
// fixed-length name field), control bytes shown as \x escapes.
std::string given_name(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The host path under the working directory, in parentheses after the given
// name when the two differ (a drive letter, backslashes, another letter case).
std::string where_suffix(const std::string& given, std::string path) {
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    std::string shown = given_name(path);
    return shown == given ? std::string() : " (" + shown + ")";
}

std::string shown_name(const std::string& given, const std::string& path) {
    return given + where_suffix(given, path);
}

// Opens `path` for reading if it is a regular file. The open does not wait
// (a FIFO would block until a writer comes) and the type is taken from the
// descriptor itself, so what is checked is what is read: a device or a FIFO
// may never end, and is refused like a directory. Returns -1 with the
// reason in `why` when refused.
int open_regular(const std::string& path, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode)    ? "it is a directory"
              : S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file"
                                     : "it is a device, not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

[[noreturn]] void write_failed(Unit& u, long record, int err) {
    u.failed = true;
    u.out.clear();
    runtime_error(ErrNo::write_failed, "cannot write record " + std::to_string(record) + " of " + file_of(u) +
                                           ": " + std::strerror(err) + "; the file holds only the records before it");
}

void create_file(Unit& u) {
    int fd = ::open(u.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        u.failed = true;
        u.out.clear();
        runtime_error(err == EEXIST ? ErrNo::open_exists : ErrNo::open_failed,
                      "cannot create " + file_of(u) + ": " + std::strerror(err));
    }
    u.fd = fd;
    u.created = true;
    zab::note_created(u.path);
}

void flush_unit(Unit& u) {
    if (u.failed || u.out.empty()) return;
    if (u.fd < 0) create_file(u);
    std::size_t off = 0;
    while (off < u.out.size()) {
        ssize_t k = ::write(u.fd, u.out.data() + off, u.out.size() - off);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            int err = k < 0 ? errno : ENOSPC;
            // The first record that did not reach the disk whole.
            long rec_no = u.out_first + static_cast<long>(std::count(u.out.begin(), u.out.begin() + off, '\n'));
            // The part of it that did is cut off again: the file keeps whole records only.
            std::size_t whole = off == 0 ? 0 : u.out.rfind('\n', off - 1);
            whole = whole == std::string::npos || off == 0 ? 0 : whole + 1;
            off_t end = ::lseek(u.fd, 0, SEEK_CUR);
            if (off > whole && end >= static_cast<off_t>(off - whole))
                (void)!::ftruncate(u.fd, end - static_cast<off_t>(off - whole));
            // A file that this run created and that did not get its first
            // record is removed: a new file exists only with a record in it.
            if (rec_no == 1 && u.created) {
                ::close(u.fd);
                u.fd = -1;
                ::unlink(u.path.c_str());
                u.created = false;
            }
            write_failed(u, rec_no, err);
        }
        off += static_cast<std::size_t>(k);
    }
    u.out_first += u.out_count;
    u.out_count = 0;
    u.out.clear();
}

void close_unit(Unit& u) {
    struct Closer {
        Unit& u;
        ~Closer() {
            if (u.fd >= 0) ::close(u.fd);
            u.fd = -1;
        }
    } closer{u};
    flush_unit(u);
}

// Buffers of closed or rewound units, kept for the next ones: a run opens
// and closes a file per station, and freeing and taking back large blocks
// every time costs more than keeping a few.
std::vector<std::string> spare_out;
std::vector<std::unique_ptr<char[]>> spare_in;
constexpr std::size_t kSpares = 8;

std::unique_ptr<char[]> take_in_buffer() {
    if (spare_in.empty()) return std::make_unique<char[]>(kBlock);
    auto b = std::move(spare_in.back());
    spare_in.pop_back();
    return b;
}

void give_back(Unit& u) {
    if (u.in && spare_in.size() < kSpares) spare_in.push_back(std::move(u.in));
    u.in.reset();
    if (u.out.capacity() > 0 && spare_out.size() < kSpares) {
        u.out.clear();
        spare_out.push_back(std::move(u.out));
    }
}

void disconnect(int n) {
    auto it = units.find(n);
    if (it == units.end()) return;
    last_unit = nullptr;
    Unit u = std::move(it->second);
    units.erase(it);
    struct Recycle {
        Unit& u;
        ~Recycle() { give_back(u); }
    } recycle{u};
    close_unit(u);
}

Unit& connected(int n) {
    Unit* u = find_unit(n);
    if (!u) runtime_error(ErrNo::unit_not_connected, "unit " + std::to_string(n) + " is not connected to a file");
    return *u;
}

// ---------------------------------------------------------------- composing records

thread_local char record_buf[kMaxRecord + 8];
thread_local int record_len = 0;

// Output of this thread composed for later delivery (see Deferral).
thread_local Deferred* deferred = nullptr;

// A fault met while composing deferred output; it is raised when the
// output is delivered, in its place among the records.
struct DeferredFault {
    int kind;  // Deferred::kTooLong or Deferred::kTemplate
    std::string text;
};

[[noreturn]] void record_too_long_out(int unit, const Format* f) {
    if (deferred) throw DeferredFault{Deferred::kTooLong, f ? f->text() : std::string()};
    std::string where = unit == kConsoleOut ? std::string("the console")
                        : unit == kErrorOut ? std::string("the error output")
                                            : file_of(connected(unit));
    runtime_error(ErrNo::record_too_long,
                  "a record of more than " + std::to_string(kMaxRecord) + " characters written to " + where +
                      (f ? ", template " + f->text() : std::string(", list output")));
}

void emit_console(Sink& s, const char* r, int n) {
    if (n == 0) { s.put("\r\n", 2); return; }
    switch (r[0]) {
        case ' ': s.put("\r\n", 2); s.put(r + 1, n - 1); break;
        case '0': s.put("\r\n\r\n", 4); s.put(r + 1, n - 1); break;
        case '1': s.put("\f\r", 2); s.put(r + 1, n - 1); break;
        case '+': s.put("\r", 1); s.put(r + 1, n - 1); break;
        default: s.put("\r\n", 2); s.put(r, n); break;
    }
}

// Sends one record to its destination: a file unit, or (u null) the
// console or the error output.
void send_record(int unit, Unit* u, const char* r, int n) {
    if (u) {
        if (!u->failed) {
            u->out.append(r, n);
            u->out.append("\r\n", 2);
            ++u->out_count;
            ++u->record;
            if (u->out.size() >= kBlock) flush_unit(*u);
        }
    } else if (unit == kErrorOut) {
        console_out.flush();
        emit_console(error_out, r, n);
        error_out.flush();
    } else {
        emit_console(console_out, r, n);
    }
    // A stop signal ends the run here, between two whole records.
    check_interrupt();
}

// Ends the composed record: sends it, or keeps it for later delivery.
void end_record(int unit, Unit* u) {
    if (deferred) {
        deferred->bytes.append(record_buf, record_len);
        deferred->records.push_back({unit, record_len});
    } else {
        send_record(unit, u, record_buf, record_len);
    }
    record_len = 0;
}

// The destination of a write to `unit`: nullptr for the console and the
// error output.
Unit* output_unit(int unit) {
    if (unit == kConsoleOut || unit == kErrorOut) return nullptr;
    if (unit == kConsoleIn) runtime_error(ErrNo::unit_not_connected, "unit 5 is the keyboard and cannot be written");
    Unit& u = connected(unit);
    if (!u.is_new) {
        runtime_error(ErrNo::write_failed, "cannot write to " + file_of(u) + ": it was opened as an existing file");
    }
    return &u;
}

// Walks through the flattened item list.
template <class ItemT>
struct Cursor {
    const ItemT* items;
    int count;
    int k = 0;     // current item
    int elem = 0;  // element of an array item
    void skip_empty() {
        while (k < count && (items[k].kind == ItemT::IntArray || items[k].kind == ItemT::RealArray) &&
               elem >= items[k].n) {
            ++k;
            elem = 0;
        }
    }
    bool done() {
        skip_empty();
        return k >= count;
    }
};

[[noreturn]] void mismatch(const Format& f, const Desc& d, const char* kind) {
    static const char* names = "XIFGAL";
    throw TemplateError("template " + f.text() + ": descriptor " + std::string(1, names[d.code]) +
                        " cannot transfer " + kind + " item");
}

void put_field(const Format& f, const Desc& d, Cursor<Item>& c, int unit) {
    const Item& it = c.items[c.k];
    int w = d.w;
    if (d.code == Desc::A && w == 0) w = it.n;
    if (record_len + w > kMaxRecord) record_too_long_out(unit, &f);
    char* out = record_buf + record_len;
    switch (it.kind) {
        case Item::Int:
            if (d.code != Desc::I) mismatch(f, d, "an integer");
            edit::put_I(it.i, w, out);
            ++c.k;
            break;
        case Item::IntArray:
            if (d.code != Desc::I) mismatch(f, d, "an integer");
            edit::put_I(it.ia[c.elem++], w, out);
            break;
        case Item::Real:
            if (d.code == Desc::F) edit::put_F(it.f, w, d.d, out);
            else if (d.code == Desc::G) edit::put_G(it.f, w, d.d, out);
            else mismatch(f, d, "a real");
            ++c.k;
            break;
        case Item::RealArray: {
            float v = it.fa[c.elem++];
            if (d.code == Desc::F) edit::put_F(v, w, d.d, out);
            else if (d.code == Desc::G) edit::put_G(v, w, d.d, out);
            else mismatch(f, d, "a real");
            break;
        }
        case Item::Chars:
            if (d.code != Desc::A) mismatch(f, d, "a character");
            edit::put_A(it.s, it.n, w, out);
            ++c.k;
            break;
        case Item::Log:
            if (d.code != Desc::L) mismatch(f, d, "a logical");
            edit::put_L(it.b, w, out);
            ++c.k;
            break;
    }
    record_len += w;
}


// ---------------------------------------------------------------- reading records

char in_buf[2 * kMaxRecord + 8];
int in_len = 0;     // characters of the current record
int in_blank = 0;   // in_buf is blank from here to its end
const bool in_buf_blank = [] {
    std::memset(in_buf, ' ', sizeof in_buf);
    return true;
}();

enum class Got { record, end, error };
struct ReadError {
    ErrNo no;
    std::string reason;
};

// The record read holds n characters; in_buf[0..written) was filled. The
// rest of the buffer is made blank again, so that fields beyond the end of a
// short record read blanks.
void set_record_length(int n, int written) {
    int dirty = std::max(in_blank, written);
    if (n < dirty) std::memset(in_buf + n, ' ', dirty - n);
    in_len = n;
    in_blank = n;
}
void set_record_length(int n) { set_record_length(n, n); }

int next_byte(Unit& u) {
    if (u.in_pos == u.in_len) {
        if (u.in_eof) return -1;
        ssize_t k;
        do {
            k = ::read(u.fd, u.in.get(), kBlock);
            if (k < 0 && errno == EINTR) check_interrupt();
        } while (k < 0 && errno == EINTR);
        if (k < 0) throw ReadError{ErrNo::read_failed, std::string("cannot read: ") + std::strerror(errno)};
        if (k == 0) { u.in_eof = true; return -1; }
        u.in_pos = 0;
        u.in_len = static_cast<std::size_t>(k);
    }
    return static_cast<unsigned char>(u.in[u.in_pos++]);
}

int peek_byte(Unit& u) {
    int c = next_byte(u);
    if (c >= 0) --u.in_pos;
    return c;
}

void reopen_for_reading(Unit& u) {
    if (!u.in) u.in = take_in_buffer();
    std::string why;
    int fd = open_regular(u.path, why);
    if (fd < 0) throw ReadError{ErrNo::read_failed, "cannot open again: " + why};
    u.fd = fd;
}

std::string unix_hint(const Unit& u) {
    return u.lone_lf ? "; the file has Unix line ends (LF alone) and must have CR LF line ends" : "";
}

// Moves past the next CR LF, or to the end of the file.
void skip_to_line_end(Unit& u) {
    for (;;) {
        if (u.in_pos == u.in_len && peek_byte(u) < 0) return;
        const char* b = u.in.get() + u.in_pos;
        const char* cr = static_cast<const char*>(std::memchr(b, '\r', u.in_len - u.in_pos));
        if (!cr) {
            u.in_pos = u.in_len;
            continue;
        }
        u.in_pos += static_cast<std::size_t>(cr - b) + 1;
        if (peek_byte(u) == '\n') {
            ++u.in_pos;
            return;
        }
    }
}

// Reads the next record of a file unit into in_buf.
Got read_file_record(Unit& u, std::string& why, ErrNo& no) {
    try {
        if (u.is_new) {
            no = ErrNo::read_failed;
            why = file_of(u) + " was opened as a new file and cannot be read";
            return Got::error;
        }
        if (u.fd < 0) reopen_for_reading(u);
        if (u.skip_rest) {
            u.skip_rest = false;
            skip_to_line_end(u);
        }
        int c = peek_byte(u);
        if (c < 0 || c == kCtrlZ) return Got::end;
        long n = 0;
        // A record is too long as soon as its 1025th character is read,
        // whatever follows it: a file without line ends is never read further.
        auto too_long = [&] {
            ++u.record;
            u.skip_rest = true;
            set_record_length(kMaxRecord);
            no = ErrNo::record_too_long;
            why = "record " + std::to_string(u.record) + " of " + file_of(u) + " is longer than 1024 characters" +
                  unix_hint(u);
            return Got::error;
        };
        // The block buffer is scanned for CR; the bytes before it are
        // ordinary characters of the record.
        for (;;) {
            if (u.in_pos == u.in_len && peek_byte(u) < 0) {
                ++u.record;
                set_record_length(static_cast<int>(n));
                no = ErrNo::no_line_end;
                why = "record " + std::to_string(u.record) + " of " + file_of(u) +
                      " is the last line and has no CR LF line end" + unix_hint(u);
                return Got::error;
            }
            const char* b = u.in.get() + u.in_pos;
            const std::size_t avail = u.in_len - u.in_pos;
            const char* cr = static_cast<const char*>(std::memchr(b, '\r', avail));
            std::size_t take = cr ? static_cast<std::size_t>(cr - b) : avail;
            const bool over = n + static_cast<long>(take) > kMaxRecord;
            if (over) take = static_cast<std::size_t>(kMaxRecord - n);
            if (take > 0) {
                if (!u.lone_lf && std::memchr(b, '\n', take)) u.lone_lf = true;
                std::memcpy(in_buf + n, b, take);
                n += static_cast<long>(take);
                u.in_pos += take;
            }
            if (over) {
                if (!u.lone_lf && std::memchr(b + take, '\n', 1)) u.lone_lf = true;
                return too_long();
            }
            if (!cr) continue;
            ++u.in_pos;  // the CR
            if (peek_byte(u) == '\n') {
                ++u.in_pos;
                break;
            }
            // A CR alone is an ordinary character.
            if (n == kMaxRecord) return too_long();
            in_buf[n++] = '\r';
        }
        ++u.record;
        set_record_length(static_cast<int>(n));
        return Got::record;
    } catch (const ReadError& e) {
        no = e.no;
        why = e.reason + ", record " + std::to_string(u.record + 1) + " of " + file_of(u);
        return Got::error;
    }
}

// Reads one typed line from the console into in_buf.
Got read_console_record(std::string& why, ErrNo& no) {
    console_out.flush();
    int c = console_in.get();
    if (c < 0) return Got::end;
    int n = 0;
    // One character more than a record holds is kept, for the CR that may
    // end the line before its LF; a line longer than that is reported as
    // soon as it is known to be, whatever follows (an input that never ends
    // is never read to its end).
    while (c >= 0 && c != '\n') {
        in_buf[n++] = static_cast<char>(c);
        if (n > kMaxRecord && (n > kMaxRecord + 1 || c != '\r')) break;
        c = console_in.get();
    }
    const int written = n;
    const bool line_ended = c < 0 || c == '\n';
    // A CR before the LF is not part of the answer.
    if (line_ended && n > 0 && in_buf[n - 1] == '\r') --n;
    ++console_in.record;
    if (n > kMaxRecord) {
        set_record_length(kMaxRecord, written);
        no = ErrNo::record_too_long;
        why = "a line of more than 1024 characters typed at the keyboard (line " + std::to_string(console_in.record) +
              ")";
        return Got::error;
    }
    set_record_length(n, written);
    return Got::record;
}

const char* desc_name(const Desc& d) {
    switch (d.code) {
        case Desc::I: return "I";
        case Desc::F: return "F";
        case Desc::G: return "G";
        case Desc::A: return "A";
        case Desc::L: return "L";
        default: return "?";
    }
}

}  // namespace

// ---------------------------------------------------------------- routine names

namespace {
const char* current_routine = nullptr;
}

Routine::Routine(const char* name) : previous_(current_routine) { current_routine = name; }
Routine::~Routine() { current_routine = previous_; }
const char* Routine::current() { return current_routine ? current_routine : "MAIN"; }

// ---------------------------------------------------------------- statements

namespace detail {

void write_statement(int unit, const Format& f, const Item* items, int count);

void write_items(int unit, const Format& f, const Item* items, int count) {
    if (!deferred) {
        write_statement(unit, f, items, count);
        return;
    }
    try {
        write_statement(unit, f, items, count);
    } catch (DeferredFault& e) {
        deferred->faults.push_back({deferred->records.size(), e.kind, std::move(e.text)});
        deferred->records.push_back({unit, -1});
        record_len = 0;
    } catch (const TemplateError& e) {
        deferred->faults.push_back({deferred->records.size(), Deferred::kTemplate, e.what()});
        deferred->records.push_back({unit, -1});
        record_len = 0;
    }
}

void write_statement(int unit, const Format& f, const Item* items, int count) {
    Unit* u = deferred ? nullptr : output_unit(unit);
    Control control(f);
    Cursor<Item> c{items, count};
    record_len = 0;
    for (;;) {
        Control::Step step = control.next(!c.done());
        if (step.kind == Control::Step::end) break;
        if (step.kind == Control::Step::new_record) {
            end_record(unit, u);
            continue;
        }
        const Desc& d = *step.desc;
        switch (d.code) {
            case Desc::Lit: {
                int len = static_cast<int>(d.text.size());
                if (record_len + len > kMaxRecord) record_too_long_out(unit, &f);
                std::memcpy(record_buf + record_len, d.text.data(), len);
                record_len += len;
                break;
            }
            case Desc::X:
                if (record_len + d.w > kMaxRecord) record_too_long_out(unit, &f);
                std::memset(record_buf + record_len, ' ', d.w);
                record_len += d.w;
                break;
            case Desc::Slash: end_record(unit, u); break;
            default: put_field(f, d, c, unit); break;
        }
    }
    end_record(unit, u);
}

Outcome read_items(int unit, const Format& f, const InItem* items, int count, bool end_continuation,
                   bool error_continuation) {
    Unit* u = nullptr;
    if (unit != kConsoleIn) {
        if (unit == kConsoleOut || unit == kErrorOut)
            runtime_error(ErrNo::unit_not_connected, "unit " + std::to_string(unit) + " is an output and cannot be read");
        u = &connected(unit);
    }
    auto where = [&]() -> std::string {
        if (!u) return "line " + std::to_string(console_in.record) + " typed at the keyboard";
        return "record " + std::to_string(u->record) + " of " + file_of(*u);
    };
    auto next_record = [&]() -> Outcome {
        check_interrupt();
        std::string why;
        ErrNo no = ErrNo::read_failed;
        Got g = u ? read_file_record(*u, why, no) : read_console_record(why, no);
        if (g == Got::record) return Outcome::done;
        if (g == Got::end) {
            if (end_continuation) return Outcome::end;
            std::string what = u ? "end of " + file_of(*u) + " reached after record " + std::to_string(u->record)
                                 : std::string("end of the keyboard input (standard input) reached");
            runtime_error(ErrNo::end_of_file, what + ", template " + f.text());
        }
        if (error_continuation) return Outcome::error;
        runtime_error(no, why + ", template " + f.text());
    };

    Outcome o = next_record();
    if (o != Outcome::done) return o;

    Control control(f);
    Cursor<InItem> c{items, count};
    int pos = 0;
    for (;;) {
        Control::Step step = control.next(!c.done());
        if (step.kind == Control::Step::end) return Outcome::done;
        if (step.kind == Control::Step::new_record) {
            o = next_record();
            if (o != Outcome::done) return o;
            pos = 0;
            continue;
        }
        const Desc& d = *step.desc;
        switch (d.code) {
            case Desc::Lit: pos += static_cast<int>(d.text.size()); break;
            case Desc::X: pos += d.w; break;
            case Desc::Slash:
                o = next_record();
                if (o != Outcome::done) return o;
                pos = 0;
                break;
            default: {
                const InItem& it = c.items[c.k];
                int w = d.w;
                if (d.code == Desc::A && w == 0) w = it.n;
                if (pos + w > 2 * kMaxRecord) {
                    if (error_continuation) return Outcome::error;
                    runtime_error(ErrNo::record_too_long, "a field beyond column 2048, " + where() +
                                                              ", template " + f.text());
                }
                std::string_view field(in_buf + pos, w);
                edit::InResult res;
                switch (it.kind) {
                    case InItem::Int:
                    case InItem::IntArray: {
                        if (d.code != Desc::I)
                            throw TemplateError("template " + f.text() + ": an integer item needs I");
                        std::int32_t* dst = it.kind == InItem::Int ? it.i : it.i + c.elem;
                        res = edit::get_I(field, *dst);
                        break;
                    }
                    case InItem::Real:
                    case InItem::RealArray: {
                        if (d.code != Desc::F && d.code != Desc::G)
                            throw TemplateError("template " + f.text() + ": a real item needs F or G");
                        float* dst = it.kind == InItem::Real ? it.f : it.f + c.elem;
                        res = edit::get_F(field, d.d, *dst);
                        break;
                    }
                    case InItem::Chars:
                        if (d.code != Desc::A) throw TemplateError("template " + f.text() + ": a text item needs A");
                        edit::get_A(field, it.s, it.n);
                        break;
                    case InItem::Log:
                        if (d.code != Desc::L) throw TemplateError("template " + f.text() + ": a logical item needs L");
                        res = edit::get_L(field, *it.b);
                        break;
                }
                if (it.kind == InItem::IntArray || it.kind == InItem::RealArray) ++c.elem;
                else ++c.k;
                if (res.status != edit::Status::ok) {
                    if (error_continuation) return Outcome::error;
                    std::string desc = std::string(desc_name(d)) + std::to_string(w);
                    if (d.code == Desc::F || d.code == Desc::G) desc += "." + std::to_string(d.d);
                    std::string cols = "columns " + std::to_string(pos + 1) + "-" + std::to_string(pos + w) +
                                       " (" + quoted_bytes(field) + ")";
                    ErrNo no;
                    std::string what;
                    bool blank = field.find_first_not_of(' ') == std::string_view::npos;
                    if (res.status == edit::Status::overflow) {
                        no = d.code == Desc::I ? ErrNo::int_overflow : ErrNo::real_overflow;
                        what = d.code == Desc::I ? "integer out of the 32-bit range" : "real value out of range";
                    } else if (d.code == Desc::L && blank) {
                        no = ErrNo::logical_blank;
                        what = "blank logical field";
                    } else {
                        no = ErrNo::bad_character;
                        char ch = res.offset >= 0 && res.offset < w ? field[res.offset] : '?';
                        what = "invalid character " + quoted_bytes(std::string_view(&ch, 1));
                    }
                    runtime_error(no, what + " in an " + desc + " field, " + cols + ", " + where() +
                                          ", template " + f.text());
                }
                pos += w;
                break;
            }
        }
    }
}

void list_items(const Item* items, int count) {
    record_len = 1;
    record_buf[0] = ' ';
    bool first = true;
    bool prev_chars = false;
    char tmp[32];
    auto place = [&](const char* p, int w, bool chars) {
        int sep = (first || chars || prev_chars) ? 0 : 1;
        if (record_len + sep + w > kMaxRecord) {
            end_record(kConsoleOut, nullptr);
            record_buf[0] = ' ';
            record_len = 1;
            sep = 0;
        }
        if (sep) record_buf[record_len++] = ' ';
        std::memcpy(record_buf + record_len, p, w);
        record_len += w;
        first = false;
        prev_chars = chars;
    };
    for (int k = 0; k < count; ++k) {
        const Item& it = items[k];
        switch (it.kind) {
            case Item::Int: edit::list_I(it.i, tmp); place(tmp, edit::kListIntWidth, false); break;
            case Item::Real: edit::list_real(it.f, tmp); place(tmp, edit::kListRealWidth, false); break;
            case Item::Log: tmp[0] = it.b ? 'T' : 'F'; place(tmp, 1, false); break;
            case Item::IntArray:
                for (int e = 0; e < it.n; ++e) { edit::list_I(it.ia[e], tmp); place(tmp, edit::kListIntWidth, false); }
                break;
            case Item::RealArray:
                for (int e = 0; e < it.n; ++e) { edit::list_real(it.fa[e], tmp); place(tmp, edit::kListRealWidth, false); }
                break;
            case Item::Chars: {
                // A text longer than a record is continued on the next records.
                int off = 0;
                do {
                    int room = kMaxRecord - record_len;
                    int take = std::min(it.n - off, room);
                    if (take == 0 && it.n > 0) {
                        end_record(kConsoleOut, nullptr);
                        record_buf[0] = ' ';
                        record_len = 1;
                        continue;
                    }
                    place(it.s + off, take, true);
                    off += take;
                } while (off < it.n);
                break;
            }
        }
    }
    end_record(kConsoleOut, nullptr);
}

}  // namespace detail

// ---------------------------------------------------------------- deferred output

Deferral::Deferral(Deferred& d) : previous_(deferred) { deferred = &d; }
Deferral::~Deferral() { deferred = previous_; }

void Deferred::clear() {
    bytes.clear();
    records.clear();
    faults.clear();
}

void deliver(const Deferred& d) {
    const char* p = d.bytes.data();
    std::size_t fault = 0;
    for (std::size_t k = 0; k < d.records.size(); ++k) {
        auto [unit, n] = d.records[k];
        if (n < 0) {
            while (fault < d.faults.size() && d.faults[fault].record != k) ++fault;
            const Deferred::Fault& fl = d.faults.at(fault);
            if (fl.kind == Deferred::kTemplate) throw TemplateError(fl.text);
            std::string where = unit == kConsoleOut ? std::string("the console")
                                : unit == kErrorOut ? std::string("the error output")
                                                    : file_of(connected(unit));
            runtime_error(ErrNo::record_too_long, "a record of more than " + std::to_string(kMaxRecord) +
                                                      " characters written to " + where +
                                                      (fl.text.empty() ? std::string(", list output")
                                                                       : ", template " + fl.text));
        }
        send_record(unit, output_unit(unit), p, n);
        p += n;
    }
}

// ---------------------------------------------------------------- units

void open_old(int unit, std::string_view name) {
    disconnect(unit);
    const std::string given = given_name(name);
    std::string mapped = zab::map_dos_name(name);
    auto path = mapped.empty() ? std::nullopt : zab::resolve_existing(mapped);
    if (!path) {
        runtime_error(ErrNo::open_missing, "file " + quoted_bytes(given) + where_suffix(given, mapped) +
                                               " not found (opening unit " + std::to_string(unit) +
                                               " as an existing file)");
    }
    const std::string shown = shown_name(given, *path);
    std::string why;
    int fd = open_regular(*path, why);
    if (fd < 0) runtime_error(ErrNo::open_failed, "cannot open file " + shown + ": " + why);
    Unit& u = units[unit];
    last_unit = nullptr;
    u.number = unit;
    u.shown = shown;
    u.path = *path;
    u.fd = fd;
    u.in = take_in_buffer();
}

bool open_new(int unit, std::string_view name) {
    disconnect(unit);
    std::string mapped = zab::map_dos_name(name);
    if (mapped.empty()) return false;
    auto path = zab::resolve_new(mapped);
    if (!path) return false;
    Unit& u = units[unit];
    last_unit = nullptr;
    u.number = unit;
    u.shown = shown_name(given_name(name), *path);
    u.path = *path;
    u.is_new = true;
    if (!spare_out.empty()) {
        u.out = std::move(spare_out.back());
        spare_out.pop_back();
    }
    return true;
}

void rewind(int unit) {
    Unit* u = find_unit(unit);
    if (!u) return;
    if (u->is_new) {
        flush_unit(*u);
        if (u->fd >= 0) {
            ::lseek(u->fd, 0, SEEK_SET);
            if (::ftruncate(u->fd, 0) != 0) write_failed(*u, 1, errno);
        }
        u->out_first = 1;
    } else {
        // Closed now and opened again at the next read: a rewound file holds
        // no descriptor while it waits.
        if (u->fd >= 0) ::close(u->fd);
        u->fd = -1;
        u->in_pos = u->in_len = 0;
        u->in_eof = false;
        u->skip_rest = false;
        if (u->in && spare_in.size() < kSpares) spare_in.push_back(std::move(u->in));
        u->in.reset();
    }
    u->record = 0;
}

void close(int unit) { disconnect(unit); }

void flush_all() {
    for (auto& [n, u] : units) flush_unit(u);
    console_out.flush();
}

std::string unit_file_name(int unit) {
    Unit* u = find_unit(unit);
    return u ? u->shown : std::string();
}

// ---------------------------------------------------------------- stops

void stop_code(int code) { throw Stop{2, "Execution terminated : " + std::to_string(code)}; }

void stop_text(std::string_view text, int status) {
    throw Stop{status, "Execution terminated : " + std::string(text)};
}

void runtime_error(ErrNo no, const std::string& reason) {
    throw Stop{2, " ***** RUN-TIME ERROR " + std::to_string(static_cast<int>(no)) + " (" + Routine::current() +
                      "): " + reason};
}

namespace {
// Closes every unit; a write that fails on the way replaces a normal end.
void close_all(Stop& s) {
    std::vector<int> numbers;
    for (auto& [n, u] : units) numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        try {
            disconnect(n);
        } catch (const Stop& e) {
            if (s.status != 2) s = e;
        }
    }
    units.clear();
    last_unit = nullptr;
}

void write_error_line(const std::string& line) {
    console_out.flush();
    error_out.put("\r\n", 2);
    error_out.put(line.data(), line.size());
    error_out.put("\r\n", 2);
    error_out.flush();
}
}  // namespace

namespace {
// The signal dispositions of a run. A write past the file size limit and a
// write to a closed console fail like any other write instead of killing the
// process (the first becomes the write-failure report, the second a console
// that shows nothing more); SIGINT and SIGTERM stop the run between two
// records. The previous dispositions come back at the end of the run.
class RunSignals {
public:
    RunSignals() {
        pending_signal = 0;
        winding_up = false;
        main_pid = ::getpid();
        main_tid = ::syscall(SYS_gettid);
        if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction stop {};
        stop.sa_handler = on_stop_signal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
        for (int k = 0; k < kCount; ++k) ::sigaction(kSignals[k], k < 2 ? &ignore : &stop, &saved_[k]);
    }
    ~RunSignals() {
        for (int k = 0; k < kCount; ++k) ::sigaction(kSignals[k], &saved_[k], nullptr);
        main_tid = 0;
        for (int& fd : wake_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

private:
    static constexpr int kCount = 4;
    static constexpr int kSignals[kCount] = {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM};
    struct sigaction saved_[kCount];
};
}  // namespace

int run_program(void (*main_line)()) {
    const RunSignals signals;
    Stop s{0, ""};
    bool stopped = false;
    try {
        main_line();
    } catch (const Stop& e) {
        s = e;
        stopped = true;
    } catch (const TemplateError& e) {
        s = Stop{2, std::string(" ***** RUN-TIME ERROR 901 (") + Routine::current() + "): " + e.what()};
        stopped = true;
    } catch (const std::bad_alloc&) {
        s = Stop{2, std::string(" ***** RUN-TIME ERROR 902 (") + Routine::current() + "): out of memory"};
        stopped = true;
    }
    current_routine = nullptr;
    winding_up = true;
    close_all(s);
    if (stopped || !s.line.empty()) write_error_line(s.line);
    console_out.flush();
    return s.status;
}

void reset() {
    pending_signal = 0;
    winding_up = false;
    Stop s{0, ""};
    close_all(s);
    console_out.buf.clear();
    error_out.buf.clear();
    console_in = ConsoleIn{};
    current_routine = nullptr;
    record_len = 0;
    set_record_length(0);
}

void capture_console(std::string* out) {
    console_out.flush();
    console_out.capture = out;
}

void capture_error(std::string* out) {
    error_out.flush();
    error_out.capture = out;
}

void feed_console(std::string_view in) {
    console_in = ConsoleIn{};
    console_in.fed = true;
    console_in.fed_text = std::string(in);
}

}  // namespace rec
