// ZAB4's monthly data reader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/records/sink.h"

namespace zab4 {

// Reads the yearly series of one station from its monthly data file on LUNIN,
// which must be positioned at its first record. Keeps the years of the window
// NFIRST..NLAST (narrowed in place to NYFST..NYLST), takes month MLAST of each
// (MLAST raised in place to MFIRST when smaller), marks missing values by the
// rule of IVAR, scales by FACTOR and raises to EXPON when EXPON > 0.001.
// DATA and TIME receive NDATA values; NMAX is their capacity.
void RDDAT(std::int32_t NMAX, std::int32_t IVAR, int LUNIN, float XMISS, float FACTOR, float EXPON,
           std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST, std::int32_t& NLAST, std::int32_t MFIRST,
           std::int32_t& MLAST, float* DATA, float* TIME, std::int32_t& NDATA);

// The same series from the held records of a data file (rec::hold_file), on
// any thread, its console lines into `trace`. Where reading the file on its
// unit would stop the run, this raises an exception instead (a rec::Stop or
// rec::NotHeld), and the caller reads the file on its unit.
void RDDAT(std::span<const std::string_view> held, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR,
           float XMISS, float FACTOR, float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST,
           std::int32_t& NLAST, std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME,
           std::int32_t& NDATA);

}  // namespace zab4
