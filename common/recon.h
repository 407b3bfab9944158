// Reconstruction of a station's series from its harmonic set on an integer
// time grid: value, integral of the harmonic part and derivative per row.
// Used by both programs: ZAB4 right after its fit, ZAB2 from the harmonics it
// reads back from a spectral result file.
#pragma once

#include <cstdint>

namespace zab {

// The harmonic set of a station (arrays of NFREQ entries).
struct Harmonics {
    float TREF = 0.0f;
    std::int32_t NFREQ = 0;
    float AVG = 0.0f;
    const float* FREQ = nullptr;
    const float* AMP = nullptr;
    const float* PHA = nullptr;
};

// Grid setting, step 1: when ILAST < IFIRST the step is made negative.
void set_grid_step(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP);

// Number of rows (ILAST - IFIRST + ISTEP) / ISTEP truncated toward zero, 0 when
// not positive. ISTEP must not be 0. Computed without 32-bit overflow.
std::int32_t grid_rows(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP);

// One row for the time T: S (value, mean included), P (integral), D (derivative),
// each accumulated in single precision in band order. With skip_zero_integral,
// a band whose frequency is 0 adds nothing to P (its value and derivative terms
// are computed as for any band). Pure: no I/O.
void recon_row(const Harmonics& h, float T, float& S, float& P, float& D, bool skip_zero_integral);

// The rows of the table: for every grid point the console row (before the
// back-transform) and the file row on LUNOUT (after it), both with
// "(4(F11.5,2X))". Sets the sign of ISTEP first. The back-transform is on when
// |EXPON| > 0.001 and raises the value to the power 1/EXPON.
void write_recon_rows(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP, float EXPON,
                      const Harmonics& h, bool skip_zero_integral);

}  // namespace zab
