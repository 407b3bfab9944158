// Units and the text-file framing of the record facility: the console
// streams, files opened as existing or new, records read (CR LF, Ctrl-Z,
// the 1024 limit) and written (buffered in large blocks, cut back to whole
// records when a write fails), rewind and close.
//
// Input files are read through a fixed block buffer, so a file without line
// ends never needs more memory than one record.
#include "common/records/unit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/records/paths.h"

namespace rec {
namespace impl {

Stream console_out{1, {}, nullptr};
Stream error_out{2, {}, nullptr};

ConsoleIn console_in;

namespace {
std::unordered_map<int, Unit> connections;
Unit* last_unit = nullptr;
}  // namespace

Unit* find_unit(int n) {
    if (last_unit && last_unit->number == n) return last_unit;
    auto it = connections.find(n);
    if (it == connections.end()) return nullptr;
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

[[noreturn]] void write_failed(Unit& u, long record, int err, bool removed = false) {
    u.failed = true;
    u.out.clear();
    runtime_error(ErrNo::write_failed, "cannot write record " + std::to_string(record) + " of " + file_of(u) +
                                           ": " + std::strerror(err) +
                                           (removed ? "; the file is removed" : "; the file holds only the records before it"));
}

void create_file(Unit& u) {
    int fd = -1;
    int err = 0;
    for (UnitsOpen attempt;;) {
        fd = ::open(u.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        err = errno;
        if (fd >= 0 || err == EEXIST || !attempt.retry()) break;
    }
    if (fd < 0) {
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
            const bool removed = rec_no == 1 && u.created;
            if (removed) {
                ::close(u.fd);
                u.fd = -1;
                ::unlink(u.path.c_str());
                u.created = false;
            }
            write_failed(u, rec_no, err, removed);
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
    auto it = connections.find(n);
    if (it == connections.end()) return;
    last_unit = nullptr;
    Unit u = std::move(it->second);
    connections.erase(it);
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

void emit_console(Stream& s, const char* r, int n) {
    if (n == 0) { s.put("\r\n", 2); return; }
    switch (r[0]) {
        case ' ': s.put("\r\n", 2); s.put(r + 1, n - 1); break;
        case '0': s.put("\r\n\r\n", 4); s.put(r + 1, n - 1); break;
        case '1': s.put("\f\r", 2); s.put(r + 1, n - 1); break;
        case '+': s.put("\r", 1); s.put(r + 1, n - 1); break;
        default: s.put("\r\n", 2); s.put(r, n); break;
    }
}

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

Unit* output_unit(int unit) {
    if (unit == kConsoleOut || unit == kErrorOut) return nullptr;
    if (unit == kConsoleIn) runtime_error(ErrNo::unit_not_connected, "unit 5 is the keyboard and cannot be written");
    Unit& u = connected(unit);
    if (!u.is_new) {
        runtime_error(ErrNo::write_failed, "cannot write to " + file_of(u) + ": it was opened as an existing file");
    }
    return &u;
}

struct ReadError {
    ErrNo no;
    std::string reason;
};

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
        u.data = u.in.get();
        u.in_pos = 0;
        u.in_len = static_cast<std::size_t>(k);
    }
    return static_cast<unsigned char>(u.data[u.in_pos++]);
}

int peek_byte(Unit& u) {
    int c = next_byte(u);
    if (c >= 0) --u.in_pos;
    return c;
}

void reopen_for_reading(Unit& u) {
    if (!u.in) u.in = take_in_buffer();
    std::string why;
    int fd = -1;
    for (UnitsOpen attempt;;) {
        fd = open_regular(u.path, why);
        if (fd >= 0 || !attempt.retry()) break;
    }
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
        const char* b = u.data + u.in_pos;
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

Got read_file_record(Unit& u, RecordText& r, std::string& why, ErrNo& no) {
    try {
        if (u.is_new) {
            no = ErrNo::read_failed;
            why = file_of(u) + " was opened as a new file and cannot be read";
            return Got::error;
        }
        if (u.fd < 0 && !u.held) reopen_for_reading(u);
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
            r.len = kMaxRecord;
            no = ErrNo::record_too_long;
            why = "record " + std::to_string(u.record) + " of " + file_of(u) + " is longer than " +
                  std::to_string(kMaxRecord) + " characters" + unix_hint(u);
            return Got::error;
        };
        // The block buffer is scanned for CR; the bytes before it are
        // ordinary characters of the record.
        for (;;) {
            if (u.in_pos == u.in_len && peek_byte(u) < 0) {
                ++u.record;
                r.len = static_cast<int>(n);
                no = ErrNo::no_line_end;
                why = "record " + std::to_string(u.record) + " of " + file_of(u) +
                      " is the last line and has no CR LF line end" + unix_hint(u);
                return Got::error;
            }
            const char* b = u.data + u.in_pos;
            const std::size_t avail = u.in_len - u.in_pos;
            const char* cr = static_cast<const char*>(std::memchr(b, '\r', avail));
            std::size_t take = cr ? static_cast<std::size_t>(cr - b) : avail;
            const bool over = n + static_cast<long>(take) > kMaxRecord;
            if (over) take = static_cast<std::size_t>(kMaxRecord - n);
            if (take > 0) {
                if (!u.lone_lf && std::memchr(b, '\n', take)) u.lone_lf = true;
                std::memcpy(r.text + n, b, take);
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
            r.text[n++] = '\r';
        }
        ++u.record;
        r.len = static_cast<int>(n);
        u.last.assign(r.text, static_cast<std::size_t>(n));
        return Got::record;
    } catch (const ReadError& e) {
        no = e.no;
        why = e.reason + ", record " + std::to_string(u.record + 1) + " of " + file_of(u);
        return Got::error;
    }
}

Got read_console_record(RecordText& r, std::string& why, ErrNo& no) {
    console_out.flush();
    int c = console_in.get();
    if (c < 0) return Got::end;
    int n = 0;
    // One character more than a record holds is kept, for the CR that may
    // end the line before its LF; a line longer than that is reported as
    // soon as it is known to be, whatever follows (an input that never ends
    // is never read to its end).
    while (c >= 0 && c != '\n') {
        r.text[n++] = static_cast<char>(c);
        if (n > kMaxRecord && (n > kMaxRecord + 1 || c != '\r')) break;
        c = console_in.get();
    }
    const bool line_ended = c < 0 || c == '\n';
    // A CR before the LF is not part of the answer.
    if (line_ended && n > 0 && r.text[n - 1] == '\r') --n;
    ++console_in.record;
    if (n > kMaxRecord) {
        r.len = kMaxRecord;
        no = ErrNo::record_too_long;
        why = "a line of more than " + std::to_string(kMaxRecord) + " characters typed at the keyboard (line " +
              std::to_string(console_in.record) + ")";
        return Got::error;
    }
    r.len = n;
    return Got::record;
}

void close_all(Stop& s) {
    std::vector<int> numbers;
    for (auto& [n, u] : connections) numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        try {
            disconnect(n);
        } catch (const Stop& e) {
            if (s.status != 2) s = e;
        }
    }
    connections.clear();
    last_unit = nullptr;
}

void write_error_line(const std::string& line) {
    console_out.flush();
    error_out.put("\r\n", 2);
    error_out.put(line.data(), line.size());
    error_out.put("\r\n", 2);
    error_out.flush();
}

void reset_units() {
    Stop s{0, ""};
    close_all(s);
    console_out.buf.clear();
    error_out.buf.clear();
    console_out.gone = error_out.gone = false;
    console_in = ConsoleIn{};
}

}  // namespace impl

using namespace impl;

// ---------------------------------------------------------------- units

namespace {
// Connects `unit` to the existing file at the host path `path`, shown in
// reports as `shown`; only a regular file is taken.
void connect_old(int unit, const std::string& shown, const std::string& path) {
    std::string why;
    int fd = -1;
    for (UnitsOpen attempt;;) {
        fd = open_regular(path, why);
        if (fd >= 0 || !attempt.retry()) break;
    }
    if (fd < 0) runtime_error(ErrNo::open_failed, "cannot open file " + shown + ": " + why);
    Unit& u = connections[unit];
    last_unit = nullptr;
    u.number = unit;
    u.shown = shown;
    u.path = path;
    u.fd = fd;
    u.in = take_in_buffer();
}
}  // namespace

void open_old(int unit, std::string_view name) {
    disconnect(unit);
    const std::string given = given_name(name);
    std::string mapped = zab::map_dos_name(name);
    // A name such as "c:\" or ".." leads to the drive root itself: a
    // directory, not a missing file.
    if (mapped.empty() && !given.empty())
        runtime_error(ErrNo::open_failed, "cannot open file " + given + ": it is the drive root, a directory");
    std::optional<std::string> path;
    for (UnitsOpen attempt;;) {
        path = mapped.empty() ? std::nullopt : zab::resolve_existing(mapped);
        if (path || !attempt.retry()) break;
    }
    if (!path) {
        runtime_error(ErrNo::open_missing, "file " + quoted_bytes(given) + where_suffix(given, mapped) +
                                               " not found (opening unit " + std::to_string(unit) +
                                               " as an existing file)");
    }
    connect_old(unit, shown_name(given, *path), *path);
}

void open_old_host(int unit, const std::string& path) {
    disconnect(unit);
    const std::string shown = given_name(path);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (!path.empty() && errno != ENOENT && errno != ENOTDIR)
            runtime_error(ErrNo::open_failed, "cannot open file " + shown + ": " + std::strerror(errno));
        runtime_error(ErrNo::open_missing, "file " + quoted_bytes(shown) + " not found (opening unit " +
                                               std::to_string(unit) + " as an existing file)");
    }
    connect_old(unit, shown, path);
}

namespace {

FileStamp stamp_of(const struct stat& st) {
    FileStamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtime_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    s.ctime_s = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    s.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return s;
}

bool read_whole(const std::string& path, FileBytes& out, std::size_t max_bytes) {
    struct stat st;
    // Only a regular file is opened here: opening anything else may wait
    // or have effects of its own.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string why;
    const int fd = open_regular(path, why);
    if (fd < 0) {
        // No descriptor left: the work ahead gives way to the units.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) HoldingAhead::short_of_descriptors();
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) > max_bytes) return false;
    out.stamp = stamp_of(st);
    out.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        const ssize_t k = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<std::size_t>(k);
    }
    // Changed while it was read: left to the units.
    return ::fstat(fd, &st) == 0 && stamp_of(st) == out.stamp;
}

}  // namespace

