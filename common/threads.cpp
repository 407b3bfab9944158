// The run's threads (a oneTBB task arena) and the probe of how many the
// system lets start.
#include "common/threads.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include "common/tsan.h"

namespace zab {

namespace {

// The stack of a worker thread. The work on the threads keeps its data on
// the heap; a small stack lets many threads start under a tight limit of
// address space.
constexpr std::size_t kStack = std::size_t{2} << 20;

constexpr int kMaxThreads = 256;

// Room in the address space that the threads must leave to the run itself,
// and what a thread takes besides its stack (the scheduler's data of the
// thread, with room to spare).
constexpr std::size_t kReserve = std::size_t{16} << 20;
constexpr std::size_t kThreadData = std::size_t{1} << 20;

// How many threads of kStack can run at once besides the caller, at most
// `extra`, while kReserve stays free: as many as start, each taking what a
// thread of the run takes (its stack and its share of the C library's
// allocator), held alive together, then ended. What they took goes back to
// the C library, which hands it out again to the threads started right after.
int startable(int extra) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int short_of_room = 0;  // threads that started without room for their data
    } gate;
    auto hold = [](void* p) -> void* {
        Gate& g = *static_cast<Gate*>(p);
        std::free(std::malloc(64));
        void* data = mmap(nullptr, kThreadData, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        {
            std::unique_lock<std::mutex> lock(g.m);
            if (data == MAP_FAILED) ++g.short_of_room;
            g.cv.wait(lock, [&] { return g.open; });
        }
        if (data != MAP_FAILED) munmap(data, kThreadData);
        return nullptr;
    };
    void* reserve = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserve == MAP_FAILED) return 0;
    pthread_t started[kMaxThreads];
    int n = 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, kStack) == 0) {
            while (n < extra && pthread_create(&started[n], &attr, hold, &gate) == 0) ++n;
        }
        pthread_attr_destroy(&attr);
    }
    {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    for (int k = 0; k < n; ++k) pthread_join(started[k], nullptr);
    munmap(reserve, kReserve);
    return n - gate.short_of_room;
}

}  // namespace

int threads_wanted() {
    if (const char* s = std::getenv("ZAB_THREADS"); s != nullptr && *s != '\0') {
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (*end == '\0' && v >= 1) return static_cast<int>(std::min<long>(v, kMaxThreads));
    }
    const unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? static_cast<int>(std::min<unsigned>(h, kMaxThreads)) : 1;
}

struct Threads::Arena {
    // Declared first, destroyed last: waits for the worker threads to end.
    tbb::task_scheduler_handle handle{tbb::attach{}};
    std::optional<tbb::global_control> width, stack;
    std::optional<tbb::task_arena> arena;

    explicit Arena(int n) {
        width.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n));
        stack.emplace(tbb::global_control::thread_stack_size, kStack);
        arena.emplace(n, 1);
    }
    ~Arena() {
        arena.reset();
        stack.reset();
        width.reset();
        (void)tbb::finalize(handle, std::nothrow);
    }

    // Has every thread of the arena started now, while the memory is as the
    // probe found it (rather than the first time a job wants them), by
    // holding each of n items of a pipeline until all have arrived (or a
    // short while has passed: a late thread joins when it comes). A pipeline
    // rather than a parallel loop: its waiting is done inside the library,
    // out of the thread sanitizer's sight, where the loop's would be inline
    // code touching the caller's stack after the last hand-over.
    void start_all(int n) {
        std::mutex m;
        std::condition_variable cv;
        int issued = 0, arrived = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        ZAB_HANDED_OVER(&until);
        arena->execute([&] {
            tbb::parallel_pipeline(
                static_cast<std::size_t>(n),
                tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& fc) {
                                                ZAB_TAKEN_OVER(&until);
                                                ZAB_TAKEN_OVER(&issued);
                                                if (issued++ == n) fc.stop();
                                                ZAB_HANDED_OVER(&issued);
                                                ZAB_HANDED_OVER(&arrived);
                                                return 0;
                                            }) &
                    tbb::make_filter<int, void>(tbb::filter_mode::parallel, [&](int) {
                        ZAB_TAKEN_OVER(&until);
                        {
                            std::unique_lock<std::mutex> lock(m);
                            if (++arrived == n) cv.notify_all();
                            cv.wait_until(lock, until, [&] { return arrived >= n; });
                        }
                        // The gate is left behind when the pipeline returns.
                        ZAB_HANDED_OVER(&arrived);
                    }));
        });
        ZAB_TAKEN_OVER(&arrived);
    }
};

Threads::Threads(int wanted) {
    wanted = std::clamp(wanted, 1, kMaxThreads);
    if (wanted < 2) return;
    // Under a limit of address space the C library's allocator would give
    // every thread an arena of its own, 64 MB of address space each, and
    // leave no room for the stacks of the threads after it: the threads
    // share the one arena then.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
    int n = 1 + startable(wanted - 1);
    while (n >= 2) {
        try {
            auto a = std::make_unique<Arena>(n);
            a->start_all(n);
            arena_ = std::move(a);
            count_ = n;
            return;
        } catch (const std::exception&) {
            // A thread could not be started after all: fewer.
            arena_.reset();
            n /= 2;
        }
    }
}

Threads::~Threads() = default;

void Threads::execute(const std::function<void()>& body) { arena_->arena->execute(body); }

}  // namespace zab
