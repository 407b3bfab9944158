// The ordered pipeline of a job on the run's threads.
#include "common/pipeline.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include <oneapi/tbb/parallel_pipeline.h>

#include "common/tsan.h"

namespace zab {

namespace {
std::atomic<std::uint64_t> shared_jobs{0}, shared_items{0}, items_elsewhere{0};

// An item on its way through the stages, in its room.
struct Token {
    int k;
    void* room;
};
}  // namespace

void Composed::into(int part, std::function<void(rec::Sink&)> body) {
    const auto p = static_cast<std::size_t>(part);
    if (direct_) {
        if (later_.size() <= p) later_.resize(p + 1);
        later_[p].push_back(std::move(body));
        return;
    }
    if (parts_.size() <= p) parts_.resize(p + 1);
    body(parts_[p]);
}

void Composed::deliver(int part, rec::Sink& to) {
    const auto p = static_cast<std::size_t>(part);
    if (direct_) {
        if (p < later_.size())
            for (const auto& body : later_[p]) body(to);
        return;
    }
    if (p < parts_.size()) rec::deliver(parts_[p], to);
}

void Composed::clear() {
    for (rec::MemorySink& m : parts_) m.clear();
    for (auto& bodies : later_) bodies.clear();
}

namespace detail {

int run_ordered(Threads& threads, int count, std::span<void* const> rooms,
                const std::function<void(int, void*)>& make, const std::function<void(int, void*)>& take) {
    // No more items are under way than there are rooms; an item's room goes
    // back to the free ones when it has been taken, and the next item is
    // issued into one of them.
    std::vector<void*> free(rooms.rbegin(), rooms.rend());
    std::mutex free_lock;
    const std::thread::id caller = std::this_thread::get_id();
    int next = 0;
    // Items taken, and whether a take failed (what it had sent stays sent:
    // the job cannot go on from there).
    int taken = 0;
    bool take_failed = false;
    shared_jobs.fetch_add(1, std::memory_order_relaxed);
    // Every stage names the caller's routine in its reports, on whatever
    // thread it runs.
    const char* const routine = rec::Routine::current();
    // The hand-overs of the job, marked for the thread sanitizer (the pool's
    // own are not seen by it): what the caller set up before the job to
    // every stage (`setup`); `next` from one call of the first stage to the
    // next; a room from the stage that filled or emptied it to the next one
    // that uses it; one take to the next (`take_line`); and every stage, as
    // it ends or fails, to the caller once the job is over (`done`).
    [[maybe_unused]] char setup = 0, take_line = 0, done = 0;
    struct Ending {
        const char* to;
        ~Ending() { ZAB_HANDED_OVER(to); }
    };
    ZAB_HANDED_OVER(&setup);
    try {
        threads.execute([&] {
            tbb::parallel_pipeline(
                rooms.size(),
                tbb::make_filter<void, Token>(tbb::filter_mode::serial_in_order,
                                              [&](tbb::flow_control& fc) {
                                                  ZAB_TAKEN_OVER(&setup);
                                                  ZAB_TAKEN_OVER(&next);
                                                  const Ending ending{&done};
                                                  if (next >= count) {
                                                      fc.stop();
                                                      return Token{0, nullptr};
                                                  }
                                                  Token t{next++, nullptr};
                                                  {
                                                      const std::lock_guard<std::mutex> hold(free_lock);
                                                      t.room = free.back();
                                                      free.pop_back();
                                                  }
                                                  ZAB_HANDED_OVER(&next);
                                                  return t;
                                              }) &
                    tbb::make_filter<Token, Token>(tbb::filter_mode::parallel,
                                                   [&](Token t) {
                                                       ZAB_TAKEN_OVER(&setup);
                                                       ZAB_TAKEN_OVER(t.room);
                                                       const rec::Routine named(routine);
                                                       const Ending ending{&done};
                                                       make(t.k, t.room);
                                                       shared_items.fetch_add(1, std::memory_order_relaxed);
                                                       if (std::this_thread::get_id() != caller)
                                                           items_elsewhere.fetch_add(1, std::memory_order_relaxed);
                                                       ZAB_HANDED_OVER(t.room);
                                                       return t;
                                                   }) &
                    tbb::make_filter<Token, void>(tbb::filter_mode::serial_in_order, [&](Token t) {
                        ZAB_TAKEN_OVER(&setup);
                        ZAB_TAKEN_OVER(&take_line);
                        ZAB_TAKEN_OVER(t.room);
                        const rec::Routine named(routine);
                        const Ending ending{&done};
                        try {
                            take(t.k, t.room);
                        } catch (...) {
                            take_failed = true;
                            throw;
                        }
                        ++taken;
                        ZAB_HANDED_OVER(t.room);
                        ZAB_HANDED_OVER(&take_line);
                        const std::lock_guard<std::mutex> hold(free_lock);
                        free.push_back(t.room);
                    }));
        });
    } catch (const std::bad_alloc&) {
        ZAB_TAKEN_OVER(&done);
        if (take_failed) throw;
        return taken;
    } catch (...) {
        ZAB_TAKEN_OVER(&done);
        throw;
    }
    ZAB_TAKEN_OVER(&done);
    return count;
}

}  // namespace detail

PipelineCounts pipeline_counts() {
    return {shared_jobs.load(), shared_items.load(), items_elsewhere.load()};
}

}  // namespace zab
