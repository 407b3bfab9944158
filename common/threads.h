// The threads of a run: started once by the main line, as many as the system
// lets start, and handed down to the work that shares them (common/pipeline.h).
#pragma once

#include <functional>
#include <memory>

namespace zab {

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
    // Items of a job under way at once.
    int in_flight() const { return 2 * count_; }
    // Runs `body` on the caller with the threads at its disposal (count() of
    // at least 2 only).
    void execute(const std::function<void()>& body);

private:
    struct Arena;
    std::unique_ptr<Arena> arena_;
    int count_ = 1;
};

}  // namespace zab
