// The 3D view without its window: the pinhole camera and flat-shaded faces shared by both 3D
// windows, the car model, the ground imagery and building fetchers, the smoothed track, the view's
// state with the rules of its three background jobs, and the geometry of one frame in screen
// points, ready for the 2D painter.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/jobs.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "map/elevation.hpp"
#include "map/terrain.hpp"

using Vec3 = std::array<double, 3>;

// ---- Camera and faces ---------------------------------------------------------------------------

// A pinhole camera in the scene frame (metres, x east, y north, z up): position, unit picture
// axes and viewing direction, focal length and picture centre in screen points.
struct ViewCamera {
    Vec3 eye{0, 0, 0};
    Vec3 right{1, 0, 0};
    Vec3 up{0, 0, 1};
    Vec3 forward{0, 1, 0};
    double focal = 1;
    std::array<float, 2> centre{0, 0};
};

// A point on screen and its depth along the camera's forward axis.
struct ProjectedPoint {
    std::array<float, 2> screen{0, 0};
    double depth = 0;
};

// None when the point is 0.05 m or less in front of the eye; screen y grows downward.
std::optional<ProjectedPoint> project_point(const ViewCamera& camera, const Vec3& p);

// The screen positions of projected points, in order.
std::vector<std::array<float, 2>> screen_points(std::span<const ProjectedPoint> projected);

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

// One flat polygon (at least 3 points, convex as seen from the camera). A `solid` face belongs to
// a closed solid: (p1 − p0) × (p2 − p0) points out of it, it is culled from behind and gets a
// highlight of strength `specular`. The colour's alpha is ignored: faces are opaque.
struct Face3d {
    std::vector<Vec3> points;
    Rgba8 colour;
    float specular = 0;
    bool solid = false;
    bool outline = false;
};

// A solid face without outline whose points are reversed when their normal points toward
// `reference` (the inside of the solid).
Face3d orient_face(std::vector<Vec3> points, const Vec3& reference, Rgba8 colour, float specular);

// The six outward faces of the axis-aligned box between two corners, RGB (29, 32, 38): at a's z,
// b's z, a's y, b's y, a's x, b's x.
std::vector<Face3d> box_faces(const Vec3& a, const Vec3& b, float specular);

// The 123 solid faces of the low-polygon car for attitude matrix `m` (its columns are the body's
// forward, right and down axes in the scene frame), origin on the ground between the axles.
using Mat3 = std::array<std::array<double, 3>, 3>;  // rows
std::vector<Face3d> car_model_faces(const Mat3& m);
// The same faces written into `out`, reusing its storage (no allocation once it has held a car).
void car_model_faces_into(const Mat3& m, std::vector<Face3d>& out);

// The faces of one frame shaded, projected and sorted far to near, in flat arrays so that a
// steady frame reuses their storage.
struct FacePaintList {
    struct Item {
        std::uint32_t first = 0;  // into `points`
        std::uint32_t count = 0;
        Rgba8 colour;  // final, opaque
        bool outline = false;
        double depth = 0;
        std::uint32_t input = 0;  // index of the face in the input list
    };
    std::vector<std::array<float, 2>> points;
    std::vector<Item> items;  // drawing order: largest depth first, ties in input order
};

// Shades and projects `faces` as the painter draws them: degenerate faces (|n| < 1e-12), solid
// faces seen from behind or edge-on, and faces with a point not in front are dropped.
void shade_faces(const ViewCamera& camera, std::span<const Face3d> faces, FacePaintList& out);

// The stored value (no calibration) of the first channel named exactly `name` at the sample of its
// time base (its own, else the session's) nearest `t` (ties to the earlier sample, clamped to the
// ends); none without the channel, with fewer than 2 time samples, past the channel's values or
// for a value that is not finite.
std::optional<double> nearest_channel_value(const SessionData& session, std::string_view name,
                                            double t);

// Index of the session time sample nearest t (ties to the earlier one); 0 with fewer than 2.
std::size_t nearest_time_index(std::span<const double> time, double t);

// ---- Ground imagery and buildings ---------------------------------------------------------------

enum class GroundSource : std::uint8_t { Satellite = 0, Map = 1, Vector = 2 };

