// The sinks of write statements: the units, and memory delivered later.
#include "common/records/sink.h"

#include "common/records/unit.h"

namespace rec {

namespace {

using namespace impl;

class UnitSink final : public Sink {
public:
    void open(int unit) override { (void)output_unit(unit); }
    void record(int unit, const char* text, int length) override {
        send_record(unit, output_unit(unit), text, length);
    }
    // A bad_template fault carries the message write_items caught, and is thrown again here as a
    // TemplateError, so the caller sees the same exception whether the fault was raised at once or
    // delivered later.
    [[noreturn]] void fault(int unit, Fault f) override {
        if (f.kind == Fault::bad_template) throw TemplateError(f.text);
        const Unit* u = output_unit(unit);
        const std::string where = u                     ? file_of(*u)
                                  : unit == kConsoleOut ? std::string("the console")
                                                        : std::string("the error output");
        runtime_error(ErrNo::record_too_long,
                      "a record of more than " + std::to_string(kMaxRecord) + " characters written to " + where +
                          (f.text.empty() ? std::string(", list output") : ", template " + f.text));
    }
};

UnitSink the_units;

}  // namespace

Sink& units() { return the_units; }

void MemorySink::record(int unit, const char* text, int length) {
    end_work_ahead_given_way();
    // Records are joined without a separator; only the length in the entry marks where one ends,
    // so an empty record still needs its entry.
    bytes_.append(text, static_cast<std::size_t>(length));
    entries_.push_back({unit, length});
}

void MemorySink::fault(int unit, Fault f) {
    faults_.push_back(std::move(f));
    entries_.push_back({unit, -1});
}

void MemorySink::clear() {
    bytes_.clear();
    entries_.clear();
    faults_.clear();
}

// With -1 for both, the renaming maps a unit to itself.
void deliver(const MemorySink& m) { deliver(m, the_units, -1, -1); }

void deliver(const MemorySink& m, int as, int to) { deliver(m, the_units, as, to); }

// With as 99 and to 12, entries {99,5}, {99,-1}, {6,3} become record(12, p, 5), fault(12, first
// fault), record(6, p+5, 3). The units throw at the fault, which ends the loop; a memory sink
// stores it and goes on. `sink` must not be `m` itself, since appending would invalidate `p` and
// the loop.
void deliver(const MemorySink& m, Sink& sink, int as, int to) {
    const char* p = m.bytes_.data();
    std::size_t fault = 0;
    for (const MemorySink::Entry& e : m.entries_) {
        const int unit = e.unit == as ? to : e.unit;
        if (e.length < 0) {
            sink.fault(unit, m.faults_[fault++]);
            continue;
        }
        sink.record(unit, p, e.length);
        p += e.length;
    }
}

}  // namespace rec
