// Sample statistics over the present values of a series: mask, mean,
// standard deviation, correlation. Population divisors; every sum is
// accumulated in single precision, each term formed in double.
#pragma once

#include <cstdint>

#include "common/input_layout.h"
#include "common/records/sink.h"

namespace zab4 {

using zab::missing_marker;
using zab::XMISS;

// Flags the elements that are present (value <= XMISS); with INIT all flags
// are first set. NGOOD counts the flagged elements.
void GETMSK(const float* X, std::int32_t N, float XMISS, bool INIT, bool* MASK, std::int32_t& NGOOD);
// Mean over the flagged elements (or all N). No element: message (into
// `out`) and error stop.
void GETMN(const float* X, const bool* MASK, std::int32_t N, bool USEMASK, float& AVG, rec::Sink& out = rec::units());
// Standard deviation about AVG. Fewer than two elements: message and error
// stop; the messages, the square root's diagnostic included, into `out`.
void GETSD(const float* X, const bool* MASK, std::int32_t N, bool USEMASK, float AVG, float& SD,
           rec::Sink& out = rec::units());
// True when the mean or the standard deviation is not finite: values so
// large that their sums overflowed single precision.
bool statistics_overflowed(float AVG, float SD);
// Correlation of X and Y over the pairs present in both; with LMASK the
// positions missing in either series are first set to the missing marker in
// both (in the caller's arrays). MASKX and MASKY may be the same array.
void GETCOR(float XMISS, std::int32_t N, bool LMASK, float* X, float* Y, bool* MASKX, bool* MASKY,
            std::int32_t& NPAIR, float& AVGX, float& AVGY, float& SDX, float& SDY, float& COR, float& PERR);

}  // namespace zab4
