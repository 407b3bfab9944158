// Units of the record facility: files connected to a number (opened as
// existing or new, rewound, closed), the console and the keyboard, files
// held whole in memory and units over bytes in memory, which read as their
// file does (one framing: CR LF, a lone CR or LF inside a record, Ctrl-Z, the
// 1024 limit, the end-of-file rules, for both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rec {

// The outcome of a read.
enum class Outcome { done, end, error };

// ---- Files held in memory ----
// Where a file stands on disk. Files are only ever written at their end or
// cut back, so as long as none of these changes (the change time moves with
// any write, rename or change of owner or mode), the file holds the same
// bytes.
struct FileStamp {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The largest file held; a larger one is read on its unit. Room for the
// longest series a station may have (a record a year, or a band row a
// frequency, and a long table), while the files of every station under way
// together stay a small part of the memory.
constexpr std::size_t kMaxHeld = std::size_t{4} << 20;
// The bytes of an existing file, read whole away from the units, with where
// the file stands and its name as the reports of a unit connected to it
// show it.
struct FileBytes {
    std::string bytes;
    FileStamp stamp;
    std::string shown;
};
// Reads the file that open_old(unit, name) would connect, on any thread and
// touching no unit. False, with nothing held, unless it is a regular file of
// at most `max_bytes` that stays as it is while it is read, and there are
// the descriptor and the memory to read it: the caller then reads the file
// on its unit.
bool hold_file(std::string_view name, FileBytes& out, std::size_t max_bytes = kMaxHeld);
// True when `unit` is connected to the file of stamp `s`, as it stands now.
bool unit_is_file(int unit, const FileStamp& s);

namespace impl {
struct Unit;
}

// A unit over bytes already in memory (a file held whole, or the text of a
// record), connected to no number: read on any thread with the framing,
// the reports and the statements of a file unit, the reports naming it
// `shown` ("record 2 of file <shown>"). The bytes must outlive it.
class Input {
public:
    Input(std::string_view bytes, std::string shown);
    explicit Input(const FileBytes& file) : Input(file.bytes, file.shown) {}
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    impl::Unit& unit() { return *u_; }

private:
    std::unique_ptr<impl::Unit> u_;
};

// Where a read statement takes its records from: the file (or keyboard)
// connected as a unit number, or an Input.
class Source {
public:
    Source(int unit) : unit_(unit) {}      // NOLINT: implicit by design
    Source(Input& in) : input_(&in) {}     // NOLINT: implicit by design
    int unit() const { return unit_; }
    Input* input() const { return input_; }

private:
    int unit_ = -1;
    Input* input_ = nullptr;
};

constexpr int kConsoleIn = 5;
constexpr int kConsoleOut = 6;
constexpr int kErrorOut = 0;
constexpr int kMaxRecord = 1024;

// Connects `unit` to an existing file (status OLD). The name is a DOS-style
// path mapped onto the working directory. Failure ends the run with the
// run-time error report.
void open_old(int unit, std::string_view name);
// Connects `unit` to a new file (status NEW). Fails, returning false, when a
// file of that name exists or the name cannot be created; nothing is created
// until the first record is written.
bool open_new(int unit, std::string_view name);
// A file unit, or an Input, back at its first record.
void rewind(Source src);
void close(int unit);
// Writes all buffered records of every unit to their files.
void flush_all();
// The name of the file connected to `unit` as the reports show it.
std::string unit_file_name(Source src);
// The text of the last record a read took from the file on `unit` (empty
// before the first).
std::string_view last_record(int unit);
// The next record of `src`, whole, into `text`: Outcome::end at the end of
// its file, Outcome::error (nothing reported) for a record that a read
// statement would refuse.
Outcome read_record(Source src, std::string& text);

// Closes every unit and forgets all state (for tests and in-process fuzzing).
void reset();

// ---- Console redirection for tests: console output appended to `out`
// (nullptr restores standard output), console input taken from `in`. ----
void capture_console(std::string* out);
// Error output (stop lines, run-time reports) appended to `out`; nullptr restores it.
void capture_error(std::string* out);
void feed_console(std::string_view in);

}  // namespace rec
