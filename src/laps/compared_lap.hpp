// What the plot windows read of comparison mode: one compared lap as handed to every data
// window each frame, and the time on its own clock at the shared cursor (distance tables and
// their look-up are in dist.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "session/data.hpp"
#include "laps/dist.hpp"

// One lap of comparison mode. `session` is the session the lap belongs to (the active one or a
// compared file); it outlives the frame that hands the lap list around.
struct ComparedLap {
    std::optional<double> cursor_distance;  // metres from the lap start at the shared cursor
    std::string label;
    const SessionData* session = nullptr;
    double start = 0.0;  // seconds on that session's clock
    double end = 0.0;
    double time_offset = 0.0;  // seconds, the lap's offset in the comparison
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};
    bool is_reference = false;
    bool drag_shift = false;  // the lap a horizontal drag in a time window shifts
};

// The time on a compared lap's own session clock at the shared-cursor time t: by its distance
// table at its cursor distance when it has both, else start + t - time offset.
double source_time_at(const ComparedLap& lap, double t);
// The same with the lap's distance table already built (none: by time offset).
double source_time_at(const ComparedLap& lap, double t, const std::optional<DistanceTable>& table);
