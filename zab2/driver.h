// The main line of ZAB2.
#pragma once

#include <cstdint>

namespace zab2 {

// Run date, control file, station loop, end of the run; the run's threads
// are created here and shared by every station.
void zab2_main();

// Stations, since the process started, whose records were composed ahead of
// the units and used (for tests that must know which path a station took).
std::uint64_t stations_read_ahead();

}  // namespace zab2
