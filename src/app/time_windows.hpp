// The time windows in the application: the live windows of the tab, the time window a newly
// opened file gets when the tab has none, rebuilding windows from a workspace file's records,
// and drawing them in the central area each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/gui/painter.hpp"
#include "plot_window.hpp"

class App;

// A plot window rebuilt from its workspace record: its curves bound by exact channel name (those
// without one dropped) and computed at once; none when a time, X/Y or table window has no curve
// left (as the workspace declines it).
std::optional<PlotWindow> plot_window_from_config(const SessionData& session,
                                                  const WindowConfig& config,
                                                  std::uint64_t& counter);

// After a file was opened: every curve rebound, and, when the tab holds no window, one time
// window "Graphe temporel — #n" over the first three channels with samples, one area each.
void time_windows_after_open(App& app);

// Replaces the live windows by those of the active tab of a workspace file (or its older
// top-level window list); the text of the failure otherwise.
Result<void> apply_workspace_windows(App& app, const std::filesystem::path& path);

// The Windows menu's "Graphe temporel…" / "Time graph…": an empty time window.
void new_time_window(App& app);

// Copies into every live window what it follows (laps), refills the reductions, draws the live
// windows stacked in `area` and applies what they asked (repaint, clipboard, closing).
void draw_time_windows(App& app, const platform::Rect& area);

// A new time window on one channel of the main session (an index outside it: nothing), titled
// "{channel} — #{counter}", its one curve in the palette's first series colour, computed at once
// against the active session, and a fixed shared Y scale over the curve's value range.
void open_channel_window(App& app, std::size_t channel);
