// The time window in a windowless context: the cursor under the mouse, arrows and snapping, the
// wheel zoom about the cursor shared by linked windows, box zoom with its history, readouts and
// their highlight, the keys, the area dividers and the Go-to dialog; the distance and position
// axes with and without compared laps, what their steady frames recompute, and the readouts'
// labels after a calibration change.
#include "plots/ui/time_trace_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <vector>

#include "app/channel_aliases.hpp"
#include "app/comparaison.hpp"
#include "app/time_window_requests.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "plots/curve_reduction.hpp"
#include "laps/dist.hpp"
#include "laps/laps.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_persistence.hpp"
#include "session/session.hpp"
#include "tests/support/circuit_log.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"
#include "formats/video_telemetry.hpp"
#include "vorl-vbo/vbo.hpp"

using platform::Key;

namespace {

constexpr float kWidth = 1000.0f;
constexpr float kPane = 300.0f;
constexpr float kPlotLeft = 62.0f;  // the scale column's width

// One frame of a time window filling a host window of one pane.
void draw_in_pane(test_ui::HeadlessUi& ui, PlotWindow& w, const SessionData& s, double& cursor,
                  std::span<const ComparedLap> compared, platform::PlotLinks& links) {
    ui.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, kPane});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        TimeWindowEnv env;
        env.links = &links;
        draw_time_window(w, {{0, 0}, {kWidth, kPane}}, s, cursor, compared, env);
        ImGui::End();
    });
}

SessionData ten_seconds() {
    SessionData s;
    const std::size_t n = 1001;
    s.time.resize(n);
    Channel speed, rpm;
    speed.name = "speed";
    rpm.name = "rpm";
    for (std::size_t i = 0; i < n; ++i) {
        s.time[i] = 0.01 * static_cast<double>(i);
        speed.values.push_back(static_cast<double>(i));
        rpm.values.push_back(5000.0 + 1000.0 * std::sin(0.01 * static_cast<double>(i)));
    }
    s.channels = {speed, rpm};
    return s;
}

class TimeWindowUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        for (std::uint64_t id = 0; id < 2; ++id) {
            std::vector<PlotCurve> curves;
            for (std::size_t c = 0; c < 2; ++c) {
                PlotCurve curve = new_curve(c, {200, 100, 50, 255});
                refresh_curve_values(curve, session);
                curves.push_back(std::move(curve));
            }
            windows.push_back(new_plot_window(id, "t", std::move(curves), YLayout{}));
        }
        frames(2);
    }
    void TearDown() override { LANG.store(saved_lang); }

    void frame() {
        ui.frame([&] { body(); });
    }
    std::vector<ComparedLap> compared;
    void body() {
        {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, 2 * kPane});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            env = TimeWindowEnv{};
            env.links = &links;
            env.keys = &platform::frame_keys();
            env.wheel_factor = 2.0;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const float top = kPane * static_cast<float>(i);
                draw_time_window(windows[i], {{0, top}, {kWidth, top + kPane}}, session, cursor,
                                 compared, env);
            }
            ImGui::End();
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The screen x of time t in window i (its visible range over the plot's width).
    float x_of(double t, std::size_t i = 0) const {
        const auto [lo, hi] = windows[i].x_range;
        return static_cast<float>(kPlotLeft + (t - lo) / (hi - lo) * (kWidth - kPlotLeft));
    }
    double t_of(float x, std::size_t i = 0) const {
        const auto [lo, hi] = windows[i].x_range;
        return lo + (x - kPlotLeft) / (kWidth - kPlotLeft) * (hi - lo);
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, 2 * kPane}};
    SessionData session = ten_seconds();
    std::vector<PlotWindow> windows;
    platform::PlotLinks links;
    TimeWindowEnv env;
    double cursor = 0.0;
};

}  // namespace

TEST_F(TimeWindowUi, PointerMovesCursorArrowsStepWhileItRests) {
    EXPECT_DOUBLE_EQ(windows[0].x_range.first, 0.0);
    EXPECT_DOUBLE_EQ(windows[0].x_range.second, 10.0);
    ui.mouse_move({x_of(4.0), 150});
    frame();
    EXPECT_NEAR(cursor, 4.0, 0.02);
    const double at = cursor;
    // The pointer rests: the arrows move the cursor by the step (10 ms).
    ui.press_key(Key::Right);
    frame();
    EXPECT_NEAR(cursor, at + 0.01, 1e-9);
    ui.press_key(Key::Left);
    ui.press_key(Key::Left);
    frame();
    EXPECT_NEAR(cursor, at - 0.01, 1e-9);
    frame();
    EXPECT_NEAR(cursor, at - 0.01, 1e-9);
    // It moves again: the cursor follows it.
    ui.mouse_move({x_of(6.0), 150});
    frame();
    EXPECT_NEAR(cursor, 6.0, 0.02);
}

