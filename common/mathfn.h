// Elementary functions as the programs use them: evaluated in double on the
// (single-precision) argument; the caller rounds the result when it stores it.
// An argument outside the domain still gives a value, and the run goes on;
// what was met is noted as data, in order, for the caller to write on the
// console where it belongs (write_notes). The functions write nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "common/records/sink.h"

namespace zab {

// 2 pi as a single-precision value (6.2831855), the programs' period.
constexpr float TWOPI = 6.2831855f;

// From this magnitude on, the argument of a cosine or sine carries no
// fraction of a period any more: zcos and zsin note it (and still return the
// value). Below it they are std::cos and std::sin.
constexpr double TRIG_LIMIT = 0x1p63;

// A diagnostic of an elementary function: what it met, and the argument.
struct MathNote {
    enum Kind : std::uint8_t { cos_too_large, sin_too_large, sqrt_negative, atan2_zeros, pow_negative, pow_zero };
    Kind kind;
    float arg;
};
// The diagnostics of a computation, in the order they were met.
using MathNotes = std::vector<MathNote>;

// |x| >= TRIG_LIMIT: cos_too_large
double zcos(double x, MathNotes& notes);
// likewise sin_too_large
double zsin(double x, MathNotes& notes);
// x < 0: sqrt_negative; NaN
double zsqrt(double x, MathNotes& notes);
// both 0: atan2_zeros; 0
double zatan2(double y, double x, MathNotes& notes);
// Real power through the logarithm: base < 0: pow_negative; NaN. Base 0: 0
// for a positive exponent; for a negative one pow_zero, +Inf.
double zpow(double base, double e, MathNotes& notes);

// The console line of each note, in order, into `out`, and `notes` emptied:
//   cos_too_large  " ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE", x
//   sin_too_large  likewise with (SIN)
//   sqrt_negative  " ***** MATH ERROR ***** (SQRT): NEGATIVE ARGUMENT", x
//   atan2_zeros    " ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"
//   pow_negative   " ***** MATH ERROR ***** (POWER): NEGATIVE BASE", base
//   pow_zero       " ***** MATH ERROR ***** (POWER): ZERO TO A NEGATIVE POWER"
void write_notes(rec::Sink& out, MathNotes& notes);

}  // namespace zab
