// Statements of the record-format facility: formatted read and write under a
// template, list output on the console, and the unit operations (open, rewind,
// close); the stops of a run are in stop.h, the sinks in sink.h.
//
// A statement is one call:
//     rec::write(LUNOUT, FMT_ROW, IFREQ, FREQ[i], PER, RSQ[i], AMP[i], PHA[i], FRATIO[i]);
//     rec::read(LUNNL, FMT_I5, IVAR);                       // no continuation
//     if (rec::read_end(LUNNL, FMT_A12, FILDAT[i]) == rec::Outcome::end) break;
//     rec::list("IVAR=  ", IVAR);                           // console
//     rec::write(mem, LUNOUT, FMT_ROW, ...);                // into a sink (sink.h)
// Items are int32_t, float, bool, character items (string literals,
// rec::Text<N>, std::string_view) and spans of int32_t or float, which stand
// for their elements in order. Reading takes references: int32_t&, float&,
// bool&, Text<N>& and spans.
//
// A read or open error that the statement does not handle, and every end of
// file without an end-of-file continuation, writes the run-time error report
// and ends the run: rec::Stop is thrown and caught by rec::run_program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/records/format.h"
#include "common/records/sink.h"
#include "common/records/stop.h"

namespace rec {

// ---- Fixed-length texts, blank-padded on the right. ----
template <std::size_t N>
struct Text {
    char c[N];
    Text() { std::memset(c, ' ', N); }
    Text(std::string_view s) { assign(s); }  // NOLINT: implicit by design
    void assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        std::memcpy(c, s.data(), n);
        std::memset(c + n, ' ', N - n);
    }
    std::string_view view() const { return {c, N}; }
    // The text without its trailing blanks.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && c[n - 1] == ' ') --n;
        return {c, n};
    }
    static constexpr std::size_t size() { return N; }
    bool operator==(const Text&) const = default;
};

// ---- Items ----
// The kinds of item, the same for writing (values) and reading (references).
struct ItemKind {
    enum Kind : std::uint8_t { Int, Real, Chars, Log, IntArray, RealArray };
    static constexpr bool array(Kind k) { return k == IntArray || k == RealArray; }
};

struct Item : ItemKind {
    Kind kind;
    int n = 0;  // Chars: length; arrays: element count
    union {
        std::int32_t i;
        float f;
        bool b;
        const char* s;
        const std::int32_t* ia;
        const float* fa;
    };
    Item() : kind(Int), i(0) {}
};

struct InItem : ItemKind {
    Kind kind;
    int n = 0;
    union {
        std::int32_t* i;
        float* f;
        bool* b;
        char* s;
    };
};

// Items made from values and references, for statements whose item list is
// built at run time (write_list, read_list, read_text_list).
inline Item out_item(std::int32_t v) { Item it; it.kind = Item::Int; it.i = v; return it; }
inline Item out_item(float v) { Item it; it.kind = Item::Real; it.f = v; return it; }
inline Item out_item(bool v) { Item it; it.kind = Item::Log; it.b = v; return it; }
inline Item out_item(std::string_view v) {
    Item it; it.kind = Item::Chars; it.s = v.data(); it.n = static_cast<int>(v.size()); return it;
}
template <std::size_t N>
Item out_item(const char (&v)[N]) { return out_item(std::string_view(v, N - 1)); }
template <std::size_t N>
Item out_item(const Text<N>& v) { return out_item(v.view()); }
inline Item out_item(std::span<const std::int32_t> v) {
    Item it; it.kind = Item::IntArray; it.ia = v.data(); it.n = static_cast<int>(v.size()); return it;
}
inline Item out_item(std::span<const float> v) {
    Item it; it.kind = Item::RealArray; it.fa = v.data(); it.n = static_cast<int>(v.size()); return it;
}
// Stored reals are single precision: a double item is a mistake at the call site.
Item out_item(double) = delete;

inline InItem in_item(std::int32_t& v) { InItem it; it.kind = InItem::Int; it.i = &v; return it; }
inline InItem in_item(float& v) { InItem it; it.kind = InItem::Real; it.f = &v; return it; }
inline InItem in_item(bool& v) { InItem it; it.kind = InItem::Log; it.b = &v; return it; }
template <std::size_t N>
InItem in_item(Text<N>& v) { InItem it; it.kind = InItem::Chars; it.s = v.c; it.n = N; return it; }
inline InItem in_item(std::span<std::int32_t> v) {
    InItem it; it.kind = InItem::IntArray; it.i = v.data(); it.n = static_cast<int>(v.size()); return it;
}
inline InItem in_item(std::span<float> v) {
    InItem it; it.kind = InItem::RealArray; it.f = v.data(); it.n = static_cast<int>(v.size()); return it;
}

enum class Outcome { done, end, error };

