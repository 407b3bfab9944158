// The vector passes of the fit over BLOCK frequencies side by side (see
// fit_correlate_block), on AVX2 where the processor has it and on the
// baseline instruction set otherwise; both give the same bits.
#pragma once

#include <cstdint>

namespace zab4::lanes {

// Over the present values X(1..n) (the offsets (TIME - TREF) + FAC) for the
// BLOCK frequencies F: the cosine and sine of every (value, frequency), the
// library's values rounded to float, into CB and SB (BLOCK per value, in the
// order of the frequencies), and their sums per frequency, in the order of
// the values, into SC and SS.
void trig_pass(const double* X, std::int32_t n, const double* F, float* CB, float* SB, float* SC, float* SS);

// Per frequency, in the order of the values: the sums of the squared
// deviations of the cosines and sines from their means AC and AS, and of the
// products of the data deviations DEV with them and of the two deviations.
void product_pass(const double* DEV, std::int32_t n, const float* CB, const float* SB, const float* AC, const float* AS,
                  float* VC, float* VS, float* PDC, float* PDS, float* PCS);

}  // namespace zab4::lanes
