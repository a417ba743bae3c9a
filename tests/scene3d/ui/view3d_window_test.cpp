// The 3D view in the windowless harness: its menu entry and palette row open it; the picture's
// status line and its message without a position; a viewport under 10 points draws nothing and
// starts no job; the key button asks the application for its key window; replay moves the shared
// cursor.
#include "scene3d/ui/view3d_window.hpp"

#include <gtest/gtest.h>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "app/scene3d_windows.hpp"
#include "app/palette.hpp"
#include "app/commands.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/gui/images.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "map/vector_tiles.hpp"

namespace {

using app_test::centre_of;

// Job starters that only count.
struct Counting {
    int imagery = 0, terrain = 0, buildings = 0;
    Scene3dStarters starters() {
        Scene3dStarters st;
        st.imagery = [this](const ImageryRequest&) {
            ++imagery;
            return Job<GroundImagery>{};
        };
        st.terrain = [this](const TerrainInput&) {
            ++terrain;
            return Job<TerrainRelief>{};
        };
        st.buildings = [this](double, double) {
            ++buildings;
            return Job<BuildingSet>{};
        };
        return st;
    }
};

}  // namespace

TEST(Scene3dWindowUi, MenuAndPaletteOpenIt) {
    test_ui::HeadlessUi ui{{600, 1000}};
    lap_state_test::Fixture f;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    f.open(app_test::northward_track());
    EXPECT_TRUE(command("view_3d").enabled(app));
    EXPECT_TRUE(palette_action_ready(app, PaletteKind::View3d));
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 1000});
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
        new_window_menu(true, app);
        ImGui::End();
    };
    ui.frames(2, body);
    ui.click(centre_of(ui, "3D view…"), body);
    EXPECT_TRUE(app.scene3d.state.open);
}

TEST(Scene3dWindowUi, PictureTextsJobsAndKey) {
    test_ui::HeadlessUi ui{{800, 600}};
    lap_state_test::Fixture f;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    Counting count;
    app.scene3d.starters = count.starters();
    app.scene3d.state.open = true;
    // Without a session: no position, no job.
    ui.frames(2, [&] { scene3d_window_frame(app); });
    EXPECT_TRUE(ui.drew_text("No GPS / fusion position at this time."));
    EXPECT_EQ(count.imagery, 0);
    // With one: the status line, and the three jobs started.
    f.open(app_test::northward_track());
    app.set_cursor_time(5.0);
    ui.frames(2, [&] { scene3d_window_frame(app); });
    EXPECT_TRUE(ui.drew_text("yaw 0\u00b0  pitch 0.0\u00b0  roll 0.0\u00b0"));
    EXPECT_FALSE(ui.drew_text("No GPS"));
    EXPECT_EQ(count.imagery, 1);
    EXPECT_EQ(count.terrain, 1);
    EXPECT_EQ(count.buildings, 1);
    // The key button: the application's key window is asked for, the flag taken.
    EXPECT_FALSE(app.options_ui.maptiler_request);
    // The key button is the icon between the terrain and buildings check boxes.
    const ImVec2 terrain = centre_of(ui, "Terrain");
    const ImVec2 buildings = centre_of(ui, "Buildings");
    std::optional<ImVec2> key;
    for (const test_ui::DrawnImage& im : ui.images()) {
        const ImVec2 c{(im.min.x + im.max.x) / 2, (im.min.y + im.max.y) / 2};
        if (c.x > terrain.x && c.x < buildings.x && std::abs(c.y - terrain.y) < 10) key = c;
    }
    ASSERT_TRUE(key);
    ui.click(*key, [&] { scene3d_window_frame(app); });
    EXPECT_TRUE(app.options_ui.maptiler_request);
    EXPECT_FALSE(app.scene3d.state.key_requested);
    // Play: the cursor moves by the frame time and reaches the end exactly.
    ui.click(centre_of(ui, "Play"), [&] { scene3d_window_frame(app); });
    EXPECT_TRUE(app.scene3d.state.playing);
    EXPECT_GT(app.workspace.cursor_time, 5.0);
    app.set_cursor_time(19.85);
    ui.frames(30, [&] { scene3d_window_frame(app); });
    EXPECT_FALSE(app.scene3d.state.playing);
    EXPECT_DOUBLE_EQ(app.workspace.cursor_time, 19.9);
    // Closing keeps the state: nothing runs while it is closed.
    app.scene3d.state.open = false;
    ui.frames(2, [&] { scene3d_window_frame(app); });
    EXPECT_FALSE(ui.drew_text("yaw"));
}

