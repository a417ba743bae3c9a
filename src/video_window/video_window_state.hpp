// The state of the application's one video window and its per-frame update: the clock between
// the session's time and the video's, playing and following the shared cursor, opening and
// polling the decoders of the window and of its compared-lap lanes, choosing the tracks and the
// file to decode, the sound step, the measurement of playback and its automatic easing, and the
// saving of the per-video view file. Headless: the view draws from these records.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/jobs.hpp"
#include "base/keyed_text.hpp"
#include "base/result.hpp"
#include "formats/gopro_channels.hpp"
#include "video/sound_playback.hpp"
#include "video/stitch.hpp"
#include "video/video360.hpp"
#include "video/video_open.hpp"
#include "video/video_monitor.hpp"
#include "video/video_records.hpp"
#include "video_window/preview_records.hpp"
#include "video_window/video_view_file.hpp"

struct SessionData;
struct Video360Gpu;  // src/video_window/ui/video360_paint.hpp

// Which video a window shows and how its time lines up with the session: `start_utc` is the
// video's own epoch (Unix seconds of video time 0), `offset_s` the manual shift added on top.
using VideoSource = TelemetryVideo;

// A text a view shows, made again only when the values it shows change.
using ViewText = KeyedText<std::array<double, 4>>;

// The texts of a view's transport bar, seek row, warning and lane captions, with the decoder
// status they were read from; reused from frame to frame.
struct ViewTexts {
    ViewText mount, speed, caption, time, clock, outside, hint, title;
    // The decoding button's text, for its numbers and the way it names.
    KeyedText<std::pair<std::array<double, 4>, std::string>> decoding;
    DecoderStatus status;  // the window decoder's status, read into kept storage
    // Each lane's caption, for its label, its end-of-lap state and the language.
    std::vector<KeyedText<std::tuple<std::string, bool, std::uint8_t>>> lanes;
};

// A lane's picture in one view: its texture (a GL name; 0 is none), the time of the picture it
// holds and its size in pixels.
struct LaneTexture {
    std::uint32_t texture = 0;
    double time = std::numeric_limits<double>::quiet_NaN();
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
};

// One view of the window (drawn by the video view).
struct VideoView {
    std::uint64_t id = 0;
    std::pair<std::uint32_t, std::uint32_t> size{1280, 720};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float fov = 100.0f;
    double shown_time = std::numeric_limits<double>::quiet_NaN();
    float shown_yaw = std::numeric_limits<float>::quiet_NaN();
    float shown_pitch = std::numeric_limits<float>::quiet_NaN();
    float shown_fov = std::numeric_limits<float>::quiet_NaN();
    // Texture handles are the view's own (GL names); 0 is none.
    std::uint32_t texture = 0;
    std::pair<std::uint32_t, std::uint32_t> texture_size{0, 0};
    std::vector<LaneTexture> lane_textures;
    ViewTexts texts;
};

// The companion look-up, made once: not looked up, none, or a path.
struct LrvLookup {
    bool looked_up = false;
    std::optional<std::filesystem::path> path;
};

// The opening job of a decoder and whether its result was taken.
struct OpeningJob {
    Receiver<Result<LaneDecoder>> rx;
    bool done = false;
};

// One wanted lane, built by the application each frame.
struct LaneRequest {
    VideoSource source;
    std::optional<std::pair<double, double>> lap_range;
    std::string key;
    std::string label;
    double time = 0.0;
    std::uint32_t color = 0;  // r | g << 8 | b << 16 | a << 24
};

// One compared lap playing its own part of a video.
struct VideoLane {
    VideoSource source;
    std::optional<std::pair<double, double>> lap_range;
    std::optional<LaneDecoder> decoder;
    std::optional<OpeningJob> opening;
    std::string key;
    std::string label;
    std::optional<std::string> open_error;
    std::optional<std::filesystem::path> open_path;
    LrvLookup lrv_companion;
    double time = 0.0;
    std::uint32_t color = 0;
    std::shared_ptr<Video360Gpu> gpu;  // the lane's 360 pictures on the graphics card
};

// The easing step still to be judged.
struct EasingStep {
    enum class Kind : std::uint8_t { CadenceHalved, WidthLowered } kind = Kind::CadenceHalved;
    std::uint32_t width = 0;
};

// One lane's times at the last lag measurement.
struct LaneStat {
    std::string key;
    double time = 0.0;
    double picture_time = 0.0;
};

struct VideoWindow {
    // Source and alignment.
    std::optional<double> epoch_utc;
    std::filesystem::path path;
    double offset_s = 0.0;
    bool spherical = false;
    std::optional<double> duration_s;
    std::optional<double> outside_gap_s;

    // Clock.
    bool playing = false;
    bool linked = true;
    double speed = 1.0;
    double video_time = 0.0;
    double last_cursor = -std::numeric_limits<double>::infinity();
    std::optional<VideoInstant> last_tick;

