// The X/Y window in a windowless context: drops into the empty state, the readout, hover moving
// the shared cursor, keys, box zoom, the menu in each mode, the percent grid's texts and the
// vertices kept per pixel, the dashed fit over the solid data line, and steady frames that
// allocate nothing.
#include "views/ui/xy_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "formats/motec.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/draw_coverage.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

using platform::Key;

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 500.0f;

// x = t, y = 2 t + 1 over 0 … 9.99 s at 100 Hz; "z" at 50 Hz on its own base, z = t.
SessionData line_session() {
    SessionData s;
    Channel x, y, z;
    x.name = "speed";
    y.name = "rpm";
    z.name = "slow";
    std::vector<double> zt;
    for (std::size_t i = 0; i < 1000; ++i) {
        const double t = 0.01 * static_cast<double>(i);
        s.time.push_back(t);
        x.values.push_back(t);
        y.values.push_back(2.0 * t + 1.0);
        if (i % 2 == 0) {
            zt.push_back(t);
            z.values.push_back(t);
        }
    }
    z.time = TimeBase(zt);
    s.channels = {x, y, z};
    return s;
}

class XyWindowUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        window = new_plot_window(7, "xy", {}, YLayout{});
        window.kind = PlotKind::Xy;
    }
    void TearDown() override { LANG.store(saved_lang); }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        env = TimeWindowEnv{};
        env.keys = &platform::frame_keys();
        body_allocations = allocations_during(
            [&] { draw_xy_window(window, {{0, 0}, {kWidth, kHeight}}, session, cursor, env); });
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void drop(std::size_t channel) {
        const std::array<Rgba, 8> series{Rgba{200, 80, 40, 255},   Rgba{40, 200, 80, 255},
                                         Rgba{40, 80, 200, 255},   Rgba{200, 200, 40, 255},
                                         Rgba{200, 40, 200, 255},  Rgba{40, 200, 200, 255},
                                         Rgba{120, 120, 120, 255}, Rgba{250, 250, 250, 255}};
        ASSERT_TRUE(drop_channel(window, session, channel, series));
    }
    // The screen point of sample k of Y curve i, through the last frame's view.
    ImVec2 point_of(std::size_t i, std::size_t k) {
        const XyBatch& b = window.xy.batches.at(i);
        const XyScreen screen = xy_screen(b.key->bounds, b.key->area);
        const auto xs = curve_values(window.xy_x_curves[0], session);
        const auto ys = paired_y_values(window.xy_x_curves[0], window.curves[i], session,
                                        window.xy.pairings[i]);
        return {static_cast<float>(screen.sx(xs[k])),
                static_cast<float>(screen.sy(xy_band_y(ys[k], b.key->range, b.key->band)))};
    }
    void right_click(ImVec2 at) {
        ui.mouse_move(at);
        frame();
        ui.mouse_down(1);
        frame();
        ui.mouse_up(1);
        frame();
        frame();
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = line_session();
    PlotWindow window;
    TimeWindowEnv env;
    double cursor = 0.0;
    std::size_t body_allocations = 0;  // by draw_xy_window in the last frame
};

}  // namespace

TEST_F(XyWindowUi, DropsFillTheEmptyStateThenThePlotAndItsReadout) {
    frame();
    EXPECT_TRUE(ui.drew_text("Choose the X and Y channels (right-click), or drop channels here."));
    drop(0);
    frame();
    EXPECT_TRUE(ui.drew_text("Choose the X and Y channels"));
    drop(1);
    frames(2);
    EXPECT_FALSE(ui.drew_text("Choose the X and Y channels"));
    EXPECT_TRUE(ui.drew_text("speed = 0.000"));
    EXPECT_TRUE(ui.drew_text("rpm = 1.000"));
    // The cursor moves the readout to its nearest sample.
    cursor = 5.004;
    frame();
    EXPECT_TRUE(ui.drew_text("speed = 5.000"));
    EXPECT_TRUE(ui.drew_text("rpm = 11.000"));
    // A fit shows its degree; Tab marks the selected curve.
    window.curves[0].best_fit = 0;
    ui.mouse_move({400, 250});
    ui.press_key(Key::Tab);
    frames(2);
    const test_ui::DrawnText* line = ui.find_text("▶ rpm = ");
    ASSERT_TRUE(line);
    EXPECT_NE(line->text.find("  (BF°1)"), std::string::npos) << line->text;
    ASSERT_TRUE(window.curves[0].fit_cache && window.curves[0].fit_cache->coefficients);
    EXPECT_NEAR((*window.curves[0].fit_cache->coefficients)[1], 2.0, 1e-9);
}

