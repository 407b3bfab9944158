/*
 * Holds the storage behind the program-wide values and resets it.
 */
#include "zab4/state.h"

#include <algorithm>
#include <iterator>

namespace zab4 {

zab::control::Values CONTROL;

int LUNIN, LUNOUT;

std::int32_t LOC;
rec::Text<15> FILOUT;
rec::Text<3> ANS;
rec::Text<8> NEWNAM;
rec::Text<10> RUNDATE;

void reset_state() {
    // Assigns in place, so the references in state.h stay valid.
    CONTROL = {};
    LUNIN = LUNOUT = 0;
    LOC = 0;
    FILOUT = {}; ANS = {}; NEWNAM = {}; RUNDATE = {};
}

}  // namespace zab4
