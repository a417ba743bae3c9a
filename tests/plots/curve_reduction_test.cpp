// Curve reduction: exactness against a brute-force reducer, the pyramid, the cache key, the
// per-frame refill and the plot mappings.
#include "plots/curve_reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "plots/plot_curve.hpp"
#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The reduction written out sample by sample, as plainly as it can be said.
ReducedPoints brute_force(const std::vector<double>& times, const std::vector<double>& values,
                          double shift, std::uint64_t width, double t0, double t1) {
    ReducedPoints out;
    // If one list is longer, its extra entries have no partner and are left out.
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return out;
    // As times never decrease, these counts are also positions: lower is the first sample at or
    // after the view's start, upper the first one beyond its end. The view is given in shifted
    // time, so the shift is taken off the bounds rather than added to each sample.
    std::size_t lower = 0, upper = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (times[i] < t0 - shift) ++lower;
        if (times[i] <= t1 - shift) ++upper;
    }
    // One sample is kept on either side so that the line runs out through the edges of the view.
    // With times 0 to 9 and a view of 3.5 to 5.5, lower is 4 and upper 6, giving start 3 and end
    // 7: samples 3 to 6.
    const std::size_t start = lower == 0 ? 0 : lower - 1;
    const std::size_t end = std::min(std::max(upper, lower) + 1, n);
    const std::size_t buckets = std::clamp<std::uint64_t>(width, 16, 8192);
    // NaN and infinities stay out of the extent; a single infinity would otherwise make the value
    // range useless for scaling.
    auto widen = [&](double v) {
        if (!std::isfinite(v)) return;
        out.extent.min = std::min(out.extent.min, v);
        out.extent.max = std::max(out.extent.max, v);
    };
    // A bucket can yield four samples, so with no more than four per bucket on average everything
    // is kept. At width 100 that means up to 400 samples.
    if (end - start <= 4 * buckets) {
        for (std::size_t i = start; i < end; ++i) {
            out.points.push_back({times[i] + shift, values[i]});
            widen(values[i]);
        }
        return out;
    }
    const double t_first = times[start];
    // The floor keeps the division below defined when all the times in the range are equal.
    const double span = std::max(times[end - 1] - t_first, 0x1p-52);
    const double fb = static_cast<double>(buckets);
    std::size_t i = start;
    while (i < end) {
        // The last sample would land at exactly fb, one past the final bucket, so it is pulled
        // back into it. The test on the next line is written as a negation so that a NaN also ends
        // up in bucket 0.
        double x = std::min((times[i] - t_first) / span * fb, fb - 1.0);
        if (!(x > 0.0)) x = 0.0;
        const double b = std::floor(x);
        // Right edge of the bucket, which belongs to it. With 100 buckets over 10 s starting at 0,
        // a sample at 0.05 is in bucket 0 and the run goes on through time 0.1. The next run works
        // out its own bucket, so empty buckets cost nothing.
        const double bucket_end = t_first + span * (b + 1.0) / fb;
        // The run holds at least sample i, so every pass moves forward and the loop ends.
        std::size_t last = i;
        while (last + 1 < end && times[last + 1] <= bucket_end) ++last;
        // Without a finite value in the run both stay at its first sample, and only the ends are
        // kept.
        std::size_t lo = i, hi = i;
        bool found = false, broken = false;
        for (std::size_t j = i; j <= last; ++j) {
            const double v = values[j];
            if (!std::isfinite(v)) {
                broken = true;
                continue;
            }
            widen(v);
            if (!found) {
                lo = hi = j;
                found = true;
            } else {
                // Strict comparisons: among equal values the earliest sample wins, and the tested
                // code has to settle ties the same way.
                if (v < values[lo]) lo = j;
                if (v > values[hi]) hi = j;
            }
        }
        // The four positions are already in time order, from first to last, so equal ones are
        // neighbours and unique() removes them: {4, 4, 9, 9} becomes {4, 9}.
        std::vector<std::size_t> idx{i, std::min(lo, hi), std::max(lo, hi), last};
        idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
        for (std::size_t k : idx) out.points.push_back({times[k] + shift, values[k]});
        // The bad sample may not be among those kept, so a NaN at the run's last time breaks the
        // drawn line in its place.
        if (broken) out.points.push_back({times[last] + shift, kNaN});
        i = last + 1;
    }
    return out;
}

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same(const ReducedPoints& got, const ReducedPoints& want) {
    // The sizes are checked first because the loop indexes both lists. A failing ASSERT leaves
    // this helper only; the test that called it goes on.
    ASSERT_EQ(got.points.size(), want.points.size());
    for (std::size_t k = 0; k < want.points.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(same_bits(got.points[k].x, want.points[k].x))
            << got.points[k].x << " vs " << want.points[k].x;
        ASSERT_TRUE(same_bits(got.points[k].y, want.points[k].y))
            << got.points[k].y << " vs " << want.points[k].y;
    }
    EXPECT_TRUE(same_bits(got.extent.min, want.extent.min));
    EXPECT_TRUE(same_bits(got.extent.max, want.extent.max));
}

