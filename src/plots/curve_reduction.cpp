// Bucketed reduction of curves, its min/max pyramid, the cache in the curve, the per-frame refill
// of time windows, and the plot mappings of reduced points and compared-lap samples.
#include "plots/curve_reduction.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "plots/plot_curve.hpp"
#include "plots/plot_window_base.hpp"

// ---- pyramid -----------------------------------------------------------------------------------

namespace {

// Folds [a, b) into `acc`: strictly smaller / larger wins, so the first occurrence of a tie
// stays when indexes come in ascending order. Works on locals so that the loop keeps them in
// registers.
inline void scan_into(std::span<const double> values, std::size_t a, std::size_t b,
                      MinMaxPyramid::Extremes& acc) {
    const double* v = values.data();
    double lo_v = acc.lo_value;
    double hi_v = acc.hi_value;
    std::size_t lo = acc.lo;
    std::size_t hi = acc.hi;
    bool any = acc.any_finite;
    bool broken = false;
    for (std::size_t i = a; i < b; ++i) {
        const double x = v[i];
        // |x| < inf is false for NaN and both infinities.
        if (!(std::abs(x) < std::numeric_limits<double>::infinity())) {
            broken = true;
            continue;
        }
        if (!any) {
            any = true;
            lo = hi = i;
            lo_v = hi_v = x;
            continue;
        }
        if (x < lo_v) {
            lo_v = x;
            lo = i;
        }
        if (x > hi_v) {
            hi_v = x;
            hi = i;
        }
    }
    acc.lo_value = lo_v;
    acc.hi_value = hi_v;
    acc.lo = lo;
    acc.hi = hi;
    acc.any_finite = any;
    acc.broken = acc.broken || broken;
}

}  // namespace

MinMaxPyramid::Node MinMaxPyramid::make_node(const Extremes& e) {
    Node node;
    if (e.any_finite) {
        node.lo = e.lo_value;
        node.hi = e.hi_value;
        node.ilo = static_cast<std::uint32_t>(e.lo);
        node.ihi = static_cast<std::uint32_t>(e.hi);
    }
    if (e.broken) node.ihi |= kBrokenBit;
    return node;
}

[[gnu::always_inline]] inline void MinMaxPyramid::take(Extremes& acc, const Node& node) {
    acc.broken = acc.broken || (node.ihi & kBrokenBit) != 0;
    if (!(node.lo < std::numeric_limits<double>::infinity())) return;  // no finite value
    const std::size_t ilo = node.ilo;
    const std::size_t ihi = node.ihi & ~kBrokenBit;
    if (!acc.any_finite) {
        acc.any_finite = true;
        acc.lo = ilo;
        acc.hi = ihi;
        acc.lo_value = node.lo;
        acc.hi_value = node.hi;
        return;
    }
    // Nodes arrive out of index order: ties go to the smaller index.
    if (node.lo < acc.lo_value || (node.lo == acc.lo_value && ilo < acc.lo)) {
        acc.lo_value = node.lo;
        acc.lo = ilo;
    }
    if (node.hi > acc.hi_value || (node.hi == acc.hi_value && ihi < acc.hi)) {
        acc.hi_value = node.hi;
        acc.hi = ihi;
    }
}

void MinMaxPyramid::clear() {
    levels_.clear();
    n_ = 0;
}

void MinMaxPyramid::build(std::span<const double> values) {
    clear();
    if (values.size() >= kBrokenBit) return;
    n_ = values.size();
    const std::size_t leaves = n_ / kLeaf;
    if (leaves == 0) return;
    std::vector<Node> level(leaves);
    for (std::size_t j = 0; j < leaves; ++j) {
        Extremes e;
        scan_into(values, j * kLeaf, (j + 1) * kLeaf, e);
        level[j] = make_node(e);
    }
    levels_.push_back(std::move(level));
    while (levels_.back().size() >= 2) {
        const auto& below = levels_.back();
        std::vector<Node> up(below.size() / 2);
        for (std::size_t j = 0; j < up.size(); ++j) {
            Extremes e;
            take(e, below[2 * j]);
            take(e, below[2 * j + 1]);
            up[j] = make_node(e);
        }
        levels_.push_back(std::move(up));
    }
}

