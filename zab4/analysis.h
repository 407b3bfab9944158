// The analysis of one station: statistics, refusals, time origin, report
// header, the fit at every frequency with its console trace and table rows,
// and the reconstruction table. Works on the program-wide values of state.h
// with the station's data file on LUNIN (at its first record) and its new
// spectral result file on LUNOUT (empty); MOFST and MOLST set by the driver.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/records/io.h"

namespace zab {
class Threads;
}

namespace zab4 {

// A station analysed ahead (analyse_ahead): the series its steps must
// arrive at, the records of its bands and table, and the values its bands
// leave behind, the records for unit rec::kUnitToCome (delivered to the
// station's LUNOUT).
struct StationAhead {
    bool ok = false;    // analysed ahead to the end
    bool used = false;  // its bands were taken (analyse_station)
    // The data file read, the header years and the console lines of its
    // reading.
    rec::FileStamp stamp;
    std::int32_t NYFST = 0, NYLST = 0, MLAST = 0;
    rec::MemorySink trace;
    // The series before the bands.
    std::int32_t NFIRST = 0, NLAST = 0, NDATA = 0, NGOOD = 0;
    float AVG0 = 0.0f, SD0 = 0.0f, TREF = 0.0f, FAC = 0.0f;
    std::vector<float> DATA0, TIME;
    std::vector<char> MASK0;
    // What the bands leave: the series as the fits in place leave it, the
    // values of the last band and every band's results.
    std::vector<float> DATA, WORK;
    std::unique_ptr<bool[]> MASK;
    float AVG[3] = {}, SD[3] = {}, C[3] = {}, PERR[3] = {};
    std::int32_t NPAIR = 0;
    float DEN = 0.0f, CAPA = 0.0f, CAPB = 0.0f;
    std::vector<float> AMP, PHA, RSQ, FRATIO;
    rec::MemorySink bands, table;
};

// What the stations of a run read ahead share: the held records of the
// station header file and the values of the control file that the stations
// change as they go, as they stand for every station (the step's sign set).
// Set up by the main line before the stations; only read while they run.
struct AheadRun {
    std::span<const std::string_view> headers;
    float TREF = 0.0f;
    std::int32_t MLAST = 0, ISTEP = 0;
};

// Station k (from 0) analysed ahead of the units into `a` (whose room is
// used again), on any thread: its header record and data file read from
// held records, its statistics, every band fitted and its records composed,
// and its reconstruction table composed, on private copies of the station's
// values. Reads only what stays as it is while the stations run. Never
// raises: a station that cannot be analysed ahead (a file not held, a
// refusal, a stop, the work ahead given way to the units) comes back not ok,
// and is analysed on the units in its turn.
void analyse_ahead(const AheadRun& run, int k, StationAhead& a);

// Reads the series (RDDAT, which narrows NFIRST and NLAST in place), then
// mask, mean and standard deviation. A standard deviation too small
// (zab::variance_too_small), or fewer than 4 present values, refuses the
// station with its console message and returns false: nothing has been
// written to LUNOUT. Otherwise fixes FAC, TREF and IREF, writes the report
// header (console and file) and, per frequency, its console lines and table
// row; AMP, PHA (counted from TREF), RSQ and FRATIO hold the results. Returns true. With `threads`, the bands of a long enough
// station are fitted and their records composed on those threads, and
// written here in order: the same bytes as on one thread. With `ahead`, when
// the station's series is the one analysed ahead, its bands' records and
// results are taken from there.
bool analyse_station(zab::Threads* threads = nullptr, StationAhead* ahead = nullptr);

// The reconstruction table of an accepted station, appended to LUNOUT, with
// the console lines that frame it, its rows shared among `threads` as the
// bands are, or taken from `ahead` when analyse_station took its bands from
// there. May set the sign of ISTEP.
void reconstruct_station(zab::Threads* threads = nullptr, const StationAhead* ahead = nullptr);

// Stations, since the process started, whose bands and table came from the
// analysis ahead (for tests that must know which path a station took).
std::uint64_t stations_analysed_ahead();

}  // namespace zab4
