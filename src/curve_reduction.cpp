// Bucketed reduction of curves, its min/max pyramid, the cache in the curve, the per-frame refill
// of time windows, and the plot mappings of reduced points and compared-lap samples.
#include "curve_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "plot_curve.hpp"
#include "plot_window.hpp"

// ---- pyramid -----------------------------------------------------------------------------------

namespace {

// Accumulates one finite value at index i: strictly smaller / larger wins, so the first
// occurrence of a tie stays when indexes come in ascending order.
inline void scan_into(std::span<const double> values, std::size_t a, std::size_t b,
                      MinMaxPyramid::Extremes& acc) {
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        // A NaN or an infinity only marks the range as broken. It never becomes an extreme, so one
        // bad sample cannot stretch the value axis.
        if (!std::isfinite(v)) {
            acc.broken = true;
            continue;
        }
        if (!acc.any_finite) {
            acc.any_finite = true;
            acc.lo = acc.hi = i;
            acc.lo_value = acc.hi_value = v;
            continue;
        }
        if (v < acc.lo_value) {
            acc.lo_value = v;
            acc.lo = i;
        }
        if (v > acc.hi_value) {
            acc.hi_value = v;
            acc.hi = i;
        }
    }
}

}  // namespace

// Merges a stored node into the running extremes. The broken mark is carried over before the early
// return, because a node without a finite value still has a gap to report.
void MinMaxPyramid::take(Extremes& acc, const Node& node) {
    acc.broken = acc.broken || node.broken;
    if (!node.any) return;
    if (!acc.any_finite) {
        acc.any_finite = true;
        acc.lo = node.ilo;
        acc.hi = node.ihi;
        acc.lo_value = node.lo;
        acc.hi_value = node.hi;
        return;
    }
    // Nodes arrive out of index order: ties go to the smaller index.
    if (node.lo < acc.lo_value || (node.lo == acc.lo_value && node.ilo < acc.lo)) {
        acc.lo_value = node.lo;
        acc.lo = node.ilo;
    }
    if (node.hi > acc.hi_value || (node.hi == acc.hi_value && node.ihi < acc.hi)) {
        acc.hi_value = node.hi;
        acc.hi = node.ihi;
    }
}

void MinMaxPyramid::clear() {
    levels_.clear();
    n_ = 0;
}

// Level 0 has one node per whole leaf of kLeaf samples, and each level above joins nodes two by
// two. What does not fill a leaf or a pair is left out: 5 nodes give 2, then 1. query reads the
// leftover samples directly.
void MinMaxPyramid::build(std::span<const double> values) {
    clear();
    n_ = values.size();
    const std::size_t leaves = n_ / kLeaf;
    if (leaves == 0) return;
    std::vector<Node> level(leaves);
    for (std::size_t j = 0; j < leaves; ++j) {
        Extremes e;
        scan_into(values, j * kLeaf, (j + 1) * kLeaf, e);
        level[j] = Node{e.lo_value, e.hi_value, e.lo, e.hi, e.any_finite, e.broken};
    }
    levels_.push_back(std::move(level));
    while (levels_.back().size() >= 2) {
        // Taken again on each pass, because the push_back at the end of the loop may move the
        // levels. It must not be used after that call.
        const auto& below = levels_.back();
        std::vector<Node> up(below.size() / 2);
        for (std::size_t j = 0; j < up.size(); ++j) {
            Extremes e;
            take(e, below[2 * j]);
            take(e, below[2 * j + 1]);
            up[j] = Node{e.lo_value, e.hi_value, e.lo, e.hi, e.any_finite, e.broken};
        }
        levels_.push_back(std::move(up));
    }
}

MinMaxPyramid::Extremes MinMaxPyramid::scan(std::span<const double> values, std::size_t a,
                                            std::size_t b) {
    Extremes acc;
    scan_into(values, a, b, acc);
    return acc;
}

// Gives the extremes of [a, b) from few nodes instead of all the samples. The values must be those
// the pyramid was built from, since the ends of the range are read from them.
MinMaxPyramid::Extremes MinMaxPyramid::query(std::span<const double> values, std::size_t a,
                                             std::size_t b) const {
    Extremes acc;
    std::size_t x = (a + kLeaf - 1) / kLeaf;  // first whole leaf
    std::size_t y = b / kLeaf;                // one past the last whole leaf
    // Without a whole leaf inside the range the plain scan does it all. Going on would be wrong,
    // as the two end scans below could then overlap or run past the range.
    if (levels_.empty() || x >= y) {
        scan_into(values, a, b, acc);
        return acc;
    }
    // Both ends are scanned before the middle, so later nodes can hold smaller indexes. This is
    // why take settles ties by index.
    scan_into(values, a, x * kLeaf, acc);
    scan_into(values, y * kLeaf, b, acc);
    // An odd bound has no partner inside the range, so its node is taken alone before both bounds
    // are halved. For leaves 1 to 5 (x = 1, y = 6), leaf 1 is taken first, then on the next level
    // the pairs 2–3 and 4–5: three nodes for five leaves.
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

std::size_t reduction_buckets(std::uint64_t width) {
    // A width of 0 still gives 16 buckets, so the divisions by the count are sound, and a width of
    // 20000 is held at 8192.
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
    // With t_first = 0, a span of 10 and 20 buckets, t = 2.5 falls in bucket 5. t = 10 would give
    // 20 and is held at 19, so the last sample joins the last bucket.
    const double x = std::min((t - t_first) / span * static_cast<double>(buckets), top);
    if (!(x > 0.0)) return 0;
    return static_cast<std::size_t>(std::floor(x));
}

}  // namespace