// An internal unit: the texts of records already held (one or more), read
// under a template as the records of a file are read: fields at absolute
// columns, a short record read as if padded with blanks, a slash or a
// reversion going on to the next text. `name` names them in reports
// ("record 2 of <name>").
struct Internal {
    std::span<const std::string_view> records;
    std::string_view name;
    // When set, receives the number of texts the read took.
    int* taken = nullptr;
};

// ---- Statements (statement.cpp, list.cpp) ----
// A write statement or list output goes to a sink (sink.h): given one, its
// records go there; without one, to the units at once.
namespace detail {
void write_items(Sink& sink, int unit, const Format& f, const Item* items, int count);
Outcome read_items(int unit, const Format& f, const InItem* items, int count, bool end_continuation,
                   bool error_continuation);
Outcome read_internal(const Internal& in, const Format& f, const InItem* items, int count);
void list_items(Sink& sink, const Item* items, int count);
}  // namespace detail

// What may be an item of a write statement or of list output.
template <class T>
concept OutValue = requires(const T& v) { out_item(v); };

// Statements whose items are a list built at run time.
inline void write_list(int unit, const Format& f, std::span<const Item> items) {
    detail::write_items(units(), unit, f, items.data(), static_cast<int>(items.size()));
}
// With an end-of-file continuation when `end_ok` (Outcome::end at the end of
// the file); any other fault ends the run with the run-time report.
inline Outcome read_list(int unit, const Format& f, std::span<const InItem> items, bool end_ok) {
    return detail::read_items(unit, f, items.data(), static_cast<int>(items.size()), end_ok, false);
}

// Reads the held records of `in` under `f`: Outcome::end when the template
// needs more records than there are; a fault of a field ends the run with
// the run-time report naming the record of `in`.
template <class... Ts>
Outcome read_text(const Internal& in, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    return detail::read_internal(in, f, arr, static_cast<int>(sizeof...(Ts)));
}
inline Outcome read_text_list(const Internal& in, const Format& f, std::span<const InItem> items) {
    return detail::read_internal(in, f, items.data(), static_cast<int>(items.size()));
}

// Writes the items under `f` as records for `unit` into `sink`.
template <OutValue... Ts>
void write(Sink& sink, int unit, const Format& f, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::write_items(sink, unit, f, arr, static_cast<int>(sizeof...(Ts)));
}

template <OutValue... Ts>
void write(int unit, const Format& f, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::write_items(units(), unit, f, arr, static_cast<int>(sizeof...(Ts)));
}

// Formatted read with no continuation: an end of file or an error ends the run.
template <class... Ts>
void read(int unit, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    detail::read_items(unit, f, arr, static_cast<int>(sizeof...(Ts)), false, false);
}

// Formatted read with an end-of-file continuation: returns Outcome::end when
// no record is left; an error still ends the run.
template <class... Ts>
Outcome read_end(int unit, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    return detail::read_items(unit, f, arr, static_cast<int>(sizeof...(Ts)), true, false);
}

// The next record of file `unit` as text, whatever it holds: Outcome::done;
// Outcome::end at the end of the file; Outcome::error for a record that
// cannot be read whole (longer than 1024 characters, or a last line without
// CR LF, `text` then holding what was read of it: the first 1024 characters
// of one too long) or that the system fails to read.
Outcome read_record_text(int unit, std::string& text);

// Formatted read with both continuations.
template <class... Ts>
Outcome read_end_err(int unit, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    return detail::read_items(unit, f, arr, static_cast<int>(sizeof...(Ts)), true, true);
}

// List output of the items as one console record, into `sink`.
template <OutValue... Ts>
void list(Sink& sink, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::list_items(sink, arr, static_cast<int>(sizeof...(Ts)));
}

template <OutValue... Ts>
void list(const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::list_items(units(), arr, static_cast<int>(sizeof...(Ts)));
}

// ---- Units ----
constexpr int kConsoleIn = 5;
constexpr int kConsoleOut = 6;
constexpr int kErrorOut = 0;
constexpr int kMaxRecord = 1024;

// Connects `unit` to an existing file (status OLD). The name is a DOS-style
// path mapped onto the working directory. Failure ends the run with the
// run-time error report.
void open_old(int unit, std::string_view name);
// Connects `unit` to the existing file at the host path `path`, opened as
// given: no DOS name mapping and no letter-case lookup (for a tool given a
// path on its command line). Reports name the file as `path`.
void open_old_host(int unit, const std::string& path);
// Connects `unit` to a new file (status NEW). Fails, returning false, when a
// file of that name exists or the name cannot be created; nothing is created
// until the first record is written.
bool open_new(int unit, std::string_view name);
void rewind(int unit);
void close(int unit);
// Writes all buffered records of every unit to their files.
void flush_all();
// True once the console could not take what was written to it (a full
// disk, a reader gone): it shows nothing more.
bool console_lost();
// The stop signal (SIGINT, SIGTERM) that came during the last run of
// run_program, also one that came after its last record and so stopped
// nothing; 0 when none came.
int stop_signal_of_run();
// The name of the file connected to `unit` as the reports show it.
std::string unit_file_name(int unit);

