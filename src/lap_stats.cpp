// Per-lap statistics of a window's curves under a fingerprint of their inputs.
#include "lap_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/jobs.hpp"
#include "plot_window.hpp"

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// One FNV-1a step on a whole 64-bit word: xor, then multiply modulo 2^64. The order of the calls
// matters.
void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }

// Finds the lap's samples by binary search, so `times` must be ascending. Both ends of the lap are
// included: with times 0, 1, 2, 3 and a lap from 1 to 2, `first` is 1 and `past` is 3. A sample
// exactly on the border of two laps counts in both.
LapStat stat_of(std::span<const double> times, std::span<const double> values, const Lap& lap) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const LapStat none{kNaN, kNaN, kNaN, 0};
    if (times.empty()) return none;
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), lap.start) - times.begin());
    // Clamped to the values, which may be fewer than the times, so that the passes stay inside
    // both.
    const std::size_t past =
        std::min(static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), lap.end) -
                                          times.begin()),
                 values.size());
    if (first >= past) return none;
    // Four interleaved lanes: first the plain pass, as fast as a min/max/sum loop; a sum that
    // is not finite means an infinite or NaN value (or an overflow), and then the pass is made
    // again leaving out the values that are not finite.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo[4] = {kInf, kInf, kInf, kInf};
    double hi[4] = {-kInf, -kInf, -kInf, -kInf};
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    std::uint64_t counts[4] = {0, 0, 0, 0};
    auto pass = [&](auto take) {
        std::size_t i = first;
        for (; i + 4 <= past; i += 4) {
            take(0, values[i]);
            take(1, values[i + 1]);
            take(2, values[i + 2]);
            take(3, values[i + 3]);
        }
        // The last one to three samples go to lane 0: of 10 samples, lane 0 gets four and the
        // other lanes two each.
        for (; i < past; ++i) take(0, values[i]);
    };
    pass([&](std::size_t lane, double v) {
        lo[lane] = std::min(lo[lane], v);
        hi[lane] = std::max(hi[lane], v);
        sums[lane] += v;
    });
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    std::uint64_t count = past - first;
    // One test of the sum replaces a test per sample, since an infinity or a NaN cannot be added
    // away again. The lanes are reset because the first pass may have put such values into them.
    if (!std::isfinite(sum)) {
        for (int k = 0; k < 4; ++k) {
            lo[k] = kInf;
            hi[k] = -kInf;
            sums[k] = 0.0;
        }
        pass([&](std::size_t lane, double v) {
            if (!std::isfinite(v)) return;
            lo[lane] = std::min(lo[lane], v);
            hi[lane] = std::max(hi[lane], v);
            sums[lane] += v;
            ++counts[lane];
        });
        sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        count = counts[0] + counts[1] + counts[2] + counts[3];
    }
    const double mn = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    const double mx = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
    // Reached with zero only after the second pass, when no value of the lap is finite; the mean
    // would be 0 / 0.
    if (count == 0) return none;
    return {mn, mx, sum / static_cast<double>(count), count};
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
        // The samples themselves are not hashed, only their number and version, which keeps the
        // cost per curve instead of per sample.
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
        // Every (curve, lap) cell on its own: runs of cells on all cores, each cell computed as
        // one core computes it.
        const std::size_t n_laps = laps.size();
        std::vector<std::span<const double>> times;
        std::vector<std::span<const double>> values;
        std::size_t samples = 0;
        for (const PlotCurve& c : window.curves) {
            times.push_back(curve_time(c, session));
            values.push_back(curve_values(c, session));
            samples += values.back().size();
        }
        LapStatsTable table(window.curves.size(), std::vector<LapStat>(n_laps));
        const std::size_t cells = table.size() * n_laps;
        constexpr std::size_t kSamplesPerWorker = 1 << 18;
        const std::size_t workers =
            worker_count(cells, std::max<std::size_t>(samples / kSamplesPerWorker, 1));
        auto run = [&](std::size_t begin, std::size_t end) {
            // Cells are numbered curve by curve: with 3 laps, cell 7 is curve 2, lap 1. Each cell
            // is written by one run, into storage sized beforehand, so the runs need no lock.
            // Without laps there are no cells and the division is not reached.
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t c = i / n_laps;
                table[c][i % n_laps] = stat_of(times[c], values[c], laps[i % n_laps]);
            }
        };
        if (workers <= 1) {
            run(0, cells);
        } else {
            parallel_for(workers, [&](std::size_t w) {
                // Neighbouring runs share a bound, so no cell is skipped or done twice: 10 cells
                // on 3 workers give 0 to 3, 3 to 6 and 6 to 10, ends excluded.
                run(cells * w / workers, cells * (w + 1) / workers);
            });
        }
        cache.fingerprint = fp;
        cache.table = std::move(table);
    }
    return *cache.table;
}
