/*
 * Checks that work made ahead still matches the connected data file, then replays its records in
 * the station's turn.
 */
#include "common/ahead.h"

#include <atomic>

namespace zab {

namespace {
std::atomic<std::uint64_t> delivered{0};
}  // namespace

bool Ahead::same_file(int data_unit) const {
    return made && rec::unit_is_file(data_unit, data.stamp) &&
           rec::unit_file_name(data_unit) == data.shown;
}

void Ahead::deliver(int unit) const {
    // Counted before the stop can be thrown, so a stopped station counts too.
    delivered.fetch_add(1, std::memory_order_relaxed);
    rec::deliver(records, rec::kUnitToCome, unit);
    // Thrown last, so records composed before the stop are sent first.
    if (stop) throw *stop;
}

std::uint64_t values_delivered() { return delivered.load(); }

}  // namespace zab
