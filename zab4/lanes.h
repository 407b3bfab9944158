// The vector passes of the fit over BLOCK frequencies side by side (see
// fit_correlate_block), on AVX2 where the processor has it and on the
// baseline instruction set otherwise; both give the same bits.
#pragma once

#include <cstdint>

namespace zab4::lanes {

// The trig pass takes the values in chunks of this many.
constexpr int CHUNK = 16;
// Cells that CB and SB must hold for n values: BLOCK per value, for n
// rounded up to whole chunks.
std::int64_t cells(std::int32_t n);

// Over the present values X(1..n) (the offsets (TIME - TREF) + FAC) for the
// BLOCK frequencies F: the cosine and sine of every (value, frequency), the
// library's values rounded to float and held in doubles, into CB and SB
// (BLOCK per value, in the order of the frequencies), and their sums per
// frequency, in the order of the values, into SC and SS. Returns whether
// every cosine and sine is zero or of magnitude above 2**-31, so a multiple
// of 2**-54 (see product_pass). in_range: the caller knows that every angle
// is finite and below zab::trig::REDUCE_LIMIT in magnitude.
bool trig_pass(const double* X, std::int32_t n, const double* F, bool in_range, double* CB, double* SB, float* SC,
               float* SS);

// Per frequency, in the order of the values: the sums of the squared
// deviations of the cosines and sines from their means AC and AS, and of the
// products of the data deviations DEV with them and of the two deviations.
// Every sum is rounded to float at every step; with by_bits by integer
// operations on its bits rather than by conversions, which gives the same
// float when every sum is zero or between 2**-126 and 2**127 in magnitude.
// That holds when trig_pass found its values regular, every mean is zero or
// at least 2**-39 in magnitude (every deviation from it, if not zero, is then
// a multiple of 2**-62 and so is every product and sum of the cosines and
// sines a multiple of 2**-124) and every data deviation is a multiple of
// 2**-64 with magnitude at most 2**100 (so its products and their sums are
// multiples of 2**-126, below 2**125 for fewer than 2**24 values).
void product_pass(const double* DEV, std::int32_t n, const double* CB, const double* SB, const float* AC,
                  const float* AS, bool by_bits, float* VC, float* VS, float* PDC, float* PDS, float* PCS);

}  // namespace zab4::lanes
