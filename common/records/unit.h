// The inside of the record facility, shared by its parts: the console
// streams, the units and their text-file framing (unit.cpp), the stop
// signals (stop.cpp) and the records in transfer.
// Nothing outside common/records includes this header.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/records/io.h"

namespace rec::impl {

constexpr std::size_t kBlock = 1 << 16;
// A console that is a regular file takes its output in larger pieces: there
// is no one to show it to as it comes, and every write costs the run's
// delivering thread.
constexpr std::size_t kFileBlock = std::size_t{1} << 20;
constexpr char kCtrlZ = 0x1A;

// ---- Stop signals (stop.cpp)
// The stop signal (SIGINT, SIGTERM, SIGHUP, ...), once received; the run
// stops at the next record boundary of the thread that delivers records to
// the units (see check_interrupt). Atomic, lock-free: the handler stores it on any thread
// and the delivering stage of the pipeline may read it on a worker.
extern std::atomic<int> pending_signal;
// Set while the run is being wound up: a signal then no longer stops
// anything, but it does make a console that blocks be given up.
extern std::atomic<bool> winding_up;
[[noreturn]] void interrupted();
void check_interrupt();
// Waits until `fd` is ready for `events` (a console that may block), and
// raises the stop instead when a stop signal comes first. While the run is
// wound up after a stop signal it does not wait: false then means that the
// console would block and is to be given up.
bool wait_ready(int fd, short events);

// ---- Holds ahead and the units' descriptors (ahead.cpp)
// A file held ahead (hold_file) takes descriptors (the file's, a directory
// listing's) on any thread; a unit must never fail to open a file for that.
// A hold while this lives, unless the work ahead has given way (`entered`).
class HoldingAhead {
public:
    HoldingAhead();
    ~HoldingAhead();
    HoldingAhead(const HoldingAhead&) = delete;
    HoldingAhead& operator=(const HoldingAhead&) = delete;
    bool entered = false;
    // The hold found no descriptor (or no memory) for its file: the work
    // ahead gives way.
    static void short_of_descriptors();

private:
    static void leave();
};
// The attempts of a unit to open a file: after one that failed, retry() is
// true, once, when a hold may have taken a descriptor while it was made;
// the work ahead has then given way, every hold has let go of its
// descriptors, and the attempt is made again, as on one thread.
class UnitsOpen {
public:
    UnitsOpen();
    bool retry();

private:
    std::uint64_t mark_;
    bool retried_ = false;
};
// A new run: the work ahead may hold files again.
void reset_ahead();

// ---- Console streams (unit.cpp)

// A byte stream to a file descriptor, or appended to a string in tests.
// A stream whose reader has gone (a closed pipe) is given up for the rest
// of the run: the console then shows nothing more, and the run goes on.
struct Stream {
    int fd;
    std::string buf;
    std::string* capture = nullptr;
    bool gone = false;
    // 1: the descriptor is a regular file or a block device, which takes a
    // write without waiting for a reader; 0: it may block (a terminal, a
    // pipe, a socket); -1: not yet known.
    int never_blocks = -1;
    void put(const char* p, std::size_t n) {
        if (capture) { capture->append(p, n); return; }
        if (gone) return;
        buf.append(p, n);
        if (buf.size() >= (never_blocks == 1 ? kFileBlock : kBlock)) flush();
    }
    void flush() {
        if (never_blocks < 0) {
            struct stat st {};
            never_blocks = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ? 1 : 0;
        }
        std::size_t off = 0;
        while (off < buf.size() && !gone) {
            bool ready = true;
            try {
                if (!never_blocks) ready = wait_ready(fd, POLLOUT);
            } catch (...) {
                buf.erase(0, off);  // what was written is not sent again at the end of the run
                throw;
            }
            if (!ready) {
                gone = true;
                break;
            }
            // At most PIPE_BUF bytes at a time: a pipe found ready takes them
            // without blocking, so this thread waits only in wait_ready,
            // which a stop signal ends on whichever thread it is taken.
            // A file takes the whole buffer at once.
            const std::size_t piece = never_blocks ? buf.size() - off : std::min<std::size_t>(buf.size() - off, PIPE_BUF);
            ssize_t k = ::write(fd, buf.data() + off, piece);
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
                if (!wait_ready(0, POLLIN)) { eof = true; return -1; }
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

extern Stream console_out;
extern Stream error_out;
extern ConsoleIn console_in;

// ---- Units (unit.cpp)
struct Unit {
    int number = 0;
    std::string shown;  // the name as reports show it
    std::string path;   // the host path
    bool is_new = false;
    bool created = false;  // a NEW file that exists on disk
    bool failed = false;   // a write failed: nothing more is written
    int fd = -1;
    long record = 0;  // records read or written since open or rewind
    // input: the bytes at `data` (the block buffer `in`, refilled from the
    // file, or the bytes of an Input, all there at once)
    std::unique_ptr<char[]> in;
    const char* data = nullptr;
    bool held = false;  // an Input: no file behind the bytes
    std::string last;   // the text of the last record read
    std::size_t in_pos = 0, in_len = 0;
    bool in_eof = false;
    bool lone_lf = false;  // an LF without CR has been seen
    bool skip_rest = false;  // the last record read was too long: its rest is skipped by the next read
    // output
    std::string out;
    long out_first = 1;  // record number of the first record in `out`
    long out_count = 0;  // records in `out`
};

Unit* find_unit(int n);
// The unit a read from `src` takes its records from: an Input's, or the one
// connected as its number (nullptr for the keyboard).
Unit* input_unit(Source src);
// The unit connected as `n`; the run-time report when there is none.
Unit& connected(int n);
// The destination of a write to `unit`: nullptr for the console and the
// error output.
Unit* output_unit(int unit);
// Opens `path` for reading if it is a regular file, without waiting for a
// FIFO's writer; -1 with the reason in `why` ("it is a FIFO, not a regular
// file", ...) when it is not or cannot be opened.
int open_regular(const std::string& path, std::string& why);
std::string quoted_bytes(std::string_view s);
std::string file_of(const Unit& u);
// Sends one record to its destination: a file unit, or (u null) the
// console or the error output.
void send_record(int unit, Unit* u, const char* r, int n);

// A record being read or composed, owned by the statement that transfers
// it. The room beyond the longest record is for the console reader, which
// takes one character past the limit to see whether a CR LF ends there.
struct RecordText {
    char text[kMaxRecord + 8];
    int len = 0;
};
enum class Got { record, end, error };
// Reads the next record of a file unit into `r`.
Got read_file_record(Unit& u, RecordText& r, std::string& why, ErrNo& no);
// Reads one typed line from the console into `r`.
Got read_console_record(RecordText& r, std::string& why, ErrNo& no);

// Closes every unit; a write that fails on the way replaces a normal end.
void close_all(Stop& s);
// Writes a stop line to the error output, framed by CR LF.
void write_error_line(const std::string& line);
void reset_units();

}  // namespace rec::impl
