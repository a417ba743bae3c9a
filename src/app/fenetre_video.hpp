// The application's video window: attaching an imported camera recording, the File entry that
// imports one, the per-frame update of the window on the shared cursor, and the link written
// with a QXR save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/sauver_qxr.hpp"
#include "platform/gui/painter.hpp"
#include "video_window/video_view.hpp"
#include "gopro_channels.hpp"

class App;

// Puts an imported recording in place: its data becomes the session (none open yet) or waits in
// the merge list; its video, when it has one, replaces the video window (none otherwise); the
// notice is cleared and the status bar tells the channels and the alignment.
void attach_video(App& app, TelemetrySource recording, const std::string& display_name);

// File → "Importer vidéo…": the file dialog, then import_video_file with the chosen path.
void import_video_telemetry_dialog(App& app);
// Reads the recording and attaches it when it shares an instant with the open file; one that
// does not is kept in app.dialogs.pending_telemetry_import for the disjoint-clocks window. A
// reading error goes to the status bar.
void import_video_file(App& app, const std::filesystem::path& path);

// Once a frame: runs the video window on the active session and the shared cursor (mapped onto
// the uncut session while the lap-cut one is shown, and back when the window moved it).
void video_window_frame(App& app);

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