TEST_F(TimeWindowUi, SnapAndClampOfArrowSteps) {
    windows[0].snap_auto = true;
    ui.mouse_move({x_of(3.3333), 150});
    frame();
    EXPECT_NEAR(cursor * 100.0, std::round(cursor * 100.0), 1e-6);
    windows[0].step_ms = 100000.0;
    ui.press_key(Key::Right);
    frame();
    EXPECT_DOUBLE_EQ(cursor, 10.0);  // kept inside the data
}

TEST_F(TimeWindowUi, WheelZoomsAboutTheCursorInEveryLinkedWindow) {
    windows[1].linked = true;
    ui.mouse_move({x_of(2.0), 150});
    frame();
    const double c = cursor;
    ui.wheel(1.0f);
    frames(3);
    const auto r0 = windows[0].x_range;
    EXPECT_NEAR(r0.second - r0.first, 5.0, 1e-9);
    EXPECT_NEAR(r0.first, c - c / 2.0, 1e-9);
    EXPECT_EQ(windows[1].x_range, r0);
    EXPECT_TRUE(windows[0].undo.empty());  // wheel zooms are not recorded
}

TEST_F(TimeWindowUi, UnlinkedWindowKeepsItsRange) {
    windows[1].linked = false;
    frames(2);
    ui.mouse_move({x_of(5.0), 150});
    ui.wheel(1.0f);
    frames(3);
    EXPECT_NEAR(windows[0].x_range.second - windows[0].x_range.first, 5.0, 1e-9);
    EXPECT_EQ(windows[1].x_range, (std::pair{0.0, 10.0}));
}

TEST_F(TimeWindowUi, BoxZoomThenUndoRedoAndHome) {
    const float a = x_of(2.0), b = x_of(4.0);
    ui.mouse_move({a, 100});
    frame();
    ui.mouse_down(1);
    frame();
    ui.mouse_move({b, 120});
    frame();
    ui.mouse_up(1);
    frames(3);
    ASSERT_EQ(windows[0].undo.size(), 1u);
    EXPECT_NEAR(windows[0].x_range.first, 2.0, 0.02);
    EXPECT_NEAR(windows[0].x_range.second, 4.0, 0.02);
    EXPECT_EQ(windows[1].x_range, windows[0].x_range);  // shared through the link
    const auto boxed = windows[0].x_range;

    ui.press_key(Key::Z, platform::MOD_CTRL);
    frames(2);
    EXPECT_EQ(windows[0].x_range, (std::pair{0.0, 10.0}));
    ui.press_key(Key::Y, platform::MOD_CTRL);
    frames(2);
    EXPECT_EQ(windows[0].x_range, boxed);
    ui.press_key(Key::Home);
    frames(2);
    EXPECT_EQ(windows[0].x_range, (std::pair{0.0, 10.0}));
    EXPECT_EQ(windows[0].undo.size(), 2u);
    // A box narrower than 9 points is ignored.
    ui.mouse_move({a, 100});
    frame();
    ui.mouse_down(1);
    frame();
    ui.mouse_move({a + 5, 100});
    frame();
    ui.mouse_up(1);
    frames(2);
    EXPECT_EQ(windows[0].undo.size(), 2u);
}

TEST_F(TimeWindowUi, ReadoutsHighlightHideAndReference) {
    ui.mouse_move({x_of(1.0), 150});
    frame();
    ASSERT_TRUE(ui.drew_text("speed = "));
    ASSERT_TRUE(ui.drew_text("rpm = "));
    // A click on the second readout highlights it; a second click removes the highlight.
    const test_ui::DrawnText* rpm = ui.find_text("rpm = ");
    ASSERT_NE(rpm, nullptr);
    const ImVec2 at{rpm->pos.x + 10, rpm->pos.y + 6};
    ui.click(at, [&] { body(); });
    EXPECT_EQ(windows[0].trace.highlighted, std::optional<std::size_t>(1));
    EXPECT_TRUE(ui.drew_text("▶ rpm = "));
    // Tab wraps to the first curve; H hides it.
    ui.mouse_move({x_of(1.0), 160});
    frame();
    ui.press_key(Key::Tab);
    frame();
    EXPECT_EQ(windows[0].trace.highlighted, std::optional<std::size_t>(0));
    ui.press_key(Key::H);
    frame();
    EXPECT_TRUE(windows[0].curves[0].hidden);
    // D sets the reference at the cursor; the readouts then carry a difference.
    ui.press_key(Key::D);
    frame();
    ASSERT_TRUE(windows[0].trace.reference_time);
    ui.mouse_move({x_of(3.0), 160});
    frame();
    EXPECT_TRUE(ui.drew_text("Δ+"));
    ui.press_key(Key::D, platform::MOD_CTRL);
    frame();
    EXPECT_FALSE(windows[0].trace.reference_time);
    // Escape removes the highlight.
    ui.press_key(Key::Escape);
    frame();
    EXPECT_FALSE(windows[0].trace.highlighted);
}

