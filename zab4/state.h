// Program-wide values of ZAB4: the run parameters of the control file and
// the driver's place in the station list. A station's own values are in
// station.h; reset_state() clears these for a new run.
#pragma once

#include <cstdint>

#include "common/control_layout.h"
#include "common/input_layout.h"
#include "common/records/io.h"

namespace zab4 {

// Capacities: the run's (values of a station series, frequencies, stations)
// and the regressor work area, two values for each of a series.
using zab::MAXFRQ;
using zab::MAXSTA;
using zab::NMAX;
constexpr std::int32_t NWORK = 2 * NMAX;

// Fixed file numbers: the control file's, and the station header file's.
using zab::LUNNL;
constexpr int LUNHDR = 10;

// ---- Run parameters (control file) ----
// The values of VOLP/ZAB4.NL as read through its layout, each also known by
// its own name.
extern zab::control::Values CONTROL;
inline std::int32_t& IVAR = CONTROL.IVAR;
inline rec::Text<8>& VUNITS = CONTROL.VUNITS;
inline rec::Text<8>& VTIME = CONTROL.VTIME;
inline std::int32_t& NS = CONTROL.NS;
inline std::int32_t& NQ = CONTROL.NQ;
inline float& SNS = CONTROL.SNS;
inline std::int32_t& MFIRST = CONTROL.MFIRST;
inline std::int32_t& MLAST = CONTROL.MLAST;
inline std::int32_t& MONTH = CONTROL.MONTH;
inline std::int32_t& NFIRST = CONTROL.NFIRST;
inline std::int32_t& NLAST = CONTROL.NLAST;
inline std::int32_t& ITIME = CONTROL.ITIME;
inline std::int32_t& NSTA = CONTROL.NSTA;
inline std::int32_t& IFIRST = CONTROL.IFIRST;
inline std::int32_t& ILAST = CONTROL.ILAST;
inline std::int32_t& ISTEP = CONTROL.ISTEP;
inline rec::Text<12> (&FILDAT)[MAXSTA] = CONTROL.FILDAT;
inline std::int32_t& NFREQ = CONTROL.NFREQ;
inline float (&FREQ)[MAXFRQ] = CONTROL.FREQ;
inline std::int32_t& IPHASE = CONTROL.IPHASE;
inline std::int32_t& NYEARS = CONTROL.NYEARS;
inline float& EXPON = CONTROL.EXPON;
inline float& EXPTRD = CONTROL.EXPTRD;
inline float& FACTOR = CONTROL.FACTOR;
inline float& TREF = CONTROL.TREF;
inline rec::Text<30>& FILHDR = CONTROL.FILHDR;

// ---- File numbers of the current station ----
extern int LUNIN, LUNOUT;

// ---- The driver ----
extern std::int32_t LOC;
extern rec::Text<15> FILOUT;
extern rec::Text<3> ANS;
extern rec::Text<8> NEWNAM;
extern rec::Text<10> RUNDATE;

// Every value above back to its initial state (zeros and blanks).
void reset_state();

}  // namespace zab4
