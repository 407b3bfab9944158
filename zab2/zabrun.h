// ZAB2's reconstruction table.
#pragma once

#include <cstdint>

#include "common/recon.h"
#include "common/records/io.h"

namespace zab {
class Threads;
}

namespace zab2 {

// The reconstruction table of the current station on LUNOUT: zero-frequency
// warnings, the table header, one row per grid point, and the closing
// file-name line on the console. The rows are shared among `threads` (the
// same bytes as on one thread).
void reconstruct_station(zab::Threads* threads = nullptr);

// The same table of the harmonic set `h`, for the station whose spectral
// result file is `fildat`, written to LUNOUTV, composed into `out` on the
// calling thread (any thread), without the closing file-name line. ISTEPV is
// the grid step, whose sign is set as for the current station.
void compose_table(rec::Sink& out, const zab::Harmonics& h, int LUNOUTV, const rec::Text<12>& fildat,
                   std::int32_t ISTEPV);

}  // namespace zab2