TEST_F(TimeWindowUi, TheCursorChipKeepsOffTheReadouts) {
    // The cursor near the right edge, where the readouts stand: the chip goes below them.
    ui.mouse_move({x_of(9.9), 150});
    frames(2);
    const test_ui::DrawnText* chip = ui.find_text(" s");
    const test_ui::DrawnText* rpm = ui.find_text("rpm = ");
    ASSERT_TRUE(chip && rpm);
    ASSERT_EQ(chip->text.rfind("9.", 0), 0u) << chip->text;
    EXPECT_GT(chip->pos.y, rpm->pos.y + rpm->size);
    // Away from them, the chip stays at the top of the plot.
    ui.mouse_move({x_of(1.0), 150});
    frames(2);
    chip = ui.find_text(" s");
    ASSERT_TRUE(chip);
    EXPECT_LT(chip->pos.y, ui.find_text("speed = ")->pos.y + 4.0f);
}

TEST_F(TimeWindowUi, MinMaxMarkersOfTheVisiblePortion) {
    ui.mouse_move({x_of(1.0), 150});
    frame();
    windows[0].y_layout = YLayout{YLayout::Lanes};
    ui.press_key(Key::M, platform::MOD_SHIFT);
    frames(2);
    ASSERT_TRUE(windows[0].show_minmax);
    // The values beside the markers: numbers with three decimals that are not readouts.
    auto marker_values = [&] {
        int n = 0;
        for (const auto& t : ui.texts())
            if (t.text.ends_with(".000") && t.text.find('=') == std::string::npos) ++n;
        return n;
    };
    EXPECT_GE(marker_values(), 1);
    ui.press_key(Key::M, platform::MOD_SHIFT);
    frames(2);
    EXPECT_EQ(marker_values(), 0);
}

TEST_F(TimeWindowUi, AreaDividerDragResizesAreas) {
    windows[0].area_heights = {1.0f, 1.0f};
    windows[0].curves[1].area = 1;
    frames(2);
    // The divider: where the pointer shows vertical resizing.
    float y = -1.0f;
    for (float probe = 60.0f; probe < 260.0f; probe += 1.0f) {
        ui.mouse_move({500, probe});
        frame();
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_ResizeNS) {
            y = probe;
            break;
        }
    }
    ASSERT_GT(y, 0.0f);
    ui.mouse_down(0);
    frame();
    ui.mouse_move({500, y + 20});
    frame();
    ui.mouse_up(0);
    frame();
    EXPECT_GT(windows[0].area_heights[0], 1.0f);
    EXPECT_NEAR(windows[0].area_heights[0] + windows[0].area_heights[1], 2.0f, 1e-5);
}

TEST_F(TimeWindowUi, GotoMovesTheCursorAndMaxMinOpens) {
    ui.mouse_move({x_of(1.0), 150});
    frame();
    ui.press_key(Key::Insert);
    frame();
    ASSERT_TRUE(windows[0].trace.goto_open);
    // Keep the pointer off the plot so it does not move the cursor back.
    ui.mouse_move({-100, -100});
    frame();
    ui.type_text("2,5");  // the box took the focus with its text selected
    frame();
    ui.press_key(Key::Enter);
    frames(2);
    EXPECT_FALSE(windows[0].trace.goto_open);
    EXPECT_DOUBLE_EQ(cursor, 2.5);

    ui.mouse_move({x_of(1.0), 150});
    frame();
    ui.press_key(Key::M, platform::MOD_CTRL);
    frames(2);
    EXPECT_TRUE(windows[0].trace.maxmin_open);
    EXPECT_TRUE(ui.drew_text("Max & Min"));
    EXPECT_TRUE(ui.drew_text("Visible range"));
}

