// The main line of ZAB2.
#pragma once

namespace zab2 {

// Run date, control file, station loop, end of the run; the run's threads
// are created here and shared by every station.
void zab2_main();

}  // namespace zab2