// Web Mercator tile position: fractional tile coordinates and their integer parts.
struct TilePosition {
    double x = 0, y = 0;
    std::int64_t x0 = 0, y0 = 0;
};
TilePosition tile_position(double latitude, double longitude, std::int32_t zoom);
// cos(latitude) × 156543.033928 / 2^zoom.
double ground_metres_per_pixel(double latitude, std::int32_t zoom);

// The fields of a ground mosaic less its pixels.
struct GroundImageInfo {
    double latitude = 0, longitude = 0;
    double centre_x = 0, centre_y = 0;  // pixels of the centre point in the mosaic
    double metres_per_pixel = 1;
    std::int32_t zoom = 0;
    GroundSource source = GroundSource::Satellite;
};

inline constexpr std::uint32_t kGroundSide = 768;

// 768 × 768 RGBA pixels of 3 × 3 tiles centred on a point, rows from the north.
struct GroundImagery {
    std::vector<std::uint8_t> rgba;
    GroundImageInfo info;
};

struct Building {
    std::vector<std::array<double, 2>> footprint;  // (east, north) m from the query centre
    double height = 5;
};

struct BuildingSet {
    std::vector<Building> buildings;
    double latitude = 0, longitude = 0;  // query centre
};

// Where the 3D view's requests go and how long each may take: the geodata services (MapTiler
// terrain and vector tiles, the elevation service), the map and imagery tile services and the
// Overpass endpoint. Every request gets a total time-out and a body cap: the client's defaults
// would let one slow tile keep its job pending for ever.
struct Scene3dServices {
    GeoServices geo;
    std::string osm_origin = "https://tile.openstreetmap.org";
    std::string imagery_origin = "https://server.arcgisonline.com";
    std::string overpass_origin = "https://overpass-api.de";
    std::chrono::milliseconds tile_timeout{30000};
    std::chrono::milliseconds overpass_timeout{40000};
    std::chrono::milliseconds terrain_timeout{30000};
    std::size_t tile_body_cap = std::size_t{16} << 20;
    std::size_t overpass_body_cap = std::size_t{64} << 20;
};

// The client options of a tile, an Overpass and a terrain request (User-Agent included).
http::ClientOptions scene3d_tile_options(const Scene3dServices& services);
http::ClientOptions scene3d_overpass_options(const Scene3dServices& services);

// The mosaic at `zoom` around the point. Raster sources: one request at a time, tiles beyond the
// tiling skipped (no wrap), tiles that are not 256 × 256 pictures skipped silently; fails only
// when no tile was placed, with the last "réseau : " / "network: " or "tuile : HTTP {}" text,
// else "aucune tuile carto" / "no map tile". Vector: the 3 × 3 vector tiles drawn by
// render_vector_ground, or fetch_vector_tile's error. Blocking.
Result<GroundImagery> fetch_ground_imagery(const Scene3dServices& services, std::int32_t zoom,
                                           GroundSource source, std::string_view key,
                                           double latitude, double longitude);

// The Overpass query text for buildings within `radius` m of the point.
std::string overpass_query(double latitude, double longitude, double radius);
// Reads an Overpass JSON answer into buildings around the query centre. Errors: "réponse
// illisible : " / "unreadable response: " and the reader's text; "réponse sans « elements »" /
// "response without “elements”".
Result<BuildingSet> parse_buildings(std::string_view body, double latitude, double longitude);
// The buildings within `radius` m of the point. Errors: the network text, "Overpass : HTTP {}",
// and those of parse_buildings. Blocking.
Result<BuildingSet> fetch_buildings(const Scene3dServices& services, double latitude,
                                    double longitude, double radius);

// "," read as "."; the longest prefix of digits, "-" and "." as a decimal number.
std::optional<double> parse_tag_number(std::string_view text);
// Height from a way's tags (a JSON object; null or absent gives 5): "height" clamped to [2, 400],
// else 3 m per "building:levels" clamped to [2.5, 400], else 5 m.
double building_height(const json::Value* tags);

// ---- Smoothed track
// ------------------------------------------------------------------------------

