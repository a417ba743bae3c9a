// The plot window record: a new window's values, the constructors and their titles, the channel
// drop rule, the draw dispatch and the shared time-range operation.
#include "windows/plot_window.hpp"

#include <gtest/gtest.h>

#include "base/i18n.hpp"
#include "tests/support/plot_test_support.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

// The red value is 10 plus the index, so a curve's colour tells which series entry it was given.
const std::array<Rgba, 8> kSeries{{{10, 0, 0, 255},
                                   {11, 0, 0, 255},
                                   {12, 0, 0, 255},
                                   {13, 0, 0, 255},
                                   {14, 0, 0, 255},
                                   {15, 0, 0, 255},
                                   {16, 0, 0, 255},
                                   {17, 0, 0, 255}}};

// Owns the session, the window list and the counter that a PlotWindowHost points to, so it has to
// outlive every host made from it.
struct Host {
    std::optional<SessionData> session;
    std::vector<PlotWindow> live;
    std::uint64_t counter = 0;
    PlotWindowHost host() {
        // The session pointer is taken at the time of the call: a host made while the optional is
        // empty keeps its null pointer even after a session is stored.
        return PlotWindowHost{session ? &*session : nullptr, &live, &counter, kSeries};
    }
};

// Each name becomes a channel with the samples 0, 1, 2, in the order given, so a name's position
// is its channel index.
SessionData small_session(std::vector<std::string> names) {
    std::vector<Channel> channels;
    for (auto& n : names) channels.push_back(channel(n, {0.0, 1.0, 2.0}));
    return plot_test::session(ramp(3), std::move(channels));
}

// Besides describing a new window, these values matter for restored ones: a record whose seg_mode,
// seg_step_m, keep_pct or corner_cfg is null gets the window's values, such as Sectors, 200 and
// 107. Changing one here changes what such records come back as.
TEST(PlotWindowRecord, NewWindowValues) {
    const PlotWindow w = new_plot_window(7, "t", {}, YLayout{YLayout::Lanes});
    EXPECT_EQ(w.id, 7u);
    EXPECT_EQ(w.kind, PlotKind::Time);
    EXPECT_EQ(w.y_layout.kind, YLayout::Lanes);
    EXPECT_EQ(w.step_ms, 10.0);
    EXPECT_TRUE(w.linked);
    EXPECT_EQ(w.corner_cfg, (CornerConfig{150.0, 25.0, 25.0}));
    EXPECT_EQ(w.seg_mode, SegMode::Sectors);
    EXPECT_EQ(w.seg_step_m, 200.0);
    EXPECT_EQ(w.keep_pct, 107.0);
    EXPECT_EQ(w.area_heights, std::vector<float>{1.0f});
    // The f suffix is needed for exact equality, as the float nearest to 0.55 differs from the
    // double.
    EXPECT_EQ(w.fx3d_yaw, 0.55f);
    EXPECT_EQ(w.xyz_pitch, 0.42f);
    EXPECT_EQ(w.rain_db, 80.0f);
    EXPECT_EQ(w.hist_bins, 40u);
    EXPECT_EQ(w.psd_nfft, 1024u);
    EXPECT_EQ(w.rain_nfft, 256u);
    EXPECT_EQ(w.gg_max, 0.0);
    EXPECT_EQ(w.x_range, (std::pair{0.0, 1.0}));
    EXPECT_EQ(w.plot_width, 1200u);
    EXPECT_TRUE(w.open);
    EXPECT_FALSE(w.lap_stats.table);
}

