// The update's side of the studio export: the export job polled every frame, and the checks that
// turn the export bar's request into a running export.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "studio/ui/export_panel.hpp"
#include "studio/export_run.hpp"
#include "studio/studio_file.hpp"

class App;

// Whether an OpenGL 3.3 core context can be made off screen (no EGL display, or no such
// context, is "no graphics device"), as the export's own thread makes it: asked once per run of
// the program, on a thread of its own joined before the answer, and remembered. The calling
// thread's current context (the window's) is left as it was.
bool graphics_device_available();

// The export's frame renderer factory the application hands to each run: the studio renderer
// (studio_frame_renderers); tests may put another in its place.
ExportRendererFactory& studio_export_renderers();

// Once a frame, without waiting: takes every message of the running export. Progress replaces
// the counts; a notice is kept for the outcome and handed to `status` (the status bar) at once;
// the final message becomes the last message ("Exporté : {}" / "Exported: {}", or the error with
// its flag, with the run's notices) and drops the job. While a job runs a repaint is asked within
// 200 ms.
void poll_studio_export(StudioExportState& state,
                        const std::function<void(const std::string&)>& status = {});

// The lap list the export works on: the main session's laps (App::data.laps), never the lap-cut
// ones. Empties the ticked set when the lap count changed since it was last seen, then rebuilds
// state.laps.
void refresh_export_laps(App& app, StudioExportState& state);

// The proposed output name: the video's stem (up to its last dot; the whole name when it has none
// or only a leading one; "video" without a name) and "_studio.mp4".
std::string proposed_export_name(const std::filesystem::path& video);

// When the export bar raised its request: clears it and runs the checks in order, each failure
// becoming the last message with the error flag: no video ("Pas de vidéo dans la séance." / "No
// video in the session."), no graphics device ("Carte graphique indisponible." / "Graphics card
// unavailable."), no ffmpeg ("ffmpeg introuvable." / "ffmpeg not found."), in lap mode with laps
// no valid ticked range ("Aucun tour coché." / "No lap ticked."); then a save dialog with no
// starting folder, proposing proposed_export_name, and the source refused as output ("Le fichier
// exporté ne peut pas remplacer la vidéo d'origine." / "The export cannot replace the original
// video."). A started export replaces any earlier one, whose cancel flag is set first.
void request_studio_export(App& app, const StudioState& studio, StudioExportState& state);

// What the export reads of the application when it starts: the request for `output` (main
// session copy, the video's alignment, the layout and settings, the studio window's outline,
// dial ranges and position channels) over the lap range in video time.
ExportRequest studio_export_request(const App& app, const StudioState& studio,
                                    const std::filesystem::path& output, double start_s,
                                    double end_s);
// The same checks without the dialog, with `ffmpeg` as the program found (none: not found) and
// the device asked of graphics_device_available only when there is a video: the range in video
// time, or the failure's text.
Result<std::pair<double, double>> studio_export_checks(
    const App& app, const StudioState& studio, const StudioExportState& state,
    const std::optional<std::filesystem::path>& ffmpeg);
// Starts the export for `output` (the source refused), replacing any earlier job.
void start_studio_export_at(App& app, const StudioState& studio, StudioExportState& state,
                            const std::filesystem::path& output, double start_s, double end_s);
