// Per-lap statistics of a window's curves under a fingerprint of their inputs.
#include "laps/lap_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/jobs.hpp"
#include "laps/lap_stats_source.hpp"

namespace {

// The standard 64-bit FNV-1a starting value and prime.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Takes a whole 64-bit word per step instead of a byte, so the results differ from a bytewise
// FNV-1a of the same data. The order of calls matters.
void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
// Hashes the bit pattern: 0.0 and -0.0 count as different, while a NaN matches another with the
// same bits.
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }

// Finds the lap's samples by binary search, so times must be ascending. Both ends are included:
// for times 0, 1, 2, 3 and a lap from 1 to 2, first = 1 and past = 3. A sample exactly on a
// boundary shared by two laps therefore counts in both.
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
    // Also catches a lap whose end lies before its start, which would make the unsigned count
    // below wrap around.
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
        // The one to three samples left over go to lane 0; ten samples make two rounds of four
        // plus two here.
        for (; i < past; ++i) take(0, values[i]);
    };
    pass([&](std::size_t lane, double v) {
        lo[lane] = std::min(lo[lane], v);
        hi[lane] = std::max(hi[lane], v);
        sums[lane] += v;
    });
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    // Holds only while the sum is finite, which proves that no value was NaN or infinite;
    // otherwise the second pass replaces it with its own counts.
    std::uint64_t count = past - first;
    if (!std::isfinite(sum)) {
        for (int k = 0; k < 4; ++k) {
            // The first pass may have put infinities into the extremes, so the lanes must start
            // afresh. If finite values merely overflowed the sum, the second pass keeps them all:
            // minimum and maximum are right, but the mean can remain infinite.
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
    if (count == 0) return none;
    return {mn, mx, sum / static_cast<double>(count), count};
}

}  // namespace

std::uint64_t lap_stats_fingerprint(const LapStatsSource& curves, std::span<const Lap> laps) {
    std::uint64_t h = kFnvOffset;
    for (const Lap& lap : laps) {
        mix(h, lap.start);
        mix(h, lap.end);
    }
    // Only the key stands for a curve's samples here, so a change of data that leaves the key
    // alone goes unnoticed and the stored table is returned.
    for (std::size_t c = 0; c < curves.curve_count(); ++c) mix(h, curves.curve(c).key);
    return h;
}

const LapStatsTable& lap_stats_cache(LapStatsCache& cache, const LapStatsSource& curves,
                                     std::span<const Lap> laps) {
    const std::uint64_t fp = lap_stats_fingerprint(curves, laps);
    // A hit leaves the whole cache as it is, including cells_computed, which still tells of the
    // last rebuild. The returned reference points into the cache and shows the new contents after
    // a rebuild.
    if (cache.table && cache.fingerprint == fp) return *cache.table;

    const std::size_t n_curves = curves.curve_count();
    const std::size_t n_laps = laps.size();
    std::vector<std::uint64_t> keys(n_curves);
    std::vector<std::span<const double>> times(n_curves), values(n_curves);
    std::size_t samples = 0;
    for (std::size_t c = 0; c < n_curves; ++c) {
        // The spans only view the source's storage, which must stay in place and unchanged until
        // the cells are computed.
        const LapStatsCurve curve = curves.curve(c);
        keys[c] = curve.key;
        times[c] = curve.times;
        values[c] = curve.values;
        samples += values[c].size();
    }
    std::vector<std::pair<double, double>> bounds(n_laps);
    for (std::size_t j = 0; j < n_laps; ++j) bounds[j] = {laps[j].start, laps[j].end};

    // The stored table's rows by their lap bounds (compared bit for bit), for the look-ups below.
    const bool had = cache.table && cache.table->size() == cache.curve_keys.size();
    // Comparing integers gives a total order even when a bound is NaN, which sorting and binary
    // search on the doubles themselves would not have.
    auto bits = [](const std::pair<double, double>& b) {
        return std::pair{std::bit_cast<std::uint64_t>(b.first),
                         std::bit_cast<std::uint64_t>(b.second)};
    };
    std::vector<std::size_t> old_rows;
    if (had) {
        old_rows.resize(cache.lap_bounds.size());
        for (std::size_t j = 0; j < old_rows.size(); ++j) old_rows[j] = j;
        std::sort(old_rows.begin(), old_rows.end(), [&](std::size_t a, std::size_t b) {
            return bits(cache.lap_bounds[a]) < bits(cache.lap_bounds[b]);
        });
    }
    auto old_row = [&](const std::pair<double, double>& b) -> std::optional<std::size_t> {
        const auto key = bits(b);
        const auto it = std::lower_bound(
            old_rows.begin(), old_rows.end(), key,
            [&](std::size_t r, const auto& k) { return bits(cache.lap_bounds[r]) < k; });
        if (it == old_rows.end() || bits(cache.lap_bounds[*it]) != key) return std::nullopt;
        return *it;
    };

    LapStatsTable table(n_curves, std::vector<LapStat>(n_laps));
    std::vector<std::pair<std::size_t, std::size_t>> todo;  // (curve, lap) cells to compute
    for (std::size_t c = 0; c < n_curves; ++c) {
        std::optional<std::size_t> old_column;
        if (had) {
            const auto it = std::find(cache.curve_keys.begin(), cache.curve_keys.end(), keys[c]);
            if (it != cache.curve_keys.end())
                old_column = static_cast<std::size_t>(it - cache.curve_keys.begin());
        }
        for (std::size_t j = 0; j < n_laps; ++j) {
            // A cell is copied only when both its curve key and its lap bounds are found in the
            // old table, wherever they stood there. Splitting the last of three laps with 5 curves
            // copies 10 of the 20 cells and computes 10.
            const std::optional<std::size_t> r = old_column ? old_row(bounds[j]) : std::nullopt;
            if (r && *r < (*cache.table)[*old_column].size()) {
                table[c][j] = (*cache.table)[*old_column][*r];
            } else {
                todo.emplace_back(c, j);
            }
        }
    }

    // The cells left, in runs on all cores, each computed as one core computes it.
    const std::size_t cells = n_curves * n_laps;
    // Average samples per cell times the cells left; the test on cells avoids dividing by zero.
    // With 4 curves of 1,000,000 samples, 10 laps and all 40 cells to do, this gives 4,000,000,
    // which makes 15 workers' worth below.
    const std::size_t todo_samples = cells ? samples / n_laps * todo.size() / n_curves : 0;
    constexpr std::size_t kSamplesPerWorker = 1 << 18;
    const std::size_t workers =
        worker_count(todo.size(), std::max<std::size_t>(todo_samples / kSamplesPerWorker, 1));
    auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto [c, j] = todo[i];
            table[c][j] = stat_of(times[c], values[c], laps[j]);
        }
    };
    if (workers <= 1) {
        run(0, todo.size());
    } else {
        parallel_for(workers, [&](std::size_t w) {
            run(todo.size() * w / workers, todo.size() * (w + 1) / workers);
        });
    }
    // The cache is replaced only now, because the look-ups above read its old table, keys and
    // bounds.
    cache.fingerprint = fp;
    cache.table = std::move(table);
    cache.curve_keys = std::move(keys);
    cache.lap_bounds = std::move(bounds);
    cache.cells_computed = todo.size();
    return *cache.table;
}
