#include "zab2/state.h"

#include <algorithm>
#include <iterator>

namespace zab2 {

zab::control::Values CONTROL;

int LUNIN, LUNOUT;

std::int32_t ISTA;
rec::Text<15> FILOUT;
rec::Text<3> ANS;
rec::Text<8> NEWNAM;
rec::Text<10> RUNDATE;

float TREF;
std::int32_t NFREQ;
float AVG;
float FREQ[MAXFRQ], AMP[MAXFRQ], PHA[MAXFRQ], RSQ[MAXFRQ];

void reset_state() {
    CONTROL = {};
    LUNIN = LUNOUT = 0;
    ISTA = 0;
    FILOUT = {};
    ANS = {};
    NEWNAM = {};
    RUNDATE = {};
    TREF = AVG = 0.0f;
    NFREQ = 0;
    std::fill(std::begin(FREQ), std::end(FREQ), 0.0f);
    std::fill(std::begin(AMP), std::end(AMP), 0.0f);
    std::fill(std::begin(PHA), std::end(PHA), 0.0f);
    std::fill(std::begin(RSQ), std::end(RSQ), 0.0f);
}

}  // namespace zab2
