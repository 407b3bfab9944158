// Units of the record facility: files connected to a number (opened as
// existing or new, rewound, closed), the console and the keyboard, files
// held whole in memory and units over bytes in memory, which read as their
// file does (one framing: CR LF, a lone CR or LF inside a record, Ctrl-Z, the
// 1024 limit, the end-of-file rules, for both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace rec {

// The outcome of a read.
enum class Outcome { done, end, error };

// ---- Files held in memory ----
// Where a file stands on disk. As long as none of these changes, the file
// holds the same bytes: every write to it moves its change time, which,
// unlike the modification time, no user tool can put back (touch -r and
// cp -p restore the size and the modification time of a file edited in
// place).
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
// the descriptor and the memory to read it (see AheadRoom below): the caller
// then reads the file on its unit.
bool hold_file(std::string_view name, FileBytes& out, std::size_t max_bytes = kMaxHeld);
// The same for the file at the host path `path`, as open_old_host connects
// it (no name mapping; reports name it as given).
bool hold_host_file(const std::string& path, FileBytes& out, std::size_t max_bytes = kMaxHeld);
// True when `unit` is connected to the file of stamp `s`, as it stands now.
bool unit_is_file(int unit, const FileStamp& s);

// ---- Work ahead of the units gives way to them ----
// While stations are read ahead on other threads, nothing that the work
// ahead holds (the descriptors of a file being held, the memory of the
// stations under way) may make an open or an allocation of the units fail:
// their run is the one of one thread. The first time the units need what the
// work ahead holds, or the work ahead runs short of descriptors or memory
// itself, it gives way for the rest of the run: hold_file holds nothing more,
// and every station from then on is worked out on its unit in its turn.
//
// The room kept for the units while stations are read ahead (`wanted`): under
// a limit of address space, 16 MB of it, given back to the first allocation
// of the units that fails. kept() is false when it could not be kept (or was
// not wanted): the stations are then not read ahead.
class AheadRoom {
public:
    explicit AheadRoom(bool wanted = true);
    ~AheadRoom();
    AheadRoom(const AheadRoom&) = delete;
    AheadRoom& operator=(const AheadRoom&) = delete;
    bool kept() const { return kept_; }

private:
    bool kept_ = false;
    std::new_handler previous_ = nullptr;
};
// The calling thread works ahead while this lives: an allocation that fails
// on it raises std::bad_alloc at once, and the work ahead gives way. An
// allocation of the units that fails once their room is given back waits
// for the work ahead under way to end (it ends at its next record) and is
// then tried again.
class WorkingAhead {
public:
    WorkingAhead();
    ~WorkingAhead();
    WorkingAhead(const WorkingAhead&) = delete;
    WorkingAhead& operator=(const WorkingAhead&) = delete;

private:
    bool previous_;
};
// The work ahead has given way in this run.
bool ahead_gave_way();
// On a thread that works ahead, once the work ahead has given way: raises
// std::bad_alloc, so that the work under way ends now and gives back its
// memory to the units, rather than taking more of it to its end. Called
// for every record composed in memory.
void end_work_ahead_given_way();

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
// Connects `unit` to the existing file at the host path `path`, opened as
// given: no DOS name mapping and no letter-case lookup (for a tool given a
// path on its command line). Reports name the file as `path`.
void open_old_host(int unit, const std::string& path);
// A file unit, or an Input, back at its first record.
void rewind(Source src);
void close(int unit);
// Writes all buffered records of every unit to their files.
void flush_all();
// The name of the file connected to `unit` as the reports show it.
std::string unit_file_name(Source src);
// True once the console could not take what was written to it (a full
// disk, a reader gone): it shows nothing more.
bool console_lost();
// The stop signal (SIGINT, SIGTERM) that came during the last run of
// run_program, also one that came after its last record and so stopped
// nothing; 0 when none came.
int stop_signal_of_run();
// The text of the last record a read took from the file on `unit` (empty
// before the first).
std::string_view last_record(int unit);
// The next record of `src` as text, whatever it holds: Outcome::done;
// Outcome::end at the end of its file; Outcome::error (nothing reported) for
// a record that cannot be read whole (longer than 1024 characters, or a last
// line without CR LF, `text` then holding what was read of it: the first 1024
// characters of one too long) or that the system fails to read.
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
