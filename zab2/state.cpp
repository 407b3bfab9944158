/*
 * Holds the values shared by control reading, station loop and table.
 */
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

void reset_state() {
    // Assigned in place, so state.h's references into CONTROL stay bound.
    CONTROL = {};
    LUNIN = LUNOUT = 0;
    ISTA = 0;
    FILOUT = {};
    ANS = {};
    NEWNAM = {};
    RUNDATE = {};
}

}  // namespace zab2
