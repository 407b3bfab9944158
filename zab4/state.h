// Program-wide values of ZAB4: the run parameters of the control file and
// the driver's place in the station list. A station's own values are in
// station.h; reset_state() clears these for a new run.
#pragma once

#include <cstdint>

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
extern std::int32_t IVAR;
extern rec::Text<8> VUNITS, VTIME;
extern std::int32_t NS, NQ;
extern float SNS;
extern std::int32_t MFIRST, MLAST, MONTH, NFIRST, NLAST, ITIME, NSTA;
extern std::int32_t IFIRST, ILAST, ISTEP;
extern rec::Text<12> FILDAT[MAXSTA];
extern std::int32_t NFREQ;
extern float FREQ[MAXFRQ];
extern std::int32_t IPHASE, NYEARS;
extern float EXPON, EXPTRD, FACTOR, TREF;
extern rec::Text<30> FILHDR;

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
