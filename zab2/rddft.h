// ZAB2's reader of a spectral result file.
#pragma once

#include <cstdint>

#include "common/records/io.h"

namespace zab2 {

// Reads the harmonic set of one station from the spectral result file on
// LUNINV (a unit, or the file's bytes held in memory; either layout), echoes
// it on the console and writes the station block for LUNOUTV, both into
// `out`. Stops the run when the file announces no band or more bands than
// the arrays hold.
void RDDFT(rec::Source LUNINV, rec::Sink& out, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV,
           float* RSQV, float* AMPV, float* FREQV, float* PHAV);

}  // namespace zab2