// The smoothed position per time sample, NaN where none: means of the valid fixes within
// ±smoothing_ms/2 of each valid sample (running sums over coordinates relative to the first valid
// fix). A fix is valid when there is no validity channel (`valid` with a null data pointer) or its
// value there is not 0, and both values are finite and not both 0; samples past an array's end
// count as invalid.
void smooth_track(std::span<const double> time, std::span<const double> lat,
                  std::span<const double> lon, std::span<const double> valid, double smoothing_ms,
                  std::vector<double>& out_lat, std::vector<double>& out_lon);

// What the cached smoothed track was built from: the session's source and sample count and the
// identity of the position pair (buffers, lengths and a sample of their values).
struct TrackKey {
    std::string source;
    std::size_t count = 0;
    const void* time = nullptr;
    const void* lat = nullptr;
    const void* lon = nullptr;
    std::size_t lat_size = 0, lon_size = 0;
    std::uint64_t fingerprint = 0;
    bool operator==(const TrackKey&) const = default;
};
TrackKey track_key(const SessionData& session);

// ---- View state and its jobs
// ----------------------------------------------------------------------

using Scene3dClock = std::chrono::steady_clock;

// The 3D view's settings, caches and jobs (not saved; one per application).
struct Scene3dState {
    bool open = false;
    bool playing = false;
    double speed = 1.0;
    GroundSource ground = GroundSource::Satellite;
    std::uint32_t zoom = 18;
    bool relief = true;
    bool buildings = true;
    double camera_height = 2.0;
    double fov_deg = 55.0;
    double smoothing_ms = 400.0;
    bool key_requested = false;
    std::string maptiler_key;

    std::vector<double> smoothed_lat, smoothed_lon;
    std::size_t smoothed_count = 0;
    double smoothed_for_ms = -1.0;
    TrackKey smoothed_key;
    // The samples the track is drawn through, in time order: where it leaves a straight line by
    // more than 2 mm, at most 5 m apart, and the first sample of every gap (which breaks the
    // line). An hour of laps at 1 kHz passes the car many times; its drawing visits these.
    std::vector<std::uint32_t> track_keys;
    // Where they lie: runs of consecutive keys in one 64 m cell (relative to the track's first
    // point), `begin` and `end` positions in `track_keys`, sorted by cell then start, so that a
    // frame visits only the runs near the car.
    struct TrackRun {
        std::int32_t cell_e = 0, cell_n = 0;
        std::uint32_t begin = 0, end = 0;
    };
    std::vector<TrackRun> track_runs;
    double track_origin_lat = 0, track_origin_lon = 0;

    // The current ground image (the window's texture "scene3d_ground" stands for it); its pixels
    // wait in `ground_pixels` until the window has made the texture, and `ground_generation`
    // counts the images taken.
    std::optional<GroundImageInfo> ground_image_info;
    std::vector<std::uint8_t> ground_pixels;
    std::uint64_t ground_generation = 0;

    std::optional<Job<GroundImagery>> imagery_job;
    std::optional<Job<TerrainRelief>> terrain_job;
    std::optional<Job<BuildingSet>> buildings_job;
    std::optional<std::string> imagery_error, terrain_error, buildings_error;
    std::optional<Scene3dClock::time_point> imagery_requested_at, terrain_requested_at,
        buildings_requested_at;

    std::optional<TerrainRelief> relief_grid;
    bool terrain_requested = false;
    double terrain_request_lat = 0, terrain_request_lon = 0;
    std::string relief_key;

    std::optional<BuildingSet> building_set;
    bool buildings_requested = false;
    double buildings_request_lat = 0, buildings_request_lon = 0;
};

// What a ground-image job is started with.
struct ImageryRequest {
    std::string key;  // trimmed
    double latitude = 0, longitude = 0;
    std::int32_t zoom = 18;
    GroundSource source = GroundSource::Satellite;
};

// How jobs are started: threads on the services in the program, fakes in tests.
struct Scene3dStarters {
    std::function<Job<GroundImagery>(const ImageryRequest&)> imagery;
    std::function<Job<TerrainRelief>(const TerrainInput&)> terrain;
    std::function<Job<BuildingSet>(double latitude, double longitude)> buildings;
};
Scene3dStarters scene3d_thread_starters(const Scene3dServices& services);

