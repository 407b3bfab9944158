// The notes are a list pushed at its head, so that a signal handler can walk
// it at any moment: a note is complete before it becomes the head. The stop
// signals are blocked while a file or folder is made and noted, and while
// the list changes, so that nothing exists unnoted when the handler runs.
#include "zabcsv/created.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/records/stop.h"
#include "common/safe_file.h"

namespace zabcsv::created {

namespace {

struct Note {
    std::string path;  // absolute, so that the working directory does not matter
    bool folder;
    Note* next;
};
std::atomic<Note*> head{nullptr};
const char* stop_message = nullptr;

// Every signal that ends a run of the programs ends an import the same way.
constexpr const auto& kStopSignals = rec::kStopSignals;

void note(const std::string& path, bool folder) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    head.store(new Note{ec ? path : abs.string(), folder, head.load()});
}

void remove_noted() {
    for (Note* n = head.load(); n; n = n->next) {
        if (n->folder) ::rmdir(n->path.c_str());
        else ::unlink(n->path.c_str());
    }
}

void forget() {
    Note* n = head.exchange(nullptr);
    while (n) delete std::exchange(n, n->next);
}

extern "C" void remove_and_exit(int sig) {
    remove_noted();  // unlink and rmdir only: safe in a handler
    if (stop_message) {
        (void)!::write(2, stop_message, std::strlen(stop_message));
        (void)!::write(2, "\n", 1);
    }
    ::_exit(128 + sig);
}

}  // namespace

bool make_dirs(const std::string& dir, std::string& why) {
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(dir)) {
        built /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        const StopsHeld held;
        if (::mkdir(built.c_str(), 0777) == 0) {
            note(built.string(), true);
            continue;
        }
        const int err = errno;
        struct stat st;
        if (err == EEXIST && ::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        why = built.string() + ": " + (err == EEXIST ? "it exists and is not a directory" : std::strerror(err));
        return false;
    }
    return true;
}

Made write_new(const std::string& path, std::string_view bytes, std::string& why) {
    int fd;
    {
        const StopsHeld held;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = std::strerror(errno);
            return errno == EEXIST ? Made::exists : Made::failed;
        }
        note(path, false);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            return Made::failed;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        why = std::strerror(errno);
        return Made::failed;
    }
    return Made::done;
}

Made write_temp(const std::string& path, std::string_view bytes, std::string& temp, std::string& why) {
    for (int k = 0;; ++k) {
        temp = zab::temporary_name(path, k);
        const Made m = write_new(temp, bytes, why);
        if (m != Made::exists || k >= 100) return m == Made::exists ? Made::failed : m;
    }
}

bool put_in_place(const std::vector<Move>& moves, std::string& failed, std::string& why) {
    {
        // The new names first: taking one may fail (a full folder), and the
        // files already placed under new names are then removed again. A
        // file that replaces one takes a place that is there, which does
        // not fail that way; those come once every new name is taken.
        const StopsHeld held;
        std::vector<char> there;
        for (const Move& m : moves) {
            struct stat st;
            there.push_back(::lstat(m.path.c_str(), &st) == 0);
        }
        std::vector<const Move*> placed;
        for (const bool replacing : {false, true})
            for (std::size_t k = 0; k < moves.size(); ++k) {
                const Move& m = moves[k];
                if (static_cast<bool>(there[k]) != replacing) continue;
                if (::rename(m.temp.c_str(), m.path.c_str()) != 0) {
                    failed = m.path;
                    why = std::strerror(errno);
                    if (!replacing)
                        for (const Move* p : placed) ::unlink(p->path.c_str());
                    return false;
                }
                if (!replacing) placed.push_back(&m);
            }
    }
    // The files are in place: from now on a stop signal ends a run that has
    // written them.
    keep_all();
    return true;
}

void remove_all() {
    const StopsHeld held;
    remove_noted();
    forget();
}

void keep_all() {
    const StopsHeld held;
    forget();
    // A stop signal from now on ends a run that has written its files.
    if (stop_message)
        for (int sig : kStopSignals) ::signal(sig, SIG_DFL);
    stop_message = nullptr;
}

StopsHeld::StopsHeld() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kStopSignals) sigaddset(&s, sig);
    pthread_sigmask(SIG_BLOCK, &s, &old_);
}
StopsHeld::~StopsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void remove_on_stop_signal(const char* message) {
    stop_message = message;
    struct sigaction sa {};
    sa.sa_handler = remove_and_exit;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
    // A write past the file size limit fails (and the run removes what it
    // made) instead of killing the process with its files half written.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zabcsv::created
