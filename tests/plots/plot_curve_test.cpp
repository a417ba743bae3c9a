// Curves: their values through calibration and filters, binding by channel name, and the
// vertical ranges of curves and windows.
#include "plots/plot_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"
#include "plots/time_trace.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The refresh comes before the return because the tests read the range, the mean and the effective
// values straight from the result.
PlotCurve curve_on(const SessionData& s, std::size_t index) {
    PlotCurve c = new_curve(index, {1, 2, 3, 255});
    refresh_curve_values(c, s);
    return c;
}

TEST(CurveValues, CalibrationAndFilters) {
    Channel raw = channel("speed", {1.0, 2.0, kNaN, 4.0});
    Channel cal = raw;
    // Slope 2 and offset 1: the sample 1.0 becomes 2 * 1 + 1 = 3 and 4.0 becomes 9, which are the
    // limits checked below.
    cal.cal = ChannelCal{2.0, 1.0, "km/h"};
    SessionData s = plot_test::session(ramp(4), {raw, cal});

    const PlotCurve plain = curve_on(s, 0);
    EXPECT_FALSE(plain.effective);
    // Compares addresses, not contents: without calibration or filter the curve reads the
    // channel's own storage, so that storage must outlive the view.
    EXPECT_EQ(curve_values(plain, s).data(), s.channels[0].values.data()) << "no copy";
    EXPECT_EQ(plain.value_range, (std::pair{1.0, 4.0}));
    // The NaN sample is left out of both the sum and the count: (1 + 2 + 4) / 3.
    EXPECT_DOUBLE_EQ(plain.mean, 7.0 / 3.0);

    const PlotCurve calibrated = curve_on(s, 1);
    ASSERT_TRUE(calibrated.effective);
    EXPECT_EQ((*calibrated.effective)[0], 3.0);
    EXPECT_EQ((*calibrated.effective)[3], 9.0);
    // NaN passes through the calibration in its place, so sample indices still line up with the
    // time vector. It needs isnan because NaN is unequal even to itself.
    EXPECT_TRUE(std::isnan((*calibrated.effective)[2]));
    EXPECT_EQ(calibrated.value_range, (std::pair{3.0, 9.0}));

    // The curve's filter runs on the channel-filtered values.
    SessionData f = plot_test::session(ramp(200, 0.01), {channel("x", ramp(200, 0.3))});
    // Spikes on every seventh sample give the filters something to smooth, which a plain ramp
    // hardly would.
    for (std::size_t i = 0; i < 200; i += 7) f.channels[0].values[i] += 5.0;
    f.channels[0].filter = Filter::moving_average(50.0);
    PlotCurve both = new_curve(0, {});
    both.filter = Filter::low_pass(3.0);
    refresh_curve_values(both, f);
    // The expected values are built by hand, channel filter first and curve filter second. They
    // are compared exactly, so the order of the floating-point steps matters as well as the
    // filters used.
    const auto chan = apply_filter(Filter::moving_average(50.0), f.time, f.channels[0].values);
    const auto want = apply_filter(Filter::low_pass(3.0), f.time, chan);
    ASSERT_TRUE(both.effective);
    EXPECT_EQ(*both.effective, want);
    EXPECT_EQ(effective_channel_values(f, 0, Filter::low_pass(3.0)).values().size(), 200u);
    // The session has one channel, so index 5 is out of range and gives an empty result instead of
    // a failure.
    EXPECT_TRUE(effective_channel_values(f, 5, Filter{}).values().empty());
}

TEST(CurveValues, BoundByNameAcrossSessionChanges) {
    SessionData s = plot_test::session(
        ramp(3), {channel("rpm", {1000, 2000, 3000}), channel("speed", {10, 20, 30})});
    PlotCurve c = curve_on(s, 1);
    EXPECT_EQ(c.channel_name, "speed");
    // Copied before the channel goes away, to compare with the mean the curve holds afterwards.
    const double mean = c.mean;

    // Reordered: the curve follows its channel, not its old index.
    std::swap(s.channels[0], s.channels[1]);
    refresh_curve_values(c, s);
    EXPECT_EQ(c.channel, 0u);
    EXPECT_EQ(c.value_range, (std::pair{10.0, 30.0}));

    // Removed: no channel at all rather than whichever channel took the index.
    s.channels.erase(s.channels.begin());
    refresh_curve_values(c, s);
    // An unbound curve is recognised by an index at or past the channel count. Code that indexes
    // the channels with it must make this check first.
    EXPECT_GE(c.channel, s.channels.size());
    EXPECT_TRUE(curve_values(c, s).empty());
    // Without values the range falls back to 0..1, which still has a width to scale by.
    EXPECT_EQ(c.value_range, (std::pair{0.0, 1.0}));
    EXPECT_EQ(c.mean, mean) << "the mean is kept";
    EXPECT_EQ(channel_display_name(s.channels, c.channel), "");

    // Back under its name: bound again.
    s.channels.push_back(channel("speed", {5, 6, 7}));
    refresh_curve_values(c, s);
    // "rpm" is now at index 0 and the returning "speed" was appended after it, so the name search
    // ends at 1.
    EXPECT_EQ(c.channel, 1u);
    EXPECT_EQ(c.value_range, (std::pair{5.0, 7.0}));

    // Changing the channel on purpose changes the name it keeps.
    set_curve_channel(c, s, 0);
    // The stored name has to change along with the index; otherwise the next refresh would bind
    // the curve back to "speed".
    EXPECT_EQ(c.channel_name, "rpm");

    // Every refresh gives new values a new number.
    const std::uint64_t v = c.values_version;
    refresh_curve_values(c, s);
    EXPECT_NE(c.values_version, v);
}

