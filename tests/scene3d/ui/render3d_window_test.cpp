// The 3D Render window in the windowless harness: the menu entry and palette row open it; the
// toolbar's import goes through the dialog to the splat or mesh loader; the later arrival stays;
// a load thread that cannot start gives the load message; the toggles, the georeference panel and
// the calibration row answer clicks; a 70,000-vertex processor mesh is painted whole; the replay
// moves the shared cursor and counts as a running replay.
#include "scene3d/ui/render3d_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "app/barre_menus.hpp"
#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "app/scene3d_windows.hpp"
#include "app/palette.hpp"
#include "app/commands.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/core/dialogs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::centre_of;

const fs::path kFixtures{OSTRALE_FIXTURES_DIR};

struct Shell {
    test_ui::HeadlessUi ui{{900, 700}};
    lap_state_test::Fixture f;
    dialogs::FakeDialogs dialogs;
    std::deque<std::function<void()>> loads;  // load bodies held until the test runs them
    bool hold = false;
    bool refuse = false;

    Shell() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        f.app.native_dialogs = &dialogs;
        SplatWindow& w = f.app.splat_window;
        w.spawn = [this](std::function<void()> body) {
            if (refuse) return false;
            if (hold)
                loads.push_back(std::move(body));
            else
                body();
            return true;
        };
        w.gpu_available = [] { return false; };
        w.open = true;
    }
    App& app() { return f.app; }
    SplatWindow& w() { return f.app.splat_window; }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 700});
        splat_window_frame(f.app);
    }
    void frames(int n) { ui.frames(n, [&] { body(); }); }
    void click(std::string_view text) { ui.click(centre_of(ui, text), [&] { body(); }); }
    void import(const fs::path& p) {
        dialogs.answers.push_back(p);
        click("Import…");
        frames(2);
    }
};

}  // namespace

TEST(Render3dWindowUi, MenuAndPaletteOpenIt) {
    test_ui::HeadlessUi ui{{600, 1000}};
    lap_state_test::Fixture f;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    f.open(app_test::northward_track());
    EXPECT_TRUE(command("render_3d").enabled(app));
    EXPECT_TRUE(palette_action_ready(app, PaletteKind::Render3d));
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 1000});
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
        new_window_menu(true, app);
        ImGui::End();
    };
    ui.frames(2, body);
    ui.click(centre_of(ui, "3D Render…"), body);
    EXPECT_TRUE(app.splat_window.open);
    EXPECT_FALSE(app.splat_window.cloud);  // it loads nothing
}

TEST(Render3dWindowUi, ImportsThroughTheToolbar) {
    Shell s;
    s.f.open(app_test::northward_track());
    s.frames(2);
    EXPECT_TRUE(s.ui.drew_text("Import a 3D environment"));
    // A splat file: the cloud, its count label and the georeference row.
    s.import(kFixtures / "splat" / "minimal.splat");
    ASSERT_EQ(s.dialogs.requests.size(), 1u);
    ASSERT_EQ(s.dialogs.requests[0].filters.size(), 1u);
    EXPECT_EQ(s.dialogs.requests[0].filters[0].extensions,
              (std::vector<std::string>{"ply", "splat", "obj"}));
    ASSERT_TRUE(s.w().cloud);
    EXPECT_EQ(s.w().cloud->positions.size(), 4u);
    EXPECT_EQ(s.w().splat_data_version, 1u);
    EXPECT_TRUE(s.ui.drew_text("0 k / 0 k"));
    EXPECT_TRUE(s.ui.drew_text("Georef"));
    EXPECT_FALSE(s.ui.drew_text("Import a 3D environment"));
    // The processor path is said once in the status bar.
    ASSERT_TRUE(s.app().status_message);
    EXPECT_NE(s.app().status_message->find("processor"), std::string::npos);
    s.app().status_message.reset();
    s.frames(3);
    EXPECT_FALSE(s.app().status_message);
    // A file of another extension goes to the splat loader, which refuses it; the model stays.
    const fs::path odd = s.f.folder.write("scene.ply3", "ply\n");
    s.import(odd);
    EXPECT_EQ(s.w().geo.load_message, "Unsupported format (expected a 3DGS .ply or a .splat).");
    EXPECT_TRUE(s.w().cloud);
    EXPECT_TRUE(s.ui.drew_text("Unsupported format"));
    // An OBJ (any case) goes to the mesh loader: the mesh replaces the cloud.
    const fs::path obj_dir = s.f.folder.path() / "obj";
    fs::create_directories(obj_dir);
    fs::copy_file(kFixtures / "obj" / "cornell_box.obj", obj_dir / "Model.OBJ");
    for (const auto& e : fs::directory_iterator(kFixtures / "obj"))
        if (e.path().extension() == ".mtl") fs::copy_file(e.path(), obj_dir / e.path().filename());
    s.import(obj_dir / "Model.OBJ");
    ASSERT_TRUE(s.w().mesh) << s.w().geo.load_message;
    EXPECT_FALSE(s.w().cloud);
    EXPECT_EQ(s.w().mesh_version, 1u);
    EXPECT_TRUE(s.w().geo.load_message.empty());
    EXPECT_TRUE(s.ui.drew_text(" k tris — "));
    EXPECT_TRUE(s.ui.drew_text("Mesh rendering needs the GPU renderer."));
    EXPECT_EQ(s.w().geo.georef.axes, 3);  // a mesh without sidecar: Y up
}

