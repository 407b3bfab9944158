// Helpers for the tests: temporary working directories, CR LF files, running
// a program binary with a given standard input, and decoding console bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    // A fresh directory inside `parent`.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` exactly as given (creating parent directories).
    void write(const std::string& rel, std::string_view bytes) const;
    // Writes the lines of `text` (separated by \n) each ended by CR LF.
    void write_lines(const std::string& rel, std::string_view text) const { write(rel, crlf(text)); }
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // Copies a file from the examples directory.
    void copy_example(const std::string& example_rel, const std::string& rel) const;

    static std::string crlf(std::string_view text);

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;   // exit status, or -1 when the program died of a signal
    std::string out;   // standard output bytes
    std::string err;   // error output bytes
};

// Runs `binary` in `cwd` with `input` as its standard input (closed after it).
// `in_child`, when given, runs in the child just before the program starts
// (to set its environment or its limits, leaving the test's own alone).
RunResult run(const std::string& binary, const std::filesystem::path& cwd, std::string_view input = {},
              const std::function<void()>& in_child = nullptr);

// The console lines as a terminal shows them: each record's leading CR LF
// becomes a line break; the first line (empty, before the first record) is
// dropped. Bytes other than CR LF pairs are kept as they are.
std::string console_text(std::string_view out);

// Splits text on "\n" into lines; a text ending with "\n" gives a last,
// empty line.
std::vector<std::string> lines(std::string_view text);

// Splits text on "\r\n" into records (a final piece without CR LF is kept).
std::vector<std::string> records(std::string_view text);

}  // namespace ts