// ---- Files read ahead of the units ----
// Where a file stands on disk. As long as none of these changes, the file
// holds the same records: every write to it moves its change time, which,
// unlike the modification time, no user tool can put back (touch -r and
// cp -p restore the size and the modification time of a file edited in
// place).
struct FileStamp {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The largest file held ahead; a larger one is read on its unit. Room for
// the longest series a station may have (a record a year, or a band row a
// frequency, and a long table), while the files of every station under way
// together stay a small part of the memory.
constexpr std::size_t kMaxHeld = std::size_t{4} << 20;
// The records of an existing file, read whole, away from the units.
struct HeldFile {
    std::string bytes;
    std::vector<std::string_view> records;  // into `bytes`, without their CR LF
    FileStamp stamp;
};
// Reads the file that open_old(unit, name) would connect, on any thread and
// touching no unit, for a reader that works ahead of the units. False, with
// nothing held, unless it is a regular file of at most `max_bytes` whose
// every record is plain: ended by CR LF, shorter than kMaxRecord, with no
// other CR, LF or Ctrl-Z (a Ctrl-Z at the start of a record ends the file,
// as it does on a unit). Whatever else the units would report or treat in a
// way of their own is left to them: the caller then reads the file on its
// unit.
bool hold_file(std::string_view name, HeldFile& out, std::size_t max_bytes = kMaxHeld);
// Raised by a reader of held records where reading the file on its unit
// would stop the run or read it otherwise.
struct NotHeld {};
// Held records read one statement after another, as a unit reads its file:
// each read takes the records its template goes through and the next read
// starts after them.
class HeldRecords {
public:
    HeldRecords(std::span<const std::string_view> records, std::string_view name) : records_(records), name_(name) {}
    // One read statement under `f`: Outcome::end when the records run out.
    Outcome read_list(const Format& f, std::span<const InItem> items) {
        int taken = 0;
        const Internal in{records_.subspan(next_ < records_.size() ? next_ : records_.size()), name_, &taken};
        const Outcome o = read_text_list(in, f, items);
        next_ += static_cast<std::size_t>(taken);
        return o;
    }
    template <class... Ts>
    Outcome read(const Format& f, Ts&&... items) {
        const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
        return read_list(f, std::span<const InItem>(arr, sizeof...(Ts)));
    }
    // The records not read yet start at this one (from 0).
    std::size_t next() const { return next_; }
    std::span<const std::string_view> records() const { return records_; }

private:
    std::span<const std::string_view> records_;
    std::string_view name_;
    std::size_t next_ = 0;
};
// True when `unit` is connected to the file of stamp `s`, as it stands now.
bool unit_is_file(int unit, const FileStamp& s);

// ---- Work ahead of the units gives way to them ----
// While stations are read ahead on other threads, nothing that the work
// ahead holds (the descriptors of a file being held, the memory of the
// stations under way) may make an open or an allocation of the units fail:
// their run is the one of one thread. The first time the units need what the
// work ahead holds, or the work ahead runs short of descriptors or memory
// itself, it gives way for the rest of the run: hold_file holds nothing more,
// and every station from then on is read on its unit in its turn.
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
// on it raises std::bad_alloc at once, and the work ahead gives way.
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
// Fills `room` (a value with a flag `ok`, its default empty and not ok) by
// `work`, ahead of the units: anything that stops the work leaves it not ok,
// to be done on the units in its turn, where what went wrong is reported.
// Once the work ahead has given way, nothing is done ahead and the room's
// memory goes back.
template <class Room, class Work>
void work_ahead(Room& room, Work&& work) {
    if (ahead_gave_way()) {
        room = Room();
        return;
    }
    {
        const WorkingAhead ahead;
        try {
            work();
        } catch (...) {
            room.ok = false;
        }
    }
    if (!room.ok && ahead_gave_way()) room = Room();
}

// Closes every unit and forgets all state (for tests and in-process fuzzing).
void reset();

// ---- Console redirection for tests: console output appended to `out`
// (nullptr restores standard output), console input taken from `in`. ----
void capture_console(std::string* out);
// Error output (stop lines, run-time reports) appended to `out`; nullptr restores it.
void capture_error(std::string* out);
void feed_console(std::string_view in);

// ---- File names read from a file ----
// A NUL or another control byte (below 32, or 127): no file name holds one.
constexpr bool control_byte(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 32 || c == 127;
}
// Ends the run with report 301 when `name`, just read from `unit` by the first
// field of `f`, holds a control byte; the report names the byte, the field's
// columns and text, the record and the file.
void refuse_control_bytes(int unit, const Format& f, std::string_view name);

}  // namespace rec
