// The update's video frames: the lanes requested from the ticked comparison entries, the cursor
// following the video window over a cut timeline, the replay wrap while the video plays, and the
// floating video view windows (closing one of three, new views in the preset directions).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/comparaison.hpp"
#include "app/video_window_windows.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Shell {
    LangGuard lang;
    Folder folder;
    test_ui::HeadlessUi ui{{1400, 900}};
    std::unique_ptr<App> app;

    Shell() {
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json",
                     R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
        app = std::make_unique<App>(start_in(folder, folder.write("run.csv", kCsv)));
        frame();  // the application's language is French: the window titles read so
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // The window's own video: 2 s of the video clock ahead of the data, both clocks known.
    void give_video() {
        app->video = new_video_window(TelemetryVideo{1'000.0, "/videos/main.mp4", 2.0, false});
        app->data.session->epoch_utc = 1'010.0;
    }
};

CompareSelection tick(std::optional<std::size_t> file, std::optional<std::size_t> lap,
                      double offset = 0.0) {
    CompareSelection s;
    s.file = file;
    s.lap = lap;
    s.offset_s = offset;
    s.colour = platform::Color32{0x10, 0x20, 0x30, 0xFF};
    return s;
}

std::unique_ptr<ComparedFile> compared(std::string name, std::optional<TelemetryVideo> video) {
    auto f = std::make_unique<ComparedFile>();
    f->name = std::move(name);
    f->session.time = TimeBase(std::vector<double>{5.0, 6.0, 7.0});
    f->laps = {Lap{1, 5.0, 6.0, false}, Lap{2, 6.0, 7.0, false}};
    f->video = std::move(video);
    return f;
}

}  // namespace

TEST(VideoLanes, OneLanePerTickedEntryWithAVideo) {
    Shell s;
    s.give_video();
    App& app = *s.app;
    app.data.laps = {Lap{1, 0.0, 0.1, false}, Lap{2, 0.1, 0.2, false}, Lap{3, 0.2, 0.3, false}};
    app.data.compared_files.push_back(compared("plain.csv", std::nullopt));
    app.data.compared_files.push_back(
        compared("cam.mp4", TelemetryVideo{std::nullopt, "/videos/cam.mp4", -1.0, true}));
    app.data.compare_mode = true;
    app.workspace.cursor_time = 0.05;
    app.data.compare_selection = {
        tick(std::nullopt, 1),        // the open file's second lap
        tick(0, 0),                   // a compared file without video: none
        tick(std::nullopt, 2, 0.01),  // the open file's third lap, shifted
        tick(1, 1),                   // a compared camera recording: its own video
        tick(std::nullopt, 7),        // no such lap: none
        tick(5, 0),                   // no such file: none
        tick(1, std::nullopt),        // the whole compared file
    };
    const std::vector<LaneRequest> r = video_lane_requests(app);
    struct Want {
        const char* key;
        const char* label;
        const char* path;
        double time;
        std::optional<std::pair<double, double>> lap;
    };
    // Open file: m(x) = x + 2 (offset) + 1010 − 1000 (clocks) = x + 12. Compared camera
    // recording: its own offset only (no clock on its side), m(x) = x − 1.
    const Want want[] = {
        {":1", "run.csv · 1", "/videos/main.mp4", 0.05 + 0.1 + 12, std::pair{12.1, 12.2}},
        {":2", "run.csv · IN", "/videos/main.mp4", 0.05 + 0.2 - 0.01 + 12, std::pair{12.2, 12.3}},
        {"1:1", "cam.mp4 · IN", "/videos/cam.mp4", 0.05 + 6.0 - 1.0, std::pair{5.0, 6.0}},
        {"1:", "cam.mp4", "/videos/cam.mp4", 0.05 + 5.0 - 1.0, std::nullopt},
    };
    ASSERT_EQ(r.size(), std::size(want));
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(want[i].key);
        EXPECT_EQ(r[i].key, want[i].key);
        EXPECT_EQ(r[i].label, want[i].label);
        EXPECT_EQ(r[i].source.path, fs::path(want[i].path));
        EXPECT_NEAR(r[i].time, want[i].time, 1e-9);
        ASSERT_EQ(r[i].lap_range.has_value(), want[i].lap.has_value());
        if (want[i].lap) {
            EXPECT_NEAR(r[i].lap_range->first, want[i].lap->first, 1e-9);
            EXPECT_NEAR(r[i].lap_range->second, want[i].lap->second, 1e-9);
        }
        EXPECT_EQ(r[i].color, 0xFF302010u);
    }
    EXPECT_TRUE(r[3].source.spherical);

    // The frame's step hands them to the window; leaving comparison drops every lane.
    video_lanes_frame(app);
    ASSERT_EQ(app.video->lanes.size(), 4u);
    EXPECT_EQ(app.video->lanes[0].label, "run.csv · 1");
    app.data.compare_mode = false;
    EXPECT_TRUE(video_lane_requests(app).empty());
    video_lanes_frame(app);
    EXPECT_TRUE(app.video->lanes.empty());
}

