// One ZAB2 station's work, as a function of its input: its spectral result
// file goes in; the records of the station block and the reconstruction
// table (console and output file) and the stop it met come out. The control values are only read. zab4/analysis.h
// explains how the stations are worked out ahead and used in their turn.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ahead.h"
#include "common/records/io.h"

namespace zab {
class Threads;
}

namespace zab2 {

// The harmonic set of a station as RDDFT reads it.
struct Station {
    float TREF = 0.0f, AVG = 0.0f;
    std::int32_t NFREQ = 0;
    std::vector<float> FREQ, AMP, PHA, RSQ;
};

// Station k (from 0): its spectral result file read from `in` (echoed on the
// console, the station block written), then the zero-frequency warnings,
// the table header and one row per grid point of step ISTEPV (its sign
// set); console records and file records for `unit` into `out`. Raises the stop it meets, after the records
// before it. With `threads` the table's rows are shared among them (the
// same bytes).
void work(int k, rec::Source in, std::int32_t ISTEPV, Station& s, rec::Sink& out, int unit,
          zab::Threads* threads = nullptr);

// A station worked out ahead and the room of its harmonic set.
struct Ahead {
    zab::Ahead value;
    Station station;
};

// Station k worked out into `a` on any thread. Never raises.
void work_ahead(int k, std::int32_t ISTEPV, Ahead& a);

// The output file name the program generates (the same for every station).
rec::Text<15> output_name();

}  // namespace zab2
