// A picture of the program on demand: starts its window (under a private Xvfb when there is no
// display) with a private profile folder, opens FILE through the front door, applies a workspace
// file when one is given, draws a few frames and writes the window's pixels to a PNG file.
//
//   shot FILE OUT.png [--workspace W.json] [--size 1600x1000] [--compare 1,2] [--open WINDOW]
//        [--f1-base URL] [--tile-base URL] [--cursor SECONDS] [--video VIDEO] [--model MODEL]
//        [--record OUT.mp4]
//   shot --help   (the usage, with every WINDOW name)
//
// --compare ticks those laps of the file (numbered from 0 in its lap list) and turns comparison
// mode on, once the workspace is applied.
// --cursor moves the shared cursor to that session time once the workspace is applied.
// --drop CHANNEL drops that channel of the session on the first time window, as a drag from the
// channel list does, once the workspace is applied.
// --scroll-x POINTS scrolls the rows of every numeric table and lap report that many points
// sideways before the picture.
// WINDOW opens one window over the session: "rtk" (the GNSS correction window, public-network
// mode), "rtk-own" (the same window in the own-box base mode), "map" (the GPS map), "folder"
// (the folder analysis window on FILE's folder, waiting for its result), "f1" (the OpenF1 download
// window on the service at --f1-base URL, default the public one: it waits for each list, chooses
// the first Grand Prix and the first session and ticks every car), or one of the shell's dialogs:
// "about", "close-session", "vehicle", "aliases", "glossary"; the fusion dock on its first
// page ("fusion_dock") or its second ("fusion_dock_noise"); "decoding" (FILE a video:
// imported with its video window, the decode details panel drawn over it in a window of its own,
// once its decoder has delivered a picture); "proposal" (the GNSS measurements proposal over the
// RTCM files found beside FILE), "chip" (the automatic correction's progress chip), "rover" (the
// rover data window on FILE's folder as a local rover location, waiting for its listing), "video"
// (FILE a video: imported, its view in a tile pane once it shows a picture), "scene3d_window"
// (the 3D view, once its downloads have come; with --tile-base every one of them goes there),
// "splat_window" (the 3D Render window with its heads-up display and the model of --model, once
// it has arrived and its splats are ordered; with --record OUT.mp4 the view records 12 frames
// there first),
// "lanes" (the same video import,
// then FILE added again as a compared file and both whole files ticked in comparison mode: two
// compared lanes in the view, once both show a picture), "linked-video" (FILE
// a QXR file whose folder's pairs file links videos to it: the linked-video choice the open road
// leaves), "no-overlap" (VIDEO imported over FILE as File → Import video does, when their clocks
// share no instant: the window that asks what to do), "studio_video" (FILE a video: imported, the
// studio window on its default layout with the speed dial selected, once the video shows a
// picture), "scene3d_window" (the 3D view, once its downloads have come; with --tile-base every
// one of them goes there). A VBOX
// log or a GoPro video, which the front door leaves to the video import, is read as that import
// reads it and becomes the session.
//
// --tile-base URL serves both map backgrounds' tiles from URL (a local stand-in may answer in
// plain HTTP on the loopback); the picture waits for the tiles asked for. Without it the tiles
// come from the public services.
//
// Exit 0 with the picture written; 1 with the error text when the file cannot be opened, the
// workspace cannot be applied, the window cannot be made or the picture cannot be written.
#include <GL/gl.h>
#include <fcntl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spawn.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/comparaison.hpp"
#include "app/f1_windows.hpp"
#include "app/video_window_windows.hpp"
#include "map/ui/map_tiles.hpp"
#include "app/mod.hpp"
#include "app/studio_windows.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "windows/plot_window.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "video/video_monitor.hpp"
#include "video/video_reserve.hpp"
#include "formats/video_telemetry.hpp"
#include "video_window/ui/decode_panel.hpp"
#include "video_window/video_window_state.hpp"
#include "workspace/workspace_file.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Args {
    fs::path file;
    fs::path out;
    std::optional<fs::path> workspace;
    std::optional<std::string> open;
    std::optional<std::string> f1_base;
    std::optional<std::string> tile_base;
    std::optional<double> cursor;  // the shared cursor's time, s
    std::optional<fs::path> video;  // imported over FILE for --open no-overlap
    std::optional<fs::path> model;  // imported into the 3D Render window for --open splat_window
    std::optional<fs::path> record;  // the 3D Render window records 12 frames there
    std::vector<std::size_t> compare;  // laps of the open file ticked for comparison
    std::optional<std::string> drop;   // a channel dropped on the first time window
    std::optional<float> scroll_x;     // the tables' and lap reports' rows scrolled sideways
    int width = 1600;
    int height = 1000;
};

