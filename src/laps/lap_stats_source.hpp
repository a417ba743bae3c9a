// The curves a lap statistics table is built over, as the window that owns the table gives them
// (an interface this module declares and the plot window fills in), and the table's fingerprint
// and cache over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "laps/lap_stats.hpp"

// One curve's inputs: the key of its state (its channel index, the bits of its value range, its
// value count, its values counter and where its values and times lie), its times and its values.
struct LapStatsCurve {
    std::uint64_t key = 0;
    std::span<const double> times;
    std::span<const double> values;
};

// The curves of a table, in column order.
class LapStatsSource {
  public:
    virtual std::size_t curve_count() const = 0;
    virtual LapStatsCurve curve(std::size_t index) const = 0;

  protected:
    ~LapStatsSource() = default;
};

// The fingerprint: every lap's start and end bits, then each curve's key.
std::uint64_t lap_stats_fingerprint(const LapStatsSource& curves, std::span<const Lap> laps);

// The table for these laps kept in `cache`, as lap_stats_cache of a window does.
const LapStatsTable& lap_stats_cache(LapStatsCache& cache, const LapStatsSource& curves,
                                     std::span<const Lap> laps);
