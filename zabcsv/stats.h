// Significance of the bands of a station: the p-value of each band's F-ratio
// with 2 and m degrees of freedom, and the Benjamini-Hochberg q-values over
// the bands of one station.
#pragma once

#include <optional>
#include <vector>

namespace zabcsv {

// P(F > f) for F with 2 and m degrees of freedom: exactly (1 + 2f/m)^(-m/2).
// nullopt when m is not positive or f is negative or not finite; 0 for an
// infinite f.
std::optional<double> p_value_f2(double f, double m);

// The F-ratio of a fit of two regressors with R-square rsq and m residual
// degrees of freedom: (rsq/2)/((1-rsq)/m). nullopt when rsq is outside [0, 1).
std::optional<double> f_from_rsq(double rsq, double m);

// Benjamini-Hochberg q-values of p, in the order of p: q(i) is the smallest
// over the ranks k >= rank(i) of p(k)*n/k (never above 1,
// since the largest p keeps its own value). Entries without a
// p-value get none and do not count in n.
std::vector<std::optional<double>> bh_q_values(const std::vector<std::optional<double>>& p);

// The level at which a q-value is called significant.
constexpr double kSignificance = 0.05;

}  // namespace zabcsv
