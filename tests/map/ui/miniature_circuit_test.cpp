// The mini-map window in the windowless harness: the Windows menu's entry, the outline and the
// car, the status bar left clear at every zoom, "No GPS track", the header's controls and the
// transparent frame on a fake clock, the placement a workspace restore asks for, and its settings
// through a save and a restore.
#include "map/ui/miniature_circuit.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "app/barre_menus.hpp"
#include "app/barres.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/commands.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/keys.hpp"
#include "tests/support/channels.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/zoom.hpp"
#include "workspace/workspace_file.hpp"

namespace {

// A lap around a small square at 48° N.
SessionData square_session() {
    SessionData s;
    s.source = "/data/square.ld";
    std::vector<double> lat, lng;
    for (int i = 0; i < 40; ++i) {
        const int side = i / 10, k = i % 10;
        const double u = k / 10.0;
        const double la[] = {u, 1.0, 1.0 - u, 0.0};
        const double lo[] = {0.0, u, 1.0, 1.0 - u};
        s.time.push_back(0.1 * i);
        lat.push_back(48.0 + 0.001 * la[side]);
        lng.push_back(2.0 + 0.0015 * lo[side]);
    }
    s.channels.push_back(test_channels::chan("gps_lat", lat));
    s.channels.push_back(test_channels::chan("gps_lng", lng));
    return s;
}

struct Host {
    app_test::LangGuard lang;
    app_test::Folder folder;
    test_ui::HeadlessUi ui{{1200, 800}};
    std::unique_ptr<App> app;
    Host() {
        LANG = 0;
        ui.load_fonts(theme::fonts());
        app = std::make_unique<App>(app_test::start_in(folder));
        app->data.session = square_session();
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
};

// The mini-map alone, on the fake clock `now`.
void draw(test_ui::HeadlessUi& ui, MinimapState& st, const SessionData* s,
          std::span<const CarMarker> markers, double now) {
    ui.frame([&] { show_minimap(st, s, "gps_lat", "gps_lng", markers, now, kStatusBarHeight); });
}

ImGuiWindow* minimap_window(const MinimapState& st) {
    return ImGui::FindWindowByName(
        ("###miniature_circuit" + std::to_string(st.generation)).c_str());
}

// The header's controls from the right: 0 the last one.
ImVec2 control(const ImGuiWindow* w, int from_right) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = w->Pos.x + w->Size.x - w->WindowPadding.x;
    return {right - 10.0f - from_right * (20.0f + spacing), w->Pos.y + w->WindowPadding.y + 10.0f};
}

TEST(Minimap, TheWindowsMenuEntryTogglesIt) {
    Host h;
    EXPECT_TRUE(command("circuit_thumbnail").enabled(*h.app));
    command("circuit_thumbnail").act(*h.app);
    EXPECT_TRUE(h.app->workspace.minimap.open);
    h.frame();
    h.frame();
    // The update writes the application's language: either title.
    EXPECT_TRUE(h.ui.drew_text("Miniature circuit") || h.ui.drew_text("Circuit thumbnail"));
    EXPECT_EQ(h.app->workspace.minimap.outline.size(), 40u);
    // Anchored at the bottom-right corner of the work area above the status bar, 12 points from
    // both edges.
    ImGuiWindow* w = minimap_window(h.app->workspace.minimap);
    ASSERT_NE(w, nullptr);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, vp->WorkPos.x + vp->WorkSize.x - 12.0f);
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y,
                    vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - 12.0f);
    command("circuit_thumbnail").act(*h.app);
    EXPECT_FALSE(h.app->workspace.minimap.open);
    h.frame();
    EXPECT_FALSE(h.ui.drew_text("Miniature circuit") || h.ui.drew_text("Circuit thumbnail"));
}

TEST(Minimap, NeverCoversTheStatusBarAtAnyZoomFrom1To2) {
    Host h;
    h.app->workspace.minimap.open = true;
    // A small window too, where the default size is held by the screen.
    for (const ImVec2 display : {ImVec2{1200, 800}, ImVec2{800, 500}}) {
        h.ui.set_display_size(display);
        for (const float zoom : ZOOM_STEPS) {
            if (zoom < 1.0f) continue;
            SCOPED_TRACE(testing::Message() << display.x << " x " << display.y << " at " << zoom);
            h.app->appearance.settings.scale = zoom;
            for (int i = 0; i < 3; ++i) h.frame();
            const ImGuiWindow* mini = minimap_window(h.app->workspace.minimap);
            const ImGuiWindow* bar = ImGui::FindWindowByName("xelo_status_bar");
            ASSERT_NE(mini, nullptr);
            ASSERT_NE(bar, nullptr);
            ASSERT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, display.x / zoom) << "zoom applied";
            const ImRect m = mini->Rect(), b = bar->Rect();
            EXPECT_FALSE(m.Overlaps(b)) << "mini-map " << m.Min.y << ".." << m.Max.y
                                        << ", status bar " << b.Min.y << ".." << b.Max.y;
            EXPECT_FLOAT_EQ(m.Max.y, b.Min.y - 12.0f);
            EXPECT_FLOAT_EQ(m.Max.x, b.Max.x - 12.0f);
        }
    }
}