// The names --open takes.
constexpr std::string_view kWindows[] = {
    "rtk",           "rtk-own",  "map",          "folder",     "f1",          "about",
    "close-session", "vehicle",  "aliases",      "glossary",   "fusion_dock", "fusion_dock_noise",
    "decoding",      "proposal", "chip",         "rover",      "video",       "scene3d_window",
    "splat_window",  "lanes",    "linked-video", "no-overlap", "studio_video"};

// The usage line, the one the README shows (a test holds them equal).
std::string usage() {
    std::string open;
    for (std::string_view w : kWindows) {
        if (!open.empty()) open += '|';
        open += w;
    }
    return "usage: shot FILE OUT.png [--workspace W.json] [--size 1600x1000] [--compare 1,2] "
           "[--drop CHANNEL] [--scroll-x POINTS] [--open " +
           open +
           "] [--f1-base URL] [--tile-base URL] [--cursor SECONDS] [--video VIDEO] "
           "[--model MODEL] [--record OUT.mp4]\n";
}

std::optional<Args> parse_args(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    Args a;
    a.file = argv[1];
    a.out = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--workspace" && i + 1 < argc) {
            a.workspace = fs::path(argv[++i]);
        } else if (k == "--video" && i + 1 < argc) {
            a.video = fs::path(argv[++i]);
        } else if (k == "--model" && i + 1 < argc) {
            a.model = fs::path(argv[++i]);
        } else if (k == "--record" && i + 1 < argc) {
            a.record = fs::path(argv[++i]);
        } else if (k == "--drop" && i + 1 < argc) {
            a.drop = argv[++i];
        } else if (k == "--scroll-x" && i + 1 < argc) {
            a.scroll_x = std::strtof(argv[++i], nullptr);
        } else if (k == "--cursor" && i + 1 < argc) {
            a.cursor = std::strtod(argv[++i], nullptr);
        } else if (k == "--open" && i + 1 < argc) {
            a.open = argv[++i];
            if (std::find(std::begin(kWindows), std::end(kWindows), *a.open) ==
                std::end(kWindows))
                return std::nullopt;
        } else if (k == "--f1-base" && i + 1 < argc) {
            a.f1_base = argv[++i];
        } else if (k == "--tile-base" && i + 1 < argc) {
            a.tile_base = argv[++i];
        } else if (k == "--compare" && i + 1 < argc) {
            const std::string list = argv[++i];
            std::size_t at = 0;
            while (at <= list.size()) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                const std::string item = list.substr(at, comma - at);
                char* end = nullptr;
                const unsigned long n = std::strtoul(item.c_str(), &end, 10);
                if (item.empty() || *end != '\0' || n > 100000) return std::nullopt;
                a.compare.push_back(n);
                at = comma + 1;
            }
        } else if (k == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &a.width, &a.height) != 2 || a.width < 200 ||
                a.height < 200 || a.width > 8192 || a.height > 8192)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return a;
}

// Whether DISPLAY names a local X server that accepts a connection (a remote one is trusted).
bool display_usable() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    if (d[0] != ':') return true;
    const int n = std::atoi(d + 1);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A private X server on the first free display number from 90; its pid, or -1.