TEST(VideoLanes, TwoTickedLapsOfTheOpenFileAndOneWithoutVideo) {
    Shell s;
    s.give_video();
    App& app = *s.app;
    app.data.laps = {Lap{1, 0.0, 0.1, false}, Lap{2, 0.1, 0.2, false}, Lap{3, 0.2, 0.3, false}};
    app.data.compared_files.push_back(compared("plain.csv", std::nullopt));
    app.data.compare_mode = true;
    app.data.compare_selection = {tick(std::nullopt, 0), tick(std::nullopt, 1), tick(0, 1)};
    s.frame();  // the update itself assigns them
    ASSERT_EQ(app.video->lanes.size(), 2u);
    EXPECT_EQ(app.video->lanes[0].label, "run.csv · OUT");
    EXPECT_EQ(app.video->lanes[1].label, "run.csv · 1");
    // A file without times and no lap named: no lane; without the window: none at all.
    app.data.compared_files.push_back(
        compared("empty.mp4", TelemetryVideo{std::nullopt, "/videos/e.mp4", 0.0, false}));
    app.data.compared_files.back()->session.time = TimeBase(std::vector<double>{});
    app.data.compare_selection = {tick(1, std::nullopt)};
    EXPECT_TRUE(video_lane_requests(app).empty());
    app.video.reset();
    app.data.compare_selection = {tick(std::nullopt, 0)};
    EXPECT_TRUE(video_lane_requests(app).empty());
}