// "tâche interrompue": a job's channel closed without a result.
std::string_view job_interrupted_text();

// The resets of the settings row.
void reset_ground_image(Scene3dState& state);
void reset_relief_request(Scene3dState& state);
void reset_buildings_request(Scene3dState& state);

// Distance in metres from the car to a stored point (flat earth at the point's latitude).
double scene3d_distance(double lat, double lon, double lat_p, double lon_p);

// Whether the car has left the centre corner of a fine grid's 2 × 2 tiles.
bool terrain_needs_refresh(const TerrainGrid& grid, double latitude, double longitude);

// One frame's job step with the car at (lat, lon): polls and starts the ground image, then the
// relief (while on), then the buildings (while on).
void scene3d_jobs_step(Scene3dState& state, double latitude, double longitude,
                       Scene3dClock::time_point now, const Scene3dStarters& starters);

// ---- One frame
// -------------------------------------------------------------------------------------

// The replay range: [first, last] of the time base when last > first, else [0, 1].
std::array<double, 2> scene3d_time_range(std::span<const double> time);

// Advances a playing replay by dt × speed; stops exactly at the end. True while still playing.
bool advance_replay(Scene3dState& state, std::array<double, 2> range, double dt, double& cursor);
// The play button: toggles `playing`; starting at or after the end first goes to the start.
void toggle_play(Scene3dState& state, std::array<double, 2> range, double& cursor);

// The car at the drawing time: position (smoothed, else raw GPS, else fused) and attitude.
struct CarPose {
    double latitude = 0, longitude = 0;
    double yaw = 0, pitch = 0, roll = 0;  // radians
};
// Rebuilds the keys and the cell runs of the smoothed track.
void index_smoothed_track(Scene3dState& state);
// Rebuilds the smoothed track (on the time base of "gps_lat": its own, else the session's) when
// its key, the smoothing or the count changed; then the car at `t`, none without a position.
std::optional<CarPose> scene3d_car_pose(Scene3dState& state, const SessionData& session, double t);
// The attitude matrix C · Rz(yaw) · Ry(pitch) · Rx(roll) (rows).
Mat3 attitude_matrix(double yaw, double pitch, double roll);
// The chase camera 5 m behind the car at `camera_height`, for a viewport.
ViewCamera chase_camera(const Mat3& m, double camera_height, double fov_deg,
                        std::array<float, 4> viewport);

// The geometry of one frame in screen points, kept between frames so that its arrays are reused.
struct Scene3dDrawing {
    std::array<float, 4> viewport{0, 0, 0, 0};  // left, top, right, bottom
    bool has_position = false;
    CarPose car;  // where and how the car was drawn
    ViewCamera camera;
    struct Cell {
        std::array<std::array<float, 2>, 4> screen;
        std::array<std::array<float, 2>, 4> uv;
    };
    std::vector<Cell> ground_cells;
    std::vector<std::array<float, 4>> grid_segments;   // x0, y0, x1, y1
    std::vector<std::array<float, 4>> track_segments;  // x0, y0, x1, y1
    std::vector<std::array<float, 2>> shadow;          // 20 points, or empty
    std::vector<Face3d> faces;                         // buildings then the car
    std::size_t face_count = 0;                        // faces in use
    FacePaintList painted;
    std::vector<std::array<std::uint32_t, 2>> track_spans;  // the visited keys, in time order
    std::string status;
    std::vector<std::string> errors;
    bool attribution = false;
};

// Steps 8 to 16 of a frame with a position: camera, terrain offsets, ground cells, grid, track,
// shadow, buildings and car, and the overlay texts. With `lines_kept`, the grid and track lines
// `out` holds were built for the same pose, camera, viewport, track and relief, and stay as they
// are.
void build_scene3d_drawing(const Scene3dState& state, const CarPose& pose,
                           std::array<float, 4> viewport, Scene3dDrawing& out,
                           bool lines_kept = false);

// A line cut to 89 characters and "…" when longer than 90 characters.
std::string clip_error_line(std::string_view text);