pid_t start_xvfb(int width, int height) {
    for (int n = 90; n <= 140; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        const std::string disp = ":" + std::to_string(n);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> argv_s{"Xvfb", disp, "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> argv_p;
        for (std::string& s : argv_s) argv_p.push_back(s.data());
        argv_p.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv_p.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        setenv("DISPLAY", disp.c_str(), 1);
        for (int k = 0; k < 100; ++k) {
            if (display_usable()) return pid;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;  // it died: try the next number
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

// What the run gives back (the shell owns the application and drops it before returning).
struct Shot {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    std::optional<std::string> error;
};

// Runs the application, and after a few frames reads what was shown.
class ShotApp final : public platform::App {
  public:
    ShotApp(std::unique_ptr<::App> app, const Args& args, Shot& out)
        : app_(std::move(app)), args_(args), out_(out) {}

    void update(platform::Frame& frame) override {
        ++frames_;
        if (frames_ == 2 && args_.workspace) {
            auto layout = load_layout(*args_.workspace);
            if (!layout || !restore_workspace(*app_, *layout)) {
                out_.error =
                    layout ? std::string("the workspace could not be applied") : layout.error();
                frame.close();
                return;
            }
        }
        if (frames_ == 2 && args_.cursor) app_->set_cursor_time(*args_.cursor);
        if (frames_ == 2 && args_.drop) drop_on_first_time_window(*args_.drop);
        if (frames_ >= 4 && args_.scroll_x) scroll_rows_sideways(*args_.scroll_x);
        if (frames_ == 2 && args_.open == "lanes") {
            // The open file and the same recording compared: two whole-file lanes.
            add_compared_file(*app_, fs::absolute(args_.file));
            toggle_compared_selection(*app_, std::nullopt, std::nullopt);
            toggle_compared_selection(*app_, 0, std::nullopt);
            set_compare_mode(*app_, true);
        }
        if (frames_ == 2 && !args_.compare.empty()) {
            for (const std::size_t lap : args_.compare)
                toggle_compared_selection(*app_, std::nullopt, lap);
            set_compare_mode(*app_, true);
        }
        // The windows whose jobs fill them are waited for (at most about a minute).
        if (frames_ == 3 && settle_frames_ < 12000 && settling()) {
            --frames_;
            ++settle_frames_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The picture of the frame before: what the front buffer shows now.
        if (frames_ == kFrames + 1) {
            read_front();
            frame.close();
        }
        app_->update(frame);
        if (args_.open == "decoding") decoding_panel();
        platform::request_repaint();
    }
    platform::Rgba clear_color() const override { return app_->clear_color(); }

  private:
    static constexpr int kFrames = 8;

    void drop_on_first_time_window(const std::string& name) {
        const SessionData* session = app_->active_session();
        if (!session) return;
        const auto channel = channel_index_exact(*session, name);
        if (!channel) return;
        std::array<Rgba, 8> series{};
        for (std::size_t k = 0; k < 8; ++k) {
            const platform::Color32 c = current_palette()[k];
            series[k] = {c.r, c.g, c.b, c.a};
        }
        for (PlotWindow& w : app_->workspace.plot_windows) {
            if (w.kind != PlotKind::Time) continue;
            drop_channel(w, *session, *channel, series);
            return;
        }
    }

    // The scroll areas of the tables' rows ("tbl") and of the lap reports' ("lap_rep").
    static void scroll_rows_sideways(float x) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string_view name = w->Name;
            if (name.find("/tbl_") != std::string_view::npos ||
                name.find("/lap_rep_") != std::string_view::npos)
                ImGui::SetScrollX(w, x);
        }
    }

    // Whether a job of the window asked for still runs, or a list came that the next choice
    // follows (the F1 window: first Grand Prix, first session, every car ticked).
    bool settling() {
        if (args_.tile_base && app_->workspace.map) {
            const MapView& map = *app_->workspace.map;
            for (const auto* tiles : {map.plan_tiles.get(), map.satellite_tiles.get()})
                if (tiles && tiles->loading()) return true;
        }
        // The estimator window waits for the video's sound.
        if (app_->sound.settings.open &&
            std::holds_alternative<PcmState::Extracting>(app_->sound.pcm.value))
            return true;
        // A 360 video of the workspace: until its views are drawn, by the card or the processor.
        if (args_.workspace && app_->video && app_->video->spherical && !app_->video->open_error &&
            !app_->video->views.empty() && app_->video->views.front().texture == 0 &&
            !app_->video->gpu_drawn)
            return true;
        if (!args_.open) return false;
        if (*args_.open == "video") {
            // Until the view shows its first picture (or the video cannot open).
            if (!app_->video || app_->video->open_error || app_->video->views.empty()) return false;
            return app_->video->views.front().texture == 0 && !app_->video->gpu_drawn;
        }
        if (*args_.open == "lanes") {
            // Until both lanes show their picture (or one cannot open).
            if (!app_->video || app_->video->open_error || app_->video->views.empty()) return false;
            const VideoWindow& w = *app_->video;
            if (w.lanes.size() < 2) return true;
            for (const VideoLane& l : w.lanes)
                if (l.open_error) return false;
            const auto& textures = w.views.front().lane_textures;
            return textures.size() < 2 || std::any_of(textures.begin(), textures.end(),
                                                      [](const auto& t) { return t.texture == 0; });
        }
        if (*args_.open == "studio_video") {
            if (!app_->video || app_->video->open_error) return false;
            return !app_->video->decoder || !app_->video->decoder->shown;
        }
        if (*args_.open == "decoding") {
            if (!app_->video || app_->video->open_error) return false;
            if (!app_->video->decoder) return true;
            const DecoderStatus status = decoder_status(*app_->video->decoder);
            return !status.label && !status.error;
        }
        if (*args_.open == "splat_window") {
            // Until the model has arrived and its first depth order is made.
            SplatWindow& w = app_->splat_window;
            if (w.mesh_channel || w.splat_channel) return true;
            if (w.cloud && w.order.depth_order.positions.empty()) return true;
            if (!w.recorder) return false;
            // With --record: 12 frames through the view's read-back, then the file finished and
            // its line printed.
            if (w.recorder->frames_sent < 12) return true;
            Recorder rec = std::move(*w.recorder);
            w.recorder.reset();
            const auto done = stop_3d_recording(rec);
            std::printf("%s\n", done ? recording_result_text(done.value()).c_str()
                                     : done.error().c_str());
            return false;
        }
        if (*args_.open == "scene3d_window") {
            // Until its downloads have come (or failed) and the ground picture is a texture.
            const Scene3dWindow& w = app_->scene3d;
            return w.state.imagery_job || w.state.terrain_job || w.state.buildings_job ||
                   (w.state.ground_image_info && !w.ground_texture);
        }
        if (*args_.open == "folder") return app_->folder_analysis.receiver.has_value();
        if (*args_.open == "rover") return app_->storage.listing.valid();
        if (*args_.open != "f1") return false;
        F1DialogState& f1 = app_->f1;
        if (f1.meetings_job || f1.sessions_job || f1.drivers_job) return true;
        F1DialogEdits e = f1_current_edits(f1);
        if (!f1.gp_selection && !f1.meetings.empty()) {
            e.gp_selection = 0;
        } else if (f1.gp_selection && !f1.session_selection && !f1.sessions.empty()) {
            e.session_selection = 0;
        } else if (f1.session_selection && f1.ticked.empty() && !f1.drivers.empty()) {
            for (const Driver& d : f1.drivers) e.ticked.insert(d.driver_number);
            apply_f1_edits(*app_, e);
            return false;
        } else {
            return false;
        }
        apply_f1_edits(*app_, e);
        return true;
    }

    // The decode details panel of the video window, as the transport bar's menu shows it.
    void decoding_panel() {
        if (!app_->video) return;
        const VideoWindow& w = *app_->video;
        DecodePanelInputs in;
        if (w.decoder)
            if (auto way = decoder_status(*w.decoder).label)
                in.adapter = acceleration_device(monitor_snapshot(), *way);
        in.quality = w.quality;
        in.lane_detail = w.lane_detail;
        in.window = &w;
        in.warning = emulation_warning(machine_architecture(), ffmpeg_architecture());
        in.gpu_view = w.gpu_drawn;
        ImGui::SetNextWindowPos({40.0f, 60.0f}, ImGuiCond_Always);
        ImGui::Begin("##decoding_panel", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        decode_details_panel(in);
        ImGui::End();
    }

    void read_front() {
        GLint vp[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, vp);
        const int width = vp[2];
        const int height = vp[3];
        out_.width = width;
        out_.height = height;
        if (width <= 0 || height <= 0) return;
        std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        std::vector<unsigned char>& pixels = out_.pixels;
        pixels.resize(rows.size());
        const std::size_t stride = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(rows.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride,
                        pixels.data() + static_cast<std::size_t>(y) * stride);
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    }

    std::unique_ptr<::App> app_;
    Args args_;
    Shot& out_;
    int frames_ = 0;
    int settle_frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    const auto args = parse_args(argc, argv);
    if (!args) {
        std::fputs(usage().c_str(), stderr);
        return 1;
    }
    if (!fs::is_regular_file(args->file)) {
        std::fprintf(stderr, "%s: no such file\n", args->file.string().c_str());
        return 1;
    }
    pid_t xvfb = -1;
    if (!display_usable()) {
        xvfb = start_xvfb(args->width, args->height);
        if (xvfb < 0) {
            std::fprintf(stderr, "no display, and Xvfb could not be started\n");
            return 1;
        }
    }
    // A private profile folder (preferences, workspace, column-import memory, the toolkit's
    // window memory), removed at exit: the user's own files are neither read nor written, and
    // the picture depends only on FILE and the workspace given.
    char dir_template[] = "/tmp/ostrale-shot-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::fprintf(stderr, "cannot make a private folder\n");
        return 1;
    }
    unsetenv("USERPROFILE");
    unsetenv("LOCALAPPDATA");
    setenv("HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    std::optional<std::string> open_error;
    Shot shot;
    bool made = false;
    platform::NativeOptions options;
    options.title = "Ostrale";
    options.app_id = "ostrale";
    options.inner_size =
        platform::Size2{static_cast<float>(args->width), static_cast<float>(args->height)};
    const int rc =
        platform::run_native("Ostrale", options, [&]() -> std::unique_ptr<platform::App> {
            platform::set_fonts(theme::fonts());
            Settings appearance;
            theme::apply(ImGui::GetCurrentContext(), appearance);
            ImGui::GetIO().IniFilename = nullptr;
            if (args->tile_base)
                tiles::hosts() = {*args->tile_base, *args->tile_base, true};
            AppStart start;
            start.path = fs::absolute(args->file);
            start.prefs_file = fs::path(dir) / "prefs.json";
            auto app = std::make_unique<::App>(std::move(start));
            app->dialogs.about_open = false;
            const bool rtk = args->open && args->open->starts_with("rtk");
            const bool video_view = args->open == "video" || args->open == "lanes";
            const bool studio = args->open == "studio_video";
            if ((args->open == "decoding" || video_view || studio) && !app->data.session &&
                is_telemetry_file(args->file)) {
                auto source = open_telemetry_source(fs::absolute(args->file));
                if (!source) {
                    open_error = source.error();
                    return nullptr;
                }
                attach_video(*app, std::move(*source), args->file.filename().string());
            }
            if (!app->data.session && is_telemetry_file(args->file)) {
                if (auto source = open_telemetry_source(fs::absolute(args->file))) {
                    source->session.source = fs::absolute(args->file).string();
                    app->install_session(std::move(source->session), std::nullopt);
                }
            }
            if (app->file_error || !app->data.session) {
                open_error = app->file_error.value_or("the file could not be opened");
                return nullptr;
            }
            if (studio) {
                open_studio(*app);
                app->studio_window.editeur.selection = 1;
            } else if (video_view) {
                // The video's view in its tile pane.
                app->workspace.tiles_mode = true;
            } else if (args->open == "map") {
                open_map_window(*app);
            } else if (args->open == "splat_window") {
                // The window with its heads-up display, the model of --model loading.
                app->splat_window.open = true;
                app->splat_window.hud = true;
                if (args->model) start_model_load(app->splat_window, fs::absolute(*args->model));
                if (args->record)
                    app->splat_window.recorder = start_3d_recording(fs::absolute(*args->record), 30);
            } else if (args->open == "scene3d_window") {
                app->scene3d.state.open = true;
                if (args->tile_base) {
                    // Every download of the 3D view from the local stand-in.
                    Scene3dServices& s = app->scene3d.services;
                    s.osm_origin = s.imagery_origin = s.overpass_origin = *args->tile_base;
                    s.geo.maptiler_origin = s.geo.open_meteo_origin = *args->tile_base;
                    s.geo.http.allow_loopback_http = true;
                }
            } else if (args->open == "folder") {
                app->folder_analysis.window_open = true;
                spawn_folder_analysis(app->folder_analysis,
                                      fs::absolute(args->file).parent_path());
            } else if (args->open == "f1") {
                if (args->f1_base) {
                    // A local stand-in of the service answers in plain HTTP on the loopback.
                    app->f1.service.base_url = *args->f1_base;
                    app->f1.service.http.allow_loopback_http = true;
                }
                open_f1_dialog(*app);
            } else if (args->open == "proposal") {
                const fs::path file = fs::absolute(args->file);
                const SessionData& s = *app->data.session;
                const double t0 =
                    s.epoch_utc.value_or(0.0) + (s.time.empty() ? 0.0 : s.time.front());
                const double t1 =
                    s.epoch_utc.value_or(0.0) + (s.time.empty() ? 0.0 : s.time.back());
                app->jobs.rtcm_offer = RtcmOffer{file, find_rtcm_files(file, t0, t1)};
            } else if (args->open == "chip") {
                app->jobs.gnss_auto_status =
                    trf("Correction GNSS : {}", "GNSS correction: {}",
                        tr("Recherche des fichiers de la base…", "Looking for the base files…"));
            } else if (args->open == "rover") {
                app->data.gnss_settings.rover = Emplacement{};
                app->data.gnss_settings.rover.chemin =
                    fs::absolute(args->file).parent_path().string();
                app->dialogs.rover_window_open = true;
                spawn_rover_listing(app->storage, app->data.gnss_settings.rover);
            } else if (args->open == "linked-video") {
                if (!app->dialogs.linked_video_choice) {
                    open_error = "no video is linked to the file by its folder's pairs file";
                    return nullptr;
                }
            } else if (args->open == "no-overlap") {
                if (!args->video) {
                    open_error = "--open no-overlap needs --video VIDEO";
                    return nullptr;
                }
                import_video_file(*app, fs::absolute(*args->video));
                if (!app->dialogs.pending_telemetry_import) {
                    open_error = "the video and the file share an instant";
                    return nullptr;
                }
            } else if (rtk) {
                app->rtk_window.window_open = true;
                app->rtk_window.base_source = *args->open == "rtk-own" ? 1 : 0;
            } else if (args->open) {
                const std::string& w = *args->open;
                app->dialogs.about_open = w == "about";
                app->dialogs.close_session_open = w == "close-session";
                app->dialogs.vehicle_open = w == "vehicle";
                app->dialogs.aliases_open = w == "aliases";
                app->dialogs.glossary_open = w == "glossary";
                app->fusion_dock_open = w.starts_with("fusion_dock");
                app->fusion_wizard.step = w == "fusion_dock_noise" ? 1 : 0;
            }
            made = true;
            return std::make_unique<ShotApp>(std::move(app), *args, shot);
        });
    stop_video_monitor();
    std::error_code ec;
    fs::remove_all(dir, ec);
    int result = 0;
    if (open_error) {
        std::fprintf(stderr, "%s\n", open_error->c_str());
        result = 1;
    } else if (rc != 0 || !made) {
        std::fprintf(stderr, "the window could not be opened\n");
        result = 1;
    } else if (shot.error) {
        std::fprintf(stderr, "%s\n", shot.error->c_str());
        result = 1;
    } else if (shot.pixels.empty() ||
               !stbi_write_png(args->out.string().c_str(), shot.width, shot.height, 4,
                               shot.pixels.data(), shot.width * 4)) {
        std::fprintf(stderr, "%s: the picture could not be written\n", args->out.string().c_str());
        result = 1;
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}
