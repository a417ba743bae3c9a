// Plot windows and curves through their workspace records and back: every kind survives the
// round trip with its settings, curves are found again by exact channel name, windows that need
// curves are declined without them, and the records' optional keys keep the new-window values.
#include "plot_persistence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot_records.hpp"
#include "plot_test_support.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

// The channel order matters: the tests expect speed, rpm and throttle at indices 0, 1 and 2, and
// the second speed sample to be 2.0.
SessionData speed_rpm() {
    return plot_test::session(
        ramp(5, 0.1), {channel("speed", {1, 2, 3, 4, 5}), channel("rpm", {10, 20, 30, 40, 50}),
                       channel("throttle", {0, 25, 50, 75, 100})});
}

CurveConfig curve_record(std::string name, Rgba color = {10, 20, 30, 255}) {
    CurveConfig c;
    c.channel = std::move(name);
    c.color = color;
    return c;
}

// The list is written by hand and drives the loops over kinds, so a new kind is tested only once
// it is added here.
constexpr PlotKind kAllKinds[] = {
    PlotKind::Time,         PlotKind::Xy,          PlotKind::Table,        PlotKind::Histogram,
    PlotKind::Psd,          PlotKind::Rainfall,    PlotKind::Xyz,          PlotKind::Gg,
    PlotKind::Bars,         PlotKind::Gauge,       PlotKind::Value,        PlotKind::LapReport,
    PlotKind::CornerReport, PlotKind::DeltaReport, PlotKind::SessionStats, PlotKind::Trend};

// A live window of that kind with every setting away from the new-window value.
PlotWindow busy_window(const SessionData& s, PlotKind kind) {
    // The id comes from this counter. The round trip restores with another start value, 3, so an
    // id of 3 there shows that the new counter supplied it.
    std::uint64_t counter = 7;
    WindowConfig r;
    r.title = "Fenêtre";
    r.kind = kind;
    r.curves = {curve_record("speed", {1, 2, 3, 4}), curve_record("rpm", {5, 6, 7, 8})};
    auto w = window_from_config(s, r, counter);
    EXPECT_TRUE(w);
    PlotWindow win = std::move(*w);
    // The settings are changed on the live window, not in the record it was built from, so
    // `window_to_config` has to carry each of them. A new setting belongs here too, with a value
    // other than its default: if it kept the default, losing it on the way would go unseen.
    win.y_layout = YLayout{YLayout::SharedFixed, -1.0, 9.0};
    // The curve's values are not refreshed after the filter is set. The round trip therefore
    // relies on the restored window to compute the filtered values itself.
    win.curves[0].filter = Filter::low_pass(4.0);
    win.curves[0].y_mode = CurveYMode{CurveYMode::Fixed, 0.5, 3.5};
    win.curves[0].hidden = true;
    win.curves[0].shift_x = 0.25;
    win.curves[0].ref_lines = {RefLine{RefLine::Custom, 2.0}, RefLine{RefLine::Max, 0.0}};
    win.curves[0].area = 1;
    win.curves[0].man_top = 0.1f;
    win.curves[0].man_bottom = 0.6f;
    win.curves[0].best_fit = 3;
    win.curves[0].x_axis = 0;
    win.cursor_mode = CursorMode::Intersection;
    win.value_mode = ValueMode::Left;
    win.step_ms = 20.0;
    win.snap_auto = true;
    win.show_minmax = true;
    win.linked = false;
    win.x_dist = true;
    win.x_axis = XAxis::Distance;
    win.delta_rezero = false;
    win.lap_bands = false;
    win.corner_cfg = CornerConfig{90.0, 10.0, 5.0};
    win.seg_mode = SegMode::Corners;
    win.seg_step_m = 50.0;
    win.keep_pct = 110.0;
    win.area_heights = {2.0f, 1.0f};
    win.fx3d = true;
    win.fx3d_yaw = 0.1f;
    win.fx3d_pitch = 0.2f;
    win.fx3d_zoom = 2.0f;
    win.xy_mode = XyMode::Smooth;
    win.xy_points = true;
    win.xy_marker = XyMarker::Square;
    win.xy_point_radius = 4.0f;
    win.xy_point_filled = false;
    // The throttle curve is only in the X list, so it shows that this list is restored separately
    // from `curves`. The result is dereferenced at once, which requires the session passed in to
    // have a channel of that name.
    win.xy_x_curves.push_back(*curve_from_config(s, curve_record("throttle", {9, 9, 9, 9})));
    win.table_hz = 5.0;
    win.hist_bins = 12;
    win.hist_percent = false;
    win.hist_overlay = true;
    win.hist_follow = false;
    win.psd_nfft = 2048;
    win.psd_db = false;
    win.psd_window = PsdWindow::Hamming;
    win.psd_follow = false;
    win.rain_nfft = 512;
    win.rain_db = 60.0f;
    win.rain_follow = false;
    win.gg_follow = false;
    win.gg_max = 2.5;
    win.trend_stat = TrendStat::Avg;
    win.bars_follow = false;
    win.xyz_yaw = 1.0f;
    win.xyz_pitch = 0.5f;
    win.xyz_zoom = 3.0f;
    win.xyz_persp = true;
    win.xyz_connect = true;
    win.xyz_follow = false;
    win.relative_rect = std::array<float, 4>{0.1f, 0.2f, 0.5f, 0.4f};
    // Runtime state, which the record never carries.
    win.x_range = {3.0, 4.0};
    win.undo = {{0.0, 1.0}};
    win.maximize_requested = true;
    return win;
}