TEST(Render3dWindowUi, TheLaterArrivalStays) {
    Shell s;
    s.hold = true;
    const fs::path obj = kFixtures / "obj" / "cornell_box.obj";
    start_model_load(s.w(), kFixtures / "splat" / "minimal.splat");
    start_model_load(s.w(), obj);
    s.frames(2);
    EXPECT_TRUE(s.ui.drew_text("Loading…"));
    ASSERT_EQ(s.loads.size(), 2u);
    // The mesh ends first, then the cloud: the cloud stays.
    s.loads[1]();
    s.frames(1);
    EXPECT_TRUE(s.w().mesh);
    EXPECT_TRUE(s.ui.drew_text("Loading…"));
    s.loads[0]();
    s.frames(2);
    EXPECT_TRUE(s.w().cloud);
    EXPECT_FALSE(s.w().mesh);
    EXPECT_FALSE(s.ui.drew_text("Loading…"));
    // A second import of the same kind replaces the first: its result is never read.
    s.loads.clear();
    start_model_load(s.w(), obj);
    start_model_load(s.w(), obj);
    s.loads[0]();
    s.frames(1);
    EXPECT_FALSE(s.w().mesh);
    EXPECT_TRUE(s.ui.drew_text("Loading…"));
    s.loads[1]();
    s.frames(1);
    EXPECT_TRUE(s.w().mesh);
    // A thread that cannot start: the load message, no spinner.
    s.refuse = true;
    start_model_load(s.w(), obj);
    s.frames(1);
    EXPECT_EQ(s.w().geo.load_message, load_thread_error());
    EXPECT_FALSE(s.ui.drew_text("Loading…"));
}

TEST(Render3dWindowUi, TogglesAndReplay) {
    Shell s;
    s.f.open(app_test::northward_track());
    s.frames(2);
    s.click("Follow");
    EXPECT_FALSE(s.w().follow);
    s.click("HUD");
    EXPECT_TRUE(s.w().hud);
    s.w().ground_generation = 7;
    s.click("3D ground");
    EXPECT_FALSE(s.w().ground);
    s.click("3D ground");
    EXPECT_TRUE(s.w().ground);
    EXPECT_FALSE(s.w().ground_generation);
    // Replay: the shared cursor advances, counts as a running replay, stops at the end.
    s.app().set_cursor_time(5.0);
    press_play(s.w().clock, render_replay_range(*s.app().active_session()),
               s.app().workspace.cursor_time);
    // The last step taken a while ago, so that the next frame moves the cursor by at least that.
    s.w().clock.last_tick = std::chrono::steady_clock::now() - std::chrono::milliseconds(500);
    s.frames(1);
    EXPECT_TRUE(replay_running(s.app()));
    EXPECT_GE(s.app().workspace.cursor_time, 5.5);
    s.app().set_cursor_time(19.0);
    s.w().clock.last_tick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    s.frames(2);
    EXPECT_FALSE(s.w().clock.playing);
    EXPECT_DOUBLE_EQ(s.app().workspace.cursor_time, 19.9);
    EXPECT_FALSE(replay_running(s.app()));
    EXPECT_TRUE(s.ui.drew_text("00:19.90"));
    // The 3D view's replay counts too, while its window is open.
    s.app().scene3d.state.playing = true;
    EXPECT_FALSE(replay_running(s.app()));
    s.app().scene3d.state.open = true;
    EXPECT_TRUE(replay_running(s.app()));
}

