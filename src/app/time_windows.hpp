// The time windows in the application: the live windows of the tab, the bridge between the
// application's workspace and the workspace model, and what the tiles and floating windows share
// each frame.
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
#include "windows/plot_window.hpp"

#include "workspace/workspace.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "workspace/workspace_file.hpp"

class App;

// The active palette's eight series colours.
std::array<Rgba, 8> series_colours();
// What the window constructors need of the application.
PlotWindowHost plot_window_host(App& app);

// The application's workspace as the workspace model holds it: every tab with its windows as
// records (channels named from the main session) and its map settings, the live tab's apart, the
// window counter, the layout mode and every per-workspace setting. Tile trees are not carried.
WorkspaceState workspace_state(const App& app);
// The same written over `ws`, the storage of its records reused: what a frame's automatic save
// builds, allocating nothing when nothing changed. Fields the model holds apart from the
// application (the focus, the view filter, the tile trees) keep the values they had.
void workspace_state(const App& app, WorkspaceState& ws);
// Hands the model back after apply_layout: with a session, the tabs, the live windows and maps
// rebuilt on the active session (identifiers kept; the live tile tree dropped), the counter, the
// rename and the mode; in every case the settings (fusion, vehicle, MapTiler key, sort flag,
// mini-map, sound analyser, pins, aliases, glossary).
void take_workspace_state(App& app, WorkspaceState&& ws);

// The workspace record of what the application shows now (snapshot_layout over
// workspace_state), for the automatic save and the user's export; `video` is the video window's
// record, none without a window.
LayoutConfig app_layout_snapshot(const App& app);
// The same written over `out` through `state`, both kept by the caller between frames.
void app_layout_snapshot(const App& app, WorkspaceState& state, LayoutConfig& out);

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
