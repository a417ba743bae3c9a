// Corners of a lap: the speed series of a session, a lap's GPS path in local metres, the path
// curvature, the corner search on it, the distances of the split lines along a lap, and how one
// lap drives one corner (entry, apex, exit, braking point) with the corner table of compared laps.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "laps/dist.hpp"
#include "laps/corner_records.hpp"
#include "laps/laps.hpp"

// A lap's GPS path: four columns of equal length. At least 8 points, last `s` above 50 m,
// consecutive points at least 1 mm apart.
struct LapPath {
    std::vector<double> t;  // session time of the sample, s
    std::vector<double> s;  // metres along the path from its first point
    std::vector<double> x;  // metres east of the first point
    std::vector<double> y;  // metres north of the first point

    friend bool operator==(const LapPath&, const LapPath&) = default;
};

// Smoothed signed curvature (1/m, positive to the left) at stations every 2 m along a path.
struct CurvatureProfile {
    std::vector<double> stations;  // 0, 2, 4, … metres
    std::vector<double> kappa;     // one per station
};

// One corner of a lap, its distances in metres along the path it was found on.
struct Corner {
    std::uint64_t number = 1;  // from 1, in path order
    double s_entry = 0.0;
    double s_apex = 0.0;
    double s_exit = 0.0;
    double radius_m = std::numeric_limits<double>::infinity();  // 1 / largest |κ|
    double angle_deg = 0.0;                                     // absolute heading change
    bool left = false;                                          // the heading change is positive

    friend bool operator==(const Corner&, const Corner&) = default;
};

// The session's speed in km/h: the first of "gps_speed_kmh", "fus_speed_kmh", "speed",
// "fused_speed" (m/s, × 3.6) and "Speed" found by find_channel whose time base has more than one
// sample and as many samples as values. Values are displayed ones when the channel has a unit,
// stored ones otherwise. None when no candidate passes.
std::optional<Series> speed_channel(const SessionData& session);
// The same into `out` (replaced, its storage reused); false, `out` emptied, when none passes.
bool speed_channel_into(Series& out, const SessionData& session);

// The GPS path of the lap [t0, t1] from the track of `lat_name`/`lon_name` (extract_gps_track):
// equirectangular metres around the first sample, points under 1 mm from the last kept one
// dropped. None with fewer than 9 samples in the range, fewer than 8 kept points, or a path of
// 50 m or less.
std::optional<LapPath> lap_path_metres(const SessionData& session, std::string_view lat_name,
                                       std::string_view lon_name, double t0, double t1);
// The same on a track already extracted, into `path` (replaced, its storage reused); false where
// lap_path_metres gives none.
bool lap_path_metres_into(LapPath& path, const TimedTrack& track, double t0, double t1);

// Curvature every 2 m: the circle through the points 8 m apart, then a centred mean of 5.
// One station (κ 0) for an empty path, or one longer than kMaxStations stations.
inline constexpr std::size_t kMaxStations = 1'000'000;
CurvatureProfile path_curvature(const LapPath& path);

// The working storage of the curvature and of the corner search, kept by a caller that searches
// again (another lap): nothing is allocated once it has served a lap that long.
struct CornerScratch {
    CurvatureProfile profile;
    std::vector<double> xs, ys, raw;
    std::vector<std::pair<std::size_t, std::size_t>> kept, merged;  // runs [a, b)
};
// path_curvature into `out` (replaced), through the scratch's point lists.
void path_curvature_into(CurvatureProfile& out, const LapPath& path, CornerScratch& scratch);

// path_curvature interpolated at each sample of the path.
std::vector<double> curvature_at_samples(const LapPath& path);

// The corners of a path: runs of same-signed curvature whose peak passes 1 / max(r_enter, 5),
// runs of one sign closer than merge_gap_m merged, those turning less than min_angle_deg dropped.
// The apex is the slowest point of `speed` (a series of the same lap) when given, else the
// curvature peak.
std::vector<Corner> segment_corners(const LapPath& path, const std::optional<Series>& speed,
                                    const CornerConfig& config);
// The same into `out` (replaced), `speed` null for none, through `scratch`.
void segment_corners_into(std::vector<Corner>& out, const LapPath& path, const Series* speed,
                          const CornerConfig& config, CornerScratch& scratch);

// For each split line in order, the distance along `path` of the first crossing of `track`
// strictly inside (t0, t1); lines not crossed there, or giving no finite positive distance, add
// nothing.
std::vector<double> split_line_distances(const TimedTrack& track, std::span<const Seg> lines,
                                         double t0, double t1, const LapPath& path);
// The same appended to `out`, the crossings of each line found in `crossings` (its storage
// reused).
void append_split_line_distances(std::vector<double>& out, std::vector<double>& crossings,
                                 const TimedTrack& track, std::span<const Seg> lines, double t0,
                                 double t1, const LapPath& path);

// --- Corner metrics and corner table --------------------------------------------------------

// One lap through one corner. Speeds in km/h (0 without a speed series), times in s.
struct CornerMetrics {
    std::optional<double> brake_before_entry_m;  // braking point to the corner entry, m
    std::optional<double> brake_len_m;           // braking point to the apex, m
    double v_entry = 0.0;
    double v_min = 0.0;
    double v_exit = 0.0;
    double lat_g = 0.0;  // lateral acceleration at v_min, g
    double duration_s = 0.0;
    double t_entry = 0.0;
    double t_exit = 0.0;
};

// How a lap drives `corner`, its distances read on `path` (the lap's own path), with the lap's
// optional speed series. No braking point when the speed drops by less than 3 km/h.
CornerMetrics corner_metrics(const LapPath& path, const std::optional<Series>& speed,
                             const Corner& corner);
// The same with `speed` null for none.
CornerMetrics corner_metrics(const LapPath& path, const Series* speed, const Corner& corner);

// One compared lap at one corner.
struct CornerLapValue {
    std::string label;
    double v_min = 0.0;  // km/h; NaN when the lap has no path
    double duration_s = 0.0;
};

// One line of the corner table.
struct CornerRow {
    std::vector<GeoPoint> path;  // (lat, lon) of the first lap through the corner
    std::vector<CornerLapValue> laps;
    Corner corner;
    double apex_lat = 0.0;  // degrees; NaN when the track is empty
    double apex_lon = 0.0;
};

// One lap given to the corner table.
struct ComparedLapInput {
    std::string label;
    const SessionData* session = nullptr;  // never null
    double start = 0.0;
    double end = 0.0;
};

// The corner table: the corners of the first lap, each measured on every lap's own path (NaN
// values for a lap without path). Empty without laps, without a first path or without corners.
std::vector<CornerRow> detect_corners(std::span<const ComparedLapInput> laps,
                                      std::string_view lat_name, std::string_view lon_name,
                                      const CornerConfig& config);
