// The project's version, as the tools print it for --version.
#pragma once

namespace zab {

// The version of this build of the programs and tools, e.g. "1.0.0".
const char* version();

}  // namespace zab
