// The harmonic fit at one frequency: regressors, three correlations,
// coefficients, amplitude, phase, R-square and F-ratio. No I/O except the
// diagnostics of the mathematical functions.
#pragma once

#include <cstdint>

namespace zab4 {

constexpr float TWOPI = 6.2831855f;

// What the fit at one frequency yields (the values shown on the console line
// of the frequency and in its table row).
struct BandFit {
    float AVG[3];   // means of the data, the cosine and the sine
    float SD[3];    // standard deviations of the data, the cosine and the sine
    float C[3];     // correlations data-cosine, data-sine, cosine-sine
    float PERR[3];
    std::int32_t NPAIR;
    float DEN, CAPA, CAPB;
    float RSQ, AMP, PHA, FRATIO;
    bool resolved;  // false: the band cannot be resolved; RSQ, AMP, PHA and FRATIO are 0
};

// Fits frequency FREQ to DATA(1..NDATA) at times TIME with the time origin
// TREF - FAC. WORK holds at least 2*NDATA reals and receives the cosines and
// the sines; DATA and WORK are jointly marked as the correlations do (a
// position missing in DATA becomes missing in the regressors; a value of
// exactly XMISS becomes the missing marker). DF is NGOOD - 3 as a real;
// all_whole_times tells whether every present time is a whole number.
void fit_band(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ, float TREF,
              float FAC, float DF, bool all_whole_times, BandFit& out);

}  // namespace zab4
