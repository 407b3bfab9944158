#include "zab2/state.h"

#include <algorithm>
#include <iterator>

namespace zab2 {

std::int32_t IVAR;
rec::Text<8> VUNITS, VTIME;
float EXPON;
std::int32_t NS, NQ;
std::int32_t IFIRST, ILAST, ISTEP;
std::int32_t NSTA;
rec::Text<12> FILDAT[MAXSTA];

int LUNIN, LUNOUT;

std::int32_t ISTA;
rec::Text<15> FILOUT;
rec::Text<3> ANS;
rec::Text<8> NEWNAM;
rec::Text<10> RUNDATE;

void reset_state() {
    IVAR = NS = NQ = IFIRST = ILAST = ISTEP = NSTA = 0;
    EXPON = 0.0f;
    VUNITS = {};
    VTIME = {};
    std::fill(std::begin(FILDAT), std::end(FILDAT), rec::Text<12>{});
    LUNIN = LUNOUT = 0;
    ISTA = 0;
    FILOUT = {};
    ANS = {};
    NEWNAM = {};
    RUNDATE = {};
}

}  // namespace zab2
