// Variable name and month (or sub-series) label of the report header.
#pragma once

#include <cstdint>

#include "common/records/io.h"

namespace zab4 {

// VARNAM: the name of IVAR; MONLAB: code MONTH of the variable's row and four
// blanks (seven blanks for a MONTH without a code). IVAR outside 1-7: message
// (into `out`) and error stop.
void SETNAM(std::int32_t IVAR, std::int32_t MONTH, rec::Text<7>& MONLAB, rec::Text<4>& VARNAM,
            rec::Sink& out = rec::units());

}  // namespace zab4