void MinMaxPyramid::prefetch_edge(std::span<const double> values, std::size_t index) const {
    if (index >= n_) return;
    const std::size_t from = index >= kLeaf ? index - kLeaf : 0;
    const std::size_t to = std::min(index + kLeaf, n_);
    for (std::size_t i = from; i < to; i += 8) __builtin_prefetch(values.data() + i);
    // Higher levels are small enough to stay in the cache.
    std::size_t j = index / kLeaf;
    // The right edge of a range reads the node before the edge's own.
    for (std::size_t k = 0; k < levels_.size() && k < 6; ++k, j >>= 1) {
        if (j >= levels_[k].size()) break;
        __builtin_prefetch(levels_[k].data() + j);
        if (j > 0) __builtin_prefetch(levels_[k].data() + j - 1);
    }
}

MinMaxPyramid::Extremes MinMaxPyramid::scan(std::span<const double> values, std::size_t a,
                                            std::size_t b) {
    Extremes acc;
    scan_into(values, a, b, acc);
    return acc;
}

MinMaxPyramid::Extremes MinMaxPyramid::query(std::span<const double> values, std::size_t a,
                                             std::size_t b) const {
    Extremes acc;
    std::size_t x = (a + kLeaf - 1) / kLeaf;  // first whole leaf
    std::size_t y = b / kLeaf;                // one past the last whole leaf
    if (levels_.empty() || x >= y) {
        scan_into(values, a, b, acc);
        return acc;
    }
    scan_into(values, a, x * kLeaf, acc);
    scan_into(values, y * kLeaf, b, acc);
    for (std::size_t k = 0; x < y && k < levels_.size(); ++k) {
        const auto& level = levels_[k];
        if (x & 1) take(acc, level[x++]);
        if (y & 1) take(acc, level[--y]);
        x >>= 1;
        y >>= 1;
    }
    return acc;
}

// ---- reduction ---------------------------------------------------------------------------------

// How far ahead the bucket walk asks for the memory it will read.
#ifndef OSTRALE_PREFETCH_BUCKETS
#define OSTRALE_PREFETCH_BUCKETS 4
#endif
constexpr std::size_t kPrefetchBuckets = OSTRALE_PREFETCH_BUCKETS;

std::size_t reduction_buckets(std::uint64_t width) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(width, 16, 8192));
}

namespace {

void widen(ValueExtent& e, double v) {
    if (!std::isfinite(v)) return;
    e.min = std::min(e.min, v);
    e.max = std::max(e.max, v);
}

// The bucket of a sample at `t`: floor(min((t - t_first) / span * buckets, buckets - 1)), held
// at 0 for times before t_first (or NaN).
std::size_t bucket_of(double t, double t_first, double span, std::size_t buckets) {
    const double top = static_cast<double>(buckets - 1);
    const double x = std::min((t - t_first) / span * static_cast<double>(buckets), top);
    if (!(x > 0.0)) return 0;
    return static_cast<std::size_t>(std::floor(x));
}

// The last index in [i, end) whose time is at most `bound`, i itself when none after it is:
// a gallop from i + guess (the previous bucket's size), then halving within the bracket, so a
// regular time base costs a few steps near i instead of a search over the whole range.
std::size_t last_at_or_before(std::span<const double> times, std::size_t i, std::size_t end,
                              double bound, std::size_t guess) {
    std::size_t lo = i;    // times[lo] is in the bucket (or lo == i)
    std::size_t hi = end;  // first index known beyond it (or end)
    const std::size_t probe = std::min(i + std::max<std::size_t>(guess, 1), end - 1);
    if (probe > i && times[probe] <= bound) {
        lo = probe;
        std::size_t step = 1;
        while (lo + step < end && times[lo + step] <= bound) {
            lo += step;
            step *= 2;
        }
        hi = std::min(lo + step, end);
    } else if (probe > i) {
        hi = probe;
        std::size_t step = 1;
        while (hi - i > step && times[hi - step] > bound) {
            hi -= step;
            step *= 2;
        }
        lo = hi - i > step ? hi - step : i;
    }
    const auto b = times.begin();
    return static_cast<std::size_t>(std::upper_bound(b + static_cast<std::ptrdiff_t>(lo + 1),
                                                     b + static_cast<std::ptrdiff_t>(hi), bound) -
                                    b) -
           1;
}

}  // namespace

