// Elementary functions, their diagnostics as data, and the console lines of
// those diagnostics.
#include "common/mathfn.h"

#include <cmath>
#include <limits>

#include "common/records/io.h"

namespace zab {

double zcos(double x, MathNotes& notes) {
    if (std::fabs(x) >= TRIG_LIMIT) notes.push_back({MathNote::cos_too_large, static_cast<float>(x)});
    return std::cos(x);
}

double zsin(double x, MathNotes& notes) {
    if (std::fabs(x) >= TRIG_LIMIT) notes.push_back({MathNote::sin_too_large, static_cast<float>(x)});
    return std::sin(x);
}

double zsqrt(double x, MathNotes& notes) {
    if (x < 0.0) {
        notes.push_back({MathNote::sqrt_negative, static_cast<float>(x)});
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::sqrt(x);
}

double zatan2(double y, double x, MathNotes& notes) {
    if (y == 0.0 && x == 0.0) {
        notes.push_back({MathNote::atan2_zeros, 0.0f});
        return 0.0;
    }
    // The angle lies in (-pi, pi]: a negative zero y on the negative x axis
    // gives pi, not -pi.
    if (y == 0.0 && x < 0.0) return std::atan2(0.0, x);
    return std::atan2(y, x);
}

// The power is defined as exp(e * ln(base)): a negative base has no real
// power even for a whole exponent. For a positive base the library power
// gives that value with the full accuracy of double.
double zpow(double base, double e, MathNotes& notes) {
    if (base < 0.0) {
        notes.push_back({MathNote::pow_negative, static_cast<float>(base)});
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (base == 0.0) {
        if (e < 0.0) {
            notes.push_back({MathNote::pow_zero, 0.0f});
            return std::numeric_limits<double>::infinity();
        }
        return e > 0.0 ? 0.0 : std::pow(0.0, e);  // e 0 gives 1, a NaN exponent NaN
    }
    return std::pow(base, e);
}

void write_notes(rec::Sink& out, MathNotes& notes) {
    for (const MathNote& n : notes) {
        switch (n.kind) {
            case MathNote::cos_too_large: rec::list(out, " ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE", n.arg); break;
            case MathNote::sin_too_large: rec::list(out, " ***** MATH ERROR ***** (SIN): ARGUMENT TOO LARGE", n.arg); break;
            case MathNote::sqrt_negative: rec::list(out, " ***** MATH ERROR ***** (SQRT): NEGATIVE ARGUMENT", n.arg); break;
            case MathNote::atan2_zeros: rec::list(out, " ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO"); break;
            case MathNote::pow_negative: rec::list(out, " ***** MATH ERROR ***** (POWER): NEGATIVE BASE", n.arg); break;
            case MathNote::pow_zero: rec::list(out, " ***** MATH ERROR ***** (POWER): ZERO TO A NEGATIVE POWER"); break;
        }
    }
    notes.clear();
}

}  // namespace zab
