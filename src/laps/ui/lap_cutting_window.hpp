// The lap cutting window (manual cuts, trigger, GPS gate, minimum lap time, lap 0) with its lap
// list block (erase, merge, zoom, reset). What a click changes in the lap settings lives in the
// plain functions below; what needs the application is the shell's (app/laps_windows.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "laps/laps.hpp"
#include "session/data.hpp"

// A cut at recording time `t` appended to the manual cuts, kept sorted.
void add_manual_cut(LapConfig& config, double t);

// Ticking the trigger: a Rising trigger at 1.0 on the first channel of `session` (empty name
// without one or without a session); unticking removes it.
void set_trigger_enabled(LapConfig& config, const SessionData* session, bool on);

// Ticking or unticking lap 0: present or absent, both speeds reset to 2 and 10 km/h.
void set_lap0_enabled(LapConfig& config, bool on);

// The lap shown in the accent colour: the shortest of the laps that are neither the first nor
// the last (numbers 2 … count − 1), else the shortest of all; the earlier on equal durations.
std::optional<std::size_t> best_lap_index(std::span<const Lap> laps);

// What the lap cutting window asks for in one frame, carried out after it has drawn.
struct LapWindowFrame {
    bool recompute = false;
    std::optional<std::pair<double, double>> zoom;
    std::optional<Lap0Config> lap0_before;
};
// The channel menu of the trigger: the picked channel index, the current one drawn selected.
using ChannelPicker = std::optional<std::size_t> (*)(const SessionData& session,
                                                      std::optional<std::size_t> current);

// What the window draws in one frame.
struct LapWindowInput {
    const SessionData* session = nullptr;  // none: only "Open a file first."
    std::span<const Lap> laps;
    bool laps_edited = false;
    double cursor_time = 0.0;      // shown on "Couper au curseur"
    double cursor_cut_time = 0.0;  // the cursor time mapped back to the recording, for the cut
    bool picking_gate = false;     // the map is waiting for the gate's two clicks
    ChannelPicker pick_channel = nullptr;
};

// What the window asks of the shell besides `LapWindowFrame`: the map's gate picking, a lap
// merged with the next one or erased, and whether the window stays open.
struct LapWindowRequests {
    bool pick_gate = false;
    std::optional<std::size_t> merge, erase;
    bool open = true;
};

// The window "###laps_window": the settings edit `config` in place and set the frame's recompute
// flag; a lap row click sets its zoom request.
LapWindowRequests lap_cutting_window_body(const LapWindowInput& in, LapConfig& config,
                                          LapWindowFrame& frame);
