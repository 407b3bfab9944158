#include "zab4/state.h"

#include <algorithm>

namespace zab4 {

zab::control::Values CONTROL;
std::int32_t NFIRST_RUN, NLAST_RUN;

int LUNIN, LUNOUT;

std::int32_t LOC, IDNUM, NYFST, NYLST;
float ALAT, ALON, ELEV;
rec::Text<18> IDNAME;
rec::Text<15> FILOUT;
std::int32_t MOFST, MOLST;
rec::Text<3> ANS;
rec::Text<8> NEWNAM;
rec::Text<10> RUNDATE;

float DATA[NMAX], TIME[NMAX];
std::int32_t NDATA;
bool MASK[NMAX];
std::int32_t NGOOD;
float WORK[NWORK];
float AVG[3], SD[3], C[3], PERR[3];
std::int32_t NPAIR;
float AMP[MAXFRQ], PHA[MAXFRQ], RSQ[MAXFRQ], FRATIO[MAXFRQ];
float DEN, CAPA, CAPB, FAC;
std::int32_t IREF;
rec::Text<7> MONLAB;
rec::Text<4> VARNAM;

void reset_state() {
    CONTROL = {};
    NFIRST_RUN = NLAST_RUN = 0;
    LUNIN = LUNOUT = 0;
    LOC = IDNUM = NYFST = NYLST = MOFST = MOLST = 0;
    ALAT = ALON = ELEV = 0.0f;
    IDNAME = {}; FILOUT = {}; ANS = {}; NEWNAM = {}; RUNDATE = {};
    std::fill(std::begin(DATA), std::end(DATA), 0.0f);
    std::fill(std::begin(TIME), std::end(TIME), 0.0f);
    std::fill(std::begin(MASK), std::end(MASK), false);
    std::fill(std::begin(WORK), std::end(WORK), 0.0f);
    NDATA = NGOOD = NPAIR = IREF = 0;
    for (int i = 0; i < 3; ++i) AVG[i] = SD[i] = C[i] = PERR[i] = 0.0f;
    std::fill(std::begin(AMP), std::end(AMP), 0.0f);
    std::fill(std::begin(PHA), std::end(PHA), 0.0f);
    std::fill(std::begin(RSQ), std::end(RSQ), 0.0f);
    std::fill(std::begin(FRATIO), std::end(FRATIO), 0.0f);
    DEN = CAPA = CAPB = FAC = 0.0f;
    MONLAB = {}; VARNAM = {};
}

}  // namespace zab4
