// Program-wide values of ZAB2: the control values of its control file and
// the station context of the driver (a station's harmonic set is in
// station.h); reset_state() clears everything for a new run.
#pragma once

#include <cstdint>

#include "common/dft_read.h"
#include "common/input_layout.h"
#include "common/records/io.h"

namespace zab2 {

// Capacities (station list, bands of a spectral result file) and the fixed
// file number of the control file, which the stations' files follow.
using zab::MAXFRQ;
using zab::MAXSTA;
using zab::LUNNL;

// ---- Control values ----
extern std::int32_t IVAR;
extern rec::Text<8> VUNITS, VTIME;
extern float EXPON;
extern std::int32_t NS, NQ;
extern std::int32_t IFIRST, ILAST, ISTEP;
extern std::int32_t NSTA;
extern rec::Text<12> FILDAT[MAXSTA];

// ---- File numbers of the current station ----
extern int LUNIN, LUNOUT;

// ---- Station context ----
extern std::int32_t ISTA;
extern rec::Text<15> FILOUT;
extern rec::Text<3> ANS;
extern rec::Text<8> NEWNAM;
extern rec::Text<10> RUNDATE;

// Every value above back to its initial state (zeros and blanks).
void reset_state();

}  // namespace zab2