// Random curves: irregular non-decreasing times (repeats, long gaps that leave one sample in a
// column), quantised values (ties), NaN gaps and the odd infinity.
struct RandomCurve {
    std::vector<double> times;
    std::vector<double> values;
};

RandomCurve random_curve(std::mt19937_64& rng, std::size_t n) {
    RandomCurve c;
    c.times.resize(n);
    c.values.resize(n);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double t = u(rng) * 10.0 - 5.0;
    double v = 0.0;
    std::size_t nan_left = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // One draw picks the time step: 5 % repeat the time, 2 % jump by up to 50, and the rest
        // move by up to 0.01.
        const double r = u(rng);
        if (r < 0.05) {
            // repeated time
        } else if (r < 0.07) {
            t += 50.0 * u(rng);  // a gap: single-sample columns
        } else {
            t += 0.01 * u(rng);
        }
        c.times[i] = t;
        // Whole steps from -2 to 2, so equal values are common and ties for the lowest and highest
        // get tested. The walk goes on during a NaN gap.
        v += std::round((u(rng) - 0.5) * 4.0);
        // A gap starts with a chance of 1 % per sample and lasts 1 to 40 samples.
        if (nan_left == 0 && u(rng) < 0.01) nan_left = 1 + static_cast<std::size_t>(u(rng) * 40);
        if (nan_left > 0) {
            --nan_left;
            c.values[i] = kNaN;
        } else if (u(rng) < 0.001) {
            c.values[i] = u(rng) < 0.5 ? kInf : -kInf;
        } else {
            c.values[i] = v;
        }
    }
    return c;
}

TEST(CurveReduction, MatchesBruteForceOnRandomCurves) {
    // The seed is fixed so that a failure can be repeated; the traces name the round and the
    // view's arguments.
    std::mt19937_64 rng(20261227);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Sizes run from 0 to 5999, so empty curves, curves kept whole and curves cut into buckets
        // can all occur.
        const std::size_t n = static_cast<std::size_t>(u(rng) * 6000.0);
        const RandomCurve c = random_curve(rng, n);
        MinMaxPyramid pyramid;
        pyramid.build(c.values);
        // An empty curve has no first or last time, so the view is placed around 0 to 1 instead.
        const double lo = c.times.empty() ? 0.0 : c.times.front();
        const double hi = c.times.empty() ? 1.0 : c.times.back();
        for (int view = 0; view < 6; ++view) {
            // Views inside, across and outside the samples, wide and narrow.
            double t0 = lo - 20.0 + (hi - lo + 40.0) * u(rng);
            // The cube favours narrow views: a draw of 0.5 gives an eighth of the widest one.
            double t1 = t0 + (hi - lo + 10.0) * std::pow(u(rng), 3.0);
            if (view == 0) {
                t0 = lo;
                t1 = hi;
            }
            const double shift = view % 2 ? (u(rng) - 0.5) * 10.0 : 0.0;
            // Widths go from 1 to 400, so some fall below the minimum of 16 buckets and test the
            // clamp too.
            const std::uint64_t width = 1 + static_cast<std::uint64_t>(u(rng) * 400.0);
            SCOPED_TRACE(::testing::Message() << "n " << n << " t0 " << t0 << " t1 " << t1
                                              << " shift " << shift << " width " << width);
            const ReducedPoints want = brute_force(c.times, c.values, shift, width, t0, t1);
            // The pyramid may change only the speed: with it and without it, the result must match
            // the plain reduction bit for bit.
            expect_same(reduce_samples(c.times, c.values, shift, width, t0, t1, &pyramid), want);
            expect_same(reduce_samples(c.times, c.values, shift, width, t0, t1, nullptr), want);
        }
    }
}

