// ZAB2's reconstruction table.
#pragma once

namespace zab {
class Threads;
}

namespace zab2 {

// The reconstruction table of the current station on LUNOUT: zero-frequency
// warnings, the table header, one row per grid point, and the closing
// file-name line on the console. The rows are shared among `threads` (the
// same bytes as on one thread).
void reconstruct_station(zab::Threads* threads = nullptr);

}  // namespace zab2