TEST(CurveValues, RebindAllCurvesOfEveryTab) {
    // The two sessions hold the same names in opposite order. A curve that kept its index instead
    // of its name would therefore show the wrong channel after the switch.
    SessionData a = plot_test::session(ramp(2), {channel("x", {0, 1}), channel("y", {2, 3})});
    std::vector<PlotWindow> live{new_plot_window(0, "w", {curve_on(a, 1)}, YLayout{})};
    // The curves for the horizontal values live in a separate list, which the rebind has to visit
    // as well.
    live[0].xy_x_curves.push_back(curve_on(a, 0));
    std::vector<std::vector<PlotWindow>> tabs(1);
    tabs[0].push_back(new_plot_window(1, "v", {curve_on(a, 0)}, YLayout{}));

    SessionData b = plot_test::session(ramp(2), {channel("y", {7, 9}), channel("x", {4, 5})});
    rebind_all_curves(&b, live, tabs);
    EXPECT_EQ(live[0].curves[0].channel, 0u);
    EXPECT_EQ(live[0].xy_x_curves[0].channel, 1u);
    // "x" is 4..5 in the new session, so this shows that windows in stored tabs are rebound and
    // their ranges recomputed, not just their indices.
    EXPECT_EQ(tabs[0][0].curves[0].value_range, (std::pair{4.0, 5.0}));
    rebind_all_curves(nullptr, live, tabs);  // no session: nothing happens
    EXPECT_EQ(live[0].curves[0].channel, 0u);
}

