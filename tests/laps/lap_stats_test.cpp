// Per-lap statistics of a window's curves and the fingerprint that keeps them.
#include "laps/lap_stats.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The laps made here share the same number, so only their start and end times tell them apart.
Lap lap(double start, double end) { return Lap{1, start, end, false}; }

// Curves are refreshed from the session before the window takes them. A test that later changes a
// channel's calibration has to refresh the affected curve itself.
PlotWindow window_on(const SessionData& s, std::vector<std::size_t> channels) {
    std::vector<PlotCurve> curves;
    for (std::size_t c : channels) {
        curves.push_back(new_curve(c, {}));
        refresh_curve_values(curves.back(), s);
    }
    return new_plot_window(0, "w", std::move(curves), YLayout{});
}

TEST(LapStats, PerLapValues) {
    // The table is indexed by curve, then by lap. The third channel runs from 20 to 22 s on its
    // own base, so the lap from 20.5 to 30 s catches its samples at 21 and 22 s, with values 2 and
    // 3, while the laps on the session's first seconds find nothing in it.
    SessionData s = plot_test::session(
        ramp(10), {channel("a", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                   channel("gaps", {kNaN, kNaN, kNaN, 3, 4, 5, kNaN, 7, 8, 9}),
                   channel("own", {1, 2, 3}, std::vector<double>{20.0, 21.0, 22.0})});
    PlotWindow w = window_on(s, {0, 1, 2});
    const std::vector<Lap> laps{lap(2.0, 4.0), lap(-5.0, -1.0), lap(0.0, 2.0), lap(20.5, 30.0)};
    const LapStatsTable t = lap_stats_cache(w, s, laps);
    ASSERT_EQ(t.size(), 3u);
    // Samples at the lap's start and end count.
    EXPECT_EQ(t[0][0].min, 2.0);
    EXPECT_EQ(t[0][0].max, 4.0);
    EXPECT_EQ(t[0][0].mean, 3.0);
    EXPECT_EQ(t[0][0].count, 3u);
    // Before the first sample; all NaN; the channel's own time base.
    EXPECT_TRUE(std::isnan(t[0][1].mean));
    EXPECT_EQ(t[0][1].count, 0u);
    EXPECT_TRUE(std::isnan(t[1][2].min));
    EXPECT_EQ(t[1][2].count, 0u);
    EXPECT_EQ(t[1][0].count, 2u);
    EXPECT_EQ(t[2][3].min, 2.0);
    EXPECT_EQ(t[2][3].count, 2u);
    EXPECT_EQ(t[2][0].count, 0u);

    PlotWindow none = window_on(s, {0});
    const LapStatsTable empty = lap_stats_cache(none, s, {});
    // Without laps there is still one row per curve, and that row is empty.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].empty());
}

TEST(LapStats, ValuesThatAreNotFiniteAreLeftOut) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> values;
        double min, max, mean;
        std::uint64_t count;
    };
    // A skipped value leaves the divisor as well as the sum: the finite values 1 to 7 add up to
    // 28, and 28 / 7 = 4. In the last case each sample is finite and counts, but 1e308 + 1e308
    // exceeds the range of a double, so the mean is infinite while min and max stay finite.
    const Case cases[] = {
        {"infinities", {1, kInf, -kInf, 2, 3, 4, 5, 6, 7}, 1, 7, 4, 7},
        {"a NaN among many", {kNaN, 2, 4, 6, 8, 10, 12, 14, 16}, 2, 16, 9, 8},
        {"all finite", {5, 1, 9, -3, 0, 2, 2, 4, 7}, -3, 9, 3, 9},
        {"overflowing sum", {1e308, 1e308, 1, 1, 1, 1, 1, 1, 1}, 1, 1e308, kInf, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionData s = plot_test::session(ramp(9), {channel("a", c.values)});
        PlotWindow w = window_on(s, {0});
        const std::vector<Lap> laps{lap(0.0, 8.0)};
        const LapStat st = lap_stats_cache(w, s, laps)[0][0];
        EXPECT_EQ(st.min, c.min);
        EXPECT_EQ(st.max, c.max);
        EXPECT_EQ(st.mean, c.mean);
        EXPECT_EQ(st.count, c.count);
    }
}

