// Elementary functions with their console diagnostics.
#include "common/mathfn.h"

#include <cmath>
#include <limits>

#include "common/records/io.h"

namespace zab {

double zcos(double x, rec::Sink& diag) {
    if (std::fabs(x) >= TRIG_LIMIT) rec::list(diag, " ***** MATH ERROR ***** (COS): ARGUMENT TOO LARGE", static_cast<float>(x));
    return std::cos(x);
}

double zsin(double x, rec::Sink& diag) {
    if (std::fabs(x) >= TRIG_LIMIT) rec::list(diag, " ***** MATH ERROR ***** (SIN): ARGUMENT TOO LARGE", static_cast<float>(x));
    return std::sin(x);
}

double zsqrt(double x, rec::Sink& diag) {
    if (x < 0.0) {
        rec::list(diag, " ***** MATH ERROR ***** (SQRT): NEGATIVE ARGUMENT", static_cast<float>(x));
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::sqrt(x);
}

double zatan2(double y, double x, rec::Sink& diag) {
    if (y == 0.0 && x == 0.0) {
        rec::list(diag, " ***** MATH ERROR ***** (ATAN2): BOTH ARGUMENTS ZERO");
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
double zpow(double base, double e, rec::Sink& diag) {
    if (base < 0.0) {
        rec::list(diag, " ***** MATH ERROR ***** (POWER): NEGATIVE BASE", static_cast<float>(base));
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (base == 0.0) {
        if (e < 0.0) {
            rec::list(diag, " ***** MATH ERROR ***** (POWER): ZERO TO A NEGATIVE POWER");
            return std::numeric_limits<double>::infinity();
        }
        return e > 0.0 ? 0.0 : std::pow(0.0, e);  // e 0 gives 1, a NaN exponent NaN
    }
    return std::pow(base, e);
}

}  // namespace zab
