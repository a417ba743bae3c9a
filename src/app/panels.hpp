// The fixed parts of the frame around the central area: the function-key layout presets, the lap
// strip (fed from the laps, its keys and what its cards ask), the channel list pane, the lap
// chips of the menu bar, and the rectangle the side panes leave to the central area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "laps/ui/lap_strip.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/painter.hpp"

class App;

// What the tiles mode shows.
enum class LayoutPreset : std::uint8_t { All = 0, Graphs = 1, Video = 2, Map = 3, VideoGraphs = 4 };
// "Tout" / "All", "Graphiques" / "Graphs", "Vidéo" / "Video", "Carte" / "Map", "Vidéo +
// graphiques" / "Video + graphs".
std::string_view layout_preset_name(LayoutPreset preset);

// The first of F4, F5, F6, F7, F8, F9, F11, F12 pressed this frame (any modifiers), as (preset,
// maximize); F10 and other keys give none.
std::optional<std::pair<LayoutPreset, bool>> layout_preset_keys(const platform::KeyQueue& keys);
// Sets the preset, the maximized pane (with maximize: the first plot window for Graphs, the map
// for Map, the first video view for Video; none when there is no such pane) and replaces the
// status message with "Disposition : {}." / "Layout: {}.".
void apply_layout_preset(App& app, LayoutPreset preset, bool maximize);
// Step 1 of the side panes: the preset keys, unless a text field holds the keyboard.
void layout_preset_step(App& app, const platform::KeyQueue& keys, bool text_focus);

// This frame's presses of ArrowUp, ArrowDown and R, without modifier test.
struct LapStripKeys {
    bool up = false, down = false, reference = false;
};
LapStripKeys lap_strip_keys(const platform::KeyQueue& keys);
// ArrowDown one lap on, then ArrowUp one lap back (both clamped; when either moved, the cursor goes
// to the selected lap's start), R makes the selected lap the reference; the selection is then
// clamped to the last lap. Nothing without laps.
void apply_lap_strip_keys(App& app, const LapStripKeys& keys);
// The cards' requests: a zoom for every time window (cursor at its start), a clicked lap (selected,
// cursor at its start), a reference, an overlay (comparison mode on, which asks for the derived
// session to be dropped, and the lap of the open file toggled in the selection).
void apply_lap_strip_requests(App& app, const LapStripRequests& requests);
// The strip's input from the application for this frame (its spans point into `app`).
LapStripInput lap_strip_input(const App& app, bool english);
// The same written over `in`, its lists' storage reused.
void lap_strip_input(const App& app, bool english, LapStripInput& in);

// The lap strip, while it is switched on and the session has laps: keys (unless a text field
// holds the keyboard), the panel "lap_bar" above the status bar (200 points at first, at least
// 20), its body and its requests. Records its height in App.workspace.pane_bottom (0 when hidden).
void lap_strip_step(App& app, const platform::KeyQueue& keys, bool text_focus);

// The menu bar's lap chips, in a horizontal scroll area of at most the width left in the bar less
// 4 points: a tag request writes the tag; a click keeps or drops the lap and rebuilds the derived
// session, then every time window is refitted to what it holds.
void laps_selector_row(App& app);
// After a chip click has rebuilt the derived session: with one, every time window shows [0, its
// length] (when that is positive) and the cursor goes to 0; without one, the whole recording is
// shown when its time base spans a positive interval.
void refit_after_chips(App& app);

// Opens a fixed panel of the frame: a toolkit window `id` without title, border or rounding,
// placed at `pos` with `size` (the user's resize kept within [min_size, max_size]), inner margins
// `padding`, filled with `fill`. Returns its size after this frame's resize; ImGui::End closes it.
ImVec2 begin_frame_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 min_size, ImVec2 max_size,
                         ImVec2 padding, platform::Color32 fill);

// The work area left to the central area by the status bar and the side panes of this frame.
platform::Rect central_area_rect(const App& app);