TEST(LapStats, RebuiltExactlyWhenTheInputsChange) {
    SessionData s = plot_test::session(ramp(10), {channel("a", ramp(10)), channel("b", ramp(10))});
    PlotWindow w = window_on(s, {0});
    std::vector<Lap> laps{lap(0.0, 5.0)};
    // Fills the stored table, which mark() dereferences.
    lap_stats_cache(w, s, laps);
    // A marker in the stored table shows whether the next call rebuilt it.
    auto mark = [&] { (*w.lap_stats.table)[0][0].count = 999; };
    // Ten samples can never give a count of 999, so reading it back means the stored table was
    // returned as it was.
    auto rebuilt = [&] { return lap_stats_cache(w, s, laps)[0][0].count != 999; };

    mark();
    EXPECT_FALSE(rebuilt()) << "same inputs";
    w.curves[0].shift_x = 3.0;
    mark();
    EXPECT_FALSE(rebuilt()) << "the shift is not applied";

    struct Change {
        const char* name;
        void (*apply)(PlotWindow&, SessionData&, std::vector<Lap>&);
    };
    // The changes pile up on the same window, so their order matters: the second one moves the
    // curve to channel 1, which the later ones then edit. The sample popped from channel 1 lies at
    // 9 s, outside the lap that now ends at 6 s, so a rebuild is expected even though the
    // statistics come out the same.
    const Change changes[] = {
        {"lap cut", [](PlotWindow&, SessionData&, std::vector<Lap>& l) { l[0].end = 6.0; }},
        {"channel", [](PlotWindow& w, SessionData& s,
                       std::vector<Lap>&) { set_curve_channel(w.curves[0], s, 1); }},
        {"count",
         [](PlotWindow&, SessionData& s, std::vector<Lap>&) { s.channels[1].values.pop_back(); }},
        // A calibration that keeps the count and the range still gives new values.
        {"values",
         [](PlotWindow& w, SessionData& s, std::vector<Lap>&) {
             s.channels[1].cal = ChannelCal{1.0, 0.0, "m"};
             refresh_curve_values(w.curves[0], s);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // The marker goes into the table built from the old inputs, before the change is applied.
        mark();
        c.apply(w, s, laps);
        EXPECT_TRUE(rebuilt());
    }
}

TEST(LapStats, ARebuildComputesOnlyTheCellsAChangeTouched) {
    // Three curves over ten laps; after each change the table equals one built afresh, and only
    // the cells of a new or moved lap or of a new or changed curve were computed.
    SessionData s = plot_test::session(
        ramp(200), {channel("a", ramp(200)), channel("b", ramp(200, 0.5)),
                    channel("c", ramp(200, 2.0)), channel("d", ramp(200, -1.0))});
    PlotWindow w = window_on(s, {0, 1, 2});
    std::vector<Lap> laps;
    // Each lap starts on a sample and ends half a second after its last one: lap 0 runs from 0 to
    // 19.5 s, lap 9 from 180 to 199.5 s.
    for (int k = 0; k < 10; ++k) laps.push_back(lap(20.0 * k, 20.0 * (k + 1) - 0.5));
    struct Change {
        const char* name;
        void (*apply)(PlotWindow&, SessionData&, std::vector<Lap>&);
        std::size_t computed;
    };
    // Each case starts from the state the previous one left. The expected count is new or moved
    // laps times curves, plus changed curves times laps: 3 x 10 = 30 at first, 2 x 3 = 6 for two
    // edited laps, 1 x 10 = 10 for one curve, and 4 x 10 = 40 once the fourth curve is in.
    const Change changes[] = {
        {"first build", [](PlotWindow&, SessionData&, std::vector<Lap>&) {}, 30},
        {"one lap's end and the next one's start moved",
         [](PlotWindow&, SessionData&, std::vector<Lap>& l) {
             l[4].end = 85.5;
             l[5].start = 86.0;
         },
         6},
        {"a lap cut in two",
         [](PlotWindow&, SessionData&, std::vector<Lap>& l) {
             l[7].end = 150.0;
             // Inserting in the middle moves the later laps up one place. Their cells must be
             // found by the lap's times rather than its index, or more than 6 would be computed.
             l.insert(l.begin() + 8, lap(150.0, 159.5));
         },
         6},
        {"the last lap removed",
         [](PlotWindow&, SessionData&, std::vector<Lap>& l) { l.pop_back(); }, 0},
        {"a curve added",
         [](PlotWindow& w, SessionData& s, std::vector<Lap>&) {
             w.curves.push_back(new_curve(3, {}));
             refresh_curve_values(w.curves.back(), s);
         },
         10},
        {"two curves swapped",
         [](PlotWindow& w, SessionData&, std::vector<Lap>&) {
             // Rows must follow the curve and not its position, otherwise swapping would cost 20
             // cells.
             std::swap(w.curves[0], w.curves[2]);
         },
         0},
        {"a curve's values changed",
         [](PlotWindow& w, SessionData& s, std::vector<Lap>&) {
             // The swap left index 1 alone, so curve 1 still shows channel 1.
             s.channels[1].cal = ChannelCal{2.0, 1.0, "m"};
             refresh_curve_values(w.curves[1], s);
         },
         10},
        {"every lap moved",
         [](PlotWindow&, SessionData&, std::vector<Lap>& l) {
             for (Lap& x : l) x.start += 0.25;
         },
         40},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(w, s, laps);
        const LapStatsTable t = lap_stats_cache(w, s, laps);
        EXPECT_EQ(w.lap_stats.cells_computed, c.computed);
        // Clearing the cache on a copy forces a full build from the same inputs, while w keeps its
        // stored cells for the next change.
        PlotWindow fresh = w;
        fresh.lap_stats = {};
        const LapStatsTable e = lap_stats_cache(fresh, s, laps);
        ASSERT_EQ(t.size(), e.size());
        for (std::size_t ci = 0; ci < e.size(); ++ci) {
            ASSERT_EQ(t[ci].size(), e[ci].size());
            for (std::size_t li = 0; li < e[ci].size(); ++li) {
                SCOPED_TRACE("curve " + std::to_string(ci) + ", lap " + std::to_string(li));
                EXPECT_EQ(t[ci][li].count, e[ci][li].count);
                // Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0, and it lets
                // identical NaNs match. Reused cells must equal fresh ones to the last bit.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(t[ci][li].min),
                          std::bit_cast<std::uint64_t>(e[ci][li].min));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(t[ci][li].max),
                          std::bit_cast<std::uint64_t>(e[ci][li].max));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(t[ci][li].mean),
                          std::bit_cast<std::uint64_t>(e[ci][li].mean));
            }
        }
    }
}

}  // namespace