TEST(PlotPersistence, EveryKindSurvivesWindowToRecordToWindow) {
    const SessionData s = speed_rpm();
    for (PlotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const PlotWindow before = busy_window(s, kind);
        const WindowConfig record = window_to_config(s, before);
        std::uint64_t counter = 3;
        auto after = window_from_config(s, record, counter);
        ASSERT_TRUE(after);
        // Building a window takes one id: the window gets the counter's old value and the counter
        // moves on by one.
        EXPECT_EQ(counter, 4u);
        EXPECT_EQ(after->id, 3u);
        // Written again, the rebuilt window gives the same record, the placement aside: it came
        // back as the pending rectangle, which the floating arrangement applies.
        EXPECT_FALSE(after->relative_rect);
        EXPECT_EQ(after->pending_relative_rect, before.relative_rect);
        // Without this copy the second record would lack the placement, and the comparison of
        // whole records below would fail for that reason alone.
        after->relative_rect = after->pending_relative_rect;
        // Comparing the two records covers the settings in one go, so the checks after it deal
        // with what a record alone does not show: channel indices, computed values and runtime
        // state.
        EXPECT_EQ(window_to_config(s, *after), record);
        EXPECT_EQ(after->kind, kind);
        ASSERT_EQ(after->curves.size(), 2u);
        EXPECT_EQ(after->curves[0].channel, 0u);
        EXPECT_EQ(after->curves[1].channel, 1u);
        EXPECT_EQ(after->curves[1].color, (Rgba{5, 6, 7, 8}));
        ASSERT_EQ(after->xy_x_curves.size(), 1u);
        EXPECT_EQ(after->xy_x_curves[0].channel, 2u);
        // The filter is applied before the values are computed: a low-pass changes them.
        ASSERT_TRUE(after->curves[0].effective);
        // The second speed sample is 2.0 before filtering, so a different value shows that the
        // low-pass was applied.
        EXPECT_NE((*after->curves[0].effective)[1], 2.0);
        // The runtime fields start as in a new window.
        EXPECT_EQ(after->x_range, (std::pair<double, double>{0.0, 1.0}));
        EXPECT_TRUE(after->undo.empty());
        EXPECT_FALSE(after->maximize_requested);
        EXPECT_TRUE(after->open);
    }
}

TEST(PlotPersistence, CurvesAreFoundAgainByExactChannelName) {
    struct Case {
        const char* name;
        std::vector<std::string> channels;  // of the session the window is restored with
        std::size_t curves_back;
    };
    // In the reordered case speed moves from index 0 to 2 and rpm from 1 to 0, and both are still
    // found: the name decides, not the saved index. The last two cases show that neither a partial
    // match nor a change of case is accepted.
    const Case cases[] = {
        {"both channels present", {"speed", "rpm"}, 2},
        {"one channel missing", {"speed"}, 1},
        {"reordered channels", {"rpm", "x", "speed"}, 2},
        {"a source prefix is not the same name", {"speed", "GPS:rpm"}, 1},
        {"case differs", {"Speed", "RPM"}, 0},
    };
    SessionData saved = speed_rpm();
    // A gauge may open without curves, so the case where no name matches still gives a window,
    // with zero curves. A time plot would be declined there and the `ASSERT_TRUE` below would stop
    // the test.
    PlotWindow w = busy_window(saved, PlotKind::Gauge);
    const WindowConfig record = window_to_config(saved, w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = ramp(5, 0.1);
        for (const std::string& n : c.channels) s.channels.push_back(channel(n, {1, 2, 3, 4, 5}));
        std::uint64_t counter = 0;
        auto back = window_from_config(s, record, counter);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->curves.size(), c.curves_back);
        for (const PlotCurve& curve : back->curves) {
            // This has to stop the test on failure, as the next line uses the index on
            // `s.channels`.
            ASSERT_LT(curve.channel, s.channels.size());
            EXPECT_EQ(curve.channel_name, s.channels[curve.channel].name);
        }
    }
}