// Steady frames keep the grid and track lines built for the pose they show; a moved cursor builds
// them again: either way they are what a fresh build at the frame's pose and viewport gives.
TEST(Scene3dWindowUi, KeptLinesAreThoseOfTheFramesPose) {
    test_ui::HeadlessUi ui{{800, 600}};
    lap_state_test::Fixture f;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    Counting count;
    app.scene3d.starters = count.starters();
    app.scene3d.state.open = true;
    f.open(app_test::northward_track());
    auto same_as_fresh = [&] {
        const Scene3dDrawing& d = app.scene3d.drawing;
        Scene3dDrawing fresh;
        build_scene3d_drawing(app.scene3d.state, d.car, d.viewport, fresh);
        EXPECT_FALSE(fresh.track_segments.empty());
        EXPECT_EQ(d.grid_segments, fresh.grid_segments);
        EXPECT_EQ(d.track_segments, fresh.track_segments);
        EXPECT_EQ(d.track_spans, fresh.track_spans);
    };
    for (const double t : {5.0, 5.0, 12.0, 5.0}) {
        SCOPED_TRACE(t);
        app.set_cursor_time(t);
        ui.frames(3, [&] { scene3d_window_frame(app); });
        same_as_fresh();
    }
}

TEST(Scene3dWindowUi, ATinyViewportDrawsNothing) {
    test_ui::HeadlessUi ui{{800, 600}};
    app_test::LangGuard lang;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    const SessionData session = app_test::northward_track();
    // The viewport's top inside a child of height `h`, measured on a large one.
    auto run = [&](float h, Counting& count) {
        Scene3dWindow w;
        w.starters = count.starters();
        double cursor = 5.0;
        ui.frames(2, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::BeginChild("scene3d_host", {780, h}, false, ImGuiWindowFlags_NoScrollbar);
            scene3d_view(w, session, cursor);
            ImGui::EndChild();
            ImGui::End();
        });
    };
    Counting big;
    run(400, big);
    const test_ui::DrawnText* status = ui.find_text("yaw ");
    ASSERT_TRUE(status);
    const test_ui::DrawnText* play = ui.find_text("Play");
    ASSERT_TRUE(play);
    EXPECT_EQ(big.imagery, 1);
    // The child starts at the host's padding; the viewport 6 points above the status text.
    const float top = status->pos.y - 6.0f - ImGui::GetStyle().WindowPadding.y;
    Counting tiny, small;
    run(top + 9.0f, tiny);
    EXPECT_FALSE(ui.drew_text("yaw"));
    EXPECT_TRUE(ui.drew_text("Play"));
    EXPECT_EQ(tiny.imagery + tiny.terrain + tiny.buildings, 0);
    run(top + 10.0f, small);
    EXPECT_EQ(small.imagery, 1);
}

TEST(Scene3dWindowUi, TheKeyOfAMissingKeyTextIsDrawnAsItsIcon) {
    test_ui::HeadlessUi ui{{800, 600}};
    lap_state_test::Fixture f;
    app_test::LangGuard lang;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    Counting count;
    app.scene3d.starters = count.starters();
    app.scene3d.state.open = true;
    f.open(app_test::northward_track());
    app.set_cursor_time(5.0);
    ui.frames(2, [&] { scene3d_window_frame(app); });
    // The vector ground's text for a missing key names the key button by its emoji.
    const auto missing = fetch_vector_tile(GeoServices{}, 0, 0, 14, 3, 256, "", 1.0, {});
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().find("\U0001F511"), std::string::npos);
    app.scene3d.state.imagery_error = missing.error();
    ui.frames(2, [&] { scene3d_window_frame(app); });
    // One line whose key is the icon, in the gap between the texts around it.
    const test_ui::DrawnText* line = ui.find_text("MapTiler key required (3D view's");
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->text.find("button)"), std::string::npos) << line->text;
    EXPECT_FALSE(ui.drew_text("\xEF\xBF\xBD")) << "no replacement character";
    const ImTextureID key = platform::image_texture(icon_source("key-round"), 12, 12);
    bool icon = false;
    for (const test_ui::DrawnImage& im : ui.images())
        icon = icon || (im.texture == key && std::abs(im.min.y - line->pos.y) < 3.0f &&
                        im.min.x > line->pos.x + 100.0f);
    EXPECT_TRUE(icon) << "the key-round icon inside the line";
}