TEST_F(XyWindowUi, HoverMovesTheSharedCursorAndResamplesAnOtherTimeBase) {
    drop(0);
    drop(2);  // 50 Hz against 100 Hz: paired on time, z = x
    frames(2);
    ASSERT_EQ(window.curves.size(), 1u);
    EXPECT_TRUE(window.xy.pairings[0].resampled);
    const ImVec2 p = point_of(0, 300);
    ui.mouse_move({p.x + 1.0f, p.y});
    frame();
    EXPECT_NEAR(cursor, 3.0, 0.02);
    EXPECT_TRUE(env.repaint);
    // On the same point again, within 1e-9 s: no rewrite and no repaint.
    const double before = cursor;
    frame();
    EXPECT_EQ(cursor, before);
    EXPECT_FALSE(env.repaint);
}

TEST_F(XyWindowUi, KeysAndBoxZoomWithTheirHistory) {
    drop(0);
    drop(1);
    frames(2);
    const XyBounds home = *window.xy.view;
    EXPECT_NEAR(home.x_lo, 0.0, 1e-12);
    EXPECT_NEAR(home.x_hi, 9.99, 1e-12);
    // A right-drag of 9 points zooms; one of 8 does nothing (it opens the menu).
    auto drag = [&](float d) {
        ui.mouse_move({300, 200});
        frame();
        ui.mouse_down(1);
        frame();
        ui.mouse_move({300 + d, 200 + d});
        frame();
        ui.mouse_up(1);
        frames(2);
    };
    drag(9.0f);
    EXPECT_EQ(window.xy.zoom_undo.size(), 1u);
    const XyBounds boxed = *window.xy.view;
    drag(8.0f);
    EXPECT_EQ(window.xy.zoom_undo.size(), 1u);
    EXPECT_EQ(*window.xy.view, boxed);
    ui.click({5, 5}, [&] { body(); });
    frame();
    EXPECT_LT(boxed.x_hi - boxed.x_lo, 0.5);
    ui.mouse_move({400, 250});
    ui.press_key(Key::Z, platform::MOD_CTRL);
    frames(2);
    EXPECT_NEAR(window.xy.view->x_lo, home.x_lo, 1e-9);
    EXPECT_NEAR(window.xy.view->x_hi, home.x_hi, 1e-9);
    ui.press_key(Key::Y, platform::MOD_CTRL);
    frames(2);
    EXPECT_NEAR(window.xy.view->x_lo, boxed.x_lo, 1e-9);
    ui.press_key(Key::Home);
    frames(2);
    EXPECT_NEAR(window.xy.view->x_hi, home.x_hi, 1e-9);
}

