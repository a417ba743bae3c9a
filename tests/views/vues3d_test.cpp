// The 3D views' model: the XYZ cloud (key, thinning, resampling, ranges, normalisation), the
// projection, picking, the view clamps and the info line; the time window's 3D planes, period,
// points and readout.
#include "views/vues3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/i18n.hpp"
#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"
#include "session/session.hpp"
#include "views/xy_window.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

// NaN is unequal to itself, so a result that may hold it is checked with std::isnan or through its
// text, not with EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Sets the global LANG for one scope and puts the former value back on leaving it, so a test
// cannot pass its language on to the next. The expected texts below use a decimal point under 1
// and a comma with the U+2212 minus under 0. Nested guards unwind in reverse order, which restores
// the right value at each step.
struct Lang {
    explicit Lang(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

// Refreshing here gives the curve its values before it goes into a window; a later
// refresh_curve_values on the same curve counts as a change of values.
PlotCurve bound(const SessionData& s, std::size_t ch) {
    PlotCurve c = new_curve(ch, {255, 0, 0, 255});
    refresh_curve_values(c, s);
    return c;
}

// The order of yz decides the axes: the first curve is Y, the second Z. Without x the X list stays
// empty, which is one of the states under test.
PlotWindow xyz(const SessionData& s, std::optional<std::size_t> x, std::vector<std::size_t> yz) {
    PlotWindow w = new_plot_window(1, "xyz", {}, YLayout{});
    w.kind = PlotKind::Xyz;
    if (x) w.xy_x_curves.push_back(bound(s, *x));
    for (std::size_t c : yz) w.curves.push_back(bound(s, c));
    return w;
}

TEST(XyzCloud, SeriesAndTheEmptyState) {
    // Channel a runs 0 to 4, b runs 0 to 8 and c falls from 0 to -4, so a swapped axis or a wrong
    // sign shows in the end points.
    const SessionData s = plot_test::session(
        ramp(5), {channel("a", ramp(5)), channel("b", ramp(5, 2.0)), channel("c", ramp(5, -1.0))});
    struct Case {
        const char* name;
        std::optional<std::size_t> x;
        std::vector<std::size_t> yz;
        bool cloud;
        bool has_z;
    };
    const Case cases[] = {
        {"no curve", std::nullopt, {}, false, false},
        {"X only", 0, {}, false, false},
        {"Y only", std::nullopt, {1}, false, false},
        {"X and Y", 0, {1}, true, false},
        {"X, Y and Z", 0, {1, 2}, true, true},
        {"a third curve is not used", 0, {1, 2, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window, so a cloud from the case before cannot stand in for a
        // missing one.
        PlotWindow w = xyz(s, c.x, c.yz);
        refresh_xyz_cache(w, s);
        // The assertion has to stop the test here, because the checks below dereference the cache.
        ASSERT_EQ(w.xyz_cache.has_value(), c.cloud);
        if (!c.cloud) continue;
        EXPECT_EQ(w.xyz_cache->points.size(), 5u);
        EXPECT_EQ(w.xyz_cache->has_z, c.has_z);
        if (!c.has_z) {
            // Without Z every point lies in the box's mid-plane.
            EXPECT_EQ(w.xyz_cache->z_range, (std::pair{-0.5, 0.5}));
            for (const auto& p : w.xyz_cache->points) EXPECT_EQ(p[2], 0.0f);
            // Without a Z series there is nothing to colour the points by, so the colour list
            // stays empty instead of holding one default per point.
            EXPECT_TRUE(w.xyz_cache->colours.empty());
        } else {
            // Z falls from 0 to -4: the first point is at the top of the box.
            EXPECT_FLOAT_EQ(w.xyz_cache->points[0][2], 0.5f);
            EXPECT_FLOAT_EQ(w.xyz_cache->points[4][2], -0.5f);
        }
        // X is normalised over its own range: 0 of 0 … 4 gives 0 / 4 - 0.5 = -0.5, and 4 gives 4 /
        // 4 - 0.5 = 0.5.
        EXPECT_FLOAT_EQ(w.xyz_cache->points[0][0], -0.5f);
        EXPECT_FLOAT_EQ(w.xyz_cache->points[4][0], 0.5f);
        EXPECT_EQ(w.xyz_cache->times, ramp(5));
    }
    // Removing the Y curve clears the cloud.
    PlotWindow w = xyz(s, 0, {1});
    // This first refresh has to build a cloud; otherwise its absence at the end would not show
    // that the second refresh removed it.
    refresh_xyz_cache(w, s);
    w.curves.clear();
    refresh_xyz_cache(w, s);
    EXPECT_FALSE(w.xyz_cache);
}

// The expected sizes fit a step of n / 60000 rounded down, but at least 1. 119999 gives step 1 and
// keeps everything; 120000 gives step 2 and 60000 points; 180001 gives step 3, visiting 0, 3, …
// 180000, which is 60001 points.
TEST(XyzCloud, ThinningKeepsUpTo119999AndHalvesAt120000) {
    struct Case {
        std::size_t n, points;
        double last_time;
    };
    for (const Case c : {Case{119'999, 119'999, 119'998.0}, Case{120'000, 60'000, 119'998.0},
                         Case{59'999, 59'999, 59'998.0}, Case{180'001, 60'001, 180'000.0}}) {
        SCOPED_TRACE(c.n);
        // The ramps step by one, so a sample's time is its index and the last time names the last
        // sample visited: 119998 at step 2 over 120000 samples.
        const SessionData s =
            plot_test::session(ramp(c.n), {channel("a", ramp(c.n)), channel("b", ramp(c.n))});
        PlotWindow w = xyz(s, 0, {1});
        refresh_xyz_cache(w, s);
        ASSERT_TRUE(w.xyz_cache);
        EXPECT_EQ(w.xyz_cache->points.size(), c.points);
        EXPECT_EQ(w.xyz_cache->times.back(), c.last_time);
    }
}

// The return value of refresh_xyz_cache tells whether the cloud was rebuilt. The steps run on one
// window and each starts from the cloud left by the one before, so their order matters.
TEST(XyzCloud, PeriodKeyAndRebuilds) {
    const SessionData s =
        plot_test::session(ramp(10), {channel("a", ramp(10)), channel("b", ramp(10, 3.0))});
    PlotWindow w = xyz(s, 0, {1});
    w.follow_period = std::pair{2.5, 6.0};
    // The period 2.5 … 6 starts between two samples and ends on one: 3 is the first instant kept,
    // and 6 is kept as well because the end is inclusive.
    EXPECT_TRUE(refresh_xyz_cache(w, s));
    EXPECT_EQ(w.xyz_cache->times, (std::vector<double>{3, 4, 5, 6}));
    EXPECT_FALSE(refresh_xyz_cache(w, s)) << "an unchanged key keeps the cloud";
    // Not following: the whole recording.
    w.xyz_follow = false;
    // follow_period still holds 2.5 … 6 here; with following off it no longer limits the cloud, so
    // all ten samples return.
    EXPECT_TRUE(refresh_xyz_cache(w, s));
    EXPECT_EQ(w.xyz_cache->points.size(), 10u);
    // Following without a linked time window: the whole recording too.
    w.xyz_follow = true;
    w.follow_period.reset();
    // False, although the flag and the period have both changed: the cloud already covers the
    // whole recording, and the key depends on what is covered rather than on how that was chosen.
    EXPECT_FALSE(refresh_xyz_cache(w, s));
    // A period holding no instant leaves an empty cloud.
    w.follow_period = std::pair{20.0, 30.0};
    // The recording ends at 9 s. The cache exists and holds no points, unlike the window without a
    // Y curve, which has no cache at all.
    EXPECT_TRUE(refresh_xyz_cache(w, s));
    EXPECT_TRUE(w.xyz_cache->points.empty());
    // A filter changed on a curve changes its values counter: the cloud is rebuilt.
    w.follow_period.reset();
    // Brings the full cloud back first, so that the rebuild expected below can come from the
    // refreshed curve alone and not from the dropped period.
    refresh_xyz_cache(w, s);
    refresh_curve_values(w.curves[0], s);
    EXPECT_TRUE(refresh_xyz_cache(w, s));
}

// A flat series has no span to divide by, so its range is widened by 5 % of its magnitude or by
// 0.5, whichever is larger. 4 gets 0.5 (5 % is 0.2), 100 gets 5, -40 gets 2 and 0 gets 0.5.
TEST(XyzCloud, ConstantAxisIsPaddedAndCentred) {
    struct Case {
        double v;
        std::pair<double, double> range;
    };
    for (const Case& c : {Case{4.0, {3.5, 4.5}}, Case{100.0, {95.0, 105.0}},
                          Case{-40.0, {-42.0, -38.0}}, Case{0.0, {-0.5, 0.5}}}) {
        SCOPED_TRACE(c.v);
        const SessionData s = plot_test::session(
            ramp(4), {channel("x", ramp(4)), channel("flat", std::vector<double>(4, c.v))});
        PlotWindow w = xyz(s, 0, {1});
        refresh_xyz_cache(w, s);
        EXPECT_EQ(w.xyz_cache->y_range, c.range);
        // The constant is the middle of its padded range, so every point lies on the centre plane:
        // (100 - 95) / 10 - 0.5 = 0.
        for (const auto& p : w.xyz_cache->points) EXPECT_NEAR(p[1], 0.0f, 1e-6f);
    }
    // With false as the last argument the range is 0 … 1, not the -0.5 … 0.5 that a real constant
    // of 0 gets above.
    EXPECT_EQ(xyz_axis_range(0.0, 0.0, false), (std::pair{0.0, 1.0}));
}

TEST(XyzCloud, OtherTimeBasesAreResampledAndNonFinitePointsDropped) {
    // Y on its own base covers 2 … 6 s only; Z has a NaN at 4 s.
    const SessionData s = plot_test::session(
        ramp(9), {channel("x", ramp(9)), channel("y", {20, 40, 60}, std::vector<double>{2, 4, 6}),
                  channel("z", {0, 1, 2, 3, kNan, 5, 6, 7, 8})});
    PlotWindow w = xyz(s, 0, {1, 2});
    refresh_xyz_cache(w, s);
    // Kept: 2, 3, 5, 6 (Y is NaN outside its span, Z is NaN at 4).
    EXPECT_EQ(w.xyz_cache->times, (std::vector<double>{2, 3, 5, 6}));
    // The range comes from the points kept, with Y interpolated between its samples: 20 at 2 s, 30
    // at 3 s, 50 at 5 s and 60 at 6 s.
    EXPECT_EQ(w.xyz_cache->y_range, (std::pair{20.0, 60.0}));
    // (30 - 20) / 40 - 0.5 = -0.25.
    EXPECT_FLOAT_EQ(w.xyz_cache->points[1][1], -0.25f);  // 30 at 3 s
    // Resampling at the visited instants gives the values of resampling the whole base.
    const std::vector<double> base = ramp(1000, 0.01);
    // The source starts at 0.5 s while the base starts at 0, so the first visited instants (0.03,
    // 0.10, … 0.45 s) lie before any source sample. That is what brings the NaN branch below into
    // play.
    const std::vector<double> t = ramp(300, 0.037, 0.5);
    std::vector<double> v(t.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(t[i]);
    const std::vector<double> whole = resample_linear(t, v, base);
    // Start 3, step 7, count 140: entry k belongs to base index 3 + 7k, and the last is 976, still
    // inside the base of 1000.
    const std::vector<double> some = resample_to_x_base(base, t, v, 3, 7, 140);
    ASSERT_EQ(some.size(), 140u);
    for (std::size_t k = 0; k < some.size(); ++k) {
        const double want = whole[3 + 7 * k];
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(some[k])) << k;
        } else {
            // Equality is exact on purpose: the strided form has to do the same arithmetic as the
            // full one, so that thinning changes which points are shown and not their values.
            EXPECT_EQ(some[k], want) << k;
        }
    }
    // Every point dropped: an empty cloud (the hint).
    const SessionData nan = plot_test::session(
        ramp(3), {channel("x", ramp(3)), channel("y", std::vector<double>(3, kNan))});
    PlotWindow e = xyz(nan, 0, {1});
    refresh_xyz_cache(e, nan);
    // The cache must exist even though it is empty; a window with its curves but no usable point
    // is a different state from one lacking a curve.
    ASSERT_TRUE(e.xyz_cache);
    EXPECT_TRUE(e.xyz_cache->points.empty());
}

// The expected factors agree with 2.6 / (2.6 - d): 2.6 / 3.47 = 0.75 and 2.6 / 1.73 = 1.5. That
// expression has a pole at 2.6 and turns negative beyond it, so the list steps over it with 2.59,
// 2.6 and 2.61 to check that the bounds 0.3 and 3 hold there too.
TEST(XyzProjection, PerspectiveFactorAndAxes) {
    for (const float d : {-1000.0f, -3.0f, -0.87f, 0.0f, 0.87f, 2.0f, 2.59f, 2.6f, 2.61f, 1e9f}) {
        SCOPED_TRACE(d);
        const float f = perspective_factor(d);
        EXPECT_GE(f, 0.3f);
        EXPECT_LE(f, 3.0f);
    }
    // Inside the box the factor lies between about 0.75 and 1.5.
    EXPECT_NEAR(perspective_factor(-0.87f), 0.75f, 0.01f);
    EXPECT_NEAR(perspective_factor(0.87f), 1.5f, 0.01f);
    // Yaw 0, pitch 0: X to the right, Z upwards, Y towards the viewer.
    const Projection3d p = xyz_projection(0.0f, 0.0f, 1.0f, false, 100.0f, 50.0f, 200.0f, 100.0f);
    // 0.52 of the 100-point height at zoom 1. The centre is (100, 50), so half a unit moves a
    // point by 26: X to 126, and Z up to 24 because screen y grows downwards.
    EXPECT_FLOAT_EQ(p.scale, 52.0f);
    const auto right = project_point(p, {0.5f, 0.0f, 0.0f});
    const auto up = project_point(p, {0.0f, 0.0f, 0.5f});
    EXPECT_FLOAT_EQ(right[0], 126.0f);
    EXPECT_FLOAT_EQ(up[1], 24.0f);
    Projection3d q = p;
    q.perspective = true;
    // Both points share X = 0.5 and differ in depth alone, so the one nearer the viewer must land
    // farther from the centre.
    const auto near = project_point(q, {0.5f, 0.5f, 0.0f});
    const auto far = project_point(q, {0.5f, -0.5f, 0.0f});
    EXPECT_GT(near[0], far[0]);
}

TEST(XyzColours, ValueColormap) {
    struct Case {
        double v;
        Rgba want;
    };
    const Case cases[] = {
        {0.2, {35, 112, 144, 190}}, {0.4, {47, 182, 214, 190}}, {0.7, {245, 166, 35, 190}},
        {kNan, {24, 42, 74, 190}},  {-3.0, {24, 42, 74, 190}},  {1.0, {224, 58, 58, 190}},
        {7.0, {224, 58, 58, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(value_colormap(c.v), c.want);
    }
}

TEST(XyzView, DragWheelClampsAndInfoLine) {
    float yaw = 0.7f, pitch = 0.42f, zoom = 1.0f;
    // 50 pixels turn the view by 0.5 rad, so a hundred drags add 50 to the yaw. The pitch stops at
    // 1.55, just short of the vertical at about 1.571.
    for (int i = 0; i < 100; ++i) rotate_view(yaw, pitch, 50.0f, 50.0f, 1.55f);
    EXPECT_FLOAT_EQ(pitch, 1.55f);
    EXPECT_NEAR(yaw, 50.7f, 1e-3f) << "the yaw is not wrapped";
    // -400 pixels ask for -4 rad; 1.55 - 4 = -2.45 is held at the lower limit.
    rotate_view(yaw, pitch, 0.0f, -400.0f, 1.55f);
    EXPECT_FLOAT_EQ(pitch, -1.55f);
    // A wheel step this large takes the exponential beyond the range of a float; the limit has to
    // hold for an infinite factor and, on the next call, for a factor of zero.
    zoom_view(zoom, 1e6f, 0.2f, 10.0f);
    EXPECT_FLOAT_EQ(zoom, 10.0f);
    zoom_view(zoom, -1e6f, 0.2f, 10.0f);
    EXPECT_FLOAT_EQ(zoom, 0.2f);
    zoom_view(zoom, 0.0f, 0.2f, 10.0f);
    EXPECT_FLOAT_EQ(zoom, 0.2f);
    // Starts again from 1, so that the result is the bare factor exp(0.002 · 100), about 1.22,
    // away from both limits.
    zoom = 1.0f;
    zoom_view(zoom, 100.0f, 0.2f, 10.0f);
    EXPECT_NEAR(zoom, std::exp(0.2f), 1e-6f);

    struct Case {
        std::uint8_t lang;
        float yaw, pitch;
        std::size_t points;
        bool persp;
        std::string want;
    };
    // The yaw is wrapped into 0 … 360 for display alone: -0.7 rad is -40.1° and reads 320°, and 50
    // rad is 2864.8°, less seven turns 344.8°, and reads 345°. The pitch keeps its sign. Angles
    // are padded to a fixed width, so the blanks count in the comparison.
    const Case cases[] = {
        {1, 0.7f, 1.55f, 12, false, "θ   40°   φ  89°   ×1.00   12 pts"},
        {1, -0.7f, -1.55f, 3, true, "θ  320°   φ -89°   ×1.00   3 pts   persp."},
        {0, -0.7f, -1.55f, 3, false, "θ  320°   φ \u221289°   ×1,00   3 pts"},
        {1, 50.0f, 0.0f, 0, false, "θ  345°   φ   0°   ×1.00   0 pts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        Lang lang(c.lang);
        EXPECT_EQ(xyz_info_line(c.yaw, c.pitch, 1.0f, c.points, c.persp), c.want);
    }
    // A wide span needs no decimals and a narrow one gets more, up to 6. A span of zero gets 6 as
    // well.
    EXPECT_EQ(axis_decimals(0.0, 1000.0), 0);
    EXPECT_EQ(axis_decimals(0.0, 5.0), 2);
    EXPECT_EQ(axis_decimals(1.0, 1.0), 6);
    EXPECT_EQ(axis_decimals(0.0, 1e-12), 6);
}

TEST(XyzView, PickWithinTheRadiusTiesToTheEarlierPoint) {
    const std::vector<std::array<float, 2>> pts{{10, 10}, {50, 10}, {50, 10}, {100, 100}};
    struct Case {
        const char* name;
        std::array<float, 2> at;
        std::optional<std::size_t> want;
    };
    // The radius is exclusive: 23.9 is found and exactly 24 is not. Points 1 and 2 coincide, so
    // the answer 1 shows that a later point at equal distance does not replace the earlier one.
    const Case cases[] = {
        {"on a point", {10, 10}, 0},
        {"two at the same place: the earlier", {52, 12}, 1},
        {"23.9 px away", {100, 123.9f}, 3},
        {"24 px away is too far", {100, 124}, std::nullopt},
        {"far from all", {300, 300}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_screen_point(pts, c.at, 24.0f), c.want);
    }
    EXPECT_EQ(pick_screen_point({}, {0, 0}, 24.0f), std::nullopt);
    // The cursor point: nearest in time, ties to the earlier.
    const std::vector<double> t{1, 2, 3};
    // 2.5 is equally far from 2 and 3 and gives index 1; times outside the list take the nearer
    // end.
    EXPECT_EQ(nearest_time(t, 2.5), 1u);
    EXPECT_EQ(nearest_time(t, 2.6), 2u);
    EXPECT_EQ(nearest_time(t, -5), 0u);
    EXPECT_EQ(nearest_time(t, 9), 2u);
}

// ---- 3D view of a time window ----

SessionData three_curves() {
    return plot_test::session(ramp(11), {channel("a", ramp(11)), channel("b", ramp(11, 2.0)),
                                         channel("c", ramp(11, -1.0))});
}

TEST(Time3d, SlotsDepthsAndTheFrontCurve) {
    // Default curves are enough, since the hidden flag is the one field set. The result holds
    // positions in the full curve list, and slot_curve returns those same positions.
    std::vector<PlotCurve> curves(4);
    curves[1].hidden = true;
    std::vector<std::size_t> visible;
    visible_curve_indices(curves, visible);
    EXPECT_EQ(visible, (std::vector<std::size_t>{0, 2, 3}));
    // Front 2 of three: slots hold 3, 0, 2 (visible positions 2, 0, 1); drawn from the last slot.
    EXPECT_EQ(slot_curve(visible, 2, 0), 3u);
    EXPECT_EQ(slot_curve(visible, 2, 1), 0u);
    EXPECT_EQ(slot_curve(visible, 2, 2), 2u);
    EXPECT_EQ(slot_curve(visible, 5, 0), 3u) << "taken modulo the visible count";
    // The slots are spread evenly from -0.45 to 0.45. A single curve lies at 0, where spreading
    // over n - 1 intervals would divide by zero.
    EXPECT_FLOAT_EQ(slot_depth(0, 3), -0.45f);
    EXPECT_FLOAT_EQ(slot_depth(1, 3), 0.0f);
    EXPECT_FLOAT_EQ(slot_depth(2, 3), 0.45f);
    EXPECT_FLOAT_EQ(slot_depth(0, 1), 0.0f);
    struct Case {
        std::size_t front, n;
        bool down, up;
        std::size_t want;
    };
    // Down moves to the next curve and up to the one before, both wrapping; pressed together they
    // cancel. A front beyond the count is reduced first: 7 of 3 is 1, and up gives 0.
    for (const Case c :
         {Case{0, 3, true, false, 1}, Case{2, 3, true, false, 0}, Case{0, 3, false, true, 2},
          Case{1, 3, true, true, 1}, Case{0, 1, true, false, 0}, Case{7, 3, false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.front << "/" << c.n);
        EXPECT_EQ(step_front_curve(c.front, c.n, c.down, c.up), c.want);
    }
}

TEST(Time3d, PeriodRangesAndPoints) {
    const std::vector<double> t{0, 1, 2};
    // The linked period is used when its end lies after its start. Otherwise the first and last
    // time of the recording apply, and 0 … 1 when those span nothing either, so the width to
    // divide by is never zero.
    EXPECT_EQ(time3d_period(std::pair{2.0, 5.0}, t), (std::pair{2.0, 5.0}));
    EXPECT_EQ(time3d_period(std::pair{5.0, 5.0}, t), (std::pair{0.0, 2.0}));
    EXPECT_EQ(time3d_period(std::nullopt, {}), (std::pair{0.0, 1.0}));
    EXPECT_EQ(time3d_period(std::nullopt, std::vector<double>{3, 3}), (std::pair{0.0, 1.0}));
    EXPECT_EQ(time3d_curve_range({0.0, kNan}), (std::pair{0.0, 1.0}));
    EXPECT_EQ(time3d_curve_range({4.0, 4.0}), (std::pair{3.5, 4.5}));
    EXPECT_EQ(time3d_curve_range({1.0, 3.0}), (std::pair{1.0, 3.0}));
    // The range fills -0.38 … 0.38 of the plane's height, and values outside it stay on the edge
    // instead of leaving the plane.
    EXPECT_DOUBLE_EQ(time3d_y(-10.0, {0.0, 1.0}), -0.38) << "pinned to the bottom edge";
    EXPECT_DOUBLE_EQ(time3d_y(10.0, {0.0, 1.0}), 0.38);

    const SessionData s = three_curves();
    PlotCurve c = bound(s, 0);
    std::vector<PlanePoint> pts;
    // The samples at 2, 3, 4, 5 and 6 s all count, both ends included, and the period is spread
    // over -0.6 … 0.6 in x.
    plane_points(c, s, {2.0, 6.0}, {0.0, 10.0}, pts);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_FLOAT_EQ(pts.front().x, -0.6f);
    EXPECT_FLOAT_EQ(pts.back().x, 0.6f);
    // A 2 s shift shows the sample of time t at t + 2, and the point carries t + 2.
    c.shift_x = 2.0;
    plane_points(c, s, {2.0, 6.0}, {0.0, 10.0}, pts);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front().time, 2.0);
    // The value at the left edge is that of the sample at 0 s, drawn at 2 s because of the shift.
    EXPECT_FLOAT_EQ(pts.front().y, static_cast<float>(time3d_y(0.0, {0.0, 10.0})));
    // One sample in the period: nothing drawn.
    plane_points(c, s, {2.0, 2.5}, {0.0, 10.0}, pts);
    // pts still held five points from the call before, so this also shows that the output is
    // cleared when nothing is drawn.
    EXPECT_TRUE(pts.empty());
    // A long period: at most about 1400 points.
    const SessionData big = plot_test::session(ramp(100'000, 0.001), {channel("a", ramp(100'000))});
    plane_points(bound(big, 0), big, {0.0, 100.0}, {0.0, 1e5}, pts);
    // The lower bound guards against thinning too hard: 100000 samples must still leave at least
    // half of the permitted points.
    EXPECT_LE(pts.size(), 1400u);
    EXPECT_GE(pts.size(), 700u);
}

TEST(Time3d, ReadoutWithFrontMarkAndDatum) {
    Lang lang(1);
    SessionData s = three_curves();
    // The NaN goes in before bound() reads the channel, so the curve built from it sees the gap at
    // 3 s.
    s.channels[2].values[3] = kNan;
    const PlotCurve a = bound(s, 0);
    const PlotCurve c = bound(s, 2);
    struct Case {
        const char* name;
        const PlotCurve& curve;
        double cursor;
        std::optional<double> datum;
        bool mark;
        std::string want;
    };
    // Δ is the value at the cursor minus the value at the datum, with its sign always written: 4 -
    // 6 = -2 and 6 - 1 = +5. A NaN on either side drops the Δ, while the value at the cursor is
    // still shown.
    const Case cases[] = {
        {"plain", a, 4.0, std::nullopt, false, "a = 4.000"},
        {"front", a, 4.0, std::nullopt, true, "▶ a = 4.000"},
        {"datum", a, 4.0, 6.0, false, "a = 4.000  Δ-2.000"},
        {"datum up", a, 6.0, 1.0, false, "a = 6.000  Δ+5.000"},
        {"NaN at the cursor: no Δ", c, 3.0, 1.0, false, "c = NaN"},
        {"NaN at the datum: no Δ", c, 1.0, 3.0, false, "c = -1.000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(time3d_readout(k.curve, s, k.cursor, k.datum, k.mark), k.want);
    }
    // Covers the last check alone; on leaving, this guard is destroyed first and hands back 1,
    // then the outer one restores the language from before the test.
    Lang fr(0);
    EXPECT_EQ(time3d_readout(a, s, 4.0, 6.0, false), "a = 4,000  Δ\u22122,000");
}

}  // namespace

namespace {

TEST(Time3d, TextsFollowTheirStateOnly) {
    Lang lang(1);
    const SessionData s = three_curves();
    PlotWindow w = new_plot_window(1, "t", {}, YLayout{});
    for (std::size_t c = 0; c < 3; ++c) w.curves.push_back(bound(s, c));
    std::vector<std::size_t> visible;
    visible_curve_indices(w.curves, visible);
    const std::pair<double, double> period{0.0, 10.0};
    refresh_time3d_texts(w, s, visible, period, 4.0);
    // A reference to the window's own texts, so the checks after each later refresh read the
    // current state.
    const Time3dTexts& t = w.time3d_texts;
    // The front curve comes first and carries the mark; the others follow in slot order.
    EXPECT_EQ(t.readouts, (std::vector<std::string>{"▶ a = 4.000", "b = 8.000", "c = -4.000"}));
    EXPECT_EQ(t.names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t.period_start, "0.0 s");
    EXPECT_EQ(t.period_end, "10.0 s");
    EXPECT_EQ(t.range_hi, "10.0");
    // The address of the characters is compared as well as the text, which would be equal after a
    // rebuild too.
    const char* kept = t.readouts[0].data();
    refresh_time3d_texts(w, s, visible, period, 4.0);
    EXPECT_EQ(t.readouts[0].data(), kept) << "an unchanged state keeps its texts";
    struct Case {
        const char* name;
        std::function<void(PlotWindow&)> change;
        double cursor;
        std::string first;
    };
    // The changes add up on one window. With b in front and the datum at 1 s, the cursor at 5 s
    // gives 10 - 2 = 8. The 1 s shift then moves both readings by one sample, to 8 and 0, so the Δ
    // stays 8 while the value changes.
    const Case cases[] = {
        {"cursor", [](PlotWindow&) {}, 5.0, "▶ a = 5.000"},
        {"front curve", [](PlotWindow& x) { x.front_curve = 1; }, 5.0, "▶ b = 10.000"},
        {"datum", [](PlotWindow& x) { x.trace.reference_time = 1.0; }, 5.0,
         "▶ b = 10.000  Δ+8.000"},
        {"shift", [](PlotWindow& x) { x.curves[1].shift_x = 1.0; }, 5.0, "▶ b = 8.000  Δ+8.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(w);
        refresh_time3d_texts(w, s, visible, period, c.cursor);
        EXPECT_EQ(t.readouts[0], c.first);
    }
    Lang fr(0);
    // Curves, period and cursor are those of the last refresh; the language alone has changed, so
    // it must count as part of the state.
    refresh_time3d_texts(w, s, visible, period, 5.0);
    EXPECT_EQ(t.period_end, "10,0 s");
}

}  // namespace