TEST(VideoCursor, FollowsTheVideoOverACutTimeline) {
    Shell s;
    s.give_video();
    App& app = *s.app;
    // Two kept parts: source 0…10 at 0, source 20…30 at 10; the cut timeline ends at 20.
    app.data.cut_session = *app.data.session;
    app.data.cut_segments = {CutSegment{0, 10, 0}, CutSegment{20, 30, 10}};
    const struct {
        const char* name;
        double cursor;  // on the cut timeline
        bool playing;
        double before, returned;  // uncut
        double cursor_after;
        bool playing_after;
    } cases[] = {
        {"inside the first part", 5, true, 5, 7, 7, true},
        {"through the gap: the second part's start", 9.9, true, 9.9, 12, 10, true},
        {"inside the second part", 10, true, 20, 25, 15, true},
        {"past the end: stops at the end", 19.5, true, 29.5, 31, 20, false},
        {"at the end while playing: from 0 again", 20, true, 30, 31, 0, true},
        {"not moved", 5, true, 5, 5 + 1e-10, 5, true},
        {"not finite: ignored", 5, true, 5, kNan, 5, true},
        {"infinite: ignored", 5, true, 5, kInf, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.workspace.cursor_time = c.cursor;
        app.video->playing = c.playing;
        follow_video_time(app, c.before, c.returned);
        EXPECT_NEAR(app.workspace.cursor_time, c.cursor_after, 1e-9);
        EXPECT_EQ(app.video->playing, c.playing_after);
    }
    // Without cuts the cursor takes the time as it is, never a non-finite one.
    app.data.cut_segments.clear();
    app.workspace.cursor_time = 1.0;
    follow_video_time(app, 1.0, 42.0);
    EXPECT_EQ(app.workspace.cursor_time, 42.0);
    follow_video_time(app, 42.0, -kInf);
    EXPECT_EQ(app.workspace.cursor_time, 42.0);
}

TEST(VideoCursor, TheReplayWrapsWhileTheVideoPlays) {
    Shell s;
    s.give_video();
    App& app = *s.app;
    app.data.laps = {Lap{1, 0.0, 0.1, false}, Lap{2, 0.1, 0.25, false}};
    app.data.compare_mode = true;
    app.data.compare_selection = {tick(std::nullopt, 0), tick(std::nullopt, 1)};
    app.workspace.cursor_time = 0.2;  // past the longest ticked lap (0.15 s)
    app.video->playing = false;
    EXPECT_FALSE(replay_running(app));
    refresh_comparison(app);
    EXPECT_EQ(app.workspace.cursor_time, 0.2);
    app.video->playing = true;
    EXPECT_TRUE(replay_running(app));
    refresh_comparison(app);
    EXPECT_NEAR(app.workspace.cursor_time, 0.05, 1e-12);
    app.video.reset();
    EXPECT_FALSE(replay_running(app));
}

namespace {

// The centre of a floating window's title-bar close button, found by the window's identifier.
std::optional<ImVec2> close_button_of(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByName(id);
    if (!w || !w->WasActive) return std::nullopt;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    return ImVec2{w->Pos.x + w->Size.x - style.FramePadding.x - 0.5f * size,
                  w->Pos.y + style.FramePadding.y + 0.5f * size};
}

std::vector<std::uint64_t> view_ids(const App& app) {
    std::vector<std::uint64_t> ids;
    for (const VideoView& v : app.video->views) ids.push_back(v.id);
    return ids;
}

}  // namespace

TEST(VideoViewWindows, CloseOneOfThreeAndAddInThePresetDirections) {
    Shell s;
    s.give_video();
    App& app = *s.app;
    app.workspace.tiles_mode = false;
    add_video_view(*app.video);
    add_video_view(*app.video);
    const std::vector<std::uint64_t> ids = view_ids(app);
    ASSERT_EQ(ids.size(), 3u);
    // Each view its own window, placed apart so that their title bars do not overlap.
    for (int i = 0; i < 3; ++i) {
        s.ui.frame([&] {
            for (int k = 0; k < 3; ++k) {
                const std::string id = "###video_view" + std::to_string(ids[k]);
                ImGui::SetWindowPos(id.c_str(), {40.0f + 440.0f * k, 80.0f});
                ImGui::SetWindowSize(id.c_str(), {400.0f, 300.0f});
            }
            update_frame(app, s.ui.context(), platform::frame_keys());
        });
    }
    EXPECT_TRUE(s.ui.drew_text("Vidéo · Avant"));
    EXPECT_TRUE(s.ui.drew_text("Vidéo · Droite"));
    EXPECT_TRUE(s.ui.drew_text("Vidéo · Gauche"));
    std::optional<ImVec2> close;
    s.ui.frame([&] {
        close = close_button_of(("###video_view" + std::to_string(ids[1])).c_str());
        update_frame(app, s.ui.context(), platform::frame_keys());
    });
    ASSERT_TRUE(close);
    s.ui.click(*close, [&] { update_frame(app, s.ui.context(), platform::frame_keys()); });
    s.frame();
    EXPECT_EQ(view_ids(app), (std::vector<std::uint64_t>{ids[0], ids[2]}));
    EXPECT_FALSE(s.ui.drew_text("Vidéo · Droite"));

    // Every view closed, then four new ones from the Windows menu: 0°, 90°, −90°, 180°, each
    // with the next identifier.
    close_video_view(app, ids[0]);
    close_video_view(app, ids[2]);
    std::vector<float> yaws;
    for (int i = 0; i < 4; ++i) {
        command("video_view").act(app);
        s.frame();
        yaws.push_back(app.video->views.back().yaw);
        EXPECT_EQ(app.video->views.back().id, ids[2] + 1 + i);
        EXPECT_EQ(app.video->views.back().fov, 100.0f);
    }
    EXPECT_EQ(yaws, (std::vector<float>{0.0f, 90.0f, -90.0f, 180.0f}));
    EXPECT_TRUE(s.ui.drew_text("Vidéo · Arrière"));
}
