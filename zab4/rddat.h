// ZAB4's monthly data reader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/records/io.h"

namespace zab4 {

// Reads the yearly series of one station from its monthly data file on `in`
// (a unit positioned at its first record, or the file's bytes held in
// memory, on any thread), its console lines into `trace`. Keeps the years
// of the window NFIRST..NLAST (narrowed in place to NYFST..NYLST), takes
// month MLAST of each (MLAST raised in place to MFIRST when smaller), marks
// missing values by the rule of IVAR, scales by FACTOR and raises to EXPON
// when EXPON > 0.001. DATA and TIME receive NDATA values; NMAX is their
// capacity. What cannot be read stops the run with the unit's report.
void RDDAT(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS, float FACTOR,
           float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST, std::int32_t& NLAST,
           std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME, std::int32_t& NDATA);

}  // namespace zab4
