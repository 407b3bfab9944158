// Shared pieces of the fuzz harnesses: a scratch directory that stands for
// the drive root "c:\", files put into it, a program's main line run in
// process with its console captured, and the checks that every run must pass
// whatever its input.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "common/records/io.h"

namespace fz {

// Ends the process with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const std::string& what, std::string_view detail = {}) {
    std::fprintf(stderr, "\nHARNESS CHECK FAILED: %s\n%.*s\n", what.c_str(), static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void remove_tree(const std::string& path);

// The scratch directory of this process; the harness works inside it. It is
// removed when the process ends normally.
inline const std::string& scratch() {
    struct Dir {
        std::string path;
        Dir() {
            path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zabfuzz.XXXXXX";
            if (!mkdtemp(path.data())) fail("mkdtemp");
            if (chdir(path.c_str()) != 0) fail("chdir");
        }
        ~Dir() {
            if (chdir("/") == 0) remove_tree(path);
        }
    };
    static const Dir dir;
    return dir.path;
}

inline void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") remove_tree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Empties the scratch directory (and makes it the working directory).
inline void clear_scratch() {
    const std::string& dir = scratch();
    if (chdir(dir.c_str()) != 0) fail("chdir");
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") remove_tree(n);
        }
        closedir(d);
    }
}

// The files a run starts with, by relative path, and their bytes.
using Files = std::map<std::string, std::string>;

inline void put_files(const Files& files) {
    for (const auto& [rel, bytes] : files) {
        auto slash = rel.rfind('/');
        if (slash != std::string::npos) mkdir(rel.substr(0, slash).c_str(), 0777);
        std::ofstream f(rel, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

inline std::string example(const std::string& rel) {
    std::string s = read_file(std::string(EXAMPLES_DIR) + "/" + rel);
    if (s.empty()) fail("example file missing: " + rel);
    return s;
}

inline std::string seed(const std::string& rel) {
    std::string s = read_file(std::string(FUZZ_DIR) + "/" + rel);
    if (s.empty()) fail("seed file missing: " + rel);
    return s;
}

// A run-time error report names the file, and for a record or a field error
// also the record and the columns.
inline void check_report(const std::string& line, const std::string& err) {
    const std::string head = " ***** RUN-TIME ERROR ";
    if (line.compare(0, head.size(), head) != 0) return;
    int no = std::atoi(line.c_str() + head.size());
    if (no == 901 || no == 902) fail("a program fault reached the user", err);
    bool keyboard = line.find("keyboard") != std::string::npos;
    if (no >= 101 && no <= 103 && line.find("file") == std::string::npos) fail("open report names no file", err);
    if (no >= 200 && no < 400 && !keyboard) {
        if (line.find("record") == std::string::npos || line.find("file ") == std::string::npos)
            fail("read report does not name the record and the file", err);
    }
    if (no >= 301 && no <= 304 && line.find("columns") == std::string::npos)
        fail("field report does not name the columns", err);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `main_line` in this process on the files given, with `console` as the
// keyboard, and checks what every run must satisfy: an exit status of 0, 1
// or 2, one stop line or run-time report on the error output, a report that
// names what failed, and every file the run started with left as it was.
inline Outcome run(void (*main_line)(), const Files& files, std::string_view console) {
    clear_scratch();
    put_files(files);
    // The fuzzed inputs are small: starting the run's threads at every input
    // would cost more than the run (set ZAB_THREADS to fuzz the threads).
    setenv("ZAB_THREADS", "1", 0);
    Outcome o;
    rec::capture_console(&o.out);
    rec::capture_error(&o.err);
    rec::feed_console(console);
    o.status = rec::run_program(main_line);
    rec::reset();
    rec::capture_console(nullptr);
    rec::capture_error(nullptr);

    if (o.status < 0 || o.status > 2) fail("exit status " + std::to_string(o.status), o.err);
    // The error output holds exactly one line, framed by CR LF.
    if (o.err.size() < 4 || o.err.compare(0, 2, "\r\n") != 0 || o.err.compare(o.err.size() - 2, 2, "\r\n") != 0)
        fail("error output is not one framed line", o.err);
    std::string line = o.err.substr(2, o.err.size() - 4);
    if (line.find("\r\n") != std::string::npos) fail("more than one line on the error output", o.err);
    bool stop_line = line.rfind("Execution terminated : ", 0) == 0;
    bool report = line.rfind(" ***** RUN-TIME ERROR ", 0) == 0;
    if (!stop_line && !report) fail("unknown line on the error output", o.err);
    if (report && o.status != 2) fail("run-time report without exit status 2", o.err);
    if (line == "Execution terminated : 0" && o.status != 2) fail("error stop without exit status 2", o.err);
    check_report(line, o.err);
    if (std::getenv("ZAB_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "status %d: %s\n", o.status, line.c_str());
        if (std::string(std::getenv("ZAB_FUZZ_VERBOSE")) == "2") std::fprintf(stderr, "%s\n", o.out.c_str());
    }
    for (const auto& [rel, bytes] : files) {
        if (read_file(rel) != bytes) fail("input file changed: " + rel, o.err);
    }
    return o;
}

// True when a name field could leave the scratch directory; such inputs are
// not what the harness explores.
inline bool leaves_scratch(std::string_view data) { return data.find("..") != std::string_view::npos; }

}  // namespace fz
