// The ends of a run: the stop with a code, the stop with a text, the
// run-time error report, the routine named in reports, the signals that stop
// a run, and the main line's frame that turns a stop into the stop line and
// the exit status.
#include "common/records/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <new>

#include "common/records/unit.h"

namespace rec {
namespace impl {

std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored by a signal handler");
std::atomic<bool> winding_up{false};

// The thread of the run's main line. A signal sent to the process may be
// taken by any thread; one taken by a worker is passed on to the main line's
// thread, so that a read or write it is blocked in returns.
pid_t main_pid = 0;
long main_tid = 0;
// Written to by the handler: a wait for the console that starts after the
// signal came (it may come between the check and the wait) ends at once.
int wake_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    pending_signal = sig;
    if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], "!", 1);
    if (main_tid != 0 && ::syscall(SYS_gettid) != main_tid) ::syscall(SYS_tgkill, main_pid, main_tid, sig);
    errno = saved;
}

[[noreturn]] void interrupted() {
    const int sig = pending_signal;
    throw Stop{128 + sig, "Execution terminated : INTERRUPTED"};
}

void check_interrupt() {
    if (pending_signal != 0 && !winding_up) interrupted();
}

// Waits until `fd` is ready for `events` (a console that may block), and
// raises the stop instead when a stop signal comes first. Once the run is
// being wound up after a stop signal, a console that is not ready at once is
// given up (false): the user asked the run to end, not to wait for a reader.
bool wait_ready(int fd, short events) {
    if (wake_pipe[0] < 0) return true;
    if (winding_up) {
        if (pending_signal == 0) return true;
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, 0) != 0;  // ready, or a fault the transfer itself meets
    }
    for (;;) {
        check_interrupt();
        pollfd p[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
        const int k = ::poll(p, 2, -1);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 || p[0].revents != 0) return true;  // ready, or a fault the transfer itself meets
    }
}

}  // namespace impl

using namespace impl;

// ---------------------------------------------------------------- routine names

namespace {
// Each thread's own: a station worked out on a worker names its routines in
// its reports as the main line would.
thread_local const char* current_routine = nullptr;
}

Routine::Routine(const char* name) : previous_(current_routine) { current_routine = name; }
Routine::~Routine() { current_routine = previous_; }
const char* Routine::current() { return current_routine ? current_routine : "MAIN"; }

// ---------------------------------------------------------------- stops

void stop_code(int code) { throw Stop{2, "Execution terminated : " + std::to_string(code)}; }

void stop_text(std::string_view text, int status) {
    throw Stop{status, "Execution terminated : " + std::string(text)};
}

void runtime_error(ErrNo no, const std::string& reason) {
    throw Stop{2, " ***** RUN-TIME ERROR " + std::to_string(static_cast<int>(no)) + " (" + Routine::current() +
                      "): " + reason};
}



namespace {
// The signal dispositions of a run. A write past the file size limit and a
// write to a closed console fail like any other write instead of killing the
// process (the first becomes the write-failure report, the second a console
// that shows nothing more); a stop signal (kStopSignals) stops the run
// between two records. The previous dispositions come back at the end of the
// run.
class RunSignals {
public:
    RunSignals() {
        pending_signal = 0;
        winding_up = false;
        main_pid = ::getpid();
        main_tid = ::syscall(SYS_gettid);
        // A standard stream the run was started without (zab4 <&-) is
        // opened on /dev/null first: otherwise the next descriptor made, the
        // wake pipe's or a file's, would take its number and be read as the
        // keyboard or written as the console.
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
        if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction stop {};
        stop.sa_handler = on_stop_signal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
        for (int k = 0; k < kCount; ++k) ::sigaction(signal_of(k), k < kIgnored ? &ignore : &stop, &saved_[k]);
    }
    ~RunSignals() {
        for (int k = 0; k < kCount; ++k) ::sigaction(signal_of(k), &saved_[k], nullptr);
        main_tid = 0;
        for (int& fd : wake_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

private:
    static constexpr int kIgnored = 2;
    static constexpr int kIgnoredSignals[kIgnored] = {SIGXFSZ, SIGPIPE};
    static constexpr int kCount = kIgnored + static_cast<int>(std::size(kStopSignals));
    static int signal_of(int k) { return k < kIgnored ? kIgnoredSignals[k] : kStopSignals[k - kIgnored]; }
    struct sigaction saved_[kCount];
};
}  // namespace

int run_program(void (*main_line)()) {
    const RunSignals signals;
    reset_ahead();
    Stop s{0, ""};
    bool stopped = false;
    try {
        main_line();
    } catch (const Stop& e) {
        s = e;
        stopped = true;
    } catch (const TemplateError& e) {
        s = Stop{2, std::string(" ***** RUN-TIME ERROR 901 (") + Routine::current() + "): " + e.what()};
        stopped = true;
    } catch (const std::bad_alloc&) {
        s = Stop{2, std::string(" ***** RUN-TIME ERROR 902 (") + Routine::current() + "): out of memory"};
        stopped = true;
    }
    current_routine = nullptr;
    winding_up = true;
    close_all(s);
    if (stopped || !s.line.empty()) write_error_line(s.line);
    console_out.flush();
    return s.status;
}

void reset() {
    pending_signal = 0;
    winding_up = false;
    reset_ahead();
    reset_units();
    current_routine = nullptr;
}

}  // namespace rec
