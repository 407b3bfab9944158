// The analysis of one station: statistics, variance check, time origin,
// report header, the fit at every frequency with its console trace and table
// rows, and the reconstruction table. Works on the program-wide values of
// state.h with the station's data file on LUNIN and its new spectral result
// file on LUNOUT.
#pragma once

namespace zab4 {

// Statistics, time origin, report header and the fit at every frequency.
// Returns false when the station is refused (variance or too few values):
// then nothing has been written to LUNOUT.
bool analyse_station();

// The reconstruction table of the station, appended to LUNOUT.
void reconstruct_station();

}  // namespace zab4
