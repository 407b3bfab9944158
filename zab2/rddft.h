// ZAB2's reader of a spectral result file.
#pragma once

#include <cstdint>

#include "common/dft_read.h"
#include "common/records/io.h"

namespace zab2 {

// Reads the harmonic set of one station from the spectral result file on
// LUNINV (either layout), echoes it on the console and writes the station
// block to LUNOUTV. Stops the run when the file announces no band or more
// bands than the arrays hold.
void RDDFT(int LUNINV, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV, float* RSQV, float* AMPV,
           float* FREQV, float* PHAV);

// The same from `in`, its records (console echo and station block) into
// `out`. With held records (in.held()) it may run on any thread: a band
// count that would stop the run raises rec::NotHeld instead.
void RDDFT(zab::DftReader& in, rec::Sink& out, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV,
           float* RSQV, float* AMPV, float* FREQV, float* PHAV);

}  // namespace zab2
