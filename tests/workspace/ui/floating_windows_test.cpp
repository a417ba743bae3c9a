// The central area's two arrangements drawn in a windowless context: floating plot windows (the
// maximize rectangle, their own identifiers, the title row's controls, a restored placement
// taken on the next frame, the mosaic grid) and the tile tree (one pane per window, closing a
// pane, maximising the focused one).
#include "workspace/ui/floating_windows.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "map/map_window.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "plots/ui/window_frame.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/ui/video_view.hpp"

namespace {

using app_test::Folder;
using app_test::LangGuard;

TEST(FloatingFrame, MaximizeTakesTheAreaLessTheMargins) {
    const struct {
        const char* name;
        platform::Rect area;
        FrameMargins margins;
        std::array<float, 2> pos, size;
    } cases[] = {
        {"800 × 600 with 6-point margins", {{10, 20}, {810, 620}}, {12, 12}, {10, 20}, {788, 588}},
        {"smaller than the minimum", {{0, 0}, {50, 20}}, {12, 12}, {0, 0}, {60, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestedRect r = maximized_rect(c.area, c.margins);
        EXPECT_EQ(r.state, RequestedRect::State::PositionSize);
        EXPECT_EQ(r.pos, c.pos);
        EXPECT_EQ(r.size, c.size);
    }
}

struct Fixture {
    Folder folder;
    std::unique_ptr<App> app;
    Fixture() {
        app = std::make_unique<App>(app_test::start_in(folder));
        SessionData s;
        s.source = "/nowhere/run.csv";
        s.time = {0.0, 0.1, 0.2, 0.3};
        Channel c;
        c.name = "speed";
        c.values = {1, 2, 3, 4};
        s.channels.push_back(c);
        app->data.session = std::move(s);
    }
    PlotWindow& add(PlotKind kind, std::string title) {
        PlotWindowHost host = plot_window_host(*app);
        new_window_of_kind(host, kind, title);
        PlotWindow& w = app->workspace.plot_windows.back();
        w.title = std::move(title);
        return w;
    }
};

struct Themed : test_ui::HeadlessUi {
    Themed() : test_ui::HeadlessUi({1200, 800}) {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
};

const platform::Rect kArea{{0, 20}, {1200, 780}};

// One frame's body: the tile tree of the application over kArea, in a window of the display.
std::function<void()> tiles_body(App& app) {
    return [&app] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1200, 800});
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_tiled_windows(app, kArea);
        ImGui::End();
    };
}

ImGuiWindow* frame_of(const PlotWindow& w) {
    return ImGui::FindWindowByName((w.title + "###plot_window" + std::to_string(w.id)).c_str());
}

TEST(FloatingFrame, WindowsKeepTheirOwnPlaceAndTakeARestoredPlacement) {
    LangGuard g;
    Themed ui;
    Fixture f;
    f.app->workspace.tiles_mode = false;
    f.add(PlotKind::Gauge, "Même titre");
    f.add(PlotKind::Gauge, "Même titre");
    auto body = [&] { draw_floating_windows(*f.app, kArea); };
    ui.frames(2, body);
    ImGuiWindow* a = frame_of(f.app->workspace.plot_windows[0]);
    ImGuiWindow* b = frame_of(f.app->workspace.plot_windows[1]);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Size.x, 580);
    EXPECT_EQ(a->Size.y, 380);
    // Shown windows record their placement in fractions of the area.
    ASSERT_TRUE(f.app->workspace.plot_windows[0].relative_rect);
    EXPECT_FLOAT_EQ((*f.app->workspace.plot_windows[0].relative_rect)[2], 580.0f / 1200.0f);

    // A placement from a workspace file is taken on the next frame, in proportion.
    f.app->workspace.plot_windows[1].pending_relative_rect =
        std::array<float, 4>{0.5f, 0.5f, 0.25f, 0.25f};
    ui.frames(2, body);
    EXPECT_FALSE(f.app->workspace.plot_windows[1].pending_relative_rect);
    EXPECT_FLOAT_EQ(b->Pos.x, 600.0f);
    EXPECT_FLOAT_EQ(b->Pos.y, 20.0f + 380.0f);
    EXPECT_FLOAT_EQ(b->Size.x, 300.0f);
    EXPECT_FLOAT_EQ(b->Size.y, 190.0f);
    EXPECT_NE(a->Pos.x, b->Pos.x);