TEST(PlotWindowRecord, ConstructorsAndTitles) {
    struct Case {
        // The constructors return nothing; their effect is read from the host's window list and
        // counter.
        void (*make)(PlotWindowHost&);
        PlotKind kind;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {new_time_window, PlotKind::Time, "Graphe temporel — #0", "Time graph — #0"},
        {new_xy_window, PlotKind::Xy, "X/Y — #0", "X/Y — #0"},
        {new_table_window, PlotKind::Table, "Table numérique — #0", "Numeric table — #0"},
        {new_histogram_window, PlotKind::Histogram, "Histogramme — #0", "Histogram — #0"},
        {new_psd_window, PlotKind::Psd, "Analyse PSD — #0", "PSD analysis — #0"},
        {new_rainfall_window, PlotKind::Rainfall, "Rainfall — #0", "Rainfall — #0"},
        {new_xyz_window, PlotKind::Xyz, "XYZ 3D — #0", "XYZ 3D — #0"},
        {new_gg_window, PlotKind::Gg, "Diagramme G-G — #0", "G-G diagram — #0"},
    };
    // The language is global state, so it is put back after the loop; otherwise later tests in the
    // same process would run in English.
    const std::uint8_t saved = LANG.load();
    for (const Case& c : cases) {
        for (std::uint8_t lang : {0, 1}) {
            SCOPED_TRACE(lang ? c.en : c.fr);
            LANG = lang;
            // A fresh Host for each pass restarts the counter at 0, which is why every expected
            // title ends in #0.
            Host h;
            auto none = h.host();
            c.make(none);
            EXPECT_TRUE(h.live.empty()) << "no session, no window";
            EXPECT_EQ(h.counter, 0u);
            h.session = small_session({"a"});
            // A second host is needed here, because the first one still holds the null session
            // pointer.
            auto host = h.host();
            c.make(host);
            ASSERT_EQ(h.live.size(), 1u);
            EXPECT_EQ(h.live[0].title, lang ? c.en : c.fr);
            EXPECT_EQ(h.live[0].kind, c.kind);
            EXPECT_EQ(h.live[0].id, 0u);
            EXPECT_EQ(h.live[0].y_layout.kind, YLayout::Overlay);
            // The id is the counter's value before it is raised: the two windows get 0 and 1, and
            // the counter ends at 2.
            c.make(host);
            EXPECT_EQ(h.live[1].id, 1u);
            EXPECT_EQ(h.counter, 2u);
        }
    }
    LANG = saved;

    Host h;
    h.session = small_session({"a"});
    // Starting away from 0 shows that the number in the title comes from the counter and not from
    // the length of the window list.
    h.counter = 12;
    auto host = h.host();
    new_window_of_kind(host, PlotKind::LapReport, "Rapport de tours");
    EXPECT_EQ(h.live[0].title, "Rapport de tours — #12");
    EXPECT_EQ(h.live[0].kind, PlotKind::LapReport);
}

TEST(PlotWindowRecord, GgWindowStartsWithAccelerations) {
    Host h;
    // The acceleration channels sit at indices 1 and 2, and one carries a source prefix, which
    // doesn't stop it from being recognised.
    h.session = small_session({"speed", "acc_y", "GoPro:acc_x"});
    auto host = h.host();
    new_gg_window(host);
    ASSERT_EQ(h.live[0].curves.size(), 2u);
    EXPECT_EQ(h.live[0].curves[0].channel, 1u);
    // Colours follow the position among the curves, not the channel index: channel 1 gets the
    // first colour.
    EXPECT_EQ(h.live[0].curves[0].color, kSeries[0]);
    EXPECT_EQ(h.live[0].curves[1].channel, 2u);
    EXPECT_EQ(h.live[0].curves[1].color, kSeries[1]);
    EXPECT_EQ(h.live[0].curves[1].value_range, (std::pair{0.0, 2.0})) << "computed at once";

    h.session = small_session({"acc_y"});
    host = h.host();
    new_gg_window(host);
    // A single acceleration channel isn't enough for the diagram, so the window is still created
    // but starts without curves.
    EXPECT_TRUE(h.live[1].curves.empty());
}

TEST(PlotWindowRecord, DropRule) {
    const SessionData s = small_session({"a", "b", "c", "d"});
    PlotWindow xy = new_plot_window(0, "xy", {}, YLayout{});
    xy.kind = PlotKind::Xy;
    // The first channel dropped on an empty X/Y window becomes its X axis; the ones after it
    // become Y curves.
    for (std::size_t ch : {0, 1, 2}) EXPECT_TRUE(drop_channel(xy, s, ch, kSeries));
    ASSERT_EQ(xy.xy_x_curves.size(), 1u);
    EXPECT_EQ(xy.xy_x_curves[0].channel, 0u);
    ASSERT_EQ(xy.curves.size(), 2u);
    // The first Y curve takes the second colour, as the X channel came before it.
    EXPECT_EQ(xy.curves[0].color, kSeries[1]);
    EXPECT_EQ(xy.curves[1].color, kSeries[2]);
    // A false result means that the drop left the window as it was. The duplicate check looks at
    // the Y curves alone, so the X channel can also be shown as a Y curve.
    EXPECT_FALSE(drop_channel(xy, s, 1, kSeries)) << "already a curve";
    EXPECT_TRUE(drop_channel(xy, s, 0, kSeries)) << "the X channel becomes a Y curve";
    EXPECT_EQ(xy.curves.size(), 3u);

    PlotWindow gg = new_plot_window(1, "gg", {}, YLayout{});
    gg.kind = PlotKind::Gg;
    drop_channel(gg, s, 0, kSeries);
    EXPECT_EQ(gg.curves.size(), 1u);
    // The diagram has two slots. Channels 0 and 1 fill them, and channel 2 then takes the second
    // slot instead of adding a third curve.
    drop_channel(gg, s, 1, kSeries);
    drop_channel(gg, s, 2, kSeries);
    ASSERT_EQ(gg.curves.size(), 2u);
    EXPECT_EQ(gg.curves[1].channel, 2u) << "the second curve is replaced";

    PlotWindow table = new_plot_window(2, "t", {}, YLayout{});
    table.kind = PlotKind::Table;
    // A table has neither the limit of two nor an X axis, so all four channels become ordinary
    // curves.
    for (std::size_t ch = 0; ch < 4; ++ch) drop_channel(table, s, ch, kSeries);
    EXPECT_EQ(table.curves.size(), 4u);
    EXPECT_TRUE(table.xy_x_curves.empty());
}

