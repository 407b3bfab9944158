// Upper percentage points of the F distribution with two numerator degrees
// of freedom, used to mark the bands whose fit is significant.
#pragma once

namespace zabplot {

// The point x with P(F > x) = ALPHA for F with 2 and M degrees of freedom.
// For two numerator degrees of freedom the tail is (1 + 2x/M)^(-M/2), so
// x = (M/2)(ALPHA^(-2/M) - 1). Returns a negative value when M is not positive
// (no test possible).
double FPOINT2(double M, double ALPHA);

// The 95% point of F(2, M).
inline double F95(double M) { return FPOINT2(M, 0.05); }

// The R-square at which a fit with 2 and M degrees of freedom reaches the
// F-ratio F: F = (R/2)/((1-R)/M) gives R = 2F/(M + 2F).
double RSQ_AT(double F, double M);

}  // namespace zabplot
