// The monthly data reader: a station's monthly data file turned into the
// yearly series that zab4 analyses. zab4 reads its stations with it (as its
// routine RDDAT), and the companion tools read with it the values behind a
// result file, so that both see the same series.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/records/io.h"

namespace zab {

// The variable codes whose missing-data rule the reader knows (1-7).
inline bool known_variable(std::int32_t IVAR) { return IVAR >= 1 && IVAR <= 7; }
// The last month of the span MFIRST..MLAST as the reader takes it: MLAST,
// raised to MFIRST when smaller. That month's value is the one kept.
inline std::int32_t span_last(std::int32_t MFIRST, std::int32_t MLAST) { return std::max(MFIRST, MLAST); }
// Whether the span (its last month as span_last gives it) lies in the year.
inline bool span_in_year(std::int32_t MFIRST, std::int32_t MLAST) { return MFIRST >= 1 && MLAST <= 12; }

// Reads the next record of a monthly data file on `in` in the layout of
// variable IVAR: its year and its twelve months as reals (the integer
// layout of event counts converted). What cannot be read stops the run with
// the unit's report, naming the caller's routine.
void read_data_record(rec::Source in, std::int32_t IVAR, std::int32_t& IYEAR, float (&DATIN)[12]);

// Reads the yearly series of one station from its monthly data file on `in`
// (a unit positioned at its first record, or the file's bytes held in
// memory, on any thread), its console lines into `trace`. Keeps the years
// of the window NFIRST..NLAST (narrowed in place to NYFST..NYLST), takes
// month MLAST of each (MLAST raised in place to MFIRST when smaller), marks
// missing values by the rule of IVAR, scales by FACTOR and raises to EXPON
// when EXPON > 0.001; a value whose power is not a number is missing. DATA
// and TIME receive NDATA values; NMAX is their capacity. A variable or span
// it does not know, or more years than NMAX, is refused with its message on
// `trace` and the error stop; what cannot be read stops with the unit's
// report, naming the caller's routine.
void read_monthly_data(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS,
                       float FACTOR, float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST,
                       std::int32_t& NLAST, std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME,
                       std::int32_t& NDATA);

}  // namespace zab