namespace {

// One lap's statistics by their definition, one value after the other: the reference for a
// table built on all cores (the mean to the rounding of the lanes' partial sums).
LapStat plain_stat(std::span<const double> t, std::span<const double> v, const Lap& l) {
    // A lap with no finite sample inside keeps these NaNs and a count of 0.
    LapStat out{kNaN, kNaN, kNaN, 0};
    double sum = 0.0;
    for (std::size_t i = 0; i < t.size() && i < v.size(); ++i) {
        // Both ends of the lap are inclusive, and values that are not finite are dropped before
        // they can reach the sum.
        if (t[i] < l.start || t[i] > l.end || !std::isfinite(v[i])) continue;
        // The first accepted value seeds min and max. Starting from the NaN would not work, since
        // std::min(NaN, v) returns its first argument.
        out.min = out.count == 0 ? v[i] : std::min(out.min, v[i]);
        out.max = out.count == 0 ? v[i] : std::max(out.max, v[i]);
        sum += v[i];
        ++out.count;
    }
    if (out.count > 0) out.mean = sum / static_cast<double>(out.count);
    return out;
}

}  // namespace

TEST(LapStats, AnHourOfCurvesOnAllCoresGivesEveryLapsStatistics) {
    // An hour at 1 kHz, 4 curves (one with NaN and infinities, one on its own 100 Hz base),
    // 60 laps of a minute and one lap past the end.
    constexpr std::size_t kSamples = 3'600'000;
    std::vector<double> a(kSamples), b(kSamples), c(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double x = 1e-3 * static_cast<double>(i);
        a[i] = std::sin(0.01 * x);
        // The very first sample is NaN, so lap 0 has to find its first usable value further in.
        // NaN recurs about every 7.9 s and so falls in each one-minute lap.
        b[i] = (i % 7919 == 0)     ? kNaN
               : (i % 104729 == 3) ? std::numeric_limits<double>::infinity()
                                   : 50.0 + 10.0 * std::cos(0.1 * x);
        // A sawtooth from 0 to 999 that repeats each second, giving a mean near 499.5, far from
        // zero unlike the sine curves.
        c[i] = static_cast<double>(i % 1000);
    }
    std::vector<double> own_t = ramp(360'000, 0.01), own_v(360'000);
    for (std::size_t i = 0; i < own_v.size(); ++i) own_v[i] = std::sin(static_cast<double>(i));
    SessionData s = plot_test::session(
        ramp(kSamples, 1e-3),
        {channel("a", a), channel("b", b), channel("c", c), channel("own", own_v, own_t)});
    PlotWindow w = window_on(s, {0, 1, 2, 3});
    std::vector<Lap> laps;
    // The end is nominally the time of the lap's last 1 kHz sample, so rounding can decide whether
    // that sample counts. The reference tests the same time values against the same bounds, so the
    // counts can still be compared exactly.
    for (int k = 0; k < 60; ++k) laps.push_back(lap(60.0 * k, 60.0 * (k + 1) - 1e-3));
    // The data ends at 3600 s, so this lap is empty for all four curves and exercises the branch
    // for a zero count.
    laps.push_back(lap(4000.0, 4100.0));
    const LapStatsTable t = lap_stats_cache(w, s, laps);
    ASSERT_EQ(t.size(), 4u);
    for (std::size_t ci = 0; ci < 4; ++ci) {
        const PlotCurve& curve = w.curves[ci];
        ASSERT_EQ(t[ci].size(), laps.size());
        for (std::size_t li = 0; li < laps.size(); ++li) {
            SCOPED_TRACE("curve " + std::to_string(ci) + ", lap " + std::to_string(li));
            const LapStat e = plain_stat(curve_time(curve, s), curve_values(curve, s), laps[li]);
            const LapStat& g = t[ci][li];
            EXPECT_EQ(g.count, e.count);
            if (e.count == 0) {
                // NaN is never equal to NaN, so an empty lap needs this check in place of the
                // comparisons below.
                EXPECT_TRUE(std::isnan(g.min) && std::isnan(g.max) && std::isnan(g.mean));
                continue;
            }
            EXPECT_EQ(g.min, e.min);
            EXPECT_EQ(g.max, e.max);
            // Min and max do not depend on the order of evaluation, but a floating-point sum does.
            // The tolerance is relative for large means, about 5e-7 at 499.5, and stays at 1e-9
            // for means near zero.
            EXPECT_NEAR(g.mean, e.mean, 1e-9 * std::max(1.0, std::abs(e.mean)));
        }
    }
}
