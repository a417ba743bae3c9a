// The time window in a windowless context: the cursor under the mouse, arrows and snapping, the
// wheel zoom about the cursor shared by linked windows, box zoom with its history, readouts and
// their highlight, the keys, the area dividers and the Go-to dialog.
#include "plot_window/time_trace_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <vector>

#include "base/i18n.hpp"
#include "plot_curve.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

using platform::Key;

namespace {

// Draws two stacked time windows through a headless ImGui frame loop and checks what the drawing
// leaves in their state, in the cursor and among the drawn texts. The fixture draws both windows
// each frame over the same session, cursor and link object, so an input given over one can change
// the other. A test queues an input, runs frames so that the drawing consumes it, then reads the
// result. Screen positions come from the range a window has when they are computed, so one taken
// before a zoom stands for another time after it.
constexpr float kWidth = 1000.0f;
constexpr float kPane = 300.0f;
constexpr float kPlotLeft = 62.0f;  // the scale column's width

// Samples are 10 ms apart, from 0 to 10 s. The speed value is the sample's index, so it reads 100
// times the time (300 at 3 s) and an expected readout can be worked out by hand; rpm stays within
// 1000 of 5000.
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
    // LANG is global, so its value is saved here and put back in TearDown; 1 selects the English
    // texts. Each curve gets its values before it moves into its window, and two frames run last
    // so that the windows have their x range before a test converts times to pixels.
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
    // Empty except in the compared laps test, which fills it before drawing.
    std::vector<ComparedLap> compared;
    void body() {
        {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, 2 * kPane});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // The environment is rebuilt for each frame, so nothing left in it carries over; the
            // links are a fixture member and do persist from frame to frame.
            env = TimeWindowEnv{};
            env.links = &links;
            env.keys = &platform::frame_keys();
            // One wheel notch halves the visible span, 10 s to 5 s in the tests below.
            env.wheel_factor = 2.0;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const float top = kPane * static_cast<float>(i);
                // Window 0 covers y 0 to 300 and window 1 y 300 to 600, so a pointer at y 150 is
                // in the middle of window 0.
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
        // With the range 0 to 10, t = 4 gives 62 + 0.4 * 938 = 437.2.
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
    // One pixel is 10 / 938, about 0.011 s, so the tolerance allows a little under two pixels.
    EXPECT_NEAR(cursor, 4.0, 0.02);
    // The arrow steps are measured from where the cursor really landed, not from 4.0, because a
    // pixel does not fall exactly on that time.
    const double at = cursor;
    // The pointer rests: the arrows move the cursor by the step (10 ms).
    ui.press_key(Key::Right);
    frame();
    EXPECT_NEAR(cursor, at + 0.01, 1e-9);
    ui.press_key(Key::Left);
    // Two presses queued for the same frame both count: from at + 0.01 the cursor goes to at -
    // 0.01.
    ui.press_key(Key::Left);
    frame();
    EXPECT_NEAR(cursor, at - 0.01, 1e-9);
    // A frame without input: the resting pointer must not pull the cursor back, nor the keys act
    // again.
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
    // On a sample, the time times 100 is a whole number; an unsnapped 3.3333 would give 333.33.
    EXPECT_NEAR(cursor * 100.0, std::round(cursor * 100.0), 1e-6);
    // A step of 100 s, far beyond the end of the 10 s recording from wherever the cursor is.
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
    // Several frames, so that the new range has also passed through the links to window 1.
    frames(3);
    const auto r0 = windows[0].x_range;
    EXPECT_NEAR(r0.second - r0.first, 5.0, 1e-9);
    // The cursor keeps its relative place in the window: with c = 2, the range 0 to 10 becomes 1
    // to 6.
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
    // Both pixels are computed while the range is 0 to 10: about 249.6 and 437.2. They are used
    // again after Home, when the range is the same once more.
    const float a = x_of(2.0), b = x_of(4.0);
    ui.mouse_move({a, 100});
    // Each stage of the drag has its own frame, so the drawing sees the press at a, the move to b
    // and the release in that order.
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
    // Home is recorded, unlike the wheel: the box zoom, restored by the redo, is one entry and
    // Home the second.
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
    // The spot is taken from the found text before the click, whose frames draw all the texts
    // anew.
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
    // H acts on the highlighted curve, now index 0.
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

TEST_F(TimeWindowUi, MinMaxMarkersOfTheVisiblePortion) {
    ui.mouse_move({x_of(1.0), 150});
    frame();
    windows[0].y_layout = YLayout{YLayout::Lanes};
    ui.press_key(Key::M, platform::MOD_SHIFT);
    frames(2);
    ASSERT_TRUE(windows[0].show_minmax);
    // The values beside the markers: numbers with three decimals that are not readouts.
    auto marker_values = [&] {
        // Over the whole range speed runs from 0 to 1000, which print as 0.000 and 1000.000; the
        // "=" in a readout keeps it out of the count.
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
    // Two areas of equal weight, with the second curve moved to the lower one so that both are in
    // use.
    windows[0].area_heights = {1.0f, 1.0f};
    windows[0].curves[1].area = 1;
    frames(2);
    // The divider: where the pointer shows vertical resizing.
    float y = -1.0f;
    // Walks down window 0 one pixel at a time and draws after each move, so the test needs no
    // layout constant. If the resize cursor never shows, y stays -1 and the assertion after the
    // loop stops the test.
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
    // The drag moves height from one area to the other, so the weights still add up to 1 + 1 = 2.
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
    // A decimal comma is accepted: this reads as 2.5.
    ui.type_text("2,5");  // the box took the focus with its text selected
    frame();
    ui.press_key(Key::Enter);
    frames(2);
    EXPECT_FALSE(windows[0].trace.goto_open);
    // Exact, because the cursor comes from the typed number and not from a pixel.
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
        // The laps run from 2 to 5 s and from 6 to 9 s, both 3 s long.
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
    // One second into each lap is 3 s and 7 s of the recording, where speed is 300 and 700.
    EXPECT_TRUE(ui.drew_text("speed — L1 = 300.000"));
    EXPECT_TRUE(ui.drew_text("speed — L2 = 700.000"));
    EXPECT_FALSE(ui.drew_text("rpm — L1"));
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
    // While a reference is being placed, Escape ends only that; the highlight goes only when no
    // placing is under way, as the readouts test shows.
    EXPECT_EQ(st.highlighted, std::optional<std::size_t>(1));
    st.placing_reference = true;
    ui.click({x_of(3.0), 150}, [&] { body(); });
    ASSERT_TRUE(st.reference_time);
    EXPECT_NEAR(*st.reference_time, 3.0, 0.02);
    EXPECT_FALSE(st.placing_reference);
}
