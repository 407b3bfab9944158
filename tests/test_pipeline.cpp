// The run's threads and the ordered pipeline: items made anywhere, taken in
// order, their records delivered in order; a fault on any thread reaches the
// caller (as the out-of-memory report when it is one).
#include <chrono>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/pipeline.h"
#include "common/records/io.h"

namespace {

// Work enough that the job is worth the threads.
constexpr double kMuchWork = 1e9;

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        rec::reset();
        rec::capture_console(&console_);
    }
    void TearDown() override {
        rec::capture_console(nullptr);
        rec::reset();
    }
    std::string console_;
};

// Each item writes two console lines of its own; an item that takes longer
// than the next makes them come out of turn unless they are kept.
std::string run_items(zab::Threads* threads, int count, double work, std::string& console, std::vector<int>& taken,
                      std::set<std::thread::id>& makers) {
    console.clear();
    std::mutex m;
    zab::ordered<zab::Composed>(
        threads, count, work,
        [&](int k, zab::Composed& out) {
            out.clear();
            {
                std::lock_guard<std::mutex> lock(m);
                makers.insert(std::this_thread::get_id());
            }
            volatile double x = 0;
            for (int i = 0; i < (k % 3 == 0 ? 200000 : 1000); ++i) x = x + i;
            out.into(0, [k](rec::Sink& sink) { rec::list(sink, "ITEM", static_cast<std::int32_t>(k)); });
            out.into(1, [k](rec::Sink& sink) { rec::list(sink, "PART TWO OF", static_cast<std::int32_t>(k)); });
        },
        [&](int k, zab::Composed& out) {
            taken.push_back(k);
            out.deliver(1);
            out.deliver(0);
        });
    rec::flush_all();
    return console;
}

TEST_F(Pipeline, ItemsAreTakenInOrderWithTheirRecordsWhateverThreadMadeThem) {
    std::vector<int> taken;
    std::set<std::thread::id> makers;
    const std::string alone = run_items(nullptr, 100, kMuchWork, console_, taken, makers);
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_NE(alone.find("PART TWO OF          0"), std::string::npos);
    EXPECT_LT(alone.find("PART TWO OF          7"), alone.find("ITEM          7"));

    struct Case {
        int threads, count;
        double work;
        bool shared;
    };
    for (const Case c : {Case{4, 100, kMuchWork, true}, Case{2, 100, kMuchWork, true}, Case{4, 1, kMuchWork, false},
                         Case{4, 100, 10.0, false}, Case{1, 100, kMuchWork, false}}) {
        zab::Threads threads(c.threads);
        ASSERT_EQ(threads.count(), c.threads);
        taken.clear();
        makers.clear();
        const zab::PipelineCounts before = zab::pipeline_counts();
        const std::string out = run_items(&threads, c.count, c.work, console_, taken, makers);
        const zab::PipelineCounts after = zab::pipeline_counts();
        std::vector<int> in_order(static_cast<std::size_t>(c.count));
        for (int k = 0; k < c.count; ++k) in_order[static_cast<std::size_t>(k)] = k;
        EXPECT_EQ(taken, in_order) << c.threads << " threads";
        EXPECT_EQ(out, alone.substr(0, out.size())) << c.threads << " threads";
        if (c.count == 100) {
            EXPECT_EQ(out, alone) << c.threads << " threads";
        }
        EXPECT_EQ(after.shared_jobs - before.shared_jobs, c.shared ? 1u : 0u) << c.threads << " threads";
        if (c.shared) {
            EXPECT_EQ(after.shared_items - before.shared_items, static_cast<std::uint64_t>(c.count));
            EXPECT_GT(after.items_elsewhere, before.items_elsewhere) << "no item made on another thread";
            EXPECT_GT(makers.size(), 1u);
        } else {
            EXPECT_EQ(makers.size(), 1u);
        }
    }
}

// A fault raised in making an item, or in taking one, on whatever thread:
// the job ends, no item is taken after the faulty one, and the fault is
// raised again to the caller.
TEST_F(Pipeline, AFaultOnAnyThreadReachesTheCaller) {
    zab::Threads threads(4);
    ASSERT_EQ(threads.count(), 4);
    for (const bool in_make : {true, false}) {
        std::vector<int> taken;
        std::mutex m;
        auto job = [&] {
            zab::ordered<zab::Composed>(
                &threads, 200, kMuchWork,
                [&](int k, zab::Composed&) {
                    if (in_make && k == 57) throw std::bad_alloc();
                },
                [&](int k, zab::Composed&) {
                    if (!in_make && k == 57) rec::stop_code(0);
                    std::lock_guard<std::mutex> lock(m);
                    taken.push_back(k);
                });
        };
        if (in_make) {
            EXPECT_THROW(job(), std::bad_alloc);
        } else {
            EXPECT_THROW(job(), rec::Stop);
        }
        ASSERT_LE(taken.size(), 57u);
        for (std::size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], static_cast<int>(k));
    }
    // The threads are whole after a fault: the next job runs.
    std::vector<int> taken;
    std::set<std::thread::id> makers;
    run_items(&threads, 50, kMuchWork, console_, taken, makers);
    EXPECT_EQ(taken.size(), 50u);
}

