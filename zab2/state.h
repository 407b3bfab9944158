// Program-wide values of ZAB2: the control values of its control file and
// the station context of the driver (a station's harmonic set is in
// station.h); reset_state() clears everything for a new run.
#pragma once

#include <cstdint>

#include "common/control_layout.h"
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
// The values of VOLP/ZAB.NL as read through its layout, each also known by
// its own name (the layout's other values are not lines of this file).
extern zab::control::Values CONTROL;
inline std::int32_t& IVAR = CONTROL.IVAR;
inline rec::Text<8>& VUNITS = CONTROL.VUNITS;
inline rec::Text<8>& VTIME = CONTROL.VTIME;
inline float& EXPON = CONTROL.EXPON;
inline std::int32_t& NS = CONTROL.NS;
inline std::int32_t& NQ = CONTROL.NQ;
inline std::int32_t& IFIRST = CONTROL.IFIRST;
inline std::int32_t& ILAST = CONTROL.ILAST;
inline std::int32_t& ISTEP = CONTROL.ISTEP;
inline std::int32_t& NSTA = CONTROL.NSTA;
inline rec::Text<12> (&FILDAT)[MAXSTA] = CONTROL.FILDAT;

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
