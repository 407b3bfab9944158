#include "zab4/state.h"

#include <algorithm>
#include <iterator>

namespace zab4 {

std::int32_t IVAR;
rec::Text<8> VUNITS, VTIME;
std::int32_t NS, NQ;
float SNS;
std::int32_t MFIRST, MLAST, MONTH, NFIRST, NLAST, ITIME, NSTA;
std::int32_t IFIRST, ILAST, ISTEP;
rec::Text<12> FILDAT[MAXSTA];
std::int32_t NFREQ;
float FREQ[MAXFRQ];
std::int32_t IPHASE, NYEARS;
float EXPON, EXPTRD, FACTOR, TREF;
rec::Text<30> FILHDR;

int LUNIN, LUNOUT;

std::int32_t LOC;
rec::Text<15> FILOUT;
rec::Text<3> ANS;
rec::Text<8> NEWNAM;
rec::Text<10> RUNDATE;

void reset_state() {
    IVAR = NS = NQ = MFIRST = MLAST = MONTH = NFIRST = NLAST = ITIME = NSTA = 0;
    IFIRST = ILAST = ISTEP = NFREQ = IPHASE = NYEARS = 0;
    SNS = EXPON = EXPTRD = FACTOR = TREF = 0.0f;
    VUNITS = {}; VTIME = {}; FILHDR = {};
    std::fill(std::begin(FILDAT), std::end(FILDAT), rec::Text<12>{});
    std::fill(std::begin(FREQ), std::end(FREQ), 0.0f);
    LUNIN = LUNOUT = 0;
    LOC = 0;
    FILOUT = {}; ANS = {}; NEWNAM = {}; RUNDATE = {};
}

}  // namespace zab4
