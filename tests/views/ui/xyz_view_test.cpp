// The XYZ window and the 3D view of a time window in a windowless context: the empty states, the
// box labels and legend, clicks that move the shared cursor, drag and wheel, the axis menu, the
// front curve keys and the readout list.
#include "views/ui/xyz_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "windows/ui/plot_draw.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

using platform::Key;

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 500.0f;
// The view takes the left part of the host window; the rest is outside it.
const platform::Rect kArea{{0, 0}, {600, kHeight}};

// 0 … 9.9 s at 10 Hz: "a" = t, "b" = 2 t + 1, "c" = 10 - t; "slow" at 2 Hz on its own base.
SessionData session_abc() {
    SessionData s;
    Channel a, b, c, slow;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    slow.name = "slow";
    std::vector<double> st;
    for (std::size_t i = 0; i < 100; ++i) {
        const double t = 0.1 * static_cast<double>(i);
        s.time.push_back(t);
        a.values.push_back(t);
        b.values.push_back(2.0 * t + 1.0);
        c.values.push_back(10.0 - t);
        if (i % 5 == 0) {
            st.push_back(t);
            slow.values.push_back(t * t);
        }
    }
    slow.time = TimeBase(st);
    s.channels = {a, b, c, slow};
    return s;
}

class ViewUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
    }
    void TearDown() override { LANG.store(saved_lang); }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        env = TimeWindowEnv{};
        env.keys = &platform::frame_keys();
        draw_plot_window(window, area, session, cursor, env);
        page_down_left = platform::frame_keys().has_press(Key::PageDown, platform::MOD_NONE, 0);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void add(std::vector<PlotCurve>& to, std::size_t channel, Rgba colour) {
        PlotCurve c = new_curve(channel, colour);
        refresh_curve_values(c, session);
        to.push_back(std::move(c));
    }
    void right_click(ImVec2 at) {
        ui.mouse_move(at);
        frame();
        ui.mouse_down(1);
        frame();
        ui.mouse_up(1);
        frames(2);
    }
    void hover(std::string_view text) {
        ui.mouse_move(app_test::centre_of(ui, text));
        frames(3);
    }
    void click(std::string_view text) {
        ui.click(app_test::centre_of(ui, text), [&] { body(); });
        frame();
    }
    // The top of the drawn text that starts with `text`, or NaN.
    float top_of(std::string_view text) {
        for (const test_ui::DrawnText& t : ui.texts())
            if (std::string_view(t.text).starts_with(text)) return t.pos.y;
        return std::nanf("");
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = session_abc();
    PlotWindow window = new_plot_window(3, "w", {}, YLayout{});
    TimeWindowEnv env;
    double cursor = 0.0;
    bool page_down_left = false;
    platform::Rect area = kArea;
};

class XyzUi : public ViewUi {
  protected:
    void SetUp() override {
        ViewUi::SetUp();
        window.kind = PlotKind::Xyz;
    }
    void drop(std::size_t channel) {
        std::array<Rgba, 8> series{};
        for (std::size_t k = 0; k < 8; ++k) {
            const platform::Color32 c = current_palette()[k];
            series[k] = {c.r, c.g, c.b, c.a};
        }
        ASSERT_TRUE(drop_channel(window, session, channel, series));
    }
};

TEST_F(XyzUi, EmptyStateThenTheBoxItsLabelsAndTheLegend) {
    const std::string hint = "Pick the X, Y (and Z) axes — right-click, or drop channels.";
    frame();
    EXPECT_TRUE(ui.drew_text(hint));
    drop(0);
    frame();
    EXPECT_TRUE(ui.drew_text(hint)) << "X alone draws nothing";
    drop(1);
    frame();
    EXPECT_FALSE(ui.drew_text(hint));
    EXPECT_TRUE(ui.drew_text("X — a"));
    EXPECT_TRUE(ui.drew_text("Y — b"));
    EXPECT_FALSE(ui.drew_text("Z — "));
    EXPECT_TRUE(ui.drew_text("100 pts"));
    EXPECT_FALSE(ui.drew_text("persp."));
    drop(3);
    window.xyz_persp = true;
    frame();
    ASSERT_TRUE(window.xyz_cache);
    EXPECT_TRUE(window.xyz_cache->has_z);
    EXPECT_TRUE(ui.drew_text("Z — slow"));
    // "slow" covers 0 … 9.5 s: the instants after it are dropped.
    EXPECT_TRUE(ui.drew_text("96 pts   persp."));
    // The legend's top: the Z range 0 … 90.25 with one decimal.
    EXPECT_TRUE(ui.drew_text("90."));
    // The French info line.
    LANG.store(0);
    window.xyz_pitch = -1.55f;
    frame();
    EXPECT_TRUE(ui.drew_text("φ \u221289°"));
}

