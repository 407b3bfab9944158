// Time axis of the fit: day numbers and the phase offset FAC.
#pragma once

#include <cstdint>

#include "common/records/sink.h"

namespace zab4 {

// Julian Day Number of a Gregorian date (day 0 is the day before the first).
void JULDATE(std::int32_t ID, std::int32_t IM, std::int32_t IY, std::int32_t& JD);
// Writes "PHSPC SUBROUTINE CALLED" on the console (into `out`); FAC is
// phase_offset().
void PHSPC(std::int32_t IPHASE, std::int32_t ITIME, std::int32_t MOFST, std::int32_t NFIRST, float& FAC,
           rec::Sink& out = rec::units());
// The offset of the mid-day of month MOFST of year NFIRST from 1900 in years
// (in months with ITIME 1) when IPHASE is 1, otherwise 0.
float phase_offset(std::int32_t IPHASE, std::int32_t ITIME, std::int32_t MOFST, std::int32_t NFIRST);

}  // namespace zab4
