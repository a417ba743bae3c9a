// Per-lap statistics of a plot window's curves (minimum, maximum, mean, count), cached in the
// window under a 64-bit FNV-1a fingerprint of the laps and the curves' state, for the lap
// report, the trend and the session statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "laps/laps.hpp"

// One curve within one lap. NaN for min, max and mean when the lap has no finite value.
struct LapStat {
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    std::uint64_t count = 0;
};

// Per curve, in curve order, a list per lap, in lap order.
using LapStatsTable = std::vector<std::vector<LapStat>>;

// The cache a window keeps: the fingerprint and the table built for it (absent at first), with
// the key of each column's curve and the bounds of each row's lap, so that a rebuild takes again
// the cells whose curve and lap are unchanged and computes only the others.
struct LapStatsCache {
    std::uint64_t fingerprint = 0;
    std::optional<LapStatsTable> table;
    std::vector<std::uint64_t> curve_keys;              // per column
    std::vector<std::pair<double, double>> lap_bounds;  // per row: (start, end)
    std::size_t cells_computed = 0;                     // by the last rebuild
};
