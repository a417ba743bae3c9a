// Per-lap statistics of a window's curves under a fingerprint of their inputs.
#include "lap_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "plot_window.hpp"

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }

LapStat stat_of(std::span<const double> times, std::span<const double> values, const Lap& lap) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const LapStat none{kNaN, kNaN, kNaN, 0};
    if (times.empty()) return none;
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), lap.start) - times.begin());
    const std::size_t past =
        std::min(static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), lap.end) -
                                          times.begin()),
                 values.size());
    if (first >= past) return none;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::size_t i = first; i < past; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++count;
    }
    if (count == 0) return none;
    return {lo, hi, sum / static_cast<double>(count), count};
}

}  // namespace

std::uint64_t lap_stats_fingerprint(const PlotWindow& window, const SessionData& session,
                                    std::span<const Lap> laps) {
    std::uint64_t h = kFnvOffset;
    for (const Lap& lap : laps) {
        mix(h, lap.start);
        mix(h, lap.end);
    }
    for (const PlotCurve& c : window.curves) {
        mix(h, static_cast<std::uint64_t>(c.channel));
        mix(h, c.value_range.first);
        mix(h, c.value_range.second);
        mix(h, static_cast<std::uint64_t>(curve_values(c, session).size()));
        mix(h, c.values_version);
    }
    return h;
}

const LapStatsTable& lap_stats_cache(PlotWindow& window, const SessionData& session,
                              std::span<const Lap> laps) {
    const std::uint64_t fp = lap_stats_fingerprint(window, session, laps);
    LapStatsCache& cache = window.lap_stats;
    if (!cache.table || cache.fingerprint != fp) {
        LapStatsTable table;
        table.reserve(window.curves.size());
        for (const PlotCurve& c : window.curves) {
            const std::span<const double> times = curve_time(c, session);
            const std::span<const double> values = curve_values(c, session);
            std::vector<LapStat> row;
            row.reserve(laps.size());
            for (const Lap& lap : laps) row.push_back(stat_of(times, values, lap));
            table.push_back(std::move(row));
        }
        cache.fingerprint = fp;
        cache.table = std::move(table);
    }
    return *cache.table;
}
