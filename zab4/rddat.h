// ZAB4's monthly data reader.
#pragma once

#include <cstdint>

#include "common/records/io.h"

namespace zab4 {

// The program's routine RDDAT: the shared monthly data reader
// (common/data_read.h, read_monthly_data, whose arguments these are), its
// run-time error reports naming RDDAT.
void RDDAT(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS, float FACTOR,
           float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST, std::int32_t& NLAST,
           std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME, std::int32_t& NDATA);

}  // namespace zab4
