// Plot windows and curves through their workspace records and back: every kind survives the
// round trip with its settings, curves are found again by exact channel name, windows that need
// curves are declined without them, and the records' optional keys keep the new-window values.
#include "windows/plot_persistence.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "windows/plot_records.hpp"
#include "tests/support/plot_records_test_support.hpp"
#include "tests/support/plot_test_support.hpp"
#include "plot_records_test_support.hpp"
#include "plot_test_support.hpp"
#include "windows/window_kinds.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

SessionData speed_rpm() {
    return plot_test::session(
        ramp(5, 0.1), {channel("speed", {1, 2, 3, 4, 5}), channel("rpm", {10, 20, 30, 40, 50}),
                       channel("lat_acc", {0, 0.5, 1, 0.5, 0})});
}

CurveConfig curve_record(std::string name, Rgba color = {10, 20, 30, 255}) {
    CurveConfig c;
    c.channel = std::move(name);
    c.color = color;
    return c;
}

// Every kind of the registry.
constexpr std::array<PlotKind, kWindowKindCount> kAllKinds = [] {
    std::array<PlotKind, kWindowKindCount> out{};
    for (std::size_t i = 0; i < kWindowKindCount; ++i) out[i] = window_kinds()[i].kind;
    return out;
}();

// The record with every setting away from its absent value, as a window of that kind.
WindowConfig busy_record(PlotKind kind) {
    WindowConfig r = plot_records_test::busy_window();
    r.kind = kind;
    return r;
}

TEST(PlotPersistence, EveryKindSurvivesRecordToWindowToRecord) {
    const SessionData s = speed_rpm();
    for (PlotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const WindowConfig record = busy_record(kind);
        std::uint64_t counter = 3;
        auto w = window_from_config(s, record, counter);
        ASSERT_TRUE(w);
        EXPECT_EQ(counter, 4u);
        EXPECT_EQ(w->id, 3u);
        EXPECT_EQ(w->kind, kind);
        // The placement comes back pending (the floating arrangement applies it), so it is not
        // written again until the window has been shown.
        EXPECT_FALSE(w->relative_rect);
        EXPECT_EQ(w->pending_relative_rect, record.rect);
        WindowConfig again = window_to_config(s, *w);
        EXPECT_FALSE(again.rect);
        again.rect = record.rect;
        EXPECT_EQ(again, record);
        // The curves are bound to their channels with their colours; the filter is applied
        // before the values are computed (a moving average changes the ramp's ends).
        ASSERT_EQ(w->curves.size(), 2u);
        EXPECT_EQ(w->curves[0].channel, 0u);
        EXPECT_EQ(w->curves[1].channel, 1u);
        EXPECT_EQ(w->curves[1].color, record.curves[1].color);
        ASSERT_TRUE(w->curves[1].effective);
        EXPECT_NE((*w->curves[1].effective)[0], 10.0);
        ASSERT_EQ(w->xy_x_curves.size(), 1u);
        EXPECT_EQ(w->xy_x_curves[0].channel, 2u);
    }
}

TEST(PlotPersistence, EveryKindSurvivesWindowToRecordToWindow) {
    const SessionData s = speed_rpm();
    for (PlotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::uint64_t counter = 0;
        PlotWindow before = *window_from_config(s, busy_record(kind), counter);
        before.relative_rect = before.pending_relative_rect;  // as shown once
        // Runtime state, which the record never carries.
        before.x_range = {3.0, 4.0};
        before.undo = {{0.0, 1.0}};
        before.maximize_requested = true;
        before.open = false;
        auto after = window_from_config(s, window_to_config(s, before), counter);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->id, 1u);
        EXPECT_EQ(after->pending_relative_rect, before.relative_rect);
        after->relative_rect = after->pending_relative_rect;
        EXPECT_EQ(window_to_config(s, *after), window_to_config(s, before));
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
        std::size_t found;                  // curves bound to a channel; the others are absent
    };
    const Case cases[] = {
        {"both channels present", {"speed", "rpm"}, 2},
        {"one channel missing", {"speed"}, 1},
        {"reordered channels", {"rpm", "x", "speed"}, 2},
        {"a source prefix is not the same name", {"speed", "GPS:rpm"}, 1},
        {"case differs", {"Speed", "RPM"}, 0},
    };
    const WindowConfig record = busy_record(PlotKind::Gauge);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = ramp(5, 0.1);
        for (const std::string& n : c.channels) s.channels.push_back(channel(n, {1, 2, 3, 4, 5}));
        std::uint64_t counter = 0;
        auto back = window_from_config(s, record, counter);
        ASSERT_TRUE(back);
        // Every curve comes back in its place; one whose channel is missing keeps its name.
        ASSERT_EQ(back->curves.size(), record.curves.size());
        std::size_t found = 0;
        for (std::size_t i = 0; i < back->curves.size(); ++i) {
            const PlotCurve& curve = back->curves[i];
            EXPECT_EQ(curve.channel_name, record.curves[i].channel);
            EXPECT_EQ(curve.color, record.curves[i].color);
            if (curve.channel < s.channels.size()) {
                ++found;
                EXPECT_EQ(s.channels[curve.channel].name, curve.channel_name);
                EXPECT_FALSE(curve_channel_absent(s, curve));
            } else {
                EXPECT_TRUE(curve_channel_absent(s, curve));
                EXPECT_FALSE(curve.effective);
            }
        }
        EXPECT_EQ(found, c.found);
        // Written back with this session, the record is the one it came from.
        EXPECT_EQ(window_to_config(s, *back).curves, record.curves);
    }
}