    // The mosaic: two windows side by side over the whole area, for three frames.
    request_tile_windows(f.app->workspace.floating);
    ui.frames(4, body);
    EXPECT_EQ(f.app->workspace.floating.mosaic_frames, 0u);
    const FrameMargins m = frame_margins();
    EXPECT_FLOAT_EQ(a->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(b->Pos.x, 600.0f);
    EXPECT_FLOAT_EQ(b->Size.x, 600.0f - m.x);
    EXPECT_FLOAT_EQ(b->Size.y, 760.0f - m.y);
}

TEST(FloatingFrame, TheMapTakesItsRestoredPlacement) {
    LangGuard g;
    Themed ui;
    Fixture f;
    f.app->workspace.tiles_mode = false;
    f.app->workspace.map = new_map_view(*f.app->data.session, 7, "gps_lat", "gps_lng");
    // Through the one workspace model, as a workspace file restores it.
    WorkspaceState ws = workspace_state(*f.app);
    ASSERT_TRUE(ws.map);
    ws.map->placement.relative.reset();
    ws.map->placement.pending = std::array<float, 4>{0.25f, 0.5f, 0.5f, 0.25f};
    take_workspace_state(*f.app, std::move(ws));
    ASSERT_TRUE(f.app->workspace.map);
    auto body = [&] { draw_floating_windows(*f.app, kArea); };
    ui.frames(2, body);
    ImGuiWindow* map = ImGui::FindWindowByName("###gps_map_window7");
    ASSERT_NE(map, nullptr);
    EXPECT_FLOAT_EQ(map->Pos.x, 300.0f);
    EXPECT_FLOAT_EQ(map->Pos.y, 20.0f + 380.0f);
    EXPECT_FLOAT_EQ(map->Size.x, 600.0f);
    EXPECT_FLOAT_EQ(map->Size.y, 190.0f);
    EXPECT_FALSE(f.app->workspace.map->pending_relative_rect);
    ASSERT_TRUE(f.app->workspace.map->rect);
    EXPECT_FLOAT_EQ((*f.app->workspace.map->rect)[0], 0.25f);
    // The placement still waiting is what a save writes.
    f.app->workspace.map->rect.reset();
    f.app->workspace.map->pending_relative_rect = std::array<float, 4>{0.1f, 0.1f, 0.3f, 0.3f};
    const WorkspaceState again = workspace_state(*f.app);
    ASSERT_TRUE(again.map && again.map->placement.pending);
    EXPECT_FLOAT_EQ((*again.map->placement.pending)[2], 0.3f);
}

TEST(FloatingFrame, TitleRowClosesMaximizesAndAutoZoomsOnlyXy) {
    LangGuard g;
    Themed ui;
    Fixture f;
    f.app->workspace.tiles_mode = false;
    f.add(PlotKind::Gauge, "Jauges");
    f.add(PlotKind::Xy, "Nuage");
    auto body = [&] { draw_floating_windows(*f.app, kArea); };
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("Jauges"));
    EXPECT_TRUE(ui.drew_text("Nuage"));
    // One Auto-zoom button: the X/Y window's.
    int autozoom = 0;
    for (const test_ui::DrawnText& t : ui.texts())
        autozoom += t.text.find("Auto-zoom") != std::string::npos;
    EXPECT_EQ(autozoom, 1);
    ui.click(app_test::centre_of(ui, "Auto-zoom"), body);
    EXPECT_TRUE(f.app->workspace.plot_windows[1].fit_requested);