TEST_F(XyWindowUi, MenuPerModeAndPercentGrid) {
    drop(0);
    drop(1);
    frames(2);
    struct Case {
        XyMode mode;
        bool points_and_zoom;
    };
    for (const Case& c :
         {Case{XyMode::Graph, true}, Case{XyMode::Smooth, false}, Case{XyMode::Percent, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        window.xy_mode = c.mode;
        frames(2);
        right_click({400, 250});
        EXPECT_TRUE(ui.drew_text("X/Y window"));
        EXPECT_TRUE(ui.drew_text("X axis — speed"));
        EXPECT_TRUE(ui.drew_text("Y channels"));
        EXPECT_EQ(ui.drew_text("Points"), c.points_and_zoom);
        EXPECT_EQ(ui.drew_text("Zoom"), c.points_and_zoom);
        EXPECT_TRUE(ui.drew_text("Best Fit — coefficients…"));
        ui.press_key(Key::Escape);
        frames(2);
    }
    // Percent: the cells' texts add up to 100; the view shows the grid.
    window.xy_mode = XyMode::Percent;
    frames(2);
    double sum = 0.0;
    for (const test_ui::DrawnText& t : ui.texts()) {
        if (t.text.find('%') != std::string::npos || t.text.find('.') == std::string::npos)
            continue;
        char* end = nullptr;
        const double v = std::strtod(t.text.c_str(), &end);
        if (end && *end == '\0') sum += v;
    }
    EXPECT_NEAR(sum, 100.0, 0.6);
    EXPECT_NEAR(window.xy.view->x_lo, 0.0, 1e-9);
    EXPECT_NEAR(window.xy.view->y_hi, 2.0 * 9.99 + 1.0, 1e-9);
}

TEST_F(XyWindowUi, VerticesAreBoundedByPixels) {
    // 200 000 samples round a circle once: the line and the points keep one vertex per pixel
    // met, a few thousand.
    session = SessionData{};
    Channel a, b;
    a.name = "a";
    b.name = "b";
    for (std::size_t i = 0; i < 200000; ++i) {
        const double t = static_cast<double>(i) * 3e-5;
        session.time.push_back(t);
        a.values.push_back(std::cos(t));
        b.values.push_back(std::sin(t));
    }
    session.channels = {a, b};
    drop(0);
    drop(1);
    for (const bool points : {false, true}) {
        window.xy_points = points;
        frames(2);
        const std::size_t n = window.xy.batches[0].vertices.size();
        EXPECT_GT(n, 100u);
        EXPECT_LT(n, 4000u) << points;
    }
}

TEST_F(XyWindowUi, TheBestFitIsDashedOverTheSolidDataLine) {
    // y = 2 x + 1 with its degree-1 fit over it: the fit's colour leaves gaps along the line,
    // the data's none.
    drop(0);
    drop(1);
    window.curves[0].best_fit = 1;
    frames(3);
    ASSERT_TRUE(window.curves[0].fit_cache && window.curves[0].fit_cache->coefficients);
    const Rgba c = window.curves[0].color;
    const auto dim = [](std::uint8_t v) { return static_cast<int>(std::lround(v * 0.75)); };
    const ImU32 fit = IM_COL32(dim(c[0]), dim(c[1]), dim(c[2]), dim(c[3]));
    const ImU32 data = IM_COL32(c[0], c[1], c[2], c[3]);
    // The middle of the line, away from the scales and the readout painted in the curve's colour.
    const std::array<ImVec2, 2> path{point_of(0, 200), point_of(0, 800)};
    const float length = std::hypot(path[1].x - path[0].x, path[1].y - path[0].y);
    ASSERT_GT(length, 200.0f);
    const int w = static_cast<int>(kWidth), h = static_cast<int>(kHeight);
    const auto fit_gaps = test_ui::gaps_along(test_ui::covered_by_colour(fit, w, h), path);
    std::size_t long_gaps = 0;
    for (float g : fit_gaps) long_gaps += g >= 3.0f;
    EXPECT_GT(long_gaps, static_cast<std::size_t>(length / 16.0f * 0.6f));
    EXPECT_TRUE(test_ui::gaps_along(test_ui::covered_by_colour(data, w, h), path).empty());
}

TEST_F(XyWindowUi, MenuEntriesActAndHideLeavesTheMenuOpen) {
    drop(0);
    drop(1);
    drop(2);
    frames(2);
    window.xy.selected_curve = 1;
    window.xy.single_curve = 0;
    right_click({400, 250});
    auto hover = [&](std::string_view text) {
        ui.mouse_move(app_test::centre_of(ui, text));
        frames(3);
    };
    hover("Y channels");
    hover("● rpm");
    ui.click(app_test::centre_of(ui, "Hide  (H)"), [&] { body(); });
    frames(2);
    EXPECT_TRUE(window.curves[0].hidden);
    EXPECT_TRUE(ui.drew_text("X/Y window"));  // still open
    // Remove clears the selection and the isolated curve, and closes.
    ui.click(app_test::centre_of(ui, "Remove"), [&] { body(); });
    frames(2);
    ASSERT_EQ(window.curves.size(), 1u);
    EXPECT_EQ(window.curves[0].channel_name, "slow");
    EXPECT_FALSE(window.xy.selected_curve);
    EXPECT_FALSE(window.xy.single_curve);
    EXPECT_FALSE(ui.drew_text("X/Y window"));
}

// The binned modes label both axes with their values, the y ticks left of the plot, and the X
// channel's name under it (the Y name stands turned, which the read-back does not spell).
TEST_F(XyWindowUi, BinnedModesLabelBothAxes) {
    drop(0);
    drop(1);
    for (const XyMode mode : {XyMode::Smooth, XyMode::Percent}) {
        SCOPED_TRACE(static_cast<int>(mode));
        window.xy_mode = mode;
        window.fit_requested = true;
        frames(3);
        EXPECT_TRUE(ui.drew_text("speed"));
        bool y_tick = false;
        for (const test_ui::DrawnText& t : ui.texts())
            y_tick = y_tick || (t.text == "10" && t.pos.x < 62.0f);
        EXPECT_TRUE(y_tick);
    }
}

TEST(PlotValueTicks, DecimalsFollowTheStep) {
    struct Case {
        double v, step;
        const char* text;
    };
    const std::uint8_t saved = LANG.load();
    LANG.store(1);
    for (const Case& c : {Case{1.5, 0.5, "1.5"}, Case{0.4, 0.2, "0.4"}, Case{4, 2, "4"},
                          Case{10, 5, "10"}, Case{0.15, 0.05, "0.15"}, Case{0.3, 0.1, "0.3"},
                          Case{2e-7, 1e-7, "0.000000"}}) {
        char buf[32];
        plot_value_ticks(c.v, c.step, 0.0, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.step;
    }
    LANG.store(saved);
}

TEST_F(XyWindowUi, SteadyFramesAllocateNothing) {
    // The MoTeC sample, three curves (one on another time base), a fit and a selection, the
    // cursor inside and the pointer resting over the plot: once a change is drawn, the frames
    // that follow allocate nothing, in every mode and layout and in both languages.
    const std::filesystem::path path = test_fixtures::path("motec/Sample1.ld");
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    session = std::move(*s);
    std::optional<std::size_t> wheel, ground, steer;
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        if (session.channels[i].name == "Wheel Speed FL") wheel = i;
        if (session.channels[i].name == "Ground Speed") ground = i;
        if (session.channels[i].name == "Steered Angle") steer = i;
    }
    ASSERT_TRUE(wheel && ground && steer);
    drop(*ground);
    drop(*wheel);
    drop(*steer);
    frames(2);
    ASSERT_EQ(window.xy_x_curves.size(), 1u);
    ASSERT_EQ(window.curves.size(), 2u);
    window.curves[0].best_fit = 2;
    window.xy.selected_curve = 1;
    cursor = 200.0;
    ui.mouse_move({0.5f * kWidth, 0.5f * kHeight});
    // With the coefficients window open, or the menu open (a right click on the plot, the
    // pointer resting where it clicked).
    enum class Extra { None, Coefficients, Menu };
    struct Case {
        const char* name;
        XyMode mode;
        bool points;
        YLayout::Kind layout;
        Extra extra = Extra::None;
    };
    const Case cases[] = {
        {"lines, lanes", XyMode::Graph, false, YLayout::Lanes},
        {"points, lanes", XyMode::Graph, true, YLayout::Lanes},
        {"lines, overlay", XyMode::Graph, false, YLayout::Overlay},
        {"points, manual", XyMode::Graph, true, YLayout::Manual},
        {"smooth", XyMode::Smooth, false, YLayout::Lanes},
        {"percent", XyMode::Percent, false, YLayout::Lanes},
        {"lines, coefficients", XyMode::Graph, false, YLayout::Lanes, Extra::Coefficients},
        {"percent, coefficients", XyMode::Percent, false, YLayout::Lanes, Extra::Coefficients},
        {"lines, menu", XyMode::Graph, false, YLayout::Lanes, Extra::Menu},
        {"points, manual, menu", XyMode::Graph, true, YLayout::Manual, Extra::Menu},
        {"smooth, menu", XyMode::Smooth, false, YLayout::Lanes, Extra::Menu},
    };
    const ImVec2 rest{0.5f * kWidth, 0.5f * kHeight};
    for (const std::uint8_t lang : {0, 1}) {
        LANG.store(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lang ? ", English" : ", French"));
            window.xy_mode = c.mode;
            window.xy_points = c.points;
            window.y_layout = YLayout{c.layout};
            window.xy.fit_window_open = c.extra == Extra::Coefficients;
            frames(3);
            if (c.extra == Extra::Menu) {
                right_click(rest);
                frames(3);
            }
            for (int k = 0; k < 4; ++k) {
                frame();
                EXPECT_EQ(body_allocations, 0u) << "steady frame " << k;
            }
            EXPECT_TRUE(window.curves[0].fit_cache && window.curves[0].fit_cache->coefficients);
            if (c.extra == Extra::Coefficients) EXPECT_TRUE(ui.drew_text(lang ? "Copy" : "Copier"));
            if (c.extra == Extra::Menu) {
                EXPECT_TRUE(ui.drew_text(lang ? "X/Y window" : "Fenêtre X/Y"));
                // A click away from the menu closes it.
                ui.click({8.0f, kHeight - 8.0f}, [&] { body(); });
                ui.mouse_move(rest);
                frames(2);
                EXPECT_FALSE(ui.drew_text(lang ? "X/Y window" : "Fenêtre X/Y"));
            }
        }
    }
    window.xy.fit_window_open = false;
}
