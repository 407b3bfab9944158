// A station's work done ahead of the units, on any thread, kept with the
// data file it was made from (its bytes and identity). zab4/analysis.h
// explains when it is made and used.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/records/io.h"

namespace zab {

struct Ahead {
    bool made = false;
    rec::FileBytes data;        // the data file read
    rec::MemorySink records;    // file records for rec::kUnitToCome
    std::optional<rec::Stop> stop;

    // Holds the file `name` and runs `work(in, records)` on it, `in` a unit
    // over its bytes; a stop it meets is kept. Never raises: when the file
    // cannot be held or the memory runs out, the value is left not made (and
    // once the work ahead has given way to the units, nothing is made and
    // the value's memory goes back; see rec::AheadRoom).
    template <class Work>
    void make(std::string_view name, Work&& work) noexcept {
        made = false;
        stop.reset();
        records.clear();
        // Counted as working ahead before the check, so that units short of
        // memory see it under way or it sees that the work gave way; and
        // until its memory is given back.
        const rec::WorkingAhead ahead;
        if (!rec::ahead_gave_way()) {
            try {
                if (rec::hold_file(name, data)) {
                    rec::Input in(data);
                    try {
                        work(in, records);
                    } catch (const rec::Stop& e) {
                        stop = e;
                    }
                    made = true;
                }
            } catch (...) {
                made = false;
            }
        }
        if (!made && rec::ahead_gave_way()) *this = Ahead();
    }

    // In the station's turn: whether it was made from the file now connected
    // to `data_unit` (the same device, inode, size, modification and change
    // times, and the same name in reports).
    bool same_file(int data_unit) const;

    // Sends its records, the file records to `unit`, and raises its stop.
    void deliver(int unit) const;
};

// Values delivered since the process started (for tests that must know which
// stations were worked out ahead).
std::uint64_t values_delivered();

}  // namespace zab