    // A maximize request acts on one frame: the area's corner and size less the margins.
    PlotWindow& nuage = f.app->workspace.plot_windows[1];
    nuage.maximize_requested = true;
    ui.frames(2, body);
    EXPECT_FALSE(nuage.maximize_requested);
    ImGuiWindow* xy = frame_of(nuage);
    ASSERT_NE(xy, nullptr);
    const FrameMargins m = frame_margins();
    EXPECT_FLOAT_EQ(xy->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(xy->Pos.y, 20.0f);
    EXPECT_FLOAT_EQ(xy->Size.x, 1200.0f - m.x);
    EXPECT_FLOAT_EQ(xy->Size.y, 760.0f - m.y);

    // The close control at the right end of the first window's header.
    ImGuiWindow* gauges = frame_of(f.app->workspace.plot_windows[0]);
    ASSERT_NE(gauges, nullptr);
    const float right = gauges->Pos.x + gauges->Size.x - gauges->WindowPadding.x;
    const float top = gauges->Pos.y + gauges->WindowPadding.y;
    ImGui::FocusWindow(gauges);  // both opened at the toolkit's default place: bring it forward
    ui.click({right - 4, top + 4}, body);
    ui.frame(body);
    ASSERT_EQ(f.app->workspace.plot_windows.size(), 1u);
    EXPECT_EQ(f.app->workspace.plot_windows[0].title, "Nuage");
}

TEST(TiledWindows, OnePanePerWindowAndClosingAPane) {
    LangGuard g;
    Themed ui;
    Fixture f;
    f.add(PlotKind::Gauge, "Un");
    f.add(PlotKind::Gauge, "Deux");
    const auto body = tiles_body(*f.app);
    ui.frames(2, body);
    ASSERT_TRUE(f.app->workspace.tile_tree);
    EXPECT_EQ(f.app->workspace.tile_panes.size(), 2u);
    EXPECT_TRUE(ui.drew_text("Un"));
    EXPECT_TRUE(ui.drew_text("Deux"));
    ASSERT_TRUE(f.app->workspace.focused_pane);
    EXPECT_EQ(*f.app->workspace.focused_pane, Pane::plot(f.app->workspace.plot_windows[0].id));

    // Alt+Enter maximises the focused pane: the tree is rebuilt with it alone.
    ui.press_key(platform::Key::Enter, platform::MOD_ALT);
    ui.frames(2, body);
    EXPECT_EQ(f.app->workspace.tile_panes.size(), 1u);
    EXPECT_FALSE(ui.drew_text("Deux"));
    ui.press_key(platform::Key::Enter, platform::MOD_ALT);
    ui.frames(2, body);
    EXPECT_EQ(f.app->workspace.tile_panes.size(), 2u);

    // The close control at the right end of the second pane's header closes its window in that
    // frame; the tree is rebuilt for the one left.
    const test_ui::DrawnText* deux = ui.find_text("Deux");
    ASSERT_NE(deux, nullptr);
    const test_ui::DrawnText* close = nullptr;
    for (const test_ui::DrawnText& t : ui.texts()) {
        if (t.text == "×" && t.pos.x > deux->pos.x && std::abs(t.pos.y - deux->pos.y) < 6)
            close = &t;
    }
    ASSERT_NE(close, nullptr);
    ui.click(app_test::centre_in(*close, "×"), body);
    ui.frame(body);
    ASSERT_EQ(f.app->workspace.plot_windows.size(), 1u);
    EXPECT_EQ(f.app->workspace.plot_windows[0].title, "Un");
    EXPECT_EQ(f.app->workspace.tile_panes.size(), 1u);
}

TEST(TiledWindows, TheVideoPaneIsInsetAsTheMapPane) {
    LangGuard g;
    Themed ui;
    Fixture f;
    VideoWindow& w =
        f.app->video.emplace(new_video_window(VideoSource{std::nullopt, "/v/a.mp4", 0.0, false}));
    w.duration_s = 10.0;
    w.decoder.emplace();
    TimeStep step;
    step.time = 0.0;
    DecodedFrame grey;
    grey.width = 64, grey.height = 36;
    grey.data.assign(64 * 36 * 3 / 2, 128);
    step.frames.push_back(std::move(grey));
    w.decoder->shown = std::move(step);
    const auto body = tiles_body(*f.app);
    ui.frames(2, body);
    ASSERT_EQ(f.app->workspace.tile_panes.size(), 1u);
    const auto tex = reinterpret_cast<ImTextureID>(std::intptr_t{w.views.front().texture});
    const test_ui::DrawnImage* picture = nullptr;
    for (const test_ui::DrawnImage& i : ui.images())
        if (i.texture == tex) picture = &i;
    ASSERT_NE(picture, nullptr);
    // The pane fills the area; the picture keeps 6 points from its sides and 2 from its bottom,
    // and is centred between them.
    EXPECT_GE(picture->min.x, kArea.min.x + 6.0f - 0.01f);
    EXPECT_LE(picture->max.x, kArea.max.x - 6.0f + 0.01f);
    EXPECT_LE(picture->max.y, kArea.max.y - 2.0f + 0.01f);
    EXPECT_NEAR(picture->min.x - kArea.min.x, kArea.max.x - picture->max.x, 0.5f);
    EXPECT_NEAR((picture->max.x - picture->min.x) / (picture->max.y - picture->min.y), 64.0f / 36,
                0.01f);
    release_view_textures(w.views.front());
}

}  // namespace
