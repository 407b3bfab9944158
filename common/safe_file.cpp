/*
 * Builds an output file under a temporary name beside its destination and gives it the final name
 * only once it is whole. The one-call writers all go through write_whole, which drives a NewFile
 * through open, append for each piece and finish, in that order. The path and the descriptor live
 * in the NewFile, whose destructor removes whatever was not finished. A signal handler leaves a
 * number in one process-wide atomic, which the steps poll, so a stop takes effect between steps
 * and comes back as an ordinary Written status.
 */
#include "common/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/records/stop.h"

namespace zab {

namespace {

constexpr const auto& kStops = rec::kStopSignals;
constexpr int kCount = sizeof kStops / sizeof kStops[0];

std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored by a signal handler");

// The exchange succeeds only while the value is still 0, so a SIGTERM that follows a SIGINT leaves
// SIGINT noted. On failure the current value is written to `none`, which is why that is a
// throwaway local.
extern "C" void note_stop(int sig) {
    int none = 0;
    noted.compare_exchange_strong(none, sig);
}

const char* const kExists = "exists; it is not replaced";

std::string reason(int err) { return std::strerror(err); }

// Call only once a signal is noted: SIGINT (2) gives status 130.
Written interrupted() { return {128 + stop_signal(), "not written: interrupted by " + signal_name(stop_signal())}; }

// Gives the complete temporary file its final name: over a file of that
// name when `replace` says so, else only if none exists: renameat2 with
// RENAME_NOREPLACE, else (a file system without it) a hard link, which fails
// just as surely on an existing name. Returns 0 or the error.
int put_in_place(const std::string& temp, const std::string& path, bool replace) {
    if (replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These errors mean that the exclusive rename is not supported here. Any other, EEXIST among
    // them, is the real answer and goes back to the caller, who still has the temporary file to
    // remove.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(temp.c_str(), path.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

Written write_whole(const std::string& path, const std::vector<std::string_view>& pieces, bool replace);

}  // namespace

// The name tells which process made it.
std::string temporary_name(const std::string& path, int k) {
    // For process 4242, "out/a.txt" with k = 0 becomes "out/.a.txt.part-4242-0". Staying in the
    // same directory keeps both names on one file system, which rename and link require.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + base + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(k);
}

struct StopSignals::Saved {
    struct sigaction stops[kCount];
    struct sigaction pipe, fsize;
};

StopSignals::StopSignals() : saved_(new Saved) {
    struct sigaction note {};
    note.sa_handler = note_stop;
    sigemptyset(&note.sa_mask);
    note.sa_flags = 0;  // no SA_RESTART: a write that waits returns EINTR
    for (int k = 0; k < kCount; ++k) ::sigaction(kStops[k], &note, &saved_->stops[k]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_->pipe);
    ::sigaction(SIGXFSZ, &ignore, &saved_->fsize);
}

StopSignals::~StopSignals() {
    for (int k = 0; k < kCount; ++k) ::sigaction(kStops[k], &saved_->stops[k], nullptr);
    ::sigaction(SIGPIPE, &saved_->pipe, nullptr);
    ::sigaction(SIGXFSZ, &saved_->fsize, nullptr);
    delete saved_;
}

int stop_signal() { return noted.load(); }

std::string signal_name(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    // Signal 15 gives "SIGTERM"; a number without an abbreviation gives "signal " and the number.
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

Written write_all(int fd, std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // Tested before every write, so a write cut short by a stop signal comes back here through
        // the EINTR branch and ends, while other interruptions just retry.
        if (stop_signal()) return interrupted();
        const ssize_t k = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (k < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (k <= 0) return {2, "cannot be written: " + reason(k < 0 ? errno : ENOSPC)};
        off += static_cast<std::size_t>(k);
    }
    return {};
}

Written refuse_existing(const std::string& path) {
    struct stat st;
    // An early refusal that saves writing the bytes; the exclusive step in put_in_place still
    // decides if the name is taken later.
    if (::lstat(path.c_str(), &st) == 0) return {1, kExists};
    return {};
}

Written write_new_file(const std::string& path, std::string_view bytes) {
    return write_new_file(path, std::vector<std::string_view>{bytes});
}

Written write_new_file(const std::string& path, const std::vector<std::string_view>& pieces) {
    return write_whole(path, pieces, false);
}

Written replace_file(const std::string& path, std::string_view bytes) {
    return replace_file(path, std::vector<std::string_view>{bytes});
}

Written replace_file(const std::string& path, const std::vector<std::string_view>& pieces) {
    return write_whole(path, pieces, true);
}

Written NewFile::open(const std::string& path, bool replace) {
    if (stop_signal()) return interrupted();
    if (!replace)
        if (Written w = refuse_existing(path); w.status != 0) return w;
    path_ = path;
    replace_ = replace;
    for (int k = 0; fd_ < 0; ++k) {
        temp_ = temporary_name(path, k);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a temporary name already in use leads to the next k, up to k = 100. Clearing temp_
        // keeps abandon() from unlinking a file this object did not create.
        if (fd_ < 0 && (errno != EEXIST || k >= 100)) {
            temp_.clear();
            return {2, "cannot be created: " + reason(errno)};
        }
    }
    return {};
}

Written NewFile::append(std::string_view bytes) {
    Written w = write_all(fd_, bytes);
    if (w.status != 0) failed(w);
    return w;
}

Written NewFile::finish() {
    Written w;
    if (::close(fd_) != 0) w = {2, "cannot be written: " + reason(errno)};
    // Forgotten even when close fails, so that abandon() does not close the same number again.
    fd_ = -1;
    if (w.status == 0 && stop_signal()) w = interrupted();
    if (w.status == 0) {
        if (const int err = put_in_place(temp_, path_, replace_))
            w = err == EEXIST ? Written{1, kExists} : Written{2, "cannot be created: " + reason(err)};
    }
    if (w.status != 0) failed(w);
    // After success the temporary name no longer belongs to this object, and the destructor must
    // find nothing to unlink.
    temp_.clear();
    return w;
}

void NewFile::failed(Written& w) {
    abandon();
    // Added only after abandon() has run, and only to write errors; a stop or a taken name keeps
    // its own wording.
    if (w.status == 2 && w.why.starts_with("cannot be written")) w.why += "; nothing of it is left";
}

void NewFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

namespace {

// The file at `path` from its pieces, through a temporary name; `replace`
// tells whether a file of that name gives way. A failure on the way (an
// exception too) leaves no temporary file: the NewFile removes it.
Written write_whole(const std::string& path, const std::vector<std::string_view>& pieces, bool replace) {
    NewFile f;
    Written w = f.open(path, replace);
    // Stops at the first piece that fails; with no pieces at all, an empty file is put in place.
    for (std::size_t k = 0; k < pieces.size() && w.status == 0; ++k) w = f.append(pieces[k]);
    return w.status == 0 ? f.finish() : w;
}

}  // namespace

}  // namespace zab
