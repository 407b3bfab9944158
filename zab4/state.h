// Program-wide values of ZAB4: the run parameters of the control file, the
// station context of the driver and the arrays of the analysis. They are
// reused from station to station; reset_state() clears them for a new run.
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
// The year window as the control file gives it: every station starts from it
// (the reader narrows NFIRST and NLAST to the station's own years).
extern std::int32_t NFIRST_RUN, NLAST_RUN;

// ---- File numbers of the current station ----
extern int LUNIN, LUNOUT;

// ---- Station context (driver) ----
extern std::int32_t LOC, IDNUM, NYFST, NYLST;
extern float ALAT, ALON, ELEV;
extern rec::Text<18> IDNAME;
extern rec::Text<15> FILOUT;
extern std::int32_t MOFST, MOLST;
extern rec::Text<3> ANS;
extern rec::Text<8> NEWNAM;
extern rec::Text<10> RUNDATE;

// ---- Analysis of the current station ----
extern float DATA[NMAX], TIME[NMAX];
extern std::int32_t NDATA;
extern bool MASK[NMAX];
extern std::int32_t NGOOD;
extern float WORK[NWORK];
extern float AVG[3], SD[3], C[3], PERR[3];
extern std::int32_t NPAIR;
// Per band; PHA is the phase counted from TREF, as the band rows hold it.
extern float AMP[MAXFRQ], PHA[MAXFRQ], RSQ[MAXFRQ], FRATIO[MAXFRQ];
extern float DEN, CAPA, CAPB, FAC;
extern std::int32_t IREF;
extern rec::Text<7> MONLAB;
extern rec::Text<4> VARNAM;

// Every value above back to its initial state (zeros and blanks).
void reset_state();

}  // namespace zab4
