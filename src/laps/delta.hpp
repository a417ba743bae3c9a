// Delta time to a reference lap: seconds lost (positive) or gained against the reference at the
// same distance from the lap start, or at the nearest reference GPS position followed along the
// lap through a 10 m grid; and the (lap time, reference time) tables of laps drawn by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "laps/dist.hpp"
#include "laps/laps.hpp"

// One GPS sample of the reference lap in the local plane.
struct RefPoint {
    double x = 0.0;  // metres east of the mean position
    double y = 0.0;  // metres north of it
    double t = 0.0;  // seconds since the reference lap's start
    double s = 0.0;  // metres along the reference path from its first point
};

// A 10 m x 10 m cell of the grid: floor(x / 10), floor(y / 10), held to the int64 range (a
// corrupt coordinate lands in an edge cell instead of overflowing).
struct GridCell {
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
};
GridCell grid_cell(double x, double y);

struct GridCellHash {
    std::size_t operator()(const GridCell& c) const noexcept;
};

// What both deltas need of the reference lap.
struct DeltaReference {
    std::vector<double> ref_d;     // metres since the lap start, strictly increasing, from 0
    std::vector<double> ref_t;     // seconds since the lap start, paired with ref_d
    std::vector<RefPoint> points;  // in sample order
    std::unordered_map<GridCell, std::vector<std::size_t>, GridCellHash> grid;  // ascending
    double lat0 = 0.0;  // mean latitude of the points' samples (0 with fewer than two)
    double lon0 = 0.0;
    double m_per_deg_lon = 1.0;  // 111320 cos(lat0) (1 with fewer than two points)
    double m_per_deg_lat = 1.0;  // 110540 (1 with fewer than two points)
};

// The reference lap's tables: the distance table from `distance` (the session's
// compute_distance; none leaves it empty), and the plane points and grid of its usable position
// samples (finite, not both 0) inside [start, end]. Never fails.
DeltaReference delta_reference(const SessionData& session, const Lap& ref_lap,
                               const std::optional<Series>& distance);

// `delta_t`: on the times of `distance`, each lap's elapsed time minus the reference's elapsed
// time at the same distance from the lap start, re-zeroed at the lap's first finite value. NaN
// outside every lap, beyond the reference's distance, and for a lap whose start has no distance;
// a sample shared by two laps takes the later one. None when the reference has no distance table.
std::optional<Series> delta_by_distance(std::span<const Lap> laps, const Series& distance,
                                        const DeltaReference& reference);

// `delta_gps`: on the latitude channel's times, each lap's elapsed time minus the reference time
// of the matched reference point (match_position), re-zeroed as delta_by_distance. None when the
// reference has fewer than two points or the session no positions.
std::optional<Series> delta_by_position(const SessionData& session, std::span<const Lap> laps,
                                        const DeltaReference& reference);

// For a lap drawn on a `Position` axis: elapsed times of the lap and of the reference at the same
// place, both strictly increasing (reference by more than 1e-6 s), at least two rows.
struct DeltaCurve {
    std::vector<double> lap_t;
    std::vector<double> ref_t;

    friend bool operator==(const DeltaCurve&, const DeltaCurve&) = default;
};
// One entry per span, in order; none where the reference has fewer than two points, the session
// has no positions or fewer than two rows are matched.
std::vector<std::optional<DeltaCurve>> delta_curves(std::span<const LapSpan> spans,
                                                    const DeltaReference& reference);

// The position channels of gps_position_channels, displayed, on the latitude's time base, all
// cut to the shortest; none without a pair or with fewer than two samples.
struct Positions {
    std::vector<double> times;
    std::vector<double> lats;
    std::vector<double> lons;
};
std::optional<Positions> session_positions(const SessionData& session);

// The nearest reference point to (x, y) whose `s` lies in the closed `window` [lo, hi] (any
// point without one), searched ring by ring around the query's cell: it stops at the first ring
// r where the best point found is within 10 r metres, and after ring 40 (about 400 m). Ties keep
// the point met first.
std::optional<std::size_t> nearest_reference_point(const DeltaReference& reference, double x,
                                                   double y,
                                                   std::optional<std::pair<double, double>> window);

// The match of one lap's positions, sample after sample.
struct PositionMatcher {
    explicit PositionMatcher(const DeltaReference& r) : reference(&r) {}

    const DeltaReference* reference;
    double last_s = 0.0;       // `s` of the last matched point
    std::uint32_t misses = 0;  // consecutive failed matches
};

// The reference point matching (lat, lon): searched from 2 % of the reference length behind the
// last match to 25 % ahead of it; from the 20th miss in a row on, anywhere.
std::optional<std::size_t> match_position(PositionMatcher& matcher, double lat, double lon);
