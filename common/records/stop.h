// The ends of a run: the stop with a code, the stop with a text and the
// run-time error report, the routine those reports name, and the frame of a
// program's main line that turns a stop into its stop line and exit status.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace rec {

// The signals that stop a run: each ends a process by default, and a user
// sends it to end one (SIGHUP when the terminal closes, Ctrl-C, Ctrl-\, a
// timer, a kill, a user's signal).
inline constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

// Error numbers of the run-time error report.
enum class ErrNo : int {
    open_missing = 101,      // open OLD: no such file
    open_exists = 102,       // open NEW: a file of that name exists
    open_failed = 103,       // open: any other reason (not a regular file, no permission, bad name)
    end_of_file = 201,       // a read found no record
    no_line_end = 202,       // the last line of the file has no CR LF
    record_too_long = 203,   // a record of more than 1024 characters
    read_failed = 204,       // the operating system failed to read
    bad_character = 301,     // a character not allowed in a numeric or logical field
    int_overflow = 302,      // an integer outside 32 bits
    real_overflow = 303,     // a real outside the single-precision range
    logical_blank = 304,     // a logical field of blanks
    write_failed = 401,      // the operating system failed to write (disk full, size limit)
    unit_not_connected = 501,
};

// The end of a run, thrown by the stops and caught by run_program.
struct Stop {
    int status;         // exit status of the process
    std::string line;   // what goes to the error output, framed there by CR LF before and after
};

// The routine that issues the following statements, named in run-time error
// reports. Scoped: the previous name is restored on leaving the scope.
class Routine {
public:
    explicit Routine(const char* name);
    ~Routine();
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    static const char* current();
private:
    const char* previous_;
};

// The stop with a code (every error stop uses code 0): "Execution terminated : 0",
// exit status 2.
[[noreturn]] void stop_code(int code);
// The stop with a text: "Execution terminated : " and the text, with the
// given exit status (0 for the normal end of a run, 1 for a refused prompt).
[[noreturn]] void stop_text(std::string_view text, int status);
// A run-time error report; exit status 2.
[[noreturn]] void runtime_error(ErrNo no, const std::string& reason);

// Runs a program's main line: catches its Stop, writes the stop line to the
// error output, closes every unit and returns the exit status. While it runs,
// SIGXFSZ and SIGPIPE are ignored (a write past the size limit fails as a
// write, a closed console shows nothing more), and a stop signal
// (kStopSignals) stops the run after the record being transferred:
// "Execution terminated : INTERRUPTED", exit status 128 + the signal's
// number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int run_program(void (*main_line)());

}  // namespace rec