TEST(Minimap, NoGpsTrackAndTheCarMarker) {
    app_test::LangGuard lang;
    LANG = 0;
    test_ui::HeadlessUi ui{{1200, 800}};
    ui.load_fonts(theme::fonts());
    MinimapState st;
    st.open = true;
    SessionData none;
    none.source = "/data/none.ld";
    none.time = {0.0, 1.0};
    draw(ui, st, &none, {}, 0.0);
    draw(ui, st, &none, {}, 0.0);
    EXPECT_TRUE(ui.drew_text("Pas de trace GPS"));
    // With a track and a car, the text is gone; without a session the outline stays.
    const SessionData s = square_session();
    CarMarker car;
    car.lat = 48.0;
    car.lon = 2.0;
    car.heading = 0.0;
    car.color = {255, 0, 0, 255};
    const CarMarker markers[] = {car};
    draw(ui, st, &s, markers, 0.0);
    EXPECT_FALSE(ui.drew_text("Pas de trace GPS"));
    draw(ui, st, nullptr, markers, 0.0);
    EXPECT_EQ(st.outline.size(), 40u);
    EXPECT_FALSE(ui.drew_text("Pas de trace GPS"));
}

TEST(Minimap, HeaderControlsAndTheTransparentFrame) {
    app_test::LangGuard lang;
    LANG = 0;
    test_ui::HeadlessUi ui{{1200, 800}};
    ui.load_fonts(theme::fonts());
    theme::apply(ui.context(), Settings{});
    MinimapState st;
    st.open = true;
    const SessionData s = square_session();
    double now = 100.0;
    auto body = [&] { show_minimap(st, &s, "gps_lat", "gps_lng", {}, now, kStatusBarHeight); };
    ui.frames(2, body);
    ImGuiWindow* w = minimap_window(st);
    ASSERT_NE(w, nullptr);
    // Not transparent: two controls, the transparency switch is the last one.
    ui.click(control(w, 0), body);
    EXPECT_TRUE(st.transparent);
    EXPECT_TRUE(st.frame_visible);
    EXPECT_EQ(st.last_activity, 100.0);
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Miniature circuit")) << "the frame shows for a while";
    // "Hide the frame" hides it at once.
    ui.click(control(w, 0), body);
    EXPECT_FALSE(st.frame_visible);
    ui.mouse_move({5, 5});
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Miniature circuit")) << "no header without the frame";
    // A click on the thumbnail brings the frame back, which goes 1.5 s after the last activity.
    const ImVec2 centre{w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2};
    ui.click(centre, body);
    EXPECT_TRUE(st.frame_visible);
    ui.mouse_move({5, 5});
    now = 101.0;
    ui.frame(body);
    EXPECT_TRUE(st.frame_visible);
    now = 102.0;
    ui.frame(body);
    EXPECT_FALSE(st.frame_visible);
    // The close control, with the frame back and three controls: the first of them.
    st.frame_visible = true;
    st.last_activity = now;
    ui.frame(body);
    ui.click(control(w, 2), body);
    EXPECT_FALSE(st.open);
}

TEST(Minimap, ARestoreAsksForOnePlacementAndTheSettingsSurviveASave) {
    Host h;
    MinimapState& st = h.app->workspace.minimap;
    st.open = true;
    st.transparent = true;
    h.frame();
    h.frame();
    // Through the workspace file: a saved rectangle of 300 × 200.
    LayoutConfig c = app_layout_snapshot(*h.app);
    ASSERT_TRUE(c.minimap);
    EXPECT_TRUE(c.minimap->open);
    EXPECT_TRUE(c.minimap->transparent);
    c.minimap->rect = std::array<float, 4>{10, 20, 300, 200};
    const std::uint64_t before = st.generation;
    ASSERT_TRUE(restore_workspace(*h.app, c));
    EXPECT_EQ(st.generation, before + 1);
    EXPECT_EQ(st.outline.size(), 40u) << "the outline stays with the application";
    st.frame_visible = true;
    h.frame();
    h.frame();
    EXPECT_FALSE(st.frame_visible) << "a restore hides the frame";
    ImGuiWindow* w = minimap_window(st);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 300.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 200.0f);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    EXPECT_FLOAT_EQ(w->Pos.x, vp->WorkPos.x + vp->WorkSize.x - 12.0f - 300.0f);
    EXPECT_FLOAT_EQ(w->Pos.y, vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - 12.0f - 200.0f);
    // What the next save writes: the same settings, the window's rectangle as x, y, w, h.
    const LayoutConfig again = app_layout_snapshot(*h.app);
    ASSERT_TRUE(again.minimap && again.minimap->rect);
    EXPECT_TRUE(again.minimap->transparent);
    EXPECT_FLOAT_EQ((*again.minimap->rect)[2], 300.0f);
    EXPECT_FLOAT_EQ((*again.minimap->rect)[3], 200.0f);
}

}  // namespace
