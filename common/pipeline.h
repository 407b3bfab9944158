// The threads of a run and the one way the programs share work among them:
// the items of a job (blocks of bands, chunks of table rows) are computed and
// their records composed in memory on any thread, several at once, and then
// taken one at a time, in the order of the items, by a stage that delivers
// the records to their units and does whatever must be done in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/records/io.h"

namespace zab {

class Composed;

// ZAB_THREADS when it is a whole number from 1 up (at most 256), else the
// processor count.
int threads_wanted();

// The threads of a run, created once by the main line and handed down to the
// work that shares them. As many as wanted, the caller's own included, or
// fewer when the system cannot start them all (down to the caller alone):
// a thread that cannot be started never fails the run. Every thread is
// started here and ended, and waited for, by the destructor; between jobs
// they sleep.
class Threads {
public:
    explicit Threads(int wanted);
    ~Threads();
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Threads that share a job, the caller's included (1: none besides it).
    int count() const { return count_; }
    // Items of a job under way at once: item k of a job shared among the
    // threads is taken before item k + in_flight() is made, so the two can
    // use the same room.
    int in_flight() const { return 2 * count_; }

    struct Arena;

private:
    friend void ordered(Threads*, int, double, const std::function<void(int, Composed&)>&,
                        const std::function<void(int, Composed&)>&);
    std::unique_ptr<Arena> arena_;
    int count_ = 1;
};

// The records of one item, composed away from the units and kept in memory,
// in parts, until they are delivered in order. On one thread nothing needs
// keeping: a part's statements then run when it is delivered, straight to
// the units.
class Composed {
public:
    explicit Composed(bool direct = false) : direct_(direct) {}

    // Has `body` write its records into `part` (after what the part
    // holds): run now on the part's memory sink, or, on one thread, kept to
    // run on the units when the part is delivered. So `body` may only
    // capture by reference what outlives the item's take.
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

// Runs the items 0..count-1 of a job: make(k, out) computes item k and
// composes its records into `out`, on any thread and several items at once;
// take(k, out) then runs one item at a time, in the order of k, with the
// `out` that make filled, and is the only stage that may send records or
// touch what the program shares. On one thread (threads null or of count 1,
// or work below kThreadedWork) make and take run in turn on the caller.
// A stop or any other exception raised in either stage, on any thread, ends
// the job (no item is taken after it) and is raised again here.
void ordered(Threads* threads, int count, double work, const std::function<void(int, Composed&)>& make,
             const std::function<void(int, Composed&)>& take);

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