    // Decoding of the window's own video.
    std::optional<LaneDecoder> decoder;
    std::optional<OpeningJob> opening;
    std::optional<std::string> open_error;
    std::optional<std::filesystem::path> open_path;
    LrvLookup lrv_companion;
    std::uint8_t accel_at_open = 255;  // 255: unknown
    std::uint32_t decode_width = 4096;
    VideoQuality quality = VideoQuality::Auto;
    LaneDetail lane_detail = LaneDetail::Auto;
    std::array<bool, 2> tracks_shown{true, true};
    std::array<bool, 2> tracks_wanted{true, true};
    std::optional<VideoInstant> tracks_wanted_at;
    std::uint32_t open_count = 0;
    VideoInstant opened_at{};  // when the window was given its video
    std::optional<std::vector<ViewAngles>> studio_views;

    // Views and lanes.
    std::vector<VideoView> views;
    std::uint64_t next_view_id = 1;
    std::vector<VideoLane> lanes;
    float mount_deg = 0.0f;
    bool level = true;
    bool angle_locked = false;
    bool angle_taken = false;
    ReprojectionCache reprojection;  // the processor path's tables, shared by the views
    // The lens seams of the window's own EAC video, measured from a picture on screen (at most
    // kSeamAttempts tries; a result with a seam is kept and never measured again).
    SeamResult seam_result;
    std::uint32_t seam_attempts = 0;
    std::shared_ptr<Video360Gpu> gpu;  // the GPU path's resources, shared by the views
    bool gpu_drawn = false;            // the views were last drawn by the GPU path

    // Sound.
    bool sound_on = false;
    std::optional<SoundPlayback> sound;
    std::optional<std::string> sound_error;

    // Playback statistics and easing.
    float ui_interval_ms = 0.0f;
    float gpu_transfer_ms = 0.0f;
    float reserve_fill = 0.0f;
    std::uint32_t frames_counted = 0;
    float display_fps = 0.0f;
    VideoInstant fps_window_start{};
    std::optional<VideoInstant> last_update;
    double last_frame_time = std::numeric_limits<double>::quiet_NaN();
    std::optional<VideoInstant> monitor_start;
    double monitor_start_frame = 0.0;
    bool half_cadence = false;
    bool degraded = false;
    bool gave_up = false;
    std::optional<EasingStep> pending_step;
    float ratio_at_step = 0.0f;
    std::uint32_t step_count = 0;
    std::optional<std::vector<LaneStat>> lane_stats;
    std::optional<VideoInstant> lane_stats_at;

    // Per-video view file.
    std::optional<std::vector<ViewAngles>> saved_views;
    float saved_mount_deg = 0.0f;
    std::optional<std::vector<ViewAngles>> pending_views;
    float pending_mount_deg = 0.0f;
    std::optional<VideoInstant> pending_since;

    // The studio preview's picture of this window (made and replaced by the preview only).
    StudioPreviewVideo studio_preview;
};

// What the update reaches outside the window; tests give fakes.
struct VideoWindowServices {
    std::function<VideoInstant()> now = [] { return VideoClock::now(); };
    // Starts opening a video (spawn_video_open).
    std::function<Result<Receiver<Result<LaneDecoder>>>(
        const std::filesystem::path&, std::uint32_t width, std::function<void()> repaint,
        double start)>
        open;
    // Asks for a new frame at once, and after the given seconds.
    std::function<void()> repaint = [] {};
    std::function<void(double)> repaint_after = [](double) {};
    // The sound step (update_video_sound).
    std::function<void(VideoWindow&)> sound;
    // Makes sure the decoding monitor runs (spawn_video_monitor).
    std::function<void()> monitor;
    // The process-wide acceleration choice (values above 2 count as automatic).
    std::function<std::uint8_t()> accel;
    // Writes the view file (save_view_sidecar).
    std::function<Result<void>(const std::filesystem::path&, const std::vector<ViewAngles>&, float)>
        save_views;
};

// The real services: spawn_video_open, update_video_sound, spawn_video_monitor, the acceleration
// preference, save_view_sidecar and the steady clock; `repaint` asks the interface for frames.
VideoWindowServices default_video_services(std::function<void()> repaint,
                                           std::function<void(double)> repaint_after);


// The direction a new view n (from 0) starts with: Front, Right, Left, Rear (from the fourth on).
struct PresetView {
    const char* french;
    const char* english;
    float yaw;
    float pitch;
};
const PresetView& preset_view(std::size_t n);

// Decode width of a quality: 4096 for Auto and Max, 2048 Balanced, 1024 Smooth.
std::uint32_t quality_width(VideoQuality q);

// The window of a source: one Front view, the view file read for a 360 video.
VideoWindow new_video_window(const VideoSource& source, VideoInstant now = VideoClock::now());

