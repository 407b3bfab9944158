// The main line of ZAB4.
#pragma once

namespace zab4 {

// Run date, control file, station loop, end of the run; the run's threads
// are created here and shared by every station.
void zab4_main();

}  // namespace zab4
