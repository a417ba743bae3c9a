// The lap cutting window (manual cuts, trigger, GPS gate, minimum lap time, lap 0) with its lap
// list block (erase, merge, zoom, reset), and the confirmation window of the cursor cut mode.
// What a click changes lives in the plain functions below; the windows only map widgets to them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "laps/laps.hpp"

class App;

// "Couper au curseur": the cursor time, mapped back, appended to the manual cuts, kept sorted.
void cut_at_cursor(App& app);

// Ticking the trigger: a Rising trigger at 1.0 on the first channel (empty name without one);
// unticking removes it.
void set_trigger_enabled(App& app, bool on);
// Ticking or unticking lap 0: present or absent, both speeds reset to 2 and 10 km/h.
void set_lap0_enabled(LapConfig& config, bool on);

// The lap shown in the accent colour: the shortest of the laps that are neither the first nor
// the last (numbers 2 … count − 1), else the shortest of all; the earlier on equal durations.
std::optional<std::size_t> best_lap_index(std::span<const Lap> laps);

// Hand edits of the lap list: the lap merged with the next one (it takes its end), or removed
// leaving a gap; markers and the cut list follow the shift, numbers are rewritten from 1, the
// list is marked edited and the cut session rebuilt. Nothing for an index out of range.
void merge_lap_with_next(App& app, std::size_t lap);
void erase_lap(App& app, std::size_t lap);

// What the lap cutting window asks for in one frame, carried out after it has drawn.
struct LapWindowFrame {
    bool recompute = false;
    std::optional<std::pair<double, double>> zoom;
    std::optional<Lap0Config> lap0_before;
};
// Takes the frame's values before the window draws.
LapWindowFrame begin_lap_window_frame(const App& app);
// After the window: the preferences saved when lap 0 changed, the laps recomputed on request,
// then the zoom request (time windows to (t0, t1) when t1 > t0, the cursor to t0).
void end_lap_window_frame(App& app, const LapWindowFrame& frame);

// The window, drawn while its open flag is set.
void lap_cutting_window(App& app);
