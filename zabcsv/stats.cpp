#include "zabcsv/stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zabcsv {

std::optional<double> p_value_f2(double f, double m) {
    if (!(m > 0.0) || std::isnan(f) || f < 0.0) return std::nullopt;
    if (std::isinf(f)) return 0.0;
    // log1p keeps the precision when 2f/m is small.
    return std::exp(-0.5 * m * std::log1p(2.0 * f / m));
}

std::optional<double> f_from_rsq(double rsq, double m) {
    if (!(rsq >= 0.0 && rsq < 1.0) || !(m > 0.0)) return std::nullopt;
    return (rsq / 2.0) / ((1.0 - rsq) / m);
}

std::vector<std::optional<double>> bh_q_values(const std::vector<std::optional<double>>& p) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i]) idx.push_back(i);
    // Ascending p; ties keep their order so that equal p get equal q anyway.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
    std::vector<std::optional<double>> q(p.size());
    const double n = static_cast<double>(idx.size());
    double running = 1.0;
    for (std::size_t r = idx.size(); r-- > 0;) {
        running = std::min(running, *p[idx[r]] * n / static_cast<double>(r + 1));
        q[idx[r]] = running;
    }
    return q;
}

}  // namespace zabcsv