void reduce_samples_into(std::span<const double> times, std::span<const double> values,
                         double shift, std::uint64_t width, double t0, double t1,
                         const MinMaxPyramid* pyramid, ReducedPoints& out) {
    out.points.clear();
    out.index.clear();
    out.extent = ValueExtent{};
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return;
    const auto tb = times.begin();
    const auto te = tb + static_cast<std::ptrdiff_t>(n);
    const std::size_t lower = static_cast<std::size_t>(std::lower_bound(tb, te, t0 - shift) - tb);
    const std::size_t upper = static_cast<std::size_t>(std::upper_bound(tb, te, t1 - shift) - tb);
    const std::size_t start = lower == 0 ? 0 : lower - 1;
    const std::size_t end = std::min(std::max(upper, lower) + 1, n);
    const std::size_t buckets = reduction_buckets(width);

    if (end - start <= 4 * buckets) {
        out.points.reserve(end - start);
        out.index.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            out.points.push_back({times[i] + shift, values[i]});
            out.index.push_back(i);
            widen(out.extent, values[i]);
        }
        return;
    }

    const bool use_pyramid = pyramid != nullptr && pyramid->size() == values.size();
    const double t_first = times[start];
    const double t_last = times[end - 1];
    const double span = std::max(t_last - t_first, 0x1p-52);
    const double fb = static_cast<double>(buckets);
    out.points.reserve(5 * buckets + 8);
    std::size_t guess = (end - start) / buckets;
    std::size_t i = start;
    while (i < end) {
        const std::size_t b = bucket_of(times[i], t_first, span, buckets);
        const double bucket_end = t_first + span * static_cast<double>(b + 1) / fb;
        // The bucket: i and the samples after it up to the first time beyond its end.
        std::size_t last;
        if (use_pyramid) {
            last = last_at_or_before(times, i, end, bucket_end, guess);
            guess = last - i + 1;
            // A few buckets ahead: its edge is about that many bucket sizes away.
            const std::size_t ahead = last + kPrefetchBuckets * guess;
            if (ahead < end) {
                __builtin_prefetch(times.data() + ahead);
                pyramid->prefetch_edge(values, ahead);
            }
        } else {
            last = i;
            while (last + 1 < end && times[last + 1] <= bucket_end) ++last;
        }
        const MinMaxPyramid::Extremes e = use_pyramid ? pyramid->query(values, i, last + 1)
                                                      : MinMaxPyramid::scan(values, i, last + 1);
        std::size_t lo = i;
        std::size_t hi = i;
        double lo_value = values[i];
        double hi_value = values[i];
        if (e.any_finite) {
            lo = e.lo;
            hi = e.hi;
            lo_value = e.lo_value;
            hi_value = e.hi_value;
            widen(out.extent, lo_value);
            widen(out.extent, hi_value);
        }
        const bool lo_first = lo <= hi;
        const std::size_t idx[4] = {i, lo_first ? lo : hi, lo_first ? hi : lo, last};
        const double val[4] = {values[i], lo_first ? lo_value : hi_value,
                               lo_first ? hi_value : lo_value, values[last]};
        // x holds the sample index for now; the pass below reads the times, whose loads do not
        // wait on each other there.
        for (std::size_t k = 0; k < 4; ++k) {
            if (k > 0 && idx[k] == idx[k - 1]) continue;
            out.points.push_back({static_cast<double>(idx[k]), val[k]});
        }
        if (e.broken) out.points.push_back({static_cast<double>(last), std::nan("")});
        i = last + 1;
    }
    out.index.resize(out.points.size());
    for (std::size_t k = 0; k < out.points.size(); ++k) {
        PlotPoint& p = out.points[k];
        const auto i = static_cast<std::size_t>(p.x);
        out.index[k] = i;
        p.x = times[i] + shift;
    }
}

ReducedPoints reduce_samples(std::span<const double> times, std::span<const double> values,
                             double shift, std::uint64_t width, double t0, double t1,
                             const MinMaxPyramid* pyramid) {
    ReducedPoints out;
    reduce_samples_into(times, values, shift, width, t0, t1, pyramid, out);
    return out;
}

// ---- cache in the curve ------------------------------------------------------------------------

namespace {

std::atomic<std::uint64_t> g_reductions{0};

// Whether the entry was built for exactly these inputs.
bool key_matches(const ReductionCache& c, double t0, double t1, std::uint64_t width,
                 const PlotCurve& curve, std::uint64_t count) {
    return c.t0 == t0 && c.t1 == t1 && c.width == width && c.shift == curve.shift_x &&
           c.count == count && c.values_version == curve.values_version;
}

}  // namespace

