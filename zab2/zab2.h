// The routines of ZAB2, the reconstruction program: its control file, the
// station loop, the spectral file reader and the reconstruction table. They
// work on the program-wide values of state.h.
#pragma once

#include <cstdint>

namespace zab {
class Threads;
}

namespace zab2 {

// Opens VOLP/ZAB.NL, reads and echoes every line, sets LUNIN and LUNOUT and
// makes the checks, stopping the run on the first that fails.
void read_control();

// Reads the harmonic set of one station from the spectral result file on
// LUNINV (either layout), echoes it on the console and writes the station
// block to LUNOUTV. Stops the run when the file announces no band or more
// bands than the arrays hold.
void RDDFT(int LUNINV, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV, float* RSQV, float* AMPV,
           float* FREQV, float* PHAV);

// The reconstruction table of the current station on LUNOUT: zero-frequency
// warnings, the table header, one row per grid point, and the closing
// file-name line on the console. The rows are shared among `threads` (the
// same bytes as on one thread).
void reconstruct_station(zab::Threads* threads = nullptr);

// The main line: run date, control file, station loop, end of the run; the
// run's threads are created here and shared by every station.
void zab2_main();

}  // namespace zab2
