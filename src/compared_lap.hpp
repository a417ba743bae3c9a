// What the plot windows read of comparison mode: one compared lap as handed to every data
// window each frame, and the linear look-up of distance tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data.hpp"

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

// Linear look-up of y at x in (xs ascending, ys), n the shorter length: n = 0 gives x; x at or
// before xs[0] gives ys[0], at or after xs[n-1] gives ys[n-1]; else the segment holding x is
// found by halving and y interpolated; a segment whose xs do not increase gives its left y.
double interp_linear(std::span<const double> xs, std::span<const double> ys, double x);

// A distance table: two equally long ascending lists (times, x values).
struct DistanceTable {
    std::span<const double> times;
    std::span<const double> xs;
};