TEST(CurveReduction, PyramidQueryMatchesScan) {
    std::mt19937_64 rng(7);
    const RandomCurve c = random_curve(rng, 5000);
    MinMaxPyramid pyramid;
    pyramid.build(c.values);
    // The upper bound is the size itself, because b is an exclusive end; this lets ranges reach
    // the last sample.
    std::uniform_int_distribution<std::size_t> pick(0, c.values.size());
    for (int k = 0; k < 3000; ++k) {
        std::size_t a = pick(rng), b = pick(rng);
        if (a > b) std::swap(a, b);
        // Empty ranges are left out, as there is no sample to compare.
        if (a == b) continue;
        const auto got = pyramid.query(c.values, a, b);
        const auto want = MinMaxPyramid::scan(c.values, a, b);
        SCOPED_TRACE(::testing::Message() << a << ".." << b);
        ASSERT_EQ(got.any_finite, want.any_finite);
        ASSERT_EQ(got.broken, want.broken);
        // lo and hi are compared only if the range has a finite value; otherwise there is no
        // lowest or highest to agree on.
        if (want.any_finite) {
            ASSERT_EQ(got.lo, want.lo);
            ASSERT_EQ(got.hi, want.hi);
        }
    }
}

TEST(CurveReduction, EdgeCases) {
    using plot_test::ramp;
    const std::vector<double> t = ramp(10);
    const std::vector<double> v = ramp(10, 2.0);
    struct Case {
        const char* name;
        double t0, t1;
        std::vector<PlotPoint> want;
    };
    // A view that misses the samples altogether still yields the nearest one, through the
    // one-sample margin. At width 100, ten samples are far below the bucket limit, so the points
    // are the samples themselves.
    const std::vector<Case> cases{
        {"before the first sample", -5.0, -1.0, {{0.0, 0.0}}},
        {"after the last sample", 20.0, 30.0, {{9.0, 18.0}}},
        {"one sample each side", 3.5, 5.5, {{3.0, 6.0}, {4.0, 8.0}, {5.0, 10.0}, {6.0, 12.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReducedPoints r = reduce_samples(t, v, 0.0, 100, c.t0, c.t1, nullptr);
        ASSERT_EQ(r.points.size(), c.want.size());
        for (std::size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(r.points[k].x, c.want[k].x);
            EXPECT_EQ(r.points[k].y, c.want[k].y);
        }
    }
    EXPECT_TRUE(reduce_samples({}, {}, 0.0, 100, 0.0, 1.0, nullptr).points.empty());
    // The bucket count follows the plot width but is held between 16 and 8192, the same limits the
    // brute-force version uses.
    EXPECT_EQ(reduction_buckets(10), 16u);
    EXPECT_EQ(reduction_buckets(20000), 8192u);
    EXPECT_EQ(reduction_buckets(1000), 1000u);
}

TEST(CurveReduction, MillionSamplesKeepEverySpike) {
    const std::size_t n = 1'000'000;
    std::vector<double> t = plot_test::ramp(n, 0.001);
    std::vector<double> v(n);
    // The sine stays within -1 to 1, so a spike of 50 or more is the lowest or highest value of
    // its column.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<double>(i) * 1e-4);
    std::vector<std::size_t> spikes;
    // Ten spikes, 99991 samples apart. A column covers about 1000 samples, so no two spikes share
    // one and hide each other.
    for (std::size_t i = 1234; i < n; i += 99'991) spikes.push_back(i);
    // Signs alternate and the size grows with k (-50, 51, -52, ...), so both extremes are tested
    // and no two spikes have the same value.
    for (std::size_t k = 0; k < spikes.size(); ++k) v[spikes[k]] = k % 2 ? 50.0 + k : -50.0 - k;
    v[500'321] = kNaN;  // inside a column, not at its ends
    MinMaxPyramid pyramid;
    pyramid.build(v);
    const ReducedPoints r = reduce_samples(t, v, 0.0, 1000, t.front(), t.back(), &pyramid);
    // 1000 columns with at most four samples and one break each make 5000 points.
    EXPECT_LE(r.points.size(), 5000u);
    for (std::size_t s : spikes) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(std::any_of(r.points.begin(), r.points.end(),
                                [&](const PlotPoint& p) { return p.y == v[s]; }));
    }
    // The NaN's column is followed by a break at the column's last time.
    const auto brk = std::find_if(r.points.begin(), r.points.end(),
                                  [](const PlotPoint& p) { return std::isnan(p.y); });
    ASSERT_NE(brk, r.points.end());
    // The point before the break is the last sample of the same column, so the two share their x.
    EXPECT_EQ((brk - 1)->x, brk->x);
    // The NaN sample itself is not kept, being neither an end nor an extreme of its column. Only
    // the one break remains.
    EXPECT_EQ(std::count_if(r.points.begin(), r.points.end(),
                            [](const PlotPoint& p) { return std::isnan(p.y); }),
              1);
}

TEST(CurveReduction, CacheKeyedOnRangeWidthShiftAndValues) {
    SessionData s = plot_test::session(plot_test::ramp(1000, 0.01),
                                       {plot_test::channel("speed", plot_test::ramp(1000))});
    PlotCurve c = new_curve(0, {});
    refresh_curve_values(c, s);
    visible_points(c, s, 100, 0.0, 5.0);
    // A marker left in the entry shows whether the next call rebuilt it.
    auto mark = [&] { c.reduction->reduced.points.push_back({-1.0, -1.0}); };
    // Real points here have x from 0 upwards, so a last x of -1 can only be the marker.
    auto marked = [&] { return c.reduction->reduced.points.back().x == -1.0; };
    mark();
    visible_points(c, s, 100, 0.0, 5.0);
    EXPECT_TRUE(marked()) << "same arguments: the stored entry";

    struct Change {
        const char* name;
        void (*apply)(PlotCurve&, SessionData&);
        std::uint64_t width;
        double t1;
    };
    // The changes add up from row to row, and each row alters one thing against the row before it.
    // That is why the range row keeps width 101: back at 100, the width alone would explain a
    // rebuild. A shift of 1e-300 vanishes when added to nearly all the times, so the key has to
    // compare the shift itself and not its effect.
    const Change changes[] = {
        {"shift by the smallest step", [](PlotCurve& c, SessionData&) { c.shift_x = 1e-300; }, 100,
         5.0},
        {"count by one", [](PlotCurve&, SessionData& s) { s.channels[0].values.pop_back(); }, 100,
         5.0},
        {"values refreshed", [](PlotCurve& c, SessionData& s) { refresh_curve_values(c, s); }, 100,
         5.0},
        {"width", [](PlotCurve&, SessionData&) {}, 101, 5.0},
        {"range", [](PlotCurve&, SessionData&) {}, 101, 5.5},
    };
    for (const Change& ch : changes) {
        SCOPED_TRACE(ch.name);
        // The marker goes in before the change, since a change may itself drop the stored entry.
        if (c.reduction) mark();
        ch.apply(c, s);
        visible_points(c, s, ch.width, 0.0, ch.t1);
        EXPECT_FALSE(marked());
        // A rebuilt entry must also record the arguments it was built for, or the next call would
        // compare against stale ones.
        EXPECT_EQ(c.reduction->shift, c.shift_x);
        EXPECT_EQ(c.reduction->count, curve_values(c, s).size());
        EXPECT_EQ(c.reduction->width, ch.width);
        EXPECT_EQ(c.reduction->t1, ch.t1);
    }
}

TEST(CurveReduction, RefillOnlyTimeWindowsOutOfDate) {
    SessionData s = plot_test::session(plot_test::ramp(100, 0.1),
                                       {plot_test::channel("a", plot_test::ramp(100)),
                                        plot_test::channel("b", plot_test::ramp(100, -1.0))});
    std::vector<PlotWindow> windows;
    // Each window has a visible curve and a hidden one, and its own range end (2, 3 and 4), so an
    // entry filled from the wrong window's range would be noticed.
    for (int k = 0; k < 3; ++k) {
        PlotCurve a = new_curve(0, {});
        PlotCurve b = new_curve(1, {});
        refresh_curve_values(a, s);
        refresh_curve_values(b, s);
        b.hidden = true;
        windows.push_back(new_plot_window(k, "w", {a, b}, YLayout{}));
        windows.back().x_range = {1.0, 2.0 + k};
    }
    // A histogram is not drawn over time, so it asks for no refill even though its copied curves
    // have no entry yet.
    PlotWindow histogram = windows[0];
    histogram.kind = PlotKind::Histogram;
    EXPECT_FALSE(curves_need_refill(histogram, s));

    for (const PlotWindow& w : windows) EXPECT_TRUE(curves_need_refill(w, s));
    refill_out_of_date_windows(windows, s);
    for (const PlotWindow& w : windows) {
        EXPECT_FALSE(curves_need_refill(w, s));
        ASSERT_TRUE(w.curves[0].reduction);
        EXPECT_EQ(w.curves[0].reduction->t1, w.x_range.second);
        EXPECT_FALSE(w.curves[1].reduction);  // hidden curves keep their entries
    }
    // Only the width changes, and that alone must put the window out of date, since the number of
    // buckets depends on it.
    windows[1].plot_width = 640;
    EXPECT_TRUE(curves_need_refill(windows[1], s));
    refill_out_of_date_windows(windows, s);  // one window: on this thread
    EXPECT_FALSE(curves_need_refill(windows[1], s));
}

TEST(CurveReduction, PlotMappings) {
    const std::vector<PlotPoint> pts{{0.0, 0.0}, {1.0, 5.0}, {2.0, 10.0}};
    // The table runs from 0 to 100 over 2 s, so time 1 maps to distance 50.
    const std::vector<double> dt{0.0, 2.0};
    const std::vector<double> dx{0.0, 100.0};
    const std::vector<std::pair<double, double>> bands{{0.0, 1.0}, {2.0, 4.0}};

    // With neither a table nor bands, the points pass through unchanged.
    auto plain = points_to_plot(pts, std::nullopt, std::nullopt, 0, {0.0, 10.0});
    EXPECT_EQ(plain[1].x, 1.0);
    EXPECT_EQ(plain[1].y, 5.0);

    // Lane 1 spans 2 to 4, and values from 0 to 10 are spread over it: 5 lands at 2 + 5 / 10 * 2 =
    // 3.
    auto mapped = points_to_plot(pts, DistanceTable{dt, dx}, LaneBands(bands), 1, {0.0, 10.0});
    EXPECT_EQ(mapped[1].x, 50.0);
    EXPECT_EQ(mapped[0].y, 2.0);
    EXPECT_EQ(mapped[1].y, 3.0);
    EXPECT_EQ(mapped[2].y, 4.0);

    ComparedLap lap;
    lap.start = 10.0;
    lap.time_offset = 0.5;
    const std::vector<double> times{9.0, 10.0, 11.0, 12.0};
    const std::vector<double> values{1.0, 2.0, 3.0, 4.0};
    // Samples 1 and 2 are taken, the end being exclusive. On a time axis x is time - start +
    // offset, so 10 gives 0.5 and 11 gives 1.5. The 1.0 is subtracted from the value, turning 2
    // into 1.
    auto by_time =
        lap_points_to_plot(times, values, 1, 3, lap, std::nullopt, 1.0, std::nullopt, 0, {});
    ASSERT_EQ(by_time.size(), 2u);
    EXPECT_EQ(by_time[0].x, 0.5);
    EXPECT_EQ(by_time[0].y, 1.0);
    EXPECT_EQ(by_time[1].x, 1.5);
    // The end of 10 lies past the four samples and is cut back to them, which leaves three points.
    auto by_distance = lap_points_to_plot(times, values, 1, 10, lap, DistanceTable{dt, dx}, 0.0,
                                          std::nullopt, 0, {});
    ASSERT_EQ(by_distance.size(), 3u);
    EXPECT_EQ(by_distance[1].x, 50.0);  // no offset on a distance axis
    EXPECT_EQ(by_distance[2].x, 100.0);
}

TEST(CurveReduction, InterpLinear) {
    // The repeated x makes a step from 10 to 20. Beyond it the second row counts: 2.0 is halfway
    // between (1, 20) and (3, 40), giving 30. Outside the table the end values hold.
    const std::vector<double> xs{0.0, 1.0, 1.0, 3.0};
    const std::vector<double> ys{0.0, 10.0, 20.0, 40.0};
    struct Case {
        double x, want;
    };
    for (const Case c : {Case{-1.0, 0.0}, Case{0.5, 5.0}, Case{2.0, 30.0}, Case{5.0, 40.0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(interp_linear(xs, ys, c.x), c.want);
    }
    // Without any rows the input comes back as it is.
    EXPECT_EQ(interp_linear({}, {}, 7.0), 7.0);
}

}  // namespace

// Mapping a whole list must give exactly what one look-up per point gives. The case that goes back
// in time matters because a search that only moves forward from the last row found would read the
// wrong rows.
TEST(CurveReduction, MappingThroughATableMatchesItsLookUp) {
    // Irregular rows with a repeated time and a flat stretch.
    const DistanceTable table{{0.0, 0.5, 1.0, 1.0, 2.5, 3.0, 7.0, 7.5},
                              {0.0, 4.0, 9.0, 9.5, 12.0, 12.0, 30.0, 31.0}};
    struct Case {
        const char* name;
        std::vector<double> xs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"ascending", {0.1, 0.2, 0.5, 0.9, 1.0, 1.2, 2.9, 3.0, 5.0, 7.2, 7.49}},
        {"outside and on the ends", {-3.0, 0.0, 7.5, 9.0}},
        {"going back", {6.0, 0.7, 3.5, 0.6, 7.1, 1.0}},
        {"with breaks", {0.3, nan, 0.4, 2.0, nan, 6.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlotPoint> points;
        for (const double x : c.xs) points.push_back({x, 1.0});
        // The list starts with an old value, so a call that appended instead of replacing would
        // fail the size check.
        std::vector<double> out{42.0};
        map_through_table(points, table, out);
        ASSERT_EQ(out.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double want = interp_linear(table.t, table.d, points[i].x);
            // NaN never compares equal to itself, so breaks need a check of their own.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(out[i])) << i;
            } else {
                EXPECT_EQ(out[i], want) << i;
            }
        }
    }
    // A table of one row maps every point to its value.
    std::vector<double> out;
    // One row leaves nothing to interpolate between, so points on either side of it take its
    // value.
    map_through_table(std::vector<PlotPoint>{{5.0, 0.0}, {-1.0, 0.0}}, DistanceTable{{2.0}, {8.0}},
                      out);
    EXPECT_EQ(out, (std::vector<double>{8.0, 8.0}));
}

TEST(CurveReduction, RowsOfTheTablesTimeBaseReadAsItsLookUp) {
    // A time base with a repeated time, its distance with a gap: each point's sample gives its x
    // as the look-up does, whether the reduction keeps every sample or walks buckets.
    const std::size_t n = 5000;
    std::vector<double> t(n), d(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 0.01 * static_cast<double>(i);
        d[i] = 3.0 * static_cast<double>(i) + std::sin(0.1 * static_cast<double>(i));
        v[i] = std::cos(0.05 * static_cast<double>(i));
    }
    // At the repeated time two rows compete, and reading by row must choose the one the look-up
    // chooses. Both this spot (12 s) and the NaN (25 s) lie inside the view of 5 to 40 s.
    t[1201] = t[1200];
    d[2500] = std::numeric_limits<double>::quiet_NaN();
    const DistanceTable table{t, d};
    // The view holds about 3500 samples. Width 2000 allows 8000, so all are kept; width 100 allows
    // 400, so buckets are used.
    for (const std::uint64_t width : {std::uint64_t{2000}, std::uint64_t{100}}) {
        SCOPED_TRACE(width);
        const ReducedPoints r = reduce_samples(t, v, 0.0, width, 5.0, 40.0, nullptr);
        // Every point, a break included, needs the sample it came from, because the row mapping
        // goes by that index and does not search by time.
        ASSERT_EQ(r.index.size(), r.points.size());
        for (std::size_t k = 0; k < r.points.size(); ++k)
            EXPECT_EQ(r.points[k].x, t[r.index[k]]) << k;
        std::vector<double> rows, looked;
        map_through_table_rows(r, t, table, rows);
        map_through_table(r.points, table, looked);
        ASSERT_EQ(rows.size(), looked.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (std::isnan(looked[k])) {
                EXPECT_TRUE(std::isnan(rows[k])) << k;
            } else {
                EXPECT_EQ(rows[k], looked[k]) << k;
            }
        }
    }
}
