// What the companion tools write, written safely: a new file comes into
// place whole or not at all and never replaces one, standard output that
// cannot take the bytes is a failure, and the signals that end a run are
// noted so that the tool stops between two steps, leaving no file half made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zab {

// While a StopSignals lives, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM,
// SIGUSR1 and SIGUSR2 are only noted (the first one is kept, see
// stop_signal), so that the tool ends at its next step with status 128 + the
// signal; a write or a wait they come in returns. SIGPIPE and SIGXFSZ are
// ignored: a standard output whose reader has gone, or a write past the file
// size limit, is a write that fails. The previous
// dispositions come back at its end; the noted signal stays noted.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

// The stop signal noted so far, or 0.
int stop_signal();
// "SIGHUP", "SIGINT", ...: the name of a signal.
std::string signal_name(int sig);

// The outcome of writing a file: 0 done, 1 a file of that name exists, 2 it
// cannot be created or written, 128 + the signal when a stop signal came.
// `why` says it after the file's name ("exists; it is not replaced").
struct Written {
    int status = 0;
    std::string why;
};

// Status 1 with its reason when a file (or a link, even a dangling one) is
// at the host path `path`; status 0 when the name is free.
Written refuse_existing(const std::string& path);

// Writes `bytes` as the new file at the host path `path`: first under a
// temporary name in the same directory, which takes the final name only once
// every byte is written, and only if no file of that name exists then (the
// last step is itself exclusive). On any failure, and when a stop signal has
// been noted before the file is in place, nothing is left.
Written write_new_file(const std::string& path, std::string_view bytes);
// The same for bytes given in pieces, written one after another.
Written write_new_file(const std::string& path, const std::vector<std::string_view>& pieces);

// Writes the file at `path` as write_new_file does, but a file of that name
// (or a link, which is replaced itself, never what it points to) is
// replaced: the complete temporary file is renamed over it in one step, so
// that until then the old file is there as it was, and on any failure it
// stays so.
Written replace_file(const std::string& path, std::string_view bytes);
Written replace_file(const std::string& path, const std::vector<std::string_view>& pieces);

// The name under which the `k`-th attempt of this process writes the file
// `path` before it takes its name: hidden, in the same directory.
std::string temporary_name(const std::string& path, int k);

// A file written in pieces as they come, under a temporary name that takes
// the final one at finish() (as write_new_file and replace_file, which write
// through it). A failure of any step, or the end of the object before
// finish(), removes the temporary file: nothing is left.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { abandon(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Creates the temporary file; without `replace` a name that is taken
    // is refused (and at finish() too, if it is taken meanwhile).
    Written open(const std::string& path, bool replace = false);
    Written append(std::string_view bytes);
    Written finish();
    // Removes the temporary file (nothing is written at the path).
    void abandon();

private:
    void failed(Written& w);
    std::string path_, temp_;
    int fd_ = -1;
    bool replace_ = false;
};

// Writes `bytes` whole to the descriptor `fd` (standard output): a closed
// descriptor, a full disk or a reader gone is status 2, a stop signal while
// a write waits 128 + the signal.
Written write_all(int fd, std::string_view bytes);

}  // namespace zab
