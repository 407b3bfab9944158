// Elementary functions as the programs use them: evaluated in double on the
// (single-precision) argument; the caller rounds the result when it stores it.
// An argument outside the domain writes a diagnostic line on the console
// (into `diag`: the units at once, or a memory sink whose records are
// delivered later) and a value is still returned; the run goes on.
#pragma once

#include "common/records/sink.h"

namespace zab {

// 2 pi as a single-precision value (6.2831855), the programs' period.
constexpr float TWOPI = 6.2831855f;

// From this magnitude on, the argument of a cosine or sine carries no
// fraction of a period any more: zcos and zsin write their diagnostic (and
// still return the value). Below it they are std::cos and std::sin.
constexpr double TRIG_LIMIT = 0x1p63;

// |x| >= TRIG_LIMIT: " ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE", x
double zcos(double x, rec::Sink& diag = rec::units());
// likewise with (SIN)
double zsin(double x, rec::Sink& diag = rec::units());
// x < 0: " ***** MATH ERROR ***** (SQRT): NEGATIVE ARGUMENT", x; NaN
double zsqrt(double x, rec::Sink& diag = rec::units());
// both 0: " ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"; 0
double zatan2(double y, double x, rec::Sink& diag = rec::units());
// Real power through the logarithm: base < 0: " ***** MATH ERROR ***** (POWER): NEGATIVE BASE", base; NaN.
// Base 0: 0 for a positive exponent; for a negative one
// " ***** MATH ERROR ***** (POWER): ZERO TO A NEGATIVE POWER", +Inf.
double zpow(double base, double e, rec::Sink& diag = rec::units());

}  // namespace zab