TEST_F(XyzUi, InANarrowTileNoLabelIsCutOrPrintedOverAnother) {
    // Long names in a narrow view at the default angles: the Z name stood past the left edge,
    // and the X axis's high end and the Y axis's low end shared the corner between them.
    session.channels[0].name = "Throttle Pos";
    session.channels[1].name = "Engine RPM";
    session.channels[3].name = "Ground Speed";
    area = {{0, 0}, {240, 300}};
    drop(0);
    drop(1);
    drop(3);
    frames(2);
    struct Box {
        float x0, y0, x1, y1;
    };
    auto box_of = [&](std::string_view text) {
        const test_ui::DrawnText* t = ui.find_text(text);
        EXPECT_TRUE(t) << text;
        if (!t) return Box{0, 0, 0, 0};
        ImFont* font = platform::font({t->size, platform::FontFamily::monospace()});
        const float w = font->CalcTextSizeA(t->size, FLT_MAX, 0.0f, t->text.c_str()).x;
        return Box{t->pos.x, t->pos.y, t->pos.x + w, t->pos.y + t->size};
    };
    for (const char* name : {"X — Throttle Pos", "Y — Engine RPM", "Z — Ground Speed"}) {
        const Box b = box_of(name);
        EXPECT_GE(b.x0, area.min.x) << name;
        EXPECT_LE(b.x1, area.max.x) << name;
    }
    // X runs 0 … 9.5 (two decimals) over the instants Z covers, Y from 1 (one): their labels
    // at the corner the two edges share.
    const Box x_hi = box_of("9.50");
    const Box y_lo = box_of("1.0");
    const bool apart = x_hi.x1 <= y_lo.x0 || y_lo.x1 <= x_hi.x0 || x_hi.y1 <= y_lo.y0 ||
                       y_lo.y1 <= x_hi.y0;
    EXPECT_TRUE(apart);
    // A shorter view: the labels keep above the info line at its bottom.
    area = {{0, 0}, {240, 200}};
    frames(2);
    const Box info = box_of("pts");
    for (const char* label : {"9.50", "1.0", "X — Throttle Pos", "Y — Engine RPM"})
        EXPECT_LE(box_of(label).y1, info.y0 + 1.0f) << label;
}

TEST_F(XyzUi, ClicksWithin24PointsMoveTheCursorAndDragRotates) {
    drop(0);
    drop(1);
    frames(2);
    ASSERT_TRUE(window.xyz_cache);
    const auto p = window.xyz_cache->screen[40];
    // Beyond 24 points from every point: nothing.
    cursor = -1.0;
    ui.click({5, 5}, [&] { body(); });
    EXPECT_EQ(cursor, -1.0);
    ui.click({p[0] + 0.3f, p[1]}, [&] { body(); });
    EXPECT_NEAR(cursor, 4.0, 0.11) << "the point's instant, or a neighbour as near";
    // A drag rotates and does not move the cursor; the pitch stops at 1.55.
    const double before = cursor;
    const float yaw = window.xyz_yaw;
    ui.mouse_move({300, 100});
    frame();
    ui.mouse_down(0);
    frame();
    for (int i = 1; i <= 6; ++i) {
        ui.mouse_move(
            {300.0f + 20.0f * static_cast<float>(i), 100.0f + 60.0f * static_cast<float>(i)});
        frame();
    }
    ui.mouse_up(0);
    frame();
    EXPECT_GT(window.xyz_yaw, yaw);
    EXPECT_FLOAT_EQ(window.xyz_pitch, 1.55f);
    EXPECT_EQ(cursor, before);
    // The wheel over the view zooms, within 10.
    ui.mouse_move({300, 250});
    for (int i = 0; i < 60; ++i) {
        ui.wheel(1.0f);
        frame();
    }
    EXPECT_FLOAT_EQ(window.xyz_zoom, 10.0f);
}

