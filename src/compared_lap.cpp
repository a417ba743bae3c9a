// Linear look-up of distance tables.
#include "compared_lap.hpp"

#include <algorithm>

double interp_linear(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return x;
    // The negated test also catches a NaN x, which gives ys[0] and never reaches the search.
    if (!(x > xs[0])) return ys[0];
    if (!(x < xs[n - 1])) return ys[n - 1];
    // xs[lo] < x < xs[hi]
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (xs[mid] <= x) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double dx = xs[hi] - xs[lo];
    if (!(dx > 0.0)) return ys[lo];
    // With xs {0, 10}, ys {0, 100} and x = 2.5 this gives 0 + 100 × 2.5 / 10 = 25.
    return ys[lo] + (ys[hi] - ys[lo]) * (x - xs[lo]) / dx;
}
