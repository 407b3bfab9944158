#include "tests/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ts {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
    std::string templ = (parent / "zabtest.XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, std::string_view bytes) const {
    fs::path p = path_ / rel;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& rel) const {
    std::ifstream f(path_ / rel, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& rel) const { return fs::exists(path_ / rel); }

void TempDir::copy_example(const std::string& example_rel, const std::string& rel) const {
    fs::path p = path_ / rel;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    fs::copy_file(fs::path(EXAMPLES_DIR) / example_rel, p, fs::copy_options::overwrite_existing);
}

std::string TempDir::crlf(std::string_view text) {
    std::string r;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < text.size()) {
                r.append(text.substr(start));
                r += "\r\n";
            }
            break;
        }
        r.append(text.substr(start, nl - start));
        r += "\r\n";
        start = nl + 1;
    }
    return r;
}

static std::string slurp_fd(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

RunResult run(const std::string& binary, const fs::path& cwd, std::string_view input,
              const std::function<void()>& in_child) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (in_child) in_child();
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]); close(out[1]); close(err[1]);
    std::string input_copy(input);
    std::thread feeder([fd = in[1], input_copy] {
        size_t off = 0;
        while (off < input_copy.size()) {
            ssize_t n = ::write(fd, input_copy.data() + off, input_copy.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        close(fd);
    });
    RunResult r;
    std::thread errreader([&] { r.err = slurp_fd(err[0]); });
    r.out = slurp_fd(out[0]);
    errreader.join();
    feeder.join();
    close(out[0]); close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string console_text(std::string_view out) {
    std::string r;
    size_t i = 0;
    if (out.substr(0, 2) == "\r\n") i = 2;
    for (; i < out.size(); ++i) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
            r += '\n';
            ++i;
        } else {
            r += out[i];
        }
    }
    return r;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> v;
    size_t start = 0;
    for (;;) {
        size_t e = text.find('\n', start);
        if (e == std::string_view::npos) {
            v.emplace_back(text.substr(start));
            return v;
        }
        v.emplace_back(text.substr(start, e - start));
        start = e + 1;
    }
}

std::vector<std::string> records(std::string_view text) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t e = text.find("\r\n", start);
        if (e == std::string_view::npos) {
            v.emplace_back(text.substr(start));
            break;
        }
        v.emplace_back(text.substr(start, e - start));
        start = e + 2;
    }
    return v;
}

}  // namespace ts
