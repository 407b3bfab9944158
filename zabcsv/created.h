// What one run creates on disk: the files it wrote and the folders it made,
// each noted at the moment it came into being. A run that fails, or that a
// stop signal ends, removes exactly those and nothing else: not a file of the
// same name that another process made meanwhile, not a folder that was there.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

namespace zabcsv::created {

// Makes the folder `dir` and every folder above it that does not exist yet,
// noting each one this call made. False, with the reason in `why`, when one
// cannot be made.
bool make_dirs(const std::string& dir, std::string& why);

enum class Made { done, exists, failed };
// Creates `path` exclusively (never opening a file that exists, whoever
// made it) and writes `bytes` to it. The file is noted as soon as it exists,
// so that a failure on the way removes it. `why` tells a failure.
Made write_new(const std::string& path, std::string_view bytes, std::string& why);

// Writes `bytes` as write_new does, under a temporary name beside `path`
// (returned in `temp`), for put_in_place to give it the name `path` later.
Made write_temp(const std::string& path, std::string_view bytes, std::string& temp, std::string& why);

// A file written under a temporary name, and the name it is to take.
struct Move {
    std::string temp, path;
};
// Renames each temporary file over its path (replacing a file of that
// name), with the stop signals held back, then keeps what the run made as
// keep_all does. The files that take new names go first; when one cannot,
// those placed before it are removed and nothing is replaced. False, with the
// path in `failed` and the reason in `why`, at the first rename that fails
// (past the new names, the files renamed before it stay in place).
bool put_in_place(const std::vector<Move>& moves, std::string& failed, std::string& why);

// Removes what has been noted, the last made first, and forgets it.
void remove_all();
// The run succeeded: what it made stays and is forgotten, and the stop
// signals have their default effect again.
void keep_all();

// From now on the stop signals (SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM,
// SIGUSR1, SIGUSR2) remove what has been noted, write
// `message` and a line end to the error output and end the process with
// status 128 + the signal's number; SIGXFSZ is ignored, so that a write
// past the file size limit fails as a write. `message` must outlive the
// process.
void remove_on_stop_signal(const char* message);

// The stop signals held back on the calling thread while it lives. A file is
// made and noted under it, so that the handler never finds it made and not
// noted; threads started under it inherit it and never take a stop signal,
// which then comes to a thread that holds it back only while it makes one.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace zabcsv::created
