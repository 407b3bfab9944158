// Cosine and sine of a single-precision angle, rounded to single precision,
// that equal the library's double cosine and sine rounded to float bit for
// bit, at a fraction of their cost and in a form the compiler vectorises.
// The fit (zab4/lanes.inc) and the reconstruction (common/recon.cpp) both
// evaluate them through the inline kernel of common/trig.inc.
//
// The angle a is reduced by the nearest multiple k of pi/2 (pi/2 held in
// three parts: the first two have 33 significant bits, so k times them is
// exact for |k| < 2**20, and the third holds the next 53 bits): the
// remainder r, |r| <= pi/4, is within 2**-52 |r| + 2**-98 of the true one.
// The cosine and sine of r come from minimax polynomials in z = r**2:
//   sin r = r + r z (S1 + S2 z + S3 z**2 + S4 z**3 + S5 z**4)
//   cos r = 1 - z/2 + z**2 (C1 + C2 z + C3 z**2 + C4 z**3)
// whose relative error on |r| <= 0.7854, with the coefficients as stored,
// is below 2**-47.4 and 2**-42.9 (found by sampling the error curve on a
// fine grid in 40-digit arithmetic; the extremes are the equioscillation
// points of the fit). The evaluation adds below 2**-51 relative, the
// reduction below 2**-52 relative and, for |r| >= TINY_REMAINDER, below
// 2**-68 relative; the library's values lie within one unit in their last
// place (2**-52 relative) of the true ones. The double result y is so
// within REL_BOUND |y| of the library's value, with almost a factor of two
// to spare: when every value that close to y rounds to the same float, the
// library's does too, and the float is certain. Otherwise (about one angle
// in 100 000), for |r| below TINY_REMAINDER (where the absolute error of
// the reduction and the float's subnormal range would matter), and for
// angles beyond REDUCE_LIMIT or not finite, the caller takes the library's
// functions for that value. A zero angle is exact: cosine 1, sine the zero.
#pragma once

#include <cstdint>

#include "common/isa.h"

namespace zab::trig {

constexpr double REDUCE_LIMIT = 0x1p20;
constexpr double PIO2_1 = 0x1.921fb544p+0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2e037073p-69;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
// Adding and subtracting 1.5 * 2**52 rounds a double below 2**51 in
// magnitude to the nearest whole number, ties to even (symmetric in sign).
constexpr double ROUNDER = 0x1.8p52;

constexpr double S1 = -0x1.5555555552239p-3;
constexpr double S2 = 0x1.1111110c87298p-7;
constexpr double S3 = -0x1.a019f9395c8c1p-13;
constexpr double S4 = 0x1.71d76d104c941p-19;
constexpr double S5 = -0x1.a9619f56eb72ep-26;

constexpr double C1 = 0x1.5555554ed972bp-5;
constexpr double C2 = -0x1.6c16b82a043f2p-10;
constexpr double C3 = 0x1.a010dec6600f9p-16;
constexpr double C4 = -0x1.241e9a40d1d01p-22;

// The error budget (see above): 2**-42.9 plus the smaller terms stay below
// 2**-42.8; the bound used is 2**-42.
constexpr double REL_BOUND = 0x1p-42;
constexpr double TINY_REMAINDER = 0x1p-30;

// COSINE(I) = cos(ARG(I)), SINE(I) = sin(ARG(I)) for I = 1..N, evaluated in
// double and rounded to float: the same bits as the library's functions.
// Every angle is taken as it is (no diagnostic for huge ones). `level`
// chooses the form of the kernel (one that isa::runs).
void sincos_floats(const float* ARG, std::int32_t N, float* COSINE, float* SINE,
                   isa::Level level = isa::best());

// The fast values before they are rounded to float, and whether each pair is
// certain to round as the library's does (for the tests of the budget).
void sincos_unrounded(const float* ARG, std::int32_t N, double* COSINE, double* SINE, bool* CERTAIN,
                      isa::Level level = isa::best());

}  // namespace zab::trig
