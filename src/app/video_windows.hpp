// The shell's side of the video windows. The two windows that decide which video goes with the
// data: the linked-video choice after a QXR file whose folder analysis paired it with videos, and
// the no-overlap window after an imported video whose clock shares no instant with the open file;
// both open or attach videos and load or close sessions. The engine-speed estimator's menu rows
// and its window's frame on the App (the window itself is video/ui/engine_speed_window).
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "formats/linked_video.hpp"
#include "formats/video_telemetry.hpp"

class App;

// Confirms a linked-video choice: a chosen candidate opens (the file's own link unchanged when
// it names the same file, else a new link with a zero offset, 360° for a ".360" file) and, with
// a session, its GoPro channels join it ("{} canaux de la GoPro (GoPro:…)" on the status
// message); no choice (or an index outside the list) closes the open video window.
void confirm_linked_video(App& app, LinkedVideoChoice choice);

// The window "Vidéo liée" / "Linked video" (id choix_video_liee), drawn while
// App.dialogs.linked_video_choice exists: one line per candidate, "Aucune vidéo" / "No video"
// and "Valider" / "Confirm". Its close button drops the choice and changes nothing else.
void linked_video_choice_window(App& app);

// The clock-offset row: "Décalage à appliquer à la vidéo" / "Offset to apply to the video", an
// hour field within [−14, 14] stepping by 0.25 h (a value that is not a number becomes 0), and
// the button "Corriger et fusionner" / "Correct and merge", enabled only while the offset is not
// zero. True when the button was pressed.
bool clock_offset_row(double& hours);

// What the no-overlap window's buttons asked for in one frame.
enum class NoOverlapAction { None, CorrectAndMerge, LoadVideo, KeepData };

// Carries out the action on App.dialogs.pending_telemetry_import. CorrectAndMerge: the
// telemetry's clock moves by shift_h × 3600 s (nothing when 0 or not finite), a VBOX log's
// offset is remembered when asked, attach_video runs and " Horloge décalée de {:+} h." / " Clock
// shifted by {:+} h." joins the status message. LoadVideo: the open file is closed (the tabs
// stay) and the video with its telemetry becomes the session. KeepData: the import is dropped.
void apply_no_overlap_action(App& app, NoOverlapAction action);

// The window "Enregistrements sans recouvrement" / "Recordings do not overlap", drawn while an
// import waits in App.dialogs.pending_telemetry_import, followed by its action.
void no_overlap_window(App& app);

// The menu content: the estimate switch, the cylinders row and the estimator entry (enabled
// only with a video in the session; a click opens the window and closes the menu).
void engine_speed_menu(App& app);

// The video time the window analyses: the cursor taken to the recording's time (through the
// lap cuts, or shifted by the comparison shift in comparison mode), then to the video's clock;
// none without a video window or a session.
std::optional<double> estimator_analysis_time(const App& app);

// The application's frame of the window, while it is open, with the decoded video path and
// estimator_analysis_time.
void engine_speed_window_frame(App& app);
