#include "zabplot/fdist.h"

#include <cmath>

namespace zabplot {

double FPOINT2(double M, double ALPHA) {
    if (!(M > 0.0) || !(ALPHA > 0.0) || !(ALPHA < 1.0)) return -1.0;
    // expm1 keeps the digits for large M, where ALPHA^(-2/M) is close to 1.
    return 0.5 * M * std::expm1(-2.0 / M * std::log(ALPHA));
}

double RSQ_AT(double F, double M) {
    if (!(M > 0.0) || !(F >= 0.0)) return -1.0;
    return 2.0 * F / (M + 2.0 * F);
}

}  // namespace zabplot
