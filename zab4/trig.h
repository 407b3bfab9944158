// Cosine and sine of a single-precision angle, rounded to single precision,
// that equal the library's double cosine and sine rounded to float bit for
// bit, at a fraction of their cost and in a form the compiler vectorises.
//
// The angle is reduced by the nearest multiple k of pi/2 (pi/2 held in three
// parts: the first two have 33 significant bits, so k times them is exact
// for |k| < 2**20, and the third holds the next 53 bits), and the cosine and
// sine of the remainder r, |r| <= pi/4, come from their Taylor polynomials
// (through r**15 and r**16: truncation below 2**-53 relative). The double
// result y then lies within E = REL_BOUND*|y| + ABS_BOUND of the true value,
// and so does the library's (within one unit in its last place): when y - E
// and y + E round to the same float, every value between them does, the
// library's included, and the float is certain. Otherwise (about one element
// in half a million), and for angles beyond REDUCE_LIMIT or not finite, the
// caller takes the library's functions for that element.
#pragma once

#include <cstdint>

namespace zab4 {
namespace trig {

constexpr double REDUCE_LIMIT = 0x1p20;
constexpr double PIO2_1 = 0x1.921fb544p+0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2e037073p-69;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
// Adding and subtracting 1.5 * 2**52 rounds a double below 2**51 in
// magnitude to the nearest whole number, ties to even (symmetric in sign).
constexpr double ROUNDER = 0x1.8p52;
// The error budget: truncation and rounding of the polynomials stay below
// 2**-49 relative, the reduction below 2**-52 relative plus 2**-98, the
// library below 2**-52 relative; the bounds used are sixteen times larger.
constexpr double REL_BOUND = 0x1p-45;
constexpr double ABS_BOUND = 0x1p-90;

}  // namespace trig

// COSINE(I) = cos(ARG(I)), SINE(I) = sin(ARG(I)) for I = 1..N, evaluated in
// double and rounded to float: the same bits as the library's functions.
// Every angle is taken as it is (no diagnostic for huge ones).
void sincos_floats(const float* ARG, std::int32_t N, float* COSINE, float* SINE);

}  // namespace zab4
