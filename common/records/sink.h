// Where write statements and list output put their records: at once on the
// units (a file, the console, the error output), or into memory to be
// delivered later, in order, by the thread that owns the units.
//
//     rec::MemorySink mem;                         // any thread
//     rec::write(mem, LUNOUT, FMT_ROW, IFREQ, ...);
//     rec::list(mem, "IVAR=  ", IVAR);
//     ...
//     rec::deliver(mem);                           // the units' thread
//
// Composing into memory touches nothing shared, so a worker thread may do
// it while the owning thread goes on with the units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

// A fault met while a statement composes its records: the statement ends
// there, and the fault is raised where it stands among the records.
struct Fault {
    enum Kind : std::uint8_t {
        too_long,      // a record of more than 1024 characters
        bad_template,  // the template cannot take the items
    } kind;
    // too_long: the template's text, empty for list output;
    // bad_template: the whole message.
    std::string text;
};

class Sink {
public:
    // A statement writing to `unit` begins; a sink that sends at once
    // refuses a unit that cannot be written here, before anything is
    // composed.
    virtual void open(int unit) = 0;
    // One whole record for `unit`, without its line end.
    virtual void record(int unit, const char* text, int length) = 0;
    // A fault of a statement writing to `unit`; records after it may follow.
    virtual void fault(int unit, Fault f) = 0;

protected:
    ~Sink() = default;
};

// The units themselves: each record goes to its file, the console or the
// error output as it is ended, and a fault is raised at once. Only the
// thread that owns the units may use it.
Sink& units();

// Records and faults kept in memory, in order, with the unit of each.
class MemorySink final : public Sink {
public:
    void open(int) override {}
    void record(int unit, const char* text, int length) override;
    void fault(int unit, Fault f) override;
    void clear();
    bool empty() const { return entries_.empty(); }

private:
    friend void deliver(const MemorySink& m, Sink& sink, int as, int to);
    struct Entry {
        int unit;
        int length;  // -1: the next of `faults_`
    };
    std::string bytes_;  // the records' characters, one after another
    std::vector<Entry> entries_;
    std::vector<Fault> faults_;
};

// Sends the records of `m` to their units in order, and raises the first
// fault where it stands: the records before it are sent, none after it.
void deliver(const MemorySink& m);
// The same, the records written for unit `as` going to unit `to` instead
// (records composed before the number of their file was known).
void deliver(const MemorySink& m, int as, int to);
// The records and faults of `m`, in order, into another sink (the units, or
// memory again), those for unit `as` going to unit `to`.
void deliver(const MemorySink& m, Sink& sink, int as = -1, int to = -1);
// The unit that records composed before the number of their file is known
// are written for: deliver(m, kUnitToCome, unit) sends them to it.
constexpr int kUnitToCome = 99;

}  // namespace rec