namespace {

// A hold of the file at `path()`, shown as `shown(path)`; both are worked out
// inside the hold.
template <class Path, class Shown>
bool hold(FileBytes& out, std::size_t max_bytes, Path&& path, Shown&& shown) {
    out = FileBytes();
    // The descriptors of the hold are taken while the units let them.
    const HoldingAhead holding;
    if (!holding.entered) return false;
    bool ok = false;
    try {
        const std::optional<std::string> p = path();
        ok = p && read_whole(*p, out, max_bytes);
        if (ok) out.shown = shown(*p);
    } catch (const std::bad_alloc&) {
        ok = false;  // no memory to hold it: read on its unit
    }
    if (!ok) out = FileBytes();
    return ok;
}

}  // namespace

bool hold_file(std::string_view name, FileBytes& out, std::size_t max_bytes) {
    return hold(
        out, max_bytes,
        [&]() -> std::optional<std::string> {
            const std::string mapped = zab::map_dos_name(name);
            return mapped.empty() ? std::nullopt : zab::resolve_existing(mapped);
        },
        [&](const std::string& path) { return shown_name(given_name(name), path); });
}

bool hold_host_file(const std::string& path, FileBytes& out, std::size_t max_bytes) {
    return hold(
        out, max_bytes, [&]() -> std::optional<std::string> { return path.empty() ? std::nullopt : std::optional(path); },
        [&](const std::string&) { return given_name(path); });
}