// Appends a view with the next id and the preset direction of its position.
VideoView& add_video_view(VideoWindow& w);

// The window's video was renamed on disk: the window, and every lane that shows the same file,
// take the new path. Each decoder then opens the file again under its new name at its next
// update (the one open on the old name stops there).
void follow_video_rename(VideoWindow& w, const std::filesystem::path& path);
// Forgets what was found beside the window's video under its old name: the low-resolution
// companion (the rename takes it along under a new name) and a failure to open, for the window
// and the lanes that show its file; both are looked for again at the next update.
void reset_video_lookups(VideoWindow& w);

// Brings the views and mount angle in line with the video's view file (none for a flat video).
void load_window_views(VideoWindow& w);

// Session time ↔ video time. With both epochs: v = t + session − video + offset; else
// v = t + offset.
double video_time_of(const VideoWindow& w, std::optional<double> session_epoch, double t);
double session_time_of(const VideoWindow& w, std::optional<double> session_epoch, double v);
// The session's end: the last time of its base when above the first, else 1.0.
double session_end(const SessionData& session);

// Stores the width and drops every decoder and opening job; they reopen at the new width.
void apply_decode_width(VideoWindow& w, std::uint32_t width);

// The file sound analysis reads: the .LRV companion of a 360 video when there is one, else path.
std::filesystem::path lrv_or_video_path(const VideoWindow& w);

// Easing steps, used by the update and the quality menu.
void restore_one_rung(VideoWindow& w);
void undo_easing_step(VideoWindow& w, const EasingStep& step);
void automatic_freeze(VideoWindow& w);

// The video time the window's own picture is asked for: with half cadence on and a known frame
// rate f, v rounded down to a multiple of 2 / f; else v.
double cadence_time(const VideoWindow& w, double v);

// Once per frame, after the lanes are assigned and before the views are drawn. `cursor` is the
// shared cursor on the session's axis, written back while the window plays.
void video_window_update(VideoWindow& w, const VideoWindowServices& services,
                         const SessionData& session, double& cursor);

// Whether the .LRV companions are decoded: detail Light, or Auto with two 360 lanes or more.
bool lrv_in_use(const VideoWindow& w);
// Whether a 360 window offers the .LRV choice: its video, or a 360 lane's, has a companion
// (looked up once per window or lane and kept).
bool lrv_choice_shown(VideoWindow& w);

// Whether a lane stands at the end of its lap (within 0.05 s of a lap end after its start), or,
// without such a lap, of its decoder's positive duration; the rule by which lanes restart.
bool lane_at_end(const VideoLane& l);

// The text of an opening whose thread ended without a result.
std::string opening_interrupted_text();

// The first pass of the lane assignment: for each request in order, the first old lane left with
// the same key, taken out of `old` (the others keep their order); none where no key matches.
std::vector<std::optional<VideoLane>> take_lane_by_key(std::vector<VideoLane>& old,
                                                       const std::vector<LaneRequest>& requests);

// Replaces the window's lanes by one lane per request, in the requests' order. A lane keeps its
// running state by key, else takes over the decoder (with its opening, error, companion and GPU
// state) of an old lane of the same file; time, label, lap range and colour come from the
// request (time clamped into a lap range whose end is after its start). Old lanes left over are
// dropped, which stops their decoders.
void assign_lanes(VideoWindow& w, const std::vector<LaneRequest>& requests);

// The workspace form of a window, and the window of a workspace form.
VideoConfig video_config_of(const VideoWindow& w);
// The same written over `c`, its path and view list's storage reused.
void video_config_into(const VideoWindow& w, VideoConfig& c);
VideoWindow video_window_from_config(const VideoConfig& c, VideoInstant now = VideoClock::now());

// ---- the decode report of a window (video_monitor.hpp) ----

// "{:.0}° de champ sur {}×{} px" for each view of the window.
std::vector<std::string> view_labels(const VideoWindow& w);
// The number of lanes that have a decoder and read the .LRV file.
std::uint32_t lanes_on_lrv(const VideoWindow& w);
DecodeReportInputs decode_report_inputs(const VideoWindow& w, MonitorInstant now);
// The report of a window with the monitor's snapshot and its probe's memory readings.
std::string decode_report(const VideoWindow& w, VideoMonitor& monitor);
// The same with the process-wide monitor.
std::string decode_report(const VideoWindow& w);

// ---- the sound step of a window (sound_playback.hpp) ----

// update_video_sound over the window's path, sound switch, views, lanes, playing state, speed
// and video time, its playback and error kept in `sound` and `sound_error`.
void update_video_sound(VideoWindow& window);
namespace sound_detail {
void update_video_sound(VideoWindow& window, const SoundSystem& system);
}  // namespace sound_detail
