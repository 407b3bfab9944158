// Reconstruction of a station's series from its harmonic set on an integer
// time grid: value, integral of the harmonic part and derivative per row.
// Used by both programs: ZAB4 right after its fit, ZAB2 from the harmonics it
// reads back from a spectral result file.
//
// What each caller does around write_recon_rows:
//
//   ZAB4, after the last band row of the spectral table, with the station's
//   output file open on LUNOUT:
//     1. console: "(' OUTPUT FILENAME IS:',2X,A12)" with the output file name;
//     2. LUNOUT: its three header records (VTIME, VUNITS);
//     3. write_recon_rows(out, LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, false, threads);
//     4. console: the file-name line of step 1 once more.
//   ZAB2, after RDDFT has loaded the harmonics and written the station block:
//     1. console: the zero-frequency warning for every band J with FREQ(J) 0
//        (zero_frequency_band tells which), in band order;
//     2. LUNOUT: its five header records (FILDAT(ISTA), VTIME, VUNITS);
//     3. write_recon_rows(out, LUNOUT, IFIRST, ILAST, ISTEP, EXPON, h, true, threads);
//     4. console: "(' OUTPUT FILENAME IS:',2X,A12)" with FILOUT.
//
// Both callers reject an ISTEP of 0 before they get here (write_recon_rows
// writes no row for it). ISTEP is the caller's program-wide variable: its sign
// is set here and the next station sees the adjusted value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mathfn.h"
#include "common/records/io.h"

namespace zab {

class Threads;

// The harmonic set of a station (arrays of NFREQ entries).
struct Harmonics {
    float TREF = 0.0f;
    std::int32_t NFREQ = 0;
    float AVG = 0.0f;
    const float* FREQ = nullptr;
    const float* AMP = nullptr;
    const float* PHA = nullptr;
};

// Grid setting, step 1: when ILAST < IFIRST the step is made negative
// (minus its absolute value); otherwise it is left as it is.
void set_grid_step(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP);

// Number of rows (ILAST - IFIRST + ISTEP) / ISTEP truncated toward zero, 0 when
// not positive or when ISTEP is 0. Computed in 64 bits, so no grid overflows.
std::int64_t grid_rows(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP);

// Whether band J (0-based) of h is one whose integral term is skipped under
// skip_zero_integral: a frequency of 0 (either sign).
inline bool zero_frequency_band(const Harmonics& h, std::int32_t J) { return h.FREQ[J] == 0.0f; }

// One row for the time T: S (value, mean included), P (integral), D (derivative),
// each accumulated in single precision in band order: per band the argument
// A = -((TREF - T)*FREQ - PHA)*2pi is formed in double and stored as a float,
// cosine and sine are taken in double of that float and rounded to float,
// G = AMP*sin(A) and W = 2pi*FREQ are stored as floats, then S += AMP*cos(A),
// P += G/W, D -= W*G, each term in double and the sum rounded to float.
// With skip_zero_integral, a band whose frequency is 0 adds nothing to P (its
// value and derivative terms are computed as for any band). No I/O: a cosine
// or sine whose argument is 2**63 or more in magnitude is noted in `notes`
// (the value is still computed).
void recon_row(const Harmonics& h, float T, float& S, float& P, float& D, bool skip_zero_integral,
               MathNotes& notes);

// The rows for the NT times T[0..NT-1], bit for bit the values recon_row
// gives one time after another, but computed side by side. Pure: returns
// false, with S, P, D unspecified, when a cosine or sine argument reaches
// 2**63 in magnitude (its diagnostic belongs to the row: use recon_row).
bool recon_rows(const Harmonics& h, const float* T, std::int32_t NT, float* S, float* P, float* D,
                bool skip_zero_integral);

// A negative exponent is neither applied to the data nor undone: when EXPON
// < -0.001 the console warning " ***** WARNING ***** (PROGRAM): NEGATIVE
// EXPON, NO POWER TRANSFORM", written right after the echo of EXPON.
void warn_negative_expon(float EXPON, std::string_view program);

// The rows of the table: for every grid point the console row (before the
// back-transform) and the file row on LUNOUT (after it), both with
// "(4(F11.5,2X))", into `out` (the units, or memory on any thread when
// `threads` is null). Sets the sign of ISTEP first. The back-transform is on when
// EXPON > 0.001 (the single-precision constant: the data reader's condition
// for the transform) and raises the value to the
// power 1/EXPON, the reciprocal rounded to float once; a negative value gives
// the power's console diagnostic and NaN, zero to a negative power +Inf.
// With `threads`, a long enough table is computed and its records composed
// a chunk of rows at a time on those threads, and written here in order: the
// same bytes, diagnostics included, as on one thread.
void write_recon_rows(rec::Sink& out, int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP,
                      float EXPON, const Harmonics& h, bool skip_zero_integral, Threads* threads = nullptr);

}  // namespace zab
