#include "common/program_args.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/version.h"

namespace zab {

namespace {

// Writes the text whole; a failed write (a full disk, a closed descriptor)
// turns a success into status 2, so that nothing cut short is reported as done.
int say(std::FILE* to, const char* text, int status) {
    const bool ok = std::fputs(text, to) >= 0 && std::fflush(to) == 0;
    return ok ? status : 2;
}

}  // namespace

std::optional<int> program_arguments(const char* name, const char* usage, int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const char* a = argv[1];
    if (argc == 2 && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) return say(stdout, usage, 0);
    if (argc == 2 && std::strcmp(a, "--version") == 0)
        return say(stdout, (std::string(name) + " " + version() + "\n").c_str(), 0);
    std::fprintf(stderr, "%s: takes no arguments ('%s' given)\n", name, a);
    say(stderr, usage, 2);
    return 2;
}

}  // namespace zab