// Memory that runs out while an item is made on another thread ends the
// threads' share of the job only: the items from the first not taken are
// made again and taken on the caller, so every item is taken once, in
// order, with its records, as on one thread. Memory that runs out in a take
// ends the job (what the take sent stays sent): it is raised.
TEST_F(Pipeline, MemoryShortInAMakeOnTheThreadsLeavesTheRestToTheCaller) {
    zab::Threads threads(4);
    ASSERT_EQ(threads.count(), 4);
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool in_take : {false, true}) {
        SCOPED_TRACE(in_take ? "in a take" : "in a make");
        console_.clear();
        std::vector<int> taken;
        std::atomic<int> failed{0};
        auto job = [&](zab::Threads* on) {
            zab::ordered<zab::Composed>(
                on, 200, kMuchWork,
                [&](int k, zab::Composed& out) {
                    out.clear();
                    if (!in_take && k >= 57 && std::this_thread::get_id() != caller) {
                        ++failed;
                        throw std::bad_alloc();
                    }
                    // On a busy machine the caller could make every item
                    // before another thread takes one: from item 57 on it
                    // waits (a while at most) for another thread's make.
                    if (on != nullptr && !in_take && k >= 57)
                        for (int w = 0; w < 2000 && failed.load() == 0; ++w)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    out.into(0, [k](rec::Sink& sink) { rec::list(sink, "ITEM", static_cast<std::int32_t>(k)); });
                },
                [&](int k, zab::Composed& out) {
                    if (in_take && k == 57) throw std::bad_alloc();
                    out.deliver(0);
                    taken.push_back(k);
                });
        };
        if (in_take) {
            EXPECT_THROW(job(&threads), std::bad_alloc);
            EXPECT_EQ(taken.size(), 57u);
            continue;
        }
        job(nullptr);
        rec::flush_all();
        const std::string alone = console_;
        console_.clear();
        taken.clear();
        job(&threads);
        rec::flush_all();
        EXPECT_GT(failed.load(), 0) << "no make failed on another thread";
        ASSERT_EQ(taken.size(), 200u);
        for (int k = 0; k < 200; ++k) EXPECT_EQ(taken[static_cast<std::size_t>(k)], k);
        EXPECT_EQ(console_, alone);
        EXPECT_NE(alone.find("ITEM        199"), std::string::npos);
    }
}

// Each item is made in a room of the pipeline's, and a room is used again
// only once the item in it has been taken: make finds it as take left it.
TEST_F(Pipeline, RoomsGoRoundAfterTheirTake) {
    zab::Threads threads(4);
    ASSERT_EQ(threads.count(), 4);
    struct Room {
        int k = -1;
        bool taken = true;
    };
    std::mutex m;
    std::set<const Room*> rooms;
    std::vector<int> taken;
    zab::ordered<Room>(
        &threads, 300, kMuchWork,
        [&](int k, Room& room) {
            EXPECT_TRUE(room.taken) << k;
            EXPECT_LT(room.k, k);
            room.k = k;
            room.taken = false;
            const std::lock_guard<std::mutex> lock(m);
            rooms.insert(&room);
        },
        [&](int k, Room& room) {
            EXPECT_EQ(room.k, k);
            room.taken = true;
            taken.push_back(k);
        });
    EXPECT_LE(rooms.size(), static_cast<std::size_t>(threads.in_flight()));
    ASSERT_EQ(taken.size(), 300u);
    for (int k = 0; k < 300; ++k) EXPECT_EQ(taken[static_cast<std::size_t>(k)], k);
}

// Memory running out on a worker thread is the run's out-of-memory report.
TEST_F(Pipeline, OutOfMemoryOnAWorkerIsTheReportOfTheRun) {
    std::string err;
    rec::capture_error(&err);
    const int status = rec::run_program([] {
        zab::Threads threads(4);
        const std::thread::id caller = std::this_thread::get_id();
        zab::ordered<zab::Composed>(
            &threads, 400, kMuchWork,
            [caller](int k, zab::Composed&) {
                if (std::this_thread::get_id() != caller || k == 399) throw std::bad_alloc();
            },
            [](int, zab::Composed&) {});
    });
    rec::capture_error(nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("RUN-TIME ERROR 902"), std::string::npos) << err;
    EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
}

TEST(ThreadCount, ZabThreadsIsAWholeNumberFromOneElseTheProcessorCount) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int fallback = cores > 0 ? std::min(cores, 256) : 1;
    struct Case {
        const char* value;  // null: not set
        int expect;
    };
    for (const Case c : {Case{"1", 1}, Case{"3", 3}, Case{"999", 256}, Case{"0", fallback}, Case{"-2", fallback},
                         Case{"4x", fallback}, Case{"", fallback}, Case{nullptr, fallback}}) {
        if (c.value != nullptr) {
            setenv("ZAB_THREADS", c.value, 1);
        } else {
            unsetenv("ZAB_THREADS");
        }
        EXPECT_EQ(zab::threads_wanted(), c.expect) << (c.value ? c.value : "(unset)");
    }
    unsetenv("ZAB_THREADS");
}

}  // namespace
