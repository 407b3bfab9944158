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

// A new file written in pieces as they come, under a temporary name that
// takes the final one at finish() (as write_new_file, which writes through
// it). A failure of any step, or the end of the object before finish(),
// removes the temporary file: nothing is left.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { abandon(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Refuses a name that is taken, creates the temporary file.
    Written open(const std::string& path);
    Written append(std::string_view bytes);
    Written finish();
    // Removes the temporary file (nothing is written at the path).
    void abandon();

private:
    void failed(Written& w);
    std::string path_, temp_;
    int fd_ = -1;
};

// Writes `bytes` whole to the descriptor `fd` (standard output): a closed
// descriptor, a full disk or a reader gone is status 2, a stop signal while
// a write waits 128 + the signal.
Written write_all(int fd, std::string_view bytes);

}  // namespace zab