TEST(PlotPersistence, WindowsThatNeedCurvesAreDeclinedWithoutThem) {
    const SessionData s = speed_rpm();
    for (PlotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // These three kinds are the ones expected to be declined when no curve can be restored;
        // the other thirteen open empty.
        const bool needs =
            kind == PlotKind::Time || kind == PlotKind::Xy || kind == PlotKind::Table;
        // Both ways of ending up without curves are tried: a record that lists none, and one whose
        // curves, an unknown name and an empty one, match no channel.
        for (const bool saved_empty : {false, true}) {
            WindowConfig r;
            r.title = "w";
            r.kind = kind;
            if (!saved_empty) r.curves = {curve_record("absent"), curve_record("")};
            std::uint64_t counter = 5;
            auto w = window_from_config(s, r, counter);
            EXPECT_EQ(w.has_value(), !needs);
            // A declined window must not use up an id, so the counter stays at 5; an accepted one
            // moves it to 6.
            EXPECT_EQ(counter, needs ? 5u : 6u);
            if (w) EXPECT_TRUE(w->curves.empty());
        }
    }
}

TEST(PlotPersistence, AbsentOptionalSettingsKeepTheNewWindowValues) {
    const SessionData s = speed_rpm();
    // A record as a file gives it: the four optional settings null, no area heights.
    auto r = json::from_text<WindowConfig>(
        R"({"title":"t","y_layout":"Overlay",)"
        R"("curves":[{"channel":"speed","color":[1,2,3,255],"filter":"None","best_fit":null}],)"
        R"("corner_cfg":null,"seg_mode":null,"seg_step_m":null,"keep_pct":null,"area_heights":[]})");
    ASSERT_TRUE(r) << r.error();
    std::uint64_t counter = 0;
    auto w = window_from_config(s, *r, counter);
    ASSERT_TRUE(w);
    // These literals are the values of a new window and must be changed along with them.
    EXPECT_EQ(w->seg_mode, SegMode::Sectors);
    EXPECT_EQ(w->keep_pct, 107.0);
    EXPECT_EQ(w->seg_step_m, 200.0);
    EXPECT_EQ(w->corner_cfg.r_enter, 150.0);
    // An empty list of heights becomes a single area of height 1, so the restored window has at
    // least one area.
    EXPECT_EQ(w->area_heights, std::vector<float>{1.0f});
    // Written back, the four keys are present with the window's values.
    const std::string text = serialize_window_config(window_to_config(s, *w));
    // The searches depend on the exact text: no space after the colon, and whole numbers written
    // with a decimal, as in 107.0.
    EXPECT_NE(text.find(R"("seg_mode":"Sectors")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("keep_pct":107.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("seg_step_m":200.0)"), std::string::npos) << text;
    // The opening brace is enough to tell a written object from null.
    EXPECT_NE(text.find(R"("corner_cfg":{)"), std::string::npos) << text;

    WindowConfig two = *r;
    // Heights given in the record are kept as they are, even though this record has only one
    // curve.
    two.area_heights = {2.0f, 1.0f};
    auto w2 = window_from_config(s, two, counter);
    ASSERT_TRUE(w2);
    EXPECT_EQ(w2->area_heights, (std::vector<float>{2.0f, 1.0f}));
}

TEST(PlotPersistence, ACurveOutOfRangeIsWrittenWithoutNameAndDroppedAtLoad) {
    const SessionData s = speed_rpm();
    PlotWindow w = busy_window(s, PlotKind::Time);
    // The session has three channels, so index 99 has no name that could be written.
    w.curves[1].channel = 99;
    const WindowConfig record = window_to_config(s, w);
    // The curve keeps its place in the record with an empty name. At load that name matches
    // nothing and the curve is dropped, while speed remains, which is why this time plot is still
    // accepted.
    ASSERT_EQ(record.curves.size(), 2u);
    EXPECT_EQ(record.curves[0].channel, "speed");
    EXPECT_EQ(record.curves[1].channel, "");
    std::uint64_t counter = 0;
    auto back = window_from_config(s, record, counter);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curves.size(), 1u);
}

}  // namespace