// Keeps the samples in view and thins them to a few per bucket when there are many. The times must
// ascend, as the range and the buckets are found by binary search. Points come out in shifted
// time.
ReducedPoints reduce_samples(std::span<const double> times, std::span<const double> values,
                             double shift, std::uint64_t width, double t0, double t1,
                             const MinMaxPyramid* pyramid) {
    ReducedPoints out;
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return out;
    const auto tb = times.begin();
    const auto te = tb + static_cast<std::ptrdiff_t>(n);
    // The view is in shifted time and the samples are not, so the shift is taken off the bounds: a
    // view of 10 to 20 with a shift of 2 searches 8 to 18.
    const std::size_t lower = static_cast<std::size_t>(std::lower_bound(tb, te, t0 - shift) - tb);
    const std::size_t upper = static_cast<std::size_t>(std::upper_bound(tb, te, t1 - shift) - tb);
    // One more sample is kept on each side, so that the line runs on to the edges of the view. The
    // range is never empty here, even when the view lies wholly before or after the data.
    const std::size_t start = lower == 0 ? 0 : lower - 1;
    const std::size_t end = std::min(std::max(upper, lower) + 1, n);
    const std::size_t buckets = reduction_buckets(width);

    // Up to four samples per bucket, reducing would save little, so they are copied as they are:
    // with 16 buckets, up to 64 samples. Non-finite values are copied too but do not widen the
    // extent.
    if (end - start <= 4 * buckets) {
        out.points.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            out.points.push_back({times[i] + shift, values[i]});
            widen(out.extent, values[i]);
        }
        return out;
    }

    // A pyramid of another length does not belong to these values and is passed over for plain
    // scans.
    const bool use_pyramid = pyramid != nullptr && pyramid->size() == values.size();
    const double t_first = times[start];
    const double t_last = times[end - 1];
    // The floor keeps the division in bucket_of away from zero when all the times are equal.
    const double span = std::max(t_last - t_first, 0x1p-52);
    const double fb = static_cast<double>(buckets);
    out.points.reserve(5 * buckets + 8);
    std::size_t i = start;
    while (i < end) {
        const std::size_t b = bucket_of(times[i], t_first, span, buckets);
        const double bucket_end = t_first + span * static_cast<double>(b + 1) / fb;
        // The bucket: i and the samples after it up to the first time beyond its end.
        std::size_t last;
        // The search starts after i, so a bucket holds at least sample i and the loop always
        // advances, even if rounding puts the bucket's end just before it. Both branches find the
        // same last sample.
        if (use_pyramid) {
            last = static_cast<std::size_t>(
                       std::upper_bound(tb + static_cast<std::ptrdiff_t>(i + 1),
                                        tb + static_cast<std::ptrdiff_t>(end), bucket_end) -
                       tb) -
                   1;
        } else {
            last = i;
            while (last + 1 < end && times[last + 1] <= bucket_end) ++last;
        }
        const MinMaxPyramid::Extremes e = use_pyramid ? pyramid->query(values, i, last + 1)
                                                      : MinMaxPyramid::scan(values, i, last + 1);
        // These stay at i when the bucket has no finite value; its first and last samples are then
        // still written.
        std::size_t lo = i;
        std::size_t hi = i;
        if (e.any_finite) {
            lo = e.lo;
            hi = e.hi;
            widen(out.extent, e.lo_value);
            widen(out.extent, e.hi_value);
        }
        // The order is by index, so the line never runs backwards in time. A bucket from 100 to
        // 199 with its low at 140 and its high at 120 gives 100, 120, 140, 199. Equal indexes are
        // neighbours here, so comparing with the previous one removes every duplicate.
        const std::size_t idx[4] = {i, std::min(lo, hi), std::max(lo, hi), last};
        for (std::size_t k = 0; k < 4; ++k) {
            if (k > 0 && idx[k] == idx[k - 1]) continue;
            out.points.push_back({times[idx[k]] + shift, values[idx[k]]});
        }
        // The missing sample itself may have been left out above, so a NaN point records the gap.
        // It stands at the end of the bucket, not where the gap was.
        if (e.broken) out.points.push_back({times[last] + shift, std::nan("")});
        i = last + 1;
    }
    return out;
}

// ---- cache in the curve ------------------------------------------------------------------------

