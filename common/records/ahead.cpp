// Work ahead of the units gives way to them: the descriptors that a file
// held ahead takes for a moment, and the memory of the stations under way,
// never make an open or an allocation of the units fail.
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "common/records/unit.h"

namespace rec {
namespace impl {

namespace {

// Set once the units have needed what the work ahead held, or the work
// ahead ran short itself: nothing more is held ahead in this run.
std::atomic<bool> gave_way{false};
// Holds under way (they take a descriptor, and a directory listing's), and
// holds begun since the process started.
std::atomic<int> holding{0};
std::atomic<std::uint64_t> holds_begun{0};

thread_local bool working_ahead = false;
// Threads working ahead now.
std::atomic<int> working{0};

// Address space kept for the units while stations are read ahead under a
// limit of it: given back the first time an allocation of the units fails.
constexpr std::size_t kUnitsRoom = std::size_t{16} << 20;
std::atomic<void*> units_room{nullptr};

// Waits until no thread works ahead (no new work begins once it has given
// way, and the work under way ends at its next record, giving back what it
// took), for at most a while: a thread working ahead may wait in turn for a
// lock that the caller holds. Whether it ended.
bool work_ahead_ended() {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::seconds(2);
    while (working.load() != 0) {
        if (clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void on_memory_short() {
    gave_way = true;
    if (!working_ahead) {
        if (void* room = units_room.exchange(nullptr)) {
            ::munmap(room, kUnitsRoom);
            return;  // the allocation is tried again
        }
        // The room is spent: what the work under way holds comes back when
        // it ends. Tried again then, once more for every time some was under
        // way; failing with none under way, the memory has run out.
        if (working.load() != 0 && work_ahead_ended()) return;
    }
    throw std::bad_alloc();
}

bool memory_limited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit l{};
        if (::getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

void wait_for_holds() {
    for (int h = holding.load(); h != 0; h = holding.load()) holding.wait(h);
}

}  // namespace

HoldingAhead::HoldingAhead() {
    if (gave_way.load()) return;
    holding.fetch_add(1);
    holds_begun.fetch_add(1);
    // Seen by a unit that gives way after it counted the holds: back out.
    if (gave_way.load()) {
        leave();
        return;
    }
    entered = true;
}

HoldingAhead::~HoldingAhead() {
    if (entered) leave();
}

void HoldingAhead::leave() {
    holding.fetch_sub(1);
    holding.notify_all();
}

void HoldingAhead::short_of_descriptors() { gave_way = true; }

UnitsOpen::UnitsOpen() : mark_(holds_begun.load()) {}

bool UnitsOpen::retry() {
    if (retried_ || (holding.load() == 0 && holds_begun.load() == mark_)) return false;
    retried_ = true;
    gave_way = true;
    wait_for_holds();
    return true;
}

void reset_ahead() { gave_way = false; }

}  // namespace impl

AheadRoom::AheadRoom(bool wanted) {
    if (!wanted) return;
    impl::gave_way = false;
    if (impl::memory_limited()) {
        void* room = ::mmap(nullptr, impl::kUnitsRoom, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room == MAP_FAILED) return;
        impl::units_room = room;
    }
    previous_ = std::set_new_handler(impl::on_memory_short);
    kept_ = true;
}

AheadRoom::~AheadRoom() {
    if (!kept_) return;
    std::set_new_handler(previous_);
    if (void* room = impl::units_room.exchange(nullptr)) ::munmap(room, impl::kUnitsRoom);
}

WorkingAhead::WorkingAhead() : previous_(impl::working_ahead) {
    if (!previous_) impl::working.fetch_add(1);
    impl::working_ahead = true;
}
WorkingAhead::~WorkingAhead() {
    impl::working_ahead = previous_;
    if (!previous_) impl::working.fetch_sub(1);
}

void end_work_ahead_given_way() {
    if (impl::working_ahead && impl::gave_way.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

bool ahead_gave_way() { return impl::gave_way.load(); }

}  // namespace rec
