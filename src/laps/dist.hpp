// Distance travelled: the cumulative distance of a recording (from its speed, else its GPS
// position), the distance table of one lap, and the clamped interpolation with which the distance
// and curvature code moves between time and distance.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "session/data.hpp"

// Two columns of equal length: times (s) and values.
struct Series {
    std::vector<double> times;
    std::vector<double> values;

    friend bool operator==(const Series&, const Series&) = default;
};

// A copy of a channel's time base (its own, else the session's common time) and of its values,
// displayed (value * scale + offset) when the channel is calibrated. `index` must be valid.
Series channel_series(const SessionData& session, std::size_t index);

// Clamped linear interpolation in the table (xs ascending, ys paired; the first
// n = min(|xs|, |ys|) rows used): x itself for an empty table; ys[0] at or before xs[0] and
// ys[n-1] at or after xs[n-1]; between rows the straight line from the last row at or before x
// (equal abscissas give that row's y). A NaN query on two rows or more gives NaN (ys[0] when
// xs[0] == xs[1]). Binary search, no allocation.
double interp_linear(std::span<const double> xs, std::span<const double> ys, double x);

// The distance from the first sample, in metres, on the times of its source: the trapezoidal
// integral of "gps_speed_kmh", else of "speed" (km/h, displayed values, found by find_channel;
// a negative or NaN time step adds nothing, a NaN speed makes the rest NaN); without either, the
// haversine path of the position channels (every fix counted, (0, 0) too). None when there is
// neither a speed channel nor a position pair.
std::optional<Series> compute_distance(const SessionData& session);

// The distance table of one lap: seconds and metres since the lap's start. The first row is
// (0, 0), both columns strictly increasing and finite, at least two rows.
struct DistanceTable {
    std::vector<double> t;
    std::vector<double> d;

    friend bool operator==(const DistanceTable&, const DistanceTable&) = default;
};

// The table of the lap [t0, t1] read from the channel named exactly "distance" (stored values,
// its time base with as many samples as values, at least 2): the samples strictly inside the lap
// whose time and distance both rise past the last kept row, closed at t1 when that rises too.
// None without such a channel or without a kept sample.
std::optional<DistanceTable> distance_series(const SessionData& session, double t0, double t1);

// One lap of a session shown by a window: absolute session times of its start and end.
struct LapSpan {
    const SessionData* session = nullptr;  // never null
    double start = 0.0;
    double end = 0.0;
};

// distance_series of each span, in order.
std::vector<std::optional<DistanceTable>> distance_series_of_laps(std::span<const LapSpan> spans);