TEST(PlotPersistence, WindowsThatNeedCurvesAreDeclinedWithoutAChannelName) {
    const SessionData s = speed_rpm();
    for (PlotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const bool needs =
            kind == PlotKind::Time || kind == PlotKind::Xy || kind == PlotKind::Table;
        for (const bool saved_empty : {false, true}) {
            WindowConfig r;
            r.title = "w";
            r.kind = kind;
            if (!saved_empty) r.curves = {curve_record("")};
            std::uint64_t counter = 5;
            auto w = window_from_config(s, r, counter);
            EXPECT_EQ(w.has_value(), !needs);
            EXPECT_EQ(counter, needs ? 5u : 6u);
            if (w) EXPECT_TRUE(w->curves.empty());
        }
        // A channel the session lacks keeps the window, with its curve listed as absent.
        WindowConfig r;
        r.title = "w";
        r.kind = kind;
        r.curves = {curve_record("absent"), curve_record("")};
        std::uint64_t counter = 5;
        auto w = window_from_config(s, r, counter);
        ASSERT_TRUE(w);
        ASSERT_EQ(w->curves.size(), 1u);
        EXPECT_TRUE(curve_channel_absent(s, w->curves[0]));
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
    EXPECT_EQ(w->seg_mode, SegMode::Sectors);
    EXPECT_EQ(w->keep_pct, 107.0);
    EXPECT_EQ(w->seg_step_m, 200.0);
    EXPECT_EQ(w->corner_cfg.r_enter, 150.0);
    EXPECT_EQ(w->area_heights, std::vector<float>{1.0f});
    // Written back, the four keys are present with the window's values.
    const std::string text = serialize_window_config(window_to_config(s, *w));
    EXPECT_NE(text.find(R"("seg_mode":"Sectors")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("keep_pct":107.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("seg_step_m":200.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("corner_cfg":{)"), std::string::npos) << text;

    WindowConfig two = *r;
    two.area_heights = {2.0f, 1.0f};
    auto w2 = window_from_config(s, two, counter);
    ASSERT_TRUE(w2);
    EXPECT_EQ(w2->area_heights, (std::vector<float>{2.0f, 1.0f}));
}

TEST(PlotPersistence, ACurveOutOfRangeKeepsTheNameItWasBoundTo) {
    const SessionData s = speed_rpm();
    std::uint64_t n = 0;
    PlotWindow w = *window_from_config(s, busy_record(PlotKind::Time), n);
    // Bound to "rpm", then shown with a recording that lacks it: the name is what is saved.
    w.curves[1].channel = 99;
    PlotCurve unnamed = new_curve(99, Rgba{1, 2, 3, 255});
    w.curves.push_back(unnamed);
    const WindowConfig record = window_to_config(s, w);
    ASSERT_EQ(record.curves.size(), 3u);
    EXPECT_EQ(record.curves[0].channel, "speed");
    EXPECT_EQ(record.curves[1].channel, "rpm");
    EXPECT_EQ(record.curves[2].channel, "");
    std::uint64_t counter = 0;
    auto back = window_from_config(s, record, counter);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->curves.size(), 2u);
    EXPECT_EQ(s.channels[back->curves[1].channel].name, "rpm");
}

}  // namespace