std::uint64_t reductions_made() { return g_reductions.load(std::memory_order_relaxed); }
std::uint64_t next_reduction_serial() {
    return g_reductions.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::pair<double, double> visible_time_range(const PlotWindowBase& window) {
    return window.x_range_time.value_or(window.x_range);
}

const ReducedPoints& visible_points(PlotCurve& curve, const SessionData& session,
                                    std::uint64_t width, double t0, double t1) {
    const std::span<const double> values = curve_values(curve, session);
    const std::uint64_t count = values.size();
    if (curve.reduction && key_matches(*curve.reduction, t0, t1, width, curve, count))
        return curve.reduction->reduced;

    const std::span<const double> times = curve_time(curve, session);
    // The pyramid pays off once a view walks buckets; it is built once per refresh.
    const std::size_t n = std::min(times.size(), values.size());
    if (n > 4 * reduction_buckets(width) && curve.pyramid.size() != values.size()) {
        try {
            curve.pyramid.build(values);
        } catch (const std::bad_alloc&) {
            curve.pyramid.clear();  // the walk scans instead, and the next call tries again
        }
    }
    try {
        // The old entry's storage is reused: a frame that pans allocates nothing. The key is
        // written once the points are complete; a failure drops the entry.
        if (!curve.reduction) curve.reduction.emplace();
        ReductionCache& entry = *curve.reduction;
        reduce_samples_into(times, values, curve.shift_x, width, t0, t1, &curve.pyramid,
                            entry.reduced);
        entry.t0 = t0;
        entry.t1 = t1;
        entry.width = width;
        entry.shift = curve.shift_x;
        entry.count = count;
        entry.values_version = curve.values_version;
        entry.serial = next_reduction_serial();
        return entry.reduced;
    } catch (const std::bad_alloc&) {
        curve.reduction.reset();
        static const ReducedPoints kNothing;
        return kNothing;
    }
}

const ReducedPoints& lap_visible_points(LapSlice& slice, std::span<const double> times,
                                        std::span<const double> values, double lap_start,
                                        std::uint64_t width, double u0, double u1) {
    const double shift = -lap_start;
    const std::uint64_t count = values.size();
    if (slice.reduction) {
        const ReductionCache& c = *slice.reduction;
        if (c.t0 == u0 && c.t1 == u1 && c.width == width && c.shift == shift && c.count == count &&
            c.values_version == slice.serial)
            return c.reduced;
    }
    const std::size_t n = std::min(times.size(), values.size());
    if (n > 4 * reduction_buckets(width) && slice.pyramid.size() != values.size()) {
        try {
            slice.pyramid.build(values);
        } catch (const std::bad_alloc&) {
            slice.pyramid.clear();
        }
    }
    try {
        if (!slice.reduction) slice.reduction.emplace();
        ReductionCache& entry = *slice.reduction;
        reduce_samples_into(times, values, shift, width, u0, u1, &slice.pyramid, entry.reduced);
        entry.t0 = u0;
        entry.t1 = u1;
        entry.width = width;
        entry.shift = shift;
        entry.count = count;
        entry.values_version = slice.serial;
        entry.serial = next_reduction_serial();
        return entry.reduced;
    } catch (const std::bad_alloc&) {
        slice.reduction.reset();
        static const ReducedPoints kNothing;
        return kNothing;
    }
}

void map_through_table(std::span<const PlotPoint> points, const DistanceTable& table,
                       std::vector<double>& out) {
    out.resize(points.size());
    const std::span<const double> xs = table.t;
    const std::span<const double> ys = table.d;
    const std::size_t n = std::min(xs.size(), ys.size());
    // Sample times are close to regular: the row a time falls on is first guessed from the
    // table's mean rate, then found by a gallop from the guess and a halving within the bracket.
    const double rate = n >= 2 ? static_cast<double>(n - 1) / (xs[n - 1] - xs[0]) : 0.0;
    const auto b = xs.begin();
    // The rows a few points ahead are asked of the memory early: the look-ups then overlap.
    constexpr std::size_t kAhead = 32;
    auto prefetch = [&](std::size_t j) {
        if (j >= points.size() || n < 2 || !std::isfinite(rate)) return;
        const double est = (points[j].x - xs[0]) * rate;
        if (!(est > 0.0) || !(est < static_cast<double>(n - 1))) return;
        const auto g = static_cast<std::size_t>(est);
        __builtin_prefetch(xs.data() + g);
        __builtin_prefetch(ys.data() + g);
    };
    for (std::size_t j = 0; j < kAhead; ++j) prefetch(j);
    for (std::size_t j = 0; j < points.size(); ++j) {
        prefetch(j + kAhead);
        const double x = points[j].x;
        // Outside the rows, or a NaN: the plain look-up.
        if (n < 2 || !(x > xs[0]) || !(x < xs[n - 1]) || !std::isfinite(rate)) {
            out[j] = interp_linear(xs, ys, x);
            continue;
        }
        const double est = (x - xs[0]) * rate;
        const std::size_t g =
            est > 0.0 ? std::min(static_cast<std::size_t>(est), n - 2) : std::size_t{0};
        std::size_t lo = 0;  // every row before lo is at or before x
        std::size_t hi = 0;  // the row at hi is after x, or hi == n
        std::size_t step = 1;
        if (xs[g] <= x) {
            lo = g + 1;
            std::size_t probe = lo;
            while (probe < n && xs[probe] <= x) {
                lo = probe + 1;
                probe = lo + step;
                step *= 2;
            }
            hi = std::min(probe, n);
        } else {
            hi = g;
            lo = g;
            while (lo > 0) {
                const std::size_t cand = lo > step ? lo - step : 0;
                if (xs[cand] <= x) {
                    lo = cand + 1;
                    break;
                }
                hi = cand;
                lo = cand;
                step *= 2;
            }
        }
        const std::size_t past =
            static_cast<std::size_t>(std::upper_bound(b + static_cast<std::ptrdiff_t>(lo),
                                                      b + static_cast<std::ptrdiff_t>(hi), x) -
                                     b);
        // As interp_linear: the line from the last row at or before x to the next.
        const std::size_t k = std::clamp<std::size_t>(past, 1, n - 1);
        const double x0 = xs[k - 1];
        const double x1 = xs[k];
        out[j] = !(x0 < x1) ? ys[k - 1] : ys[k - 1] + (x - x0) * (ys[k] - ys[k - 1]) / (x1 - x0);
    }
}

void map_through_table_rows(const ReducedPoints& reduced, std::span<const double> times,
                            const DistanceTable& table, std::vector<double>& out) {
    const std::size_t n = std::min({times.size(), table.t.size(), table.d.size()});
    if (reduced.index.size() != reduced.points.size()) {
        map_through_table(reduced.points, table, out);
        return;
    }
    out.resize(reduced.points.size());
    const std::span<const double> d = table.d;
    for (std::size_t k = 0; k < reduced.points.size(); ++k) {
        const std::size_t i = reduced.index[k];
        const bool plain =
            i < n && (i + 1 >= n || (times[i + 1] != times[i] && std::isfinite(d[i + 1])));
        out[k] = plain ? d[i] : interp_linear(table.t, d, reduced.points[k].x);
    }
}

bool window_points_out_of_date(const PlotWindowBase& window, const SessionData& session) {
    const auto [t0, t1] = visible_time_range(window);
    for (const PlotCurve& c : window.curves) {
        if (c.hidden) continue;
        if (!c.reduction) return true;
        if (!key_matches(*c.reduction, t0, t1, window.plot_width, c,
                         curve_values(c, session).size()))
            return true;
    }
    return false;
}

void refill_window_points(PlotWindowBase& window, const SessionData& session) {
    const auto [t0, t1] = visible_time_range(window);
    const std::uint64_t width = window.plot_width;
    for (PlotCurve& c : window.curves) {
        if (c.hidden) continue;
        visible_points(c, session, width, t0, t1);
    }
}

// ---- plot mappings -----------------------------------------------------------------------------

namespace {

double lane_y(double v, std::optional<LaneBands> lanes, std::size_t lane,
              std::pair<double, double> y_range) {
    if (!lanes || lane >= lanes->size()) return v;
    const auto [lo, hi] = (*lanes)[lane];
    const auto [m, mm] = y_range;
    return lo + (v - m) / std::max(mm - m, 0x1p-52) * (hi - lo);
}

}  // namespace

std::vector<PlotPoint> points_to_plot(std::span<const PlotPoint> points,
                                      const std::optional<DistanceTable>& distance_table,
                                      std::optional<LaneBands> lanes, std::size_t lane,
                                      std::pair<double, double> y_range) {
    std::vector<PlotPoint> out;
    out.reserve(points.size());
    for (const PlotPoint& p : points) {
        const double x =
            distance_table ? interp_linear(distance_table->t, distance_table->d, p.x) : p.x;
        out.push_back({x, lane_y(p.y, lanes, lane, y_range)});
    }
    return out;
}

std::vector<PlotPoint> lap_points_to_plot(std::span<const double> times,
                                          std::span<const double> values, std::size_t first,
                                          std::size_t last, const ComparedLap& lap,
                                          const std::optional<DistanceTable>& distance_table,
                                          double datum, std::optional<LaneBands> lanes,
                                          std::size_t lane, std::pair<double, double> y_range) {
    std::vector<PlotPoint> out;
    last = std::min({last, times.size(), values.size()});
    if (first >= last) return out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const double rel = times[i] - lap.start;
        const double x = distance_table ? interp_linear(distance_table->t, distance_table->d, rel)
                                        : rel + lap.time_offset;
        out.push_back({x, lane_y(values[i] - datum, lanes, lane, y_range)});
    }
    return out;
}