TEST(CurveRanges, CurveYRangeByMode) {
    SessionData s = plot_test::session(
        ramp(10), {channel("flat", std::vector<double>(10, 4.0)),
                   channel("gap", {0, 1, 2, kNaN, kNaN, kNaN, kNaN, 7, 8, 9}),
                   channel("big", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900})});
    struct Case {
        const char* name;
        std::size_t channel;
        CurveYMode mode;
        double t0, t1;
        std::pair<double, double> want;
    };
    const CurveYMode visible{CurveYMode::AutoVisible};
    // Samples lie at whole seconds. From 3.5 to 5.5 there are only samples 4 and 5, both NaN, so
    // the full range 0..9 is used. From 2.5 to 4.5 there are samples 3 and 4, giving 300..400. A
    // range without height is widened: the single level 300 by 15 on each side, the constant 4 by
    // 0.5.
    const Case cases[] = {
        {"constant, full", 0, {}, 0, 9, {0.0, 1.0}},
        {"constant, visible", 0, visible, 0, 9, {3.5, 4.5}},
        {"visible all NaN", 1, visible, 3.5, 5.5, {0.0, 9.0}},
        {"visible part", 2, visible, 2.5, 4.5, {300.0, 400.0}},
        {"visible one level", 2, visible, 3.0, 3.0, {285.0, 315.0}},
        {"fixed", 2, {CurveYMode::Fixed, -1.0, 2.0}, 0, 9, {-1.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotCurve curve = curve_on(s, c.channel);
        curve.y_mode = c.mode;
        EXPECT_EQ(curve_y_range(curve, s, c.t0, c.t1), c.want);
    }
    // The reduction's extent (one sample each side) is used when built for that range.
    PlotCurve curve = curve_on(s, 2);
    curve.y_mode = visible;
    // This call is made for its side effect: it leaves a reduction for this time range in the
    // curve. With one more sample on each side, samples 2 to 5 count, hence 200..500 instead of
    // 300..400.
    visible_points(curve, s, 100, 2.5, 4.5);
    EXPECT_EQ(curve_y_range(curve, s, 2.5, 4.5), (std::pair{200.0, 500.0}));
    // The shift is small enough that samples 3 and 4 stay the ones in view, so the scan without
    // the reduction gives 300..400 again.
    curve.shift_x = 0.25;  // the entry no longer matches
    EXPECT_EQ(curve_y_range(curve, s, 2.5, 4.5), (std::pair{300.0, 400.0}));
}

TEST(CurveRanges, WindowLayoutsAndComparedLaps) {
    SessionData s = plot_test::session(
        ramp(5), {channel("a", {0, 1, 2, 3, 4}), channel("b", {10, 20, 30, 40, 50})});
    PlotWindow w =
        new_plot_window(0, "w", {curve_on(s, 0), curve_on(s, 1)}, YLayout{YLayout::SharedAuto});
    using R = std::vector<std::pair<double, double>>;
    EXPECT_EQ(auto_y_range(w, s, {}, 0, 4), (R{{0, 4}, {10, 50}})) << "one area: own ranges";
    // A shared scale takes effect once the window has two areas. Both curves then get the union of
    // 0..4 and 10..50.
    w.area_heights = {0.5f, 0.5f};
    EXPECT_EQ(auto_y_range(w, s, {}, 0, 4), (R{{0, 50}, {0, 50}}));
    w.y_layout = YLayout{YLayout::SharedFixed, -2.0, 2.0};
    EXPECT_EQ(auto_y_range(w, s, {}, 0, 4), (R{{-2, 2}, {-2, 2}}));
    w.y_layout = YLayout{YLayout::SharedAutoVisible};
    // A hidden curve adds nothing to the shared range, or 20..30 would widen it. It still has an
    // entry in the result, so entries match curves by index.
    w.curves[1].hidden = true;
    EXPECT_EQ(auto_y_range(w, s, {}, 1, 2), (R{{1, 2}, {1, 2}}));
    const WindowRange r = curve_min_max(w, s, 1, 2);
    EXPECT_EQ(r.visible_min, 1.0);
    EXPECT_EQ(r.visible_max, 2.0);
    w.y_layout = YLayout{YLayout::Lanes};
    // With lanes the hidden curve gets its own range too, so showing it again needs no special
    // case.
    EXPECT_EQ(auto_y_range(w, s, {}, 0, 4), (R{{0, 4}, {10, 50}}));

    // A compared lap whose channel is flat at 3.0: every curve gets (2.85, 3.15).
    SessionData other = plot_test::session(ramp(10), {channel("a", std::vector<double>(10, 3.0))});
    // The lap covers 2 to 6 s of a channel flat at 3.0, and the range is widened by 5 percent of
    // the level: 3 - 0.15 and 3 + 0.15. The other session has no "b", yet that curve's entry is
    // the same range.
    ComparedLap lap;
    lap.session = &other;
    lap.start = 2.0;
    lap.end = 6.0;
    const std::vector<ComparedLap> laps{lap};
    const auto got = auto_y_range(w, s, laps, 0, 4);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& g : got) {
        EXPECT_DOUBLE_EQ(g.first, 2.85);
        EXPECT_DOUBLE_EQ(g.second, 3.15);
    }
    // No lap holds the channel: the window's own rule.
    PlotWindow only_b = new_plot_window(1, "w", {curve_on(s, 1)}, YLayout{});
    // With no lap to read from, the result is the curve's range in the active session, as if no
    // laps had been passed.
    EXPECT_EQ(auto_y_range(only_b, s, laps, 0, 4), (R{{10, 50}}));
    EXPECT_FALSE(channel_range_in_windows(s.channels, only_b.curves[0], laps));
}

TEST(CurveRanges, ComparedLapsKeepEachCurvesRange) {
    // Two files; "c", flat, only in the active one.
    SessionData s = plot_test::session(
        ramp(5), {channel("a", {0, 1, 2, 3, 4}), channel("b", {10, 20, 30, 40, 50}),
                  channel("c", {7, 7, 7, 7, 7})});
    SessionData other = plot_test::session(
        ramp(5), {channel("b", {60, 70, 80, 90, 100}), channel("a", {-1, -1, -1, -1, -1})});
    // Each lap reads its own session between its own start and end. The channels are in a
    // different order in the two sessions, so they have to be matched by name.
    ComparedLap mine, theirs;
    mine.session = &s;
    mine.start = 1.0;
    mine.end = 3.0;
    theirs.session = &other;
    theirs.start = 0.0;
    theirs.end = 2.0;
    const std::vector<ComparedLap> laps{mine, theirs};
    using R = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        YLayout layout;
        std::size_t areas;
        R expected;
    };
    // "a" is 1..3 in the first lap and -1 in the second, giving -1..3. "b" is 20..40 and 60..80,
    // giving 20..80. "c" is flat at 7 in the first lap alone and is widened by 0.35 on each side.
    const R own{{-1, 3}, {20, 80}, {6.65, 7.35}};
    const R common{{-1, 80}, {-1, 80}, {-1, 80}};
    // With compared laps and two areas, the fixed layout's own bounds 0..1 are not used: the row
    // expects the common range of the laps, just like the automatic one.
    const Case cases[] = {
        {"lanes", YLayout{YLayout::Lanes}, 1, own},
        {"overlay", YLayout{YLayout::Overlay}, 1, own},
        {"manual, two areas", YLayout{YLayout::Manual}, 2, own},
        {"shared, one area", YLayout{YLayout::SharedAuto}, 1, own},
        {"shared, two areas", YLayout{YLayout::SharedAuto}, 2, common},
        {"shared fixed, two areas", YLayout{YLayout::SharedFixed, 0.0, 1.0}, 2, common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotWindow w =
            new_plot_window(0, "w", {curve_on(s, 0), curve_on(s, 1), curve_on(s, 2)}, c.layout);
        w.area_heights.assign(c.areas, 1.0f);
        // Read once from the lap slices and once without them: the same ranges.
        EXPECT_EQ(auto_y_range(w, s, laps, 0, 4), c.expected);
        // The slices are filled between two identical calls. The first call has to find the ranges
        // without them, the second with them, and a difference would make the scale depend on what
        // was prepared earlier.
        for (PlotCurve& curve : w.curves) refresh_lap_slices(curve, s, laps);
        EXPECT_EQ(auto_y_range(w, s, laps, 0, 4), c.expected);
    }
}