TEST_F(TimeWindowUi, ComparedLapsGetOneReadoutEach) {
    for (int k = 0; k < 2; ++k) {
        ComparedLap lap;
        lap.label = k == 0 ? "L1" : "L2";
        lap.session = &session;
        lap.start = 2.0 + 4.0 * k;
        lap.end = 5.0 + 4.0 * k;
        lap.color = {50, 200, 90, 255};
        compared.push_back(lap);
    }
    for (PlotWindow& w : windows) w.curves[1].hidden = true;
    frames(3);
    // The x extent is the longest lap, from 0.
    EXPECT_EQ(windows[0].x_range, (std::pair{0.0, 3.0}));
    ui.mouse_move({x_of(1.0), 150});
    frames(2);
    EXPECT_TRUE(ui.drew_text("speed — L1 = 300.000"));
    EXPECT_TRUE(ui.drew_text("speed — L2 = 700.000"));
    EXPECT_FALSE(ui.drew_text("rpm — L1"));
}

TEST_F(TimeWindowUi, ComparedReadoutsReadTheirLapOnly) {
    // A 2 s lap beside a 3 s one: the view runs past the short lap's end, where its file goes on.
    for (int k = 0; k < 2; ++k) {
        ComparedLap lap;
        lap.label = k == 0 ? "L1" : "L2";
        lap.session = &session;
        lap.start = k == 0 ? 2.0 : 6.0;
        lap.end = k == 0 ? 4.0 : 9.0;
        lap.color = {50, 200, 90, 255};
        compared.push_back(lap);
    }
    for (PlotWindow& w : windows) {
        w.curves[1].hidden = true;
        w.trace.readout_stat = ReadoutStat::Max;
    }
    frames(3);
    EXPECT_EQ(windows[0].x_range, (std::pair{0.0, 3.0}));
    EXPECT_TRUE(ui.drew_text("speed max — L1 = 400.000"));
    EXPECT_TRUE(ui.drew_text("speed max — L2 = 900.000"));
}

TEST_F(TimeWindowUi, ReferencePlacedByClickEscapeKeepsHighlight) {
    auto& st = windows[0].trace;
    st.highlighted = 1;
    st.placing_reference = true;
    ui.mouse_move({x_of(7.0), 150});
    frame();
    ui.press_key(Key::Escape);
    frame();
    EXPECT_FALSE(st.placing_reference);
    EXPECT_EQ(st.highlighted, std::optional<std::size_t>(1));
    st.placing_reference = true;
    ui.click({x_of(3.0), 150}, [&] { body(); });
    ASSERT_TRUE(st.reference_time);
    EXPECT_NEAR(*st.reference_time, 3.0, 0.02);
    EXPECT_FALSE(st.placing_reference);
}

// ---- distance and position axes ----

namespace {

constexpr double kRate = 100.0;  // Hz
constexpr double kMetresPerDegLat = 110540.0;

// A car on a straight road northwards for 40 s at 100 Hz, at `scale` times a speed that varies
// about 20 m/s: its distance ("distance", m), speed (km/h), rpm and GPS position.
SessionData straight_road(double scale) {
    SessionData s;
    const std::size_t n = 4001;
    Channel dist, speed, rpm, lat, lng;
    dist.name = "distance";
    speed.name = "speed";
    rpm.name = "rpm";
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    std::vector<double> t(n);
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) / kRate;
        const double v = scale * (20.0 + 5.0 * std::sin(0.5 * t[i]));
        if (i > 0) d += v / kRate;
        dist.values.push_back(d);
        speed.values.push_back(3.6 * v);
        rpm.values.push_back(3000.0 + 100.0 * v);
        lat.values.push_back(45.0 + d / kMetresPerDegLat);
        lng.values.push_back(7.0);
    }
    s.time = TimeBase(std::move(t));
    s.channels = {dist, speed, rpm, lat, lng};
    return s;
}

// The session time at which `s` has covered `metres`.
double time_at_distance(const SessionData& s, double metres) {
    return interp_linear(s.channels[0].values, s.time.vector(), metres);
}

// A hash of every vertex drawn in the last frame: equal pictures, equal hashes.
std::uint64_t picture_hash() {
    const ImDrawData* dd = ImGui::GetDrawData();
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint32_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer) {
            mix(std::bit_cast<std::uint32_t>(v.pos.x));
            mix(std::bit_cast<std::uint32_t>(v.pos.y));
            mix(v.col);
        }
    }
    return h;
}

class AxisWindowUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        std::vector<PlotCurve> curves;
        for (std::size_t c : {std::size_t{1}, std::size_t{2}}) {
            PlotCurve curve = new_curve(c, {200, 100, 50, 255});
            refresh_curve_values(curve, a);
            curves.push_back(std::move(curve));
        }
        windows.push_back(new_plot_window(0, "t", std::move(curves), YLayout{YLayout::Lanes}));
    }
    void TearDown() override { LANG.store(saved_lang); }

    PlotWindow& w() { return windows[0]; }
    void set_axis(XAxis axis) {
        w().x_axis = axis;
        w().x_dist = axis == XAxis::Distance;
    }
    // One frame as the application runs it: the refill ahead of drawing outside comparison.
    void frame() {
        if (compared.empty()) refill_out_of_date_windows(windows, a);
        draw_in_pane(ui, w(), a, cursor, compared, links);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Lap A of file A from 2 s for 20 s, lap B of file B from where B has covered the same
    // distance (the same place on the road), for 20 s.
    void compare_two_files() {
        ComparedLap la, lb;
        la.label = "A";
        la.session = &a;
        la.start = 2.0;
        la.end = 22.0;
        la.color = {230, 80, 60, 255};
        lb.label = "B";
        lb.session = &b;
        lb.start = time_at_distance(b, interp_linear(a.time.vector(), a.channels[0].values, 2.0));
        lb.end = lb.start + 20.0;
        lb.color = {60, 160, 230, 255};
        compared = {la, lb};
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kPane}};
    SessionData a = straight_road(1.0);
    SessionData b = straight_road(0.9);
    std::vector<PlotWindow> windows;
    std::vector<ComparedLap> compared;
    platform::PlotLinks links;
    double cursor = 10.0;
};

}  // namespace

