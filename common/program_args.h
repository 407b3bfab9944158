// The command line of zab4 and zab2. Both programs take no arguments and run
// as soon as they are started; the two conventions of the shell are honoured
// before anything else happens, so that `zab4 --help` never runs an analysis.
#pragma once

#include <optional>

namespace zab {

// With no argument: nullopt, and the program runs. `--help` or `-h`: the
// usage text on standard output, status 0. `--version`: the name and the
// project version on standard output, status 0. Any other argument: the usage
// on standard error, status 2. In those cases no file is read or written.
std::optional<int> program_arguments(const char* name, const char* usage, int argc, char** argv);

}  // namespace zab
