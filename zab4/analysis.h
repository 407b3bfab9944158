// The analysis of one station: statistics, refusals, time origin, report
// header, the fit at every frequency with its console trace and table rows,
// and the reconstruction table. Works on the program-wide values of state.h
// with the station's data file on LUNIN (at its first record) and its new
// spectral result file on LUNOUT (empty); MOFST and MOLST set by the driver.
#pragma once

namespace zab {
class Threads;
}

namespace zab4 {

// Reads the series (RDDAT, which narrows NFIRST and NLAST in place), then
// mask, mean and standard deviation. A standard deviation not above 1.0E-5,
// or fewer than 4 present values, refuses the station with its console
// message and returns false: nothing has been written to LUNOUT. Otherwise
// fixes FAC, TREF and IREF, writes the report header (console and file) and,
// per frequency, its console lines and table row; AMP, PHA, RSQ and FRATIO
// hold the results. Returns true. With `threads`, the bands of a long enough
// station are fitted and their records composed on those threads, and
// written here in order: the same bytes as on one thread.
bool analyse_station(zab::Threads* threads = nullptr);

// The reconstruction table of an accepted station, appended to LUNOUT, with
// the console lines that frame it, its rows shared among `threads` as the
// bands are. May set the sign of ISTEP.
void reconstruct_station(zab::Threads* threads = nullptr);

}  // namespace zab4