TEST(CurveValues, RangeMeansOfLongAndShortRanges) {
    // Unix-like times with a small spread, a few NaNs: the block sums keep the spread's digits.
    const std::size_t n = 100000;
    std::vector<double> v(n);
    // A plain running sum of these values would reach about 1.7e14, where neighbouring doubles are
    // 0.03 apart, so steps of 0.001 would be lost. The NaNs recur every 977 samples, so they fall
    // at varying places within the blocks.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i % 977 == 5 ? kNaN : 1.7e9 + 0.001 * static_cast<double>(i % 1000);
    SessionData s = plot_test::session(ramp(n), {channel("t", v)});
    PlotCurve c = curve_on(s, 0);
    struct Case {
        const char* name;
        std::size_t a, b;
    };
    // The ends are sample indices with b excluded. One long row starts and ends on multiples of
    // 256; another starts at 1234 and ends at 98765, which are not, so partial pieces at both ends
    // must be added to the whole blocks.
    const Case cases[] = {{"short, scanned", 10, 900},
                          {"long, block edges", 256, 256 * 200},
                          {"long, inside blocks", 1234, 98765},
                          {"whole", 0, n}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The reference value comes from a separate function that takes times and includes the
        // end. Times equal indices here, so the last sample counted is b - 1.
        const double want =
            readout_value(ReadoutStat::Average, s.time.vector(), v, static_cast<double>(k.a),
                          static_cast<double>(k.b - 1), 0.0);
        // Near 1.7e9 a double resolves about 2.4e-7, so the tolerance allows just a few of those
        // steps.
        EXPECT_NEAR(curve_range_mean(c, curve_values(c, s), k.a, k.b), want, 1e-6);
    }
    // An empty range has no mean and gives NaN, so callers must be ready for it.
    EXPECT_TRUE(std::isnan(curve_range_mean(c, curve_values(c, s), 5, 5)));
    // New values: the block sums follow the values counter.
    s.channels[0].cal = ChannelCal{1.0, -1.7e9, ""};
    refresh_curve_values(c, s);
    // The offset brings the values down to 0..0.999, with a mean near 0.4995. Block sums left from
    // the old values would still give about 1.7e9. The tolerance covers the left-out NaN samples
    // and the rounding of the large inputs.
    EXPECT_NEAR(curve_range_mean(c, curve_values(c, s), 0, n), 0.4995, 1e-3);
}

TEST(CurveRanges, ChannelDisplayName) {
    // Without a unit the channel stays uncalibrated, which is a different case from a calibration
    // whose unit is blank.
    auto with_unit = [](std::optional<std::string> unit) {
        Channel c = channel("speed", {});
        if (unit) c.cal = ChannelCal{1.0, 0.0, *unit};
        return c;
    };
    // A unit made of spaces counts as no unit, so no empty brackets appear, and " bar " loses its
    // outer spaces. Index 4 is one past the end and gives an empty name.
    const std::vector<Channel> channels{with_unit("km/h"), with_unit("   "), with_unit(" bar "),
                                        with_unit(std::nullopt)};
    EXPECT_EQ(channel_display_name(channels, 0), "speed [km/h]");
    EXPECT_EQ(channel_display_name(channels, 1), "speed");
    EXPECT_EQ(channel_display_name(channels, 2), "speed [bar]");
    EXPECT_EQ(channel_display_name(channels, 3), "speed");
    EXPECT_EQ(channel_display_name(channels, 4), "");
}

}  // namespace
