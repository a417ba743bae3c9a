// The map's model of a session: the GPS track drawn by the map, the mini-map and the circuit
// thumbnail, the state of one map view, and where the car was (and pointed) at a time.
// Headless: the drawing lives with the UI.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion_records.hpp"
#include "laps/laps.hpp"

// A session's GPS track: the kept samples in time order, with their colour values and bounds.
struct GpsTrack {
    std::vector<std::array<double, 2>> points;         // [lon, lat]
    std::vector<std::array<double, 2>> points_latlon;  // [lat, lon]
    std::vector<double> times;                         // latitude channel's time base, s
    std::vector<double> values;  // colour value per sample; empty without colour channel
    double min_lat = std::numeric_limits<double>::infinity();
    double max_lat = -std::numeric_limits<double>::infinity();
    double min_lon = std::numeric_limits<double>::infinity();
    double max_lon = -std::numeric_limits<double>::infinity();
    // A number of its own for each track built (never 0): what is drawn from the track may be
    // kept between frames while it stays the same.
    std::uint64_t revision = 0;
};

// Background tiles of a map, in declaration order.
enum class MapBackground : std::uint8_t { Plan, Satellite, Aucun };

// A car drawn on the map at the cursor (compared laps, mini-map).
struct CarMarker {
    std::optional<double> heading;  // radians, 0 = north, positive towards east
    double lat = 0.0;
    double lon = 0.0;
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};  // RGBA
};

// A detected corner drawn on the map: "T{n} G" (left-hand) or "T{n} D", its samples as a line
// of [lat, lon] points, its lap's colour, where its label is anchored (the apex) and the
// minimum speed of each lap through it (km/h, NaN without one) with the lap's colour.
struct CornerMarker {
    std::string text;
    std::vector<std::array<double, 2>> line;
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};
    double label_lat = 0.0;
    double label_lon = 0.0;
    std::vector<std::pair<double, std::array<std::uint8_t, 4>>> speeds;

    friend bool operator==(const CornerMarker&, const CornerMarker&) = default;
};

// The track of one compared lap: its slice of the file's track as [lat, lon] points, its colour.
struct ComparedTrack {
    std::vector<std::array<double, 2>> points_latlon;
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};

    friend bool operator==(const ComparedTrack&, const ComparedTrack&) = default;
};

class TileSource;  // a background's tiles (map/ui/map_tiles.hpp)

// The map's zoom factor per mouse-wheel notch, 1.01..2, for every map view: set at start from
// the preferences, changed later by the options window, read from any thread.
inline std::atomic<double> wheel_factor_map{1.1};

// The run-time state of one map view (one per tab that has a map).
struct MapView {
    std::uint64_t id = 0;
    std::string lat_channel;
    std::string lng_channel;
    bool gps_auto = true;  // follows the session's position source
    GpsTrack track;
    // The unit Web Mercator coordinates of track.points, computed with every track build.
    std::vector<std::array<double, 2>> track_world;
    std::array<double, 2> center{0.0, 0.0};  // [lon, lat]
    double zoom = 16.0;
    std::optional<std::array<double, 2>> map_center;  // the map's own centre, [lon, lat]
    std::optional<std::string> slip_channel;  // slip angle, degrees
    double slip_sign = 1.0;
    std::optional<std::string> color_channel;
    double color_lo = 0.0;
    double color_hi = 1.0;
    double color_data_min = 0.0;
    double color_data_max = 1.0;
    bool color_auto = true;
    bool show_corners = false;
    std::vector<CarMarker> compared_markers;
    bool car_silhouette = true;
    MapBackground background = MapBackground::Plan;
    // The tiles of each background, made on the first frame that shows it, dropped with the view.
    std::shared_ptr<TileSource> plan_tiles;
    std::shared_ptr<TileSource> satellite_tiles;
    bool open = true;
    std::optional<std::array<float, 4>> rect;  // x, y, width, height, fractions of the area
    // A saved rectangle (fractions of the area) still to be placed: the floating arrangement turns
    // it into `pending_rect` once it knows the area.
    std::optional<std::array<float, 4>> pending_relative_rect;
    bool maximize_request = false;
    std::optional<std::pair<std::array<float, 2>, std::array<float, 2>>> pending_rect;  // pos, size
    bool auto_zoom_done = false;
    bool follow_car = false;
    bool picking_gate = false;
    bool picking_split = false;
    std::optional<std::array<double, 2>> gate_first_point;   // [lat, lon]
    std::optional<std::array<double, 2>> split_first_point;  // [lat, lon]
    // A line just completed by two clicks, taken by the application in the same frame.
    std::optional<Seg> picked_gate;
    std::optional<Seg> picked_split;
    std::string corners_key;
    // What the update hands over each frame: the finish gate, the circuit's split lines, the
    // period the time windows show; the corner markers and compared-lap tracks with the keys they
    // were computed for (recomputed only when the key changes), and the corner detection settings.
    std::optional<GateConfig> finish_gate;
    std::vector<Seg> split_lines;
    std::optional<std::pair<double, double>> follow_period;
    CornerConfig corner_detection;
    std::vector<CornerMarker> corner_markers;
    std::vector<ComparedTrack> compared_tracks;
    std::string compared_tracks_key;
};

// The unit Web Mercator coordinates of [lon, lat] points.
std::vector<std::array<double, 2>> track_world_of(std::span<const std::array<double, 2>> points);

// Builds the track of the two channels (exact names) on the latitude channel's time base.
// A sample is kept when gps_valid (found with the prefix rule, when present) is >= 0.5 at it,
// both values are finite, |lon| <= 180, |lat| <= 90, and not both are 0. With a colour channel
// (exact name), its displayed, filtered values colour the samples. Missing channels give the empty
// track.
GpsTrack build_gps_track(const SessionData& session, std::string_view lat, std::string_view lng,
                         std::optional<std::string_view> color = std::nullopt);
// The [lat, lon] points of the track without colour (mini-map, circuit thumbnail).
std::vector<std::array<double, 2>> track_for_session(const SessionData& session,
                                                     std::string_view lat, std::string_view lng);

// A fresh map view: the track without colour, centred on the middle of its bounds ((0, 0) when
// empty), the slip channel fus_slip (sign -1) else fused_beta (sign +1), every other field at its
// default. Never fails.
MapView new_map_view(const SessionData& session, std::uint64_t id, std::string_view lat,
                     std::string_view lng);
// Rebuilds a view's track from its channels and colour channel; the centre moves only when the
// new track has points; the colour data range (and, with color_auto, the colour scale) follows
// the finite colour values; auto_zoom_done is cleared.
void refresh_map_track(MapView& view, const SessionData& session);
// The map view of the session, built on the position source (see new_map_view).
MapView session_gps_track(const SessionData& session, std::uint64_t id);

// The nearest sample of a channel at t (tie to the earlier, first/last outside the base),
// displayed; NaN for an empty channel.
double nearest_sample(const SessionData& session, const Channel& channel, double t);

// Slip applied to the heading: (channel name, sign).
struct SlipRef {
    std::optional<std::string> channel;
    double sign = 1.0;
};

struct CarPosition {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<double> heading;  // radians, 0 = north, positive towards east
};

// Where the car was at t: nearest samples of the two channels (exact names, else the session's
// GPS position channels); none when not finite or both 0. The heading comes from the positions
// three samples before and after, turned by sign * slip(t) when a slip channel of that exact
// name exists.
std::optional<CarPosition> position_at_time(const SessionData& session, std::string_view lat,
                                            std::string_view lng, const SlipRef& slip, double t);