TEST_F(XyzUi, AxisMenu) {
    frame();
    right_click({300, 250});
    EXPECT_TRUE(ui.drew_text("XYZ window (3D)"));
    EXPECT_TRUE(ui.drew_text("Drag: rotate · wheel: zoom · click: cursor"));
    EXPECT_TRUE(ui.drew_text("X axis — (none)"));
    EXPECT_TRUE(ui.drew_text("Y axis — (none)"));
    EXPECT_TRUE(ui.drew_text("Add a Z axis…"));
    EXPECT_FALSE(ui.drew_text("Z axis —"));
    // Opening the X submenu creates the X curve on channel 0 at once.
    hover("X axis — (none)");
    ASSERT_EQ(window.xy_x_curves.size(), 1u);
    EXPECT_EQ(window.xy_x_curves[0].channel, 0u);
    EXPECT_EQ(window.xy_x_curves[0].color[0], current_palette()[0].r);
    EXPECT_TRUE(ui.drew_text("Channel…"));
    // "Add a Z axis…" without Y: the picked channel becomes the Y curve, in colour 2.
    hover("Add a Z axis…");
    ASSERT_TRUE(ui.drew_text("slow"));
    click("slow");
    ASSERT_EQ(window.curves.size(), 1u);
    EXPECT_EQ(window.curves[0].channel, 3u);
    EXPECT_EQ(window.curves[0].color[0], current_palette()[2].r);
    frames(2);
    EXPECT_TRUE(ui.drew_text("Y — slow"));
    // Two more curves; "Remove Z axis" keeps only the first.
    add(window.curves, 1, {1, 2, 3, 255});
    add(window.curves, 2, {1, 2, 3, 255});
    right_click({300, 250});
    EXPECT_TRUE(ui.drew_text("X axis — a"));
    EXPECT_TRUE(ui.drew_text("Z axis — b"));
    EXPECT_FALSE(ui.drew_text("Add a Z axis…"));
    hover("Z axis — b");
    click("Remove Z axis");
    EXPECT_EQ(window.curves.size(), 1u);
    // The check boxes and the reset.
    right_click({300, 250});
    click("Perspective (else orthographic)");
    click("Connect points (time order)");
    click("Follow zoom (visible period)");
    EXPECT_TRUE(window.xyz_persp);
    EXPECT_TRUE(window.xyz_connect);
    EXPECT_FALSE(window.xyz_follow);
    window.xyz_yaw = 3.0f;
    window.xyz_zoom = 4.0f;
    click("Reset view");
    EXPECT_FLOAT_EQ(window.xyz_yaw, 0.7f);
    EXPECT_FLOAT_EQ(window.xyz_pitch, 0.42f);
    EXPECT_FLOAT_EQ(window.xyz_zoom, 1.0f);
    EXPECT_TRUE(window.xyz_persp) << "the reset leaves the check boxes";
}

class Time3dUi : public ViewUi {
  protected:
    void SetUp() override {
        ViewUi::SetUp();
        window.fx3d = true;
    }
    void three() {
        add(window.curves, 0, {200, 60, 60, 255});
        add(window.curves, 1, {60, 200, 60, 255});
        add(window.curves, 2, {60, 60, 200, 255});
    }
};