namespace {

// Whether the entry was built for exactly these inputs.
bool key_matches(const ReductionCache& c, double t0, double t1, std::uint64_t width,
                 const PlotCurve& curve, std::uint64_t count) {
    // The comparison is exact on purpose: the smallest pan, zoom or shift makes a new entry.
    return c.t0 == t0 && c.t1 == t1 && c.width == width && c.shift == curve.shift_x &&
           c.count == count && c.values_version == curve.values_version;
}

}  // namespace

// Returns the points kept in the curve, rebuilding them when the key differs. The reference is
// into the curve, so it holds only until its cache is next replaced.
const ReducedPoints& visible_points(PlotCurve& curve, const SessionData& session,
                                    std::uint64_t width, double t0, double t1) {
    const std::span<const double> values = curve_values(curve, session);
    const std::uint64_t count = values.size();
    if (curve.reduction && key_matches(*curve.reduction, t0, t1, width, curve, count))
        return curve.reduction->reduced;

    const std::span<const double> times = curve_time(curve, session);
    // The pyramid pays off once a view walks buckets; it is built once per refresh.
    const std::size_t n = std::min(times.size(), values.size());
    // The limit matches the one in reduce_samples: a curve of at most 4 × buckets samples is only
    // ever copied and needs no pyramid. At a width of 1000 that is 4000 samples.
    if (n > 4 * reduction_buckets(width) && curve.pyramid.size() != values.size())
        curve.pyramid.build(values);
    ReductionCache entry;
    entry.t0 = t0;
    entry.t1 = t1;
    entry.width = width;
    entry.shift = curve.shift_x;
    entry.count = count;
    entry.values_version = curve.values_version;
    entry.reduced = reduce_samples(times, values, curve.shift_x, width, t0, t1, &curve.pyramid);
    // The entry is complete before it replaces the old one, so a reduction that throws leaves the
    // old points with their own key.
    curve.reduction = std::move(entry);
    return curve.reduction->reduced;
}

bool curves_need_refill(const PlotWindow& window, const SessionData& session) {
    if (window.kind != PlotKind::Time) return false;
    const auto [t0, t1] = window.x_range;
    for (const PlotCurve& c : window.curves) {
        // A hidden curve may fall behind. Once shown, its missing or outdated entry is noticed
        // here.
        if (c.hidden) continue;
        if (!c.reduction) return true;
        // Tests the same key as visible_points, without building anything.
        if (!key_matches(*c.reduction, t0, t1, window.plot_width, c,
                         curve_values(c, session).size()))
            return true;
    }
    return false;
}

void refill_window_points(PlotWindow& window, const SessionData& session) {
    const auto [t0, t1] = window.x_range;
    const std::uint64_t width = window.plot_width;
    for (PlotCurve& c : window.curves) {
        if (c.hidden) continue;
        // Called for its effect on the cache. Curves that are already up to date return at once.
        visible_points(c, session, width, t0, t1);
    }
}

void refill_out_of_date_windows(std::span<PlotWindow> windows, const SessionData& session) {
    std::vector<PlotWindow*> todo;
    for (PlotWindow& w : windows)
        if (w.open && curves_need_refill(w, session)) todo.push_back(&w);
    // A single window is filled on the calling thread, which spares starting another.
    if (todo.size() == 1) {
        refill_window_points(*todo.front(), session);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(todo.size());
    for (PlotWindow* w : todo)
        workers.emplace_back([w, &session] { refill_window_points(*w, session); });
    // The jthreads join as they leave scope.
}

// ---- plot mappings -----------------------------------------------------------------------------

namespace {

double lane_y(double v, std::optional<LaneBands> lanes, std::size_t lane,
              std::pair<double, double> y_range) {
    if (!lanes || lane >= lanes->size()) return v;
    const auto [lo, hi] = (*lanes)[lane];
    const auto [m, mm] = y_range;
    // With a band of 0.5 to 1 and a range of 0 to 200, v = 50 gives 0.5 + 0.25 × 0.5 = 0.625.
    // Values outside the range are not held inside the band, and the floor covers a flat range.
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
            distance_table ? interp_linear(distance_table->times, distance_table->xs, p.x) : p.x;
        // A NaN y stays NaN through the lane scaling, so the gaps of the reduction are kept.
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
    // The caller's end is held to the shorter list, so an index range that is too long cannot read
    // past either one.
    last = std::min({last, times.size(), values.size()});
    if (first >= last) return out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const double rel = times[i] - lap.start;
        // The distance table is read with the time since the lap's start, and the lap's offset
        // counts only on the time axis. With a start of 100, a sample at 112.5 and an offset of
        // 0.5, x is 13.
        const double x = distance_table
                             ? interp_linear(distance_table->times, distance_table->xs, rel)
                             : rel + lap.time_offset;
        // The datum comes off before the lane scaling, so y_range has to be given in values
        // already relative to it.
        out.push_back({x, lane_y(values[i] - datum, lanes, lane, y_range)});
    }
    return out;
}