bool unit_is_file(int unit, const FileStamp& s) {
    const Unit* u = find_unit(unit);
    struct stat st;
    return u && u->fd >= 0 && !u->is_new && ::fstat(u->fd, &st) == 0 && stamp_of(st) == s;
}

Input::Input(std::string_view bytes, std::string shown) : u_(std::make_unique<Unit>()) {
    u_->shown = std::move(shown);
    u_->held = true;
    u_->data = bytes.data();
    u_->in_len = bytes.size();
    u_->in_eof = true;
}

Input::~Input() = default;

Unit* impl::input_unit(Source src) {
    if (src.input() != nullptr) return &src.input()->unit();
    if (src.unit() == kConsoleIn) return nullptr;
    if (src.unit() == kConsoleOut || src.unit() == kErrorOut)
        runtime_error(ErrNo::unit_not_connected,
                      "unit " + std::to_string(src.unit()) + " is an output and cannot be read");
    return &connected(src.unit());
}

bool open_new(int unit, std::string_view name) {
    disconnect(unit);
    std::string mapped = zab::map_dos_name(name);
    if (mapped.empty()) return false;
    auto path = zab::resolve_new(mapped);
    if (!path) return false;
    Unit& u = connections[unit];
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

void rewind(Source src) {
    Unit* u = src.input() != nullptr ? &src.input()->unit() : find_unit(src.unit());
    if (!u) return;
    if (u->held) {
        u->in_pos = 0;
        u->skip_rest = false;
    } else if (u->is_new) {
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
    for (auto& [n, u] : connections) flush_unit(u);
    console_out.flush();
}

bool console_lost() { return console_out.gone; }

int stop_signal_of_run() { return pending_signal; }

std::string unit_file_name(Source src) {
    const Unit* u = src.input() != nullptr ? &src.input()->unit() : find_unit(src.unit());
    return u ? u->shown : std::string();
}

std::string_view last_record(int unit) {
    const Unit* u = find_unit(unit);
    return u ? std::string_view(u->last) : std::string_view();
}

Outcome read_record(Source src, std::string& text) {
    RecordText r;
    std::string why;
    ErrNo no = ErrNo::read_failed;
    Unit* u = input_unit(src);
    const Got g = u ? read_file_record(*u, r, why, no) : read_console_record(r, why, no);
    text.assign(r.text, static_cast<std::size_t>(r.len));
    return g == Got::record ? Outcome::done : g == Got::end ? Outcome::end : Outcome::error;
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
