// The shell's side of the video window: attaching an imported camera recording, the File entry
// that imports one, the per-frame update of the window on the shared cursor, its views in panes
// and floating windows (drawn by video_window/ui/video_view_windows), and the link written with a QXR
// save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qxr/ui/qxr_save_window.hpp"
#include "formats/gopro_channels.hpp"
#include "platform/gui/painter.hpp"
#include "video_window/ui/video_view.hpp"

class App;

// Puts an imported recording in place: its data becomes the session (none open yet) or waits in
// the merge list; its video, when it has one, replaces the video window (none otherwise); the
// notice is cleared and the status bar tells the channels and the alignment. The video window it
// drops (or `closed_before`, the one the caller closed just before, when there is none now) is
// named after that, joined as append_status_message joins: "La vidéo « {} » a été fermée." /
// "The video “{}” was closed." with its file name; not when the recording brings the same file.
void attach_video(App& app, TelemetrySource recording, const std::string& display_name,
                  std::optional<std::filesystem::path> closed_before = std::nullopt);

// File → "Importer vidéo…": the file dialog, then import_video_file with the chosen path.
void import_video_telemetry_dialog(App& app);
// Reads the recording and attaches it when it shares an instant with the open file; one that
// does not is kept in app.dialogs.pending_telemetry_import for the disjoint-clocks window. A
// reading error goes to the status bar.
void import_video_file(App& app, const std::filesystem::path& path);

// The video lanes wanted this frame, one per ticked comparison entry whose file has a video (the
// open file with the window's video, a compared file with its own), in the entries' order: key
// "{file}:{lap}" (an absent index written as nothing), label the file's name (for the open file
// the last component of the session's `source`), then " · " and the lap's label when a lap is
// named; the time shown is cursor + the lap's start (or the first time of the file) − the
// entry's offset, on the video's clock. An entry naming a lap the file lacks, or no lap in a file
// without times, gets none. Empty without a video window or outside comparison mode.
std::vector<LaneRequest> video_lane_requests(const App& app);
// Once a frame, before the window's update: the lanes of the requests (assign_lanes), every lane
// dropped outside comparison mode.
void video_lanes_frame(App& app);

// Once a frame: runs the video window on the active session and the shared cursor (mapped onto
// the uncut session while the lap-cut one is shown, and back when the window moved it).
void video_window_frame(App& app);

// The shared cursor after the video window or a view window answered `returned` for `before`
// (both on the uncut session's axis): nothing when it is not finite or within 1e-9 s of
// `before`; the cursor takes it, through the cut timeline while the lap-cut session is shown.
// There, a time in a removed gap goes to the start of the next part; past the last part the
// cursor goes to the end and playing stops, unless it already stood at the end while playing,
// when it goes back to 0 and playing goes on.
void follow_video_time(App& app, double before, double returned);

// The floating windows of the video views (floating mode, a session and a video window): one
// "Vidéo · {direction}" / "Video · {direction}" window per view, 640 × 420 at first; a closed
// window or the bar's close button removes its view, the bar's "+" adds one in the next preset
// direction.
void video_view_windows(App& app);

// Draws one view of the video window in a pane, on the same cursor mapping as the update.
ViewRequest video_pane(App& app, const platform::Rect& area, std::uint64_t view_id);
// Drops the video window, freeing its views' textures.
void drop_video_window(App& app);
// Removes a view and frees its textures.
void close_video_view(App& app, std::uint64_t view_id);
// The video time at the shared cursor by the video window's clock (through the uncut session
// while the lap-cut one is shown); none without a video window or a session.
std::optional<double> cursor_video_time(const App& app);

// The video window's link for a QXR save; none without a window.
std::optional<VideoLinkValues> video_link_values(const App& app);