TEST_F(AxisWindowUi, SteadyFramesReduceNothingOnEveryAxis) {
    struct Case {
        const char* name;
        XAxis axis;
        bool compare;
        const char* label;
    };
    const Case cases[] = {
        {"time", XAxis::Time, false, "time (s)"},
        {"distance", XAxis::Distance, false, "distance (m)"},
        {"distance, compared", XAxis::Distance, true, "distance (m)"},
        {"position, compared", XAxis::Position, true, "position along the path (m)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_axis(c.axis);
        compared.clear();
        if (c.compare) compare_two_files();
        w().trace.shown = false;
        frames(3);
        EXPECT_TRUE(ui.drew_text(c.label));
        // Two frames alike: the same picture, no reduction, no lap slice rebuilt.
        const std::uint64_t reduced = reductions_made();
        const std::uint64_t slices = lap_slices_built();
        const std::uint64_t picture = picture_hash();
        frame();
        EXPECT_EQ(reductions_made(), reduced);
        EXPECT_EQ(lap_slices_built(), slices);
        EXPECT_EQ(picture_hash(), picture);
        // A zoom reduces each shown curve once (each lap of it when compared), then nothing.
        const auto [lo, hi] = w().x_range;
        w().range_request = std::pair{lo + 0.3 * (hi - lo), lo + 0.6 * (hi - lo)};
        frame();
        EXPECT_EQ(reductions_made() - reduced, w().curves.size() * (c.compare ? 2 : 1));
        const std::uint64_t zoomed = reductions_made();
        frame();
        EXPECT_EQ(reductions_made(), zoomed);
    }
}

TEST_F(AxisWindowUi, DistanceAxisRefillsInSessionSeconds) {
    set_axis(XAxis::Distance);
    frames(3);
    // The window shows metres; what the refill and the follow period read is seconds.
    const double end_m = a.channels[0].values.back();
    EXPECT_NEAR(w().x_range.first, 0.0, 1e-9);
    EXPECT_NEAR(w().x_range.second, end_m, 1e-6);
    const auto [t0, t1] = visible_time_range(w());
    EXPECT_NEAR(t0, 0.0, 1e-9);
    EXPECT_NEAR(t1, 40.0, 1e-9);
    EXPECT_FALSE(curves_need_refill(w(), a));
    // Back on time: seconds again.
    set_axis(XAxis::Time);
    frames(2);
    EXPECT_FALSE(w().x_range_time.has_value());
    EXPECT_EQ(visible_time_range(w()), w().x_range);
}

TEST_F(AxisWindowUi, ComparedLapsFromTwoFilesOnTheirMaps) {
    compare_two_files();
    const SessionData* files[2] = {&a, &b};
    for (const XAxis axis : {XAxis::Distance, XAxis::Position}) {
        SCOPED_TRACE(axis == XAxis::Distance ? "distance" : "position");
        set_axis(axis);
        w().trace.shown = false;
        frames(3);
        // Lap B runs slower: the x extent is the farther lap's, lap A's.
        const double a_len =
            interp_linear(a.time.vector(), a.channels[0].values, compared[0].end) -
            interp_linear(a.time.vector(), a.channels[0].values, compared[0].start);
        EXPECT_NEAR(w().x_range.second, a_len, 0.5);
        for (const PlotCurve& c : w().curves) {
            ASSERT_EQ(c.lap_slices.size(), 2u);
            for (std::size_t j = 0; j < 2; ++j) {
                const LapSlice& slice = c.lap_slices[j];
                ASSERT_TRUE(slice.found);
                ASSERT_TRUE(slice.reduction);
                const auto& points = slice.reduction->reduced.points;
                ASSERT_EQ(slice.axis_x.size(), points.size());
                ASSERT_FALSE(points.empty());
                // Both laps start at the same place on one road: on either axis a point's x is
                // the distance its own file covered since the lap start.
                const SessionData& s = *files[j];
                const double d0 =
                    interp_linear(s.time.vector(), s.channels[0].values, compared[j].start);
                for (std::size_t k = 0; k < points.size(); k += 7) {
                    const double d = interp_linear(s.time.vector(), s.channels[0].values,
                                                   compared[j].start + points[k].x) -
                                     d0;
                    EXPECT_NEAR(slice.axis_x[k], d, axis == XAxis::Distance ? 1e-6 : 0.5)
                        << "lap " << j << " point " << k;
                }
            }
        }
        EXPECT_TRUE(w().distance_cursor);
    }
    // A lap on the position axis is found on the first lap's path: its map is the reference's.
    const auto& maps = comparison_lap_maps(w().trace.lap_maps, compared, XAxis::Position);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_TRUE(maps[0] && maps[1]);
}

TEST_F(AxisWindowUi, EachLaneKeepsItsScaleAndNoSettingChanges) {
    compare_two_files();
    const WindowConfig before = window_to_config(a, w());
    frames(3);
    std::vector<std::pair<double, double>> ranges;
    auto_y_range(w(), a, compared, 0.0, 20.0, ranges);
    ASSERT_EQ(ranges.size(), 2u);
    // speed (km/h) and rpm on their own scales, over both laps.
    EXPECT_LT(ranges[0].second, 120.0);
    EXPECT_GT(ranges[1].first, 4000.0);
    // Back to one file: what is saved of the window is what it was.
    compared.clear();
    frames(2);
    EXPECT_EQ(serialize_window_config(window_to_config(a, w())), serialize_window_config(before));
}

TEST_F(AxisWindowUi, CalibrationOfOneLapChannelRebuildsOnlyThatCurve) {
    compare_two_files();
    frames(3);
    const std::uint64_t speed_a = w().curves[0].lap_slices[0].serial;
    const std::uint64_t speed_b = w().curves[0].lap_slices[1].serial;
    const std::uint64_t rpm_a = w().curves[1].lap_slices[0].serial;
    const std::uint64_t built = lap_slices_built();
    // File B's rpm gets a calibration: only the rpm curve's lap of file B is computed again.
    b.channels[2].cal = ChannelCal{0.001, 0.0, "krpm"};
    frame();
    EXPECT_EQ(lap_slices_built() - built, 1u);
    EXPECT_EQ(w().curves[0].lap_slices[0].serial, speed_a);
    EXPECT_EQ(w().curves[0].lap_slices[1].serial, speed_b);
    EXPECT_EQ(w().curves[1].lap_slices[0].serial, rpm_a);
    EXPECT_LT(w().curves[1].lap_slices[1].extent.max, 10.0);
    frame();
    EXPECT_EQ(lap_slices_built() - built, 1u);
}

TEST_F(AxisWindowUi, ReadoutShowsTheUnitOfAUnitOnlyCalibration) {
    struct Case {
        const char* name;
        bool compare;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"one file", false, "speed [km/h] = ", "speed [mph] = "},
        {"compared", true, "speed [km/h] — A = ", "speed [mph] — A = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compared.clear();
        if (c.compare) compare_two_files();
        a.channels[1].cal = ChannelCal{1.0, 0.0, "km/h"};
        refresh_curve_values(w().curves[0], a);
        frames(2);
        EXPECT_TRUE(ui.drew_text(c.before));
        // The same scale and offset, another unit: the values stay, the label changes.
        a.channels[1].cal->unit = "mph";
        frames(2);
        EXPECT_TRUE(ui.drew_text(c.after));
        EXPECT_FALSE(ui.drew_text(c.before));
    }
}

// ---- a real circuit log ----

namespace {

const std::filesystem::path kVbo = circuit_log::path();
using circuit_log::finish_line;

}  // namespace

TEST(TimeWindowRealLog, FlyingLapAgainstTheNextOnDistance) {
    SKIP_WITHOUT_FIXTURE(kVbo);
    const auto log = read_vbo_file(kVbo);
    ASSERT_TRUE(log.has_value());
    ASSERT_FALSE(log->gates.empty());
    auto source = open_telemetry_source(kVbo);
    ASSERT_TRUE(source) << source.error();
    SessionData& s = source->session;
    LapConfig cuts;
    cuts.gate = finish_line(log->gates.front());
    const std::vector<Lap> laps = compute_laps(s, cuts, "gps_lat", "gps_lng");
    ASSERT_GE(laps.size(), 3u);
    EXPECT_NEAR(laps[1].start, 135.004, 0.05);
    EXPECT_NEAR(laps[1].end, 249.963, 0.05);
    EXPECT_NEAR(laps[2].end, 381.682, 0.05);
    // The distance comparison mode gives every file: from its GPS speed, re-zeroed at every lap
    // start.
    const auto distance = compute_distance(s);
    ASSERT_TRUE(distance);
    const Series lap_distance = lap_relative_distance(*distance, laps);
    Channel dist;
    dist.name = "distance";
    dist.time = TimeBase(lap_distance.times);
    dist.values = lap_distance.values;
    s.channels.push_back(std::move(dist));

    const std::uint8_t saved_lang = LANG.load();
    LANG.store(1);
    test_ui::HeadlessUi ui{{kWidth, kPane}};
    ui.load_fonts(theme::fonts());
    std::vector<PlotCurve> curves;
    for (const char* name : {"gps_speed_kmh", "engine_speed"}) {
        const auto index = channel_index_exact(s, name);
        ASSERT_TRUE(index) << name;
        curves.push_back(new_curve(*index, {200, 100, 50, 255}));
        refresh_curve_values(curves.back(), s);
    }
    std::vector<PlotWindow> windows;
    windows.push_back(new_plot_window(0, "t", std::move(curves), YLayout{YLayout::Lanes}));
    PlotWindow& w = windows[0];
    w.x_axis = XAxis::Distance;
    w.x_dist = true;
    std::vector<ComparedLap> compared(2);
    for (std::size_t j = 0; j < 2; ++j) {
        compared[j].session = &s;
        compared[j].start = laps[j + 1].start;
        compared[j].end = laps[j + 1].end;
        compared[j].label = j == 0 ? "flying" : "next";
        compared[j].color = {static_cast<std::uint8_t>(80 + 120 * j), 120, 200, 255};
    }
    platform::PlotLinks links;
    double cursor = 20.0;
    auto frame = [&] { draw_in_pane(ui, w, s, cursor, compared, links); };
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(ui.drew_text("distance (m)"));
    EXPECT_TRUE(ui.drew_text("gps_speed_kmh [km/h] — flying = "));
    EXPECT_TRUE(ui.drew_text("— next = "));
    // Each lap on its own distance: the x extent is the longer lap's, and at one distance both
    // laps are at one place of the track (before the second turns into the pit lane).
    const auto& maps = w.trace.lap_maps.maps;
    ASSERT_EQ(maps.size(), 2u);
    ASSERT_TRUE(maps[0] && maps[1]);
    const auto& d = distance->values;
    const auto& dt = distance->times;
    double longest = 0.0;
    for (std::size_t j = 0; j < 2; ++j) {
        const double len =
            interp_linear(dt, d, compared[j].end) - interp_linear(dt, d, compared[j].start);
        EXPECT_NEAR(maps[j]->d.back(), len, 1.0) << j;
        longest = std::max(longest, len);
    }
    EXPECT_NEAR(w.x_range.second, longest, 1.0);
    const auto lat = *channel_index_exact(s, "gps_lat");
    const auto lng = *channel_index_exact(s, "gps_lng");
    const auto gps_t = channel_time(s, s.channels[lat]);
    for (const double x : {300.0, 1000.0, 2000.0}) {
        std::array<std::array<double, 2>, 2> at{};
        for (std::size_t j = 0; j < 2; ++j) {
            const double t = compared[j].start + interp_linear(maps[j]->d, maps[j]->t, x);
            at[j] = {interp_linear(gps_t, s.channels[lat].values, t),
                     interp_linear(gps_t, s.channels[lng].values, t)};
        }
        const double north = (at[0][0] - at[1][0]) * 110540.0;
        const double east = (at[0][1] - at[1][1]) * 111320.0 * std::cos(at[0][0] * M_PI / 180.0);
        EXPECT_LT(std::hypot(north, east), 40.0) << "at " << x << " m";
    }
    // Steady: nothing reduced again.
    const std::uint64_t reduced = reductions_made();
    frame();
    EXPECT_EQ(reductions_made(), reduced);
    LANG.store(saved_lang);
}

// The shared MoTeC sample names its speed "Ground Speed": no distance is made at opening. The
// Distance axis chosen then stays chosen, draws against time and the status bar says how to get a
// distance; once an alias "speed" names that channel, the axis is in effect.
TEST(TimeWindowRealLog, DistanceAxisWaitsForASpeedAlias) {
    const std::filesystem::path ld = test_fixtures::path("motec/Sample1.ld");
    SKIP_WITHOUT_FIXTURE(ld);
    app_test::LangGuard lang;
    app_test::Folder folder;
    App app(app_test::start_in(folder, ld));
    ASSERT_TRUE(app.data.session) << app.status_message.value_or("");
    LANG.store(1);
    ASSERT_TRUE(channel_index_exact(*app.data.session, "Ground Speed"));
    ASSERT_FALSE(session_distance_table(*app.active_session()));
    app.workspace.plot_windows.clear();
    new_time_window(app);
    const std::size_t speed = *channel_index_exact(*app.active_session(), "Ground Speed");
    PlotWindow& w = app.workspace.plot_windows.back();
    w.curves.push_back(new_curve(speed, {200, 100, 50, 255}));
    w.curves.back().channel_name = "Ground Speed";
    refresh_curve_values(w.curves.back(), *app.active_session());

    test_ui::HeadlessUi ui{{kWidth, kPane}};
    ui.load_fonts(theme::fonts());
    platform::PlotLinks links;
    auto frame = [&] {
        draw_in_pane(ui, app.workspace.plot_windows.back(), *app.active_session(),
                     app.workspace.cursor_time, {}, links);
    };

    app.status_message.reset();
    choose_x_axis(w, XAxis::Distance, *app.active_session());
    apply_time_window_requests(app);
    EXPECT_EQ(app.status_message.value_or(""),
              "No speed channel: create a “speed” alias (Channels → Channel aliases…).");
    frame();
    frame();
    EXPECT_TRUE(ui.drew_text("time (s)"));
    EXPECT_EQ(app.workspace.plot_windows.back().x_axis, XAxis::Distance);
    EXPECT_TRUE(app.workspace.plot_windows.back().x_dist);

    app.data.aliases.push_back(AliasConfig{"speed", {{"Ground Speed", 1.0, 0.0}}});
    reapply_aliases(app);
    ASSERT_TRUE(session_distance_table(*app.active_session()));
    frame();
    frame();
    EXPECT_TRUE(ui.drew_text("distance (m)"));
    EXPECT_FALSE(ui.drew_text("time (s)"));
    EXPECT_EQ(app.workspace.plot_windows.back().x_axis, XAxis::Distance);
}

// A primary drag pans in the frame that handles the move: the curves are reduced over the range
// shown, a drag past the data is pulled back, and a linked window drawn after follows, all in
// that frame; the next frame, without a move, draws the same picture.
TEST_F(TimeWindowUi, APanSettlesInTheFrameOfTheMove) {
    windows[0].range_request = std::pair{2.0, 6.0};
    frames(3);
    ASSERT_EQ(windows[1].x_range, (std::pair{2.0, 6.0}));
    ui.mouse_move({x_of(4.0), 150});
    frame();
    ui.mouse_down(0);
    frame();
    const struct {
        const char* name;
        float dx;
        std::pair<double, double> want;
    } moves[] = {
        {"to the left, later times come in", -120.0f, {2.0, 6.0}},  // shifted below
        {"far to the right, past the start", 3000.0f, {0.0, 4.0}},
        {"far to the left, past the end", -9000.0f, {6.0, 10.0}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        const auto before = windows[0].x_range;
        const double per = (before.second - before.first) / (kWidth - kPlotLeft);
        auto want = m.want;
        if (m.dx == -120.0f) want = {before.first + 120.0 * per, before.second + 120.0 * per};
        const double cursor_before = cursor;
        ui.mouse_move({ui.io().MousePos.x + m.dx, 150});
        frame();
        const auto moved = windows[0].x_range;
        // The data follows the pointer, so the time under it, the cursor, stays (until the range
        // meets the end of the data), within the pointer's float precision (a pixel is 4 ms).
        if (m.dx == -120.0f) {
            EXPECT_NEAR(cursor, cursor_before, 1e-6);
        }
        EXPECT_NEAR(moved.first, want.first, 1e-9);
        EXPECT_NEAR(moved.second, want.second, 1e-9);
        EXPECT_EQ(windows[1].x_range, moved);
        const std::uint64_t picture = picture_hash();
        frame();
        EXPECT_EQ(windows[0].x_range, moved);
        EXPECT_EQ(picture_hash(), picture) << "the frame after the move drew another picture";
    }
    ui.mouse_up(0);
    frame();
}
