// The windowed least-squares slope with its sums taken afresh over each window: the yardstick
// that windowed_slope's running sums are checked and timed against.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace test_slope {

inline std::vector<double> windowed_slope_fresh(std::span<const double> xs,
                                                std::span<const double> ys, double half_width) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    std::size_t lo = 0, hi = 0;  // first in the window, one past the last
    for (std::size_t k = 0; k < n; ++k) {
        while (lo < n && xs[lo] < xs[k] - half_width) ++lo;
        while (hi < n && xs[hi] <= xs[k] + half_width) ++hi;
        double c = 0, mx = 0, my = 0;
        for (std::size_t j = lo; j < hi; ++j) {
            if (!std::isfinite(ys[j])) continue;
            c += 1;
            mx += xs[j];
            my += ys[j];
        }
        if (c < 2) continue;
        mx /= c;
        my /= c;
        double sxx = 0, sxy = 0;
        for (std::size_t j = lo; j < hi; ++j) {
            if (!std::isfinite(ys[j])) continue;
            sxx += (xs[j] - mx) * (xs[j] - mx);
            sxy += (xs[j] - mx) * (ys[j] - my);
        }
        if (sxx > 1e-12) out[k] = sxy / sxx;
    }
    return out;
}

}  // namespace test_slope