TEST(Render3dWindowUi, GeorefPanelAndCalibration) {
    Shell s;
    s.f.open(app_test::northward_track());
    const fs::path dir = s.f.folder.path() / "model";
    fs::create_directories(dir);
    const fs::path model = dir / "ring.splat";
    fs::copy_file(kFixtures / "splat" / "minimal.splat", model);
    s.frames(2);
    s.import(model);
    ASSERT_TRUE(s.w().cloud);
    ASSERT_TRUE(s.w().geo.path_origin);
    // E = 100 m typed into the east field: the origin about 100 m east of the track start.
    s.frames(1);
    const ImVec2 east = centre_of(s.ui, "0.0 m");
    s.ui.click(east, [&] { s.body(); });
    s.ui.click(east, [&] { s.body(); });
    s.ui.key_down(platform::Key::LeftControl);
    s.ui.press_key(platform::Key::A, platform::MOD_CTRL);
    s.frames(1);
    s.ui.key_up(platform::Key::LeftControl);
    s.ui.type_text("100");
    s.frames(1);
    s.ui.press_key(platform::Key::Enter);
    s.frames(2);
    const auto moved = latlon_to_local(s.w().geo.georef.lat, s.w().geo.georef.lon, 45.0, 7.0);
    EXPECT_NEAR(moved[0], 100.0, 0.5);
    EXPECT_NEAR(moved[1], 0.0, 0.01);
    EXPECT_TRUE(s.w().geo.dirty || fs::exists(dir / "ring.splat.georef.json"));
    // Moved away, then snapped back to the track start: saved beside the model.
    s.w().geo.georef.lat += 0.001;
    s.click("Snap to track");
    EXPECT_DOUBLE_EQ(s.w().geo.georef.lat, 45.0);
    s.frames(1);
    EXPECT_TRUE(fs::exists(dir / "ring.splat.georef.json"));
    fs::remove(dir / "ring.splat.georef.json");
    // A legacy georef (axes 0, Z up) shows "Z↑"; choosing "Z up" is no change: nothing saved.
    s.w().geo.georef.axes = 0;
    s.w().geo.georef.z_up = true;
    s.frames(1);
    const std::uint64_t generation = s.w().geo.generation;
    s.click("Z↑");
    s.frames(1);
    s.click("Z up");
    EXPECT_EQ(s.w().geo.georef.axes, 2);
    s.frames(1);
    EXPECT_EQ(s.w().geo.generation, generation);
    EXPECT_FALSE(fs::exists(dir / "ring.splat.georef.json"));
    // Calibration: picks 5 m apart, real distance 10 m: the scale doubles about the midpoint.
    s.w().geo.calibrating = true;
    s.w().geo.calibration_picks = {{10, 0, 0}, {15, 0, 0}};
    s.w().geo.real_distance = 10;
    s.frames(1);
    EXPECT_TRUE(s.ui.drew_text("measured: 5.00 m"));
    s.click("Apply");
    EXPECT_DOUBLE_EQ(s.w().geo.georef.scale, 2.0);
    EXPECT_FALSE(s.w().geo.calibrating);
    const auto en = latlon_to_local(s.w().geo.georef.lat, s.w().geo.georef.lon, 45.0, 7.0);
    EXPECT_NEAR(en[0], -12.5, 1e-6);  // 12.5 − 2 · (12.5 − 0)
    // Equal points: nothing changes and the row stays open.
    s.w().geo.calibrating = true;
    s.w().geo.calibration_picks = {{3, 3, 0}, {3, 3, 0}};
    s.frames(1);
    s.click("Apply");
    EXPECT_DOUBLE_EQ(s.w().geo.georef.scale, 2.0);
    EXPECT_TRUE(s.w().geo.calibrating);
    s.click("Cancel");
    EXPECT_FALSE(s.w().geo.calibrating);
    EXPECT_TRUE(s.w().geo.calibration_picks.empty());
}

TEST(Render3dWindowUi, ALargeProcessorMeshIsPaintedWhole) {
    test_ui::HeadlessUi ui{{400, 300}};
    PainterMesh m;
    m.vertices.resize(70'000, PainterVertex{1, 1, 0, 0, 0xffffffffu});
    for (std::uint32_t q = 0; q < 70'000 / 4; ++q)
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(q * 4 + i);
    std::vector<MeshPiece> pieces;
    int vertices = 0, indices = 0;
    ui.frames(1, [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("mesh");
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int v0 = list->VtxBuffer.Size, i0 = list->IdxBuffer.Size;
        paint_painter_mesh(*list, m, pieces);
        vertices = list->VtxBuffer.Size - v0;
        indices = list->IdxBuffer.Size - i0;
        ImGui::End();
    });
    EXPECT_EQ(vertices, 70'000);
    EXPECT_EQ(indices, static_cast<int>(m.indices.size()));
    EXPECT_GE(pieces.size(), 2u);
}

TEST(Render3dWindowUi, ARunningRecordingEndsWithItsWindow) {
    app_test::Folder folder;
    const fs::path mp4 = folder.path() / "left.mp4";
    {
        SplatWindow w;
        w.recorder = start_3d_recording(mp4, 30);
        RecordedFrame f;
        f.width = 64;
        f.height = 48;
        f.pixels.assign(64 * 48 * 3, 90);
        EXPECT_TRUE(push_recorder_frame(*w.recorder, std::move(f)));
    }
    EXPECT_TRUE(fs::exists(mp4));
}

// The track is kept between frames: a steady frame, and a cursor moved without the camera
// following, draw the same track without drawing it again; turning the camera draws it again,
// elsewhere. What the harness reads (the kept lines written back into the draw list) is the
// drawing's own vertices.
TEST(Render3dWindowUi, TheTrackIsDrawnAgainOnlyWhenTheCameraMoves) {
    Shell s;
    s.f.open(app_test::northward_track());
    s.w().follow = false;
    s.frames(3);
    // The track's vertices (its colour, any alpha: the fringes), in drawing order.
    const auto track = [] {
        std::vector<ImVec2> out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawVert& v : list->VtxBuffer)
                if ((v.col & 0x00FFFFFFu) == (IM_COL32(60, 156, 255, 0) & 0x00FFFFFFu))
                    out.push_back(v.pos);
        }
        return out;
    };
    const auto generation = [&] {
        const platform::KeptMeshGeometry* g = s.w().track_lines.geometry();
        return g ? g->generation : 0;
    };
    const auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
        return true;
    };
    const std::vector<ImVec2> first = track();
    const std::uint64_t recorded = generation();
    ASSERT_NE(recorded, 0u);
    ASSERT_GT(first.size(), 8u);
    s.frames(2);
    EXPECT_EQ(generation(), recorded) << "a steady frame keeps the lines";
    EXPECT_TRUE(same(track(), first));
    s.app().set_cursor_time(s.app().workspace.cursor_time + 3.0);
    s.frames(2);
    EXPECT_EQ(generation(), recorded) << "the cursor alone leaves the track as it was";
    EXPECT_TRUE(same(track(), first));
    s.w().yaw += 0.4;
    s.frames(1);
    EXPECT_NE(generation(), recorded) << "a turned camera draws the track again";
    EXPECT_FALSE(same(track(), first));
}