TEST(PlotWindowRecord, ACurveDroppedOutsideAFixedScaleGetsAScaleOfItsOwn) {
    // speed 0 … 244.6 on the fixed scale a double-click gives it; rpm 0 … 8000; gear 0 … 6.
    const SessionData s = plot_test::session(
        ramp(3), {channel("speed", {0.0, 120.0, 244.6}), channel("rpm", {0.0, 4000.0, 8000.0}),
                  channel("gear", {0.0, 3.0, 6.0})});
    struct Case {
        const char* name;
        PlotKind kind;
        YLayout layout;
        // Index of the channel dropped on a window that already shows channel 0: 1 is rpm and
        // reaches 8000, 2 is gear and stays within 0 to 6.
        std::size_t dropped;
        bool own_area;
    };
    const YLayout fixed{YLayout::SharedFixed, 0.0, 244.6};
    // The split needs three things together: a time window, a fixed shared scale, and values
    // beyond that scale. Each of the last three rows takes one of them away and expects the curve
    // to join the existing area.
    const Case cases[] = {
        {"outside the fixed scale", PlotKind::Time, fixed, 1, true},
        {"within it", PlotKind::Time, fixed, 2, false},
        {"an automatic shared scale", PlotKind::Time, YLayout{YLayout::SharedAuto}, 1, false},
        {"a table", PlotKind::Table, fixed, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotCurve speed = new_curve(0, kSeries[0]);
        // new_curve receives only an index and a colour, so the values have to be computed from
        // the session before the window uses them.
        refresh_curve_values(speed, s);
        PlotWindow w = new_plot_window(0, "speed", {speed}, c.layout);
        w.kind = c.kind;
        ASSERT_TRUE(drop_channel(w, s, c.dropped, kSeries));
        ASSERT_EQ(w.curves.size(), 2u);
        if (!c.own_area) {
            EXPECT_EQ(w.y_layout, c.layout);
            EXPECT_EQ(w.curves[1].area, 0u);
            EXPECT_EQ(w.curves[0].y_mode.kind, CurveYMode::AutoFull);
            continue;
        }
        // The speed keeps the scale the user set; rpm has an area below on its own scale.
        EXPECT_EQ(w.y_layout.kind, YLayout::Overlay);
        // The shared limits move into the speed curve's own mode. Without this, the change to
        // Overlay would lose the scale it was shown on.
        EXPECT_EQ(w.curves[0].y_mode, (CurveYMode{CurveYMode::Fixed, 0.0, 244.6}));
        EXPECT_EQ(w.curves[0].area, 0u);
        EXPECT_EQ(w.curves[1].y_mode.kind, CurveYMode::AutoFull);
        EXPECT_EQ(w.curves[1].area, 1u);
        // The second area needs its own height entry; both get the same share.
        EXPECT_EQ(w.area_heights, (std::vector<float>{1.0f, 1.0f}));
        // The result holds one range per curve: the fixed limits for speed, and the full extent of
        // the samples, 0 to 8000, for rpm.
        const std::vector<std::pair<double, double>> ranges = auto_y_range(w, s, {}, 0.0, 2.0);
        EXPECT_EQ(ranges[0], (std::pair{0.0, 244.6}));
        EXPECT_EQ(ranges[1], (std::pair{0.0, 8000.0}));
    }
}

TEST(PlotWindowRecord, DrawDispatch) {
    using A = DrawArgs;
    // Pairs a window kind with the drawing operation and the argument set it is called with. The
    // rows are written by hand, so a new kind is only checked once it has a row here.
    struct Case {
        PlotKind kind;
        DrawOp op;
        A args;
    };
    const Case cases[] = {
        {PlotKind::Time, DrawOp::TimeWindow, A::SessionCursorMut},
        {PlotKind::Xy, DrawOp::XyWindow, A::SessionCursorMut},
        {PlotKind::Table, DrawOp::Table, A::SessionCursorMut},
        {PlotKind::Histogram, DrawOp::Histogram, A::SessionCursor},
        {PlotKind::Psd, DrawOp::Psd, A::Session},
        {PlotKind::Rainfall, DrawOp::Rainfall, A::SessionCursorMut},
        {PlotKind::Xyz, DrawOp::XyzWindow, A::SessionCursorMut},
        {PlotKind::Gg, DrawOp::Gg, A::SessionCursor},
        {PlotKind::Bars, DrawOp::Bars, A::SessionCursor},
        {PlotKind::Gauge, DrawOp::Gauges, A::SessionComparedCursor},
        {PlotKind::Value, DrawOp::Value, A::SessionComparedCursor},
        {PlotKind::LapReport, DrawOp::LapReport, A::Session},
        {PlotKind::CornerReport, DrawOp::CornerReport, A::SessionComparedCursor},
        {PlotKind::DeltaReport, DrawOp::DeltaReport, A::SessionComparedCursor},
        {PlotKind::SessionStats, DrawOp::SessionStats, A::Session},
        {PlotKind::Trend, DrawOp::Trend, A::Session},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(variant_name(c.kind));
        PlotWindow w = new_plot_window(0, "w", {}, YLayout{});
        w.kind = c.kind;
        const DrawDispatch d = draw_dispatch(w);
        EXPECT_EQ(d.op, c.op);
        EXPECT_EQ(d.args, c.args);
        EXPECT_EQ(d.compared_laps, c.kind == PlotKind::Time);
    }
    PlotWindow w = new_plot_window(0, "w", {}, YLayout{});
    // A new window is of kind Time, so the flag alone redirects it to the 3D drawing, which gets
    // no compared laps.
    w.fx3d = true;
    EXPECT_EQ(draw_dispatch(w).op, DrawOp::Time3d);
    EXPECT_FALSE(draw_dispatch(w).compared_laps);
}

TEST(PlotWindowRecord, SetTimeWindowsXRange) {
    std::vector<PlotWindow> live;
    live.push_back(new_plot_window(0, "t", {}, YLayout{}));
    live.push_back(new_plot_window(1, "h", {}, YLayout{}));
    live[1].kind = PlotKind::Histogram;
    live.push_back(new_plot_window(2, "unlinked", {}, YLayout{}));
    // The operation doesn't look at the linked flag: this window is changed like the first, while
    // the histogram is left alone because of its kind.
    live[2].linked = false;
    live[0].redo.push_back({5.0, 6.0});
    double cursor = 0.0;
    for (int k = 0; k < 51; ++k) {
        // The operation only posts a range request and leaves x_range as it is, so the test moves
        // it by hand to give each undo entry a different value.
        for (PlotWindow& w : live) w.x_range = {double(k), double(k) + 1.0};
        set_time_windows_x_range(live, cursor, 100.0 + k, 200.0);
    }
    for (std::size_t i : {0u, 2u}) {
        SCOPED_TRACE(i);
        // 51 calls push the ranges from {0, 1} to {50, 51}, but the history holds 50, so {0, 1}
        // falls out and {1, 2} is the oldest left.
        ASSERT_EQ(live[i].undo.size(), 50u);
        EXPECT_EQ(live[i].undo.front(), (std::pair{1.0, 2.0})) << "the oldest is gone";
        EXPECT_TRUE(live[i].redo.empty());
        // The last pass has k = 50, so the request starts at 100 + 50 = 150, and the cursor is
        // moved to that start too.
        EXPECT_EQ(live[i].range_request, (std::pair{150.0, 200.0}));
    }
    EXPECT_TRUE(live[1].undo.empty());
    EXPECT_EQ(cursor, 150.0);

    // With start equal to end there is no range to show, so neither the history nor the pending
    // request may change.
    set_time_windows_x_range(live, cursor, 300.0, 300.0);  // empty range: only the cursor moves
    EXPECT_EQ(live[0].undo.size(), 50u);
    EXPECT_EQ(live[0].range_request, (std::pair{150.0, 200.0}));
    EXPECT_EQ(cursor, 300.0);
}

}  // namespace
