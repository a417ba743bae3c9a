// The time windows in the application: the live windows of the tab, the time window a newly
// opened file gets when the tab has none, rebuilding windows from a workspace file's records,
// and what the tiles and floating windows share each frame.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/gui/painter.hpp"
#include "plot_window.hpp"
#include "plot_window/time_trace_view.hpp"
#include "workspace_file.hpp"

class App;

// The active palette's eight series colours.
std::array<Rgba, 8> series_colours();
// What the window constructors need of the application.
PlotWindowHost plot_window_host(App& app);

// The workspace record of the application's tabs (the live windows for the active tab), its
// arrangement mode and language, for the user's export.
LayoutConfig app_layout_snapshot(const App& app);
// Replaces the live windows by those of the record's active tab (or its older top-level window
// list), the window counter reset first, and takes its arrangement mode. Needs a session.
void apply_layout_windows(App& app, const LayoutConfig& layout);

// After a file was opened: every curve rebound, and, when the tab holds no window, one time
// window "Graphe temporel — #n" over the first three channels with samples, one area each.
void time_windows_after_open(App& app);

// Replaces the live windows by those of the active tab of a workspace file (or its older
// top-level window list); the text of the failure otherwise.
Result<void> apply_workspace_windows(App& app, const std::filesystem::path& path);

// The Windows menu's "Graphe temporel…" / "Time graph…": an empty time window.
void new_time_window(App& app);

// What every live window follows, copied each frame: the follow period (for linked windows), the
// active laps with the main session's lap count, the active sector times and the cut marks.
void feed_time_windows(App& app);
// Outside comparison mode, the reduced points of the stale time windows of the active session:
// one window on this thread, several on one scoped worker each, all joined before returning.
void refill_time_windows(App& app);
// The follow period becomes the visible range of the first linked time window (none without one).
void update_follow_period(App& app);
// The keys, links and wheel factor the time windows use this frame.
TimeWindowEnv time_window_env(App& app);
// After the windows are drawn: the repaint and clipboard they asked for; closed windows removed,
// the follow period taken, then the windows' requests carried out.
void finish_time_windows(App& app, const TimeWindowEnv& env);

// A new time window on one channel of the main session (an index outside it: nothing), titled
// "{channel} — #{counter}", its one curve in the palette's first series colour, computed at once
// against the active session, and a fixed shared Y scale over the curve's value range.
void open_channel_window(App& app, std::size_t channel);