// The processor path while the camera turns: every frame is drawn in an order made in that
// frame for that frame's camera (the serial sort's order for its direction, byte for byte), and
// what the frame draws is that order's projection; a still frame makes no order and copies
// nothing again.
TEST(Render3dWindowUi, ATurningCameraDrawsEachFrameInItsOwnOrder) {
    Shell s;
    s.f.open(app_test::northward_track());
    SplatWindow& w = s.w();
    w.follow = false;
    s.frames(2);
    ASSERT_TRUE(w.geo.path_origin);
    auto cloud = std::make_shared<SplatCloud>();
    for (int i = 0; i < 3000; ++i) {
        const float x = static_cast<float>(i % 60) - 30.0f, y = static_cast<float>(i / 60) - 25.0f;
        cloud->positions.push_back({x, y, 0.3f * static_cast<float>(i % 7)});
        cloud->covariances.push_back({0.04f, 0, 0, 0.04f, 0, 0.04f});
        cloud->colours.push_back(0xC0000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8));
    }
    cloud->total_count = cloud->positions.size();
    w.cloud = cloud;
    w.geo.georef.lat = (*w.geo.path_origin)[0];
    w.geo.georef.lon = (*w.geo.path_origin)[1];
    ++w.geo.generation;
    aim_at_model(w.geo, LoadedModel{w.cloud.get(), nullptr});
    s.frames(2);
    // The forward vector the view's orbit gives its camera.
    auto forward = [&] {
        const double cp = std::cos(w.pitch);
        return Vec3{-cp * std::sin(w.yaw), -cp * std::cos(w.yaw), -std::sin(w.pitch)};
    };
    const Mat3 m = georef_matrix(w.geo.georef);
    for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        w.yaw += 0.05;
        const std::uint64_t version = w.order.order_version;
        s.frames(1);
        EXPECT_EQ(w.order.order_version, version + 1) << "one order, made in the frame";
        const DepthOrder& o = w.order.depth_order;
        const Vec3 f = forward();
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(o.forward[a], f[a], 1e-9);
        const Vec3 d{m[0][0] * f[0] + m[1][0] * f[1] + m[2][0] * f[2],
                     m[0][1] * f[0] + m[1][1] * f[1] + m[2][1] * f[2],
                     m[0][2] * f[0] + m[1][2] * f[1] + m[2][2] * f[2]};
        const SortedSplats serial = sort_splats_by_depth(*cloud, *w.order.subset, d);
        EXPECT_EQ(o.positions, serial.positions);
        // The kept mesh drawn holds this frame's drawing.
        EXPECT_TRUE(w.splat_mesh.holds(w.order.mesh.serial));
        EXPECT_GT(w.order.mesh.quads, 1000u);
    }
    const std::uint64_t version = w.order.order_version;
    const platform::KeptMeshGeometry* g = w.splat_mesh.geometry();
    ASSERT_TRUE(g);
    const std::uint64_t generation = g->generation;
    s.frames(3);
    EXPECT_EQ(w.order.order_version, version) << "a still camera keeps its order";
    EXPECT_EQ(w.splat_mesh.geometry()->generation, generation) << "and its drawing";
}