TEST_F(Time3dUi, OneCurveAllHiddenAndThreeWithAFrontCurve) {
    frame();
    EXPECT_TRUE(ui.drew_text("No visible curve — drop channels here."));
    EXPECT_TRUE(ui.drew_text("drag: rotate · wheel: zoom · PgUp/PgDn: front curve"));
    add(window.curves, 0, {200, 60, 60, 255});
    cursor = 4.0;
    frame();
    EXPECT_TRUE(ui.drew_text("a = 4.000"));
    EXPECT_FALSE(ui.drew_text("▶ "));
    // Its scale: the period 0 … 9.9 s, the value range 0 … 9.9.
    EXPECT_TRUE(ui.drew_text("9.90 s"));
    window.curves[0].hidden = true;
    frame();
    EXPECT_TRUE(ui.drew_text("No visible curve"));
    window.curves.clear();
    three();
    window.front_curve = 2;
    frame();
    // The readout lists the front curve first, then the others in slot order.
    const float c = top_of("▶ c = "), a = top_of("a = "), b = top_of("b = ");
    EXPECT_NEAR(c, 6.0f, 0.5f);
    EXPECT_NEAR(a, 23.0f, 0.5f);
    EXPECT_NEAR(b, 40.0f, 0.5f);
    // The planes are painted from the back: b, a, then the front curve c.
    std::vector<std::string> names;
    for (const test_ui::DrawnText& t : ui.texts())
        if (t.text == "a" || t.text == "b" || t.text == "c") names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    // On the left with the value mode Left.
    window.value_mode = ValueMode::Left;
    frame();
    const test_ui::DrawnText* line = ui.find_text("▶ c = ");
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->pos.x, 8.0f, 1.5f);
}

TEST_F(Time3dUi, PageKeysOnlyOverTheViewAndTheMenu) {
    three();
    ui.mouse_move({700, 250});  // outside the view
    frame();
    ui.press_key(Key::PageDown);
    frame();
    EXPECT_EQ(window.front_curve, 0u);
    EXPECT_TRUE(page_down_left) << "the press stays for other widgets";
    ui.mouse_move({300, 250});
    frame();
    ui.press_key(Key::PageDown);
    frame();
    EXPECT_EQ(window.front_curve, 1u);
    EXPECT_FALSE(page_down_left);
    ui.press_key(Key::PageUp);
    frame();
    ui.press_key(Key::PageUp);
    frame();
    EXPECT_EQ(window.front_curve, 2u);
    // The menu: the front curve list and the check box back to 2D.
    right_click({300, 250});
    EXPECT_TRUE(ui.drew_text("3D view (per-curve planes)"));
    hover("Front curve");
    click("● b");
    EXPECT_EQ(window.front_curve, 1u);
    right_click({300, 250});
    click("3D view enabled");
    EXPECT_FALSE(window.fx3d);
}

TEST_F(Time3dUi, CursorClampedShiftAndDatum) {
    add(window.curves, 0, {200, 60, 60, 255});
    window.follow_period = std::pair{2.0, 6.0};
    cursor = 50.0;
    frame();
    EXPECT_TRUE(ui.drew_text("a = 6.000")) << "the value at the clamped time";
    EXPECT_EQ(cursor, 50.0) << "drawing leaves the cursor";
    // A 2 s shift: the value shown at the cursor is the one recorded 2 s earlier.
    window.curves[0].shift_x = 2.0;
    cursor = 5.0;
    window.trace.reference_time = 3.0;
    frame();
    EXPECT_TRUE(ui.drew_text("a = 3.000  Δ+2.000"));
    // A click on the front curve sets the cursor to the sample's shifted time.
    const ImVec2 centre = kArea.center();
    const float s = std::min(kArea.width(), kArea.height()) * 0.52f;
    // The first sample of the period (t = 0 s shown at 2 s) at model (-0.6, -0.38, 0).
    const float x = -0.6f, y = -0.38f;
    const ImVec2 at{
        centre.x + s * (x * std::cos(window.fx3d_yaw)),
        centre.y - s * (y * std::cos(window.fx3d_pitch) +
                        (-x * std::sin(window.fx3d_yaw)) * std::sin(window.fx3d_pitch))};
    ui.click(at, [&] { body(); });
    EXPECT_NEAR(cursor, 2.0, 1e-9);
    // A datum where the value is NaN shows no Δ.
    session.channels[0].values[10] = std::nan("");
    refresh_curve_values(window.curves[0], session);
    window.trace.reference_time = 3.0;
    cursor = 5.0;
    frame();
    EXPECT_TRUE(ui.drew_text("a = 3.000"));
    EXPECT_FALSE(ui.drew_text("Δ"));
}

}  // namespace
