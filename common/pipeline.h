// The one way the programs share work among the run's threads: the items of
// a job (stations, blocks of bands, chunks of table rows) are computed and
// their records composed in memory on any thread, several at once, and then
// taken one at a time, in the order of the items, by a stage that delivers
// the records and does whatever must be done in place. Each item is worked
// in a room of the pipeline's own, used again by a later item once its own
// has been taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/records/io.h"
#include "common/threads.h"

namespace zab {

// The records of one item, composed away from the units and kept in memory,
// in parts, until they are delivered in order. On one thread nothing needs
// keeping: a part's statements then run when it is delivered.
class Composed {
public:
    explicit Composed(bool direct = false) : direct_(direct) {}
    // The room of a job that runs on the caller alone.
    static Composed one_thread() { return Composed(true); }

    // Has `body` write its records into `part` (after what the part
    // holds): run now on the part's memory sink, or, on one thread, kept to
    // run when the part is delivered. So `body` may only capture by
    // reference what outlives the item's take.
    void into(int part, std::function<void(rec::Sink&)> body);
    // Sends the records of `part` to their units (or into `to`); a fault of
    // a statement (a record too long) is raised there, in its place among
    // the records.
    void deliver(int part, rec::Sink& to = rec::units());
    // Every part empty.
    void clear();

private:
    bool direct_;
    std::vector<rec::MemorySink> parts_;
    std::vector<std::vector<std::function<void(rec::Sink&)>>> later_;
};

// Below this much work (values x frequencies, rows x bands) a job runs on the
// caller alone: waking the other threads would cost more than it saves.
constexpr double kThreadedWork = 20000.0;

namespace detail {
// The job on the threads: `rooms` go round as the tokens of the pipeline.
// Returns count, or, when memory ran out anywhere but in a take, the first
// item not taken.
int run_ordered(Threads& threads, int count, std::span<void* const> rooms,
                const std::function<void(int, void*)>& make, const std::function<void(int, void*)>& take);
}  // namespace detail

// Runs the items 0..count-1 of a job: make(k, room) computes item k into a
// room and composes its records there, on any thread and several items at
// once; take(k, room) then runs one item at a time, in the order of k, with
// the room that make filled, and is the only stage that may send records or
// touch what the program shares. A room is used again for a later item
// after its take: make finds it as that take left it. On one thread (threads
// null or of count 1, or work below kThreadedWork) make and take run in
// turn on the caller, in one room (Room::one_thread() when Room has it).
// A stop or any other exception raised in either stage, on any thread, ends
// the job (no item is taken after it) and is raised again here; except that
// memory that runs out on the threads outside a take (a make, a room, the
// pool's own data) only ends their share: the rooms are given back and the
// items from the first not taken run on the caller alone, as on one thread
// (a make only fills its room, so it runs again whole), and the job needs no
// more memory than on one thread.
template <class Room>
void ordered(Threads* threads, int count, double work, const std::function<void(int, Room&)>& make,
             const std::function<void(int, Room&)>& take) {
    if (count <= 0) return;
    auto in_turn = [&](int from) {
        auto room = [] {
            if constexpr (requires { Room::one_thread(); }) return std::make_unique<Room>(Room::one_thread());
            else return std::make_unique<Room>();
        }();
        for (int k = from; k < count; ++k) {
            make(k, *room);
            take(k, *room);
        }
    };
    if (threads == nullptr || threads->count() < 2 || count < 2 || work < kThreadedWork) return in_turn(0);
    int from = 0;
    {
        std::vector<std::unique_ptr<Room>> rooms;
        std::vector<void*> tokens;
        try {
            for (int k = 0; k < std::min(count, threads->in_flight()); ++k) {
                rooms.push_back(std::make_unique<Room>());
                tokens.push_back(rooms.back().get());
            }
        } catch (const std::bad_alloc&) {
            tokens.clear();  // the rooms could not all be made: the job runs in turn
        }
        if (!tokens.empty()) {
            from = detail::run_ordered(
                *threads, count, tokens, [&make](int k, void* r) { make(k, *static_cast<Room*>(r)); },
                [&take](int k, void* r) { take(k, *static_cast<Room*>(r)); });
        }
    }
    if (from < count) in_turn(from);
}

// What ordered() has done since the process started, for tests that must
// know that the threaded paths ran: jobs run on several threads, their items,
// and the items made on a thread other than the caller's.
struct PipelineCounts {
    std::uint64_t shared_jobs = 0;
    std::uint64_t shared_items = 0;
    std::uint64_t items_elsewhere = 0;
};
PipelineCounts pipeline_counts();

}  // namespace zab
