// The 3D render window without its window: the replayed path built from the session's GPS
// channels, the position and motion on it, the replay clock, the orbit camera, the car's gliding
// pose, the heads-up display's clamps, the recording cut-out, the toolbar's texts and the split of
// a painter mesh into pieces the toolkit's 16-bit indices can draw.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene3d/scene3d.hpp"
#include "scene3d/splat_order.hpp"

struct SessionData;

// ---- Path ---------------------------------------------------------------------------------------

// The first candidate that is, byte for byte, the name of some channel; empty when none is.
std::string pick_channel_name(const SessionData& session,
                              std::span<const std::string_view> candidates);

// Storage for the path's arrays: large blocks are asked for in huge pages where the system offers
// them (an hour at 1 kHz is a few hundred megabytes, whose first touch would otherwise cost a page
// fault every 4 KiB). Throws std::bad_alloc when refused.
void* path_storage(std::size_t bytes);
void free_path_storage(void* p, std::size_t bytes) noexcept;

// An allocator whose growth leaves new elements of a trivial type unset, so that the workers that
// fill a rebuilt path write (and fault in) each element once, in parallel.
template <class T>
struct FillLaterAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = FillLaterAllocator<U>;
    };
    FillLaterAllocator() = default;
    template <class U>
    FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}  // NOLINT
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(path_storage(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_path_storage(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const FillLaterAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T>
using PathVector = std::vector<T, FillLaterAllocator<T>>;

struct RenderPath {
    PathVector<double> time;
    PathVector<Vec3> points;  // east, north, up (m)
    bool empty() const { return points.empty(); }
};

struct RenderPathKey {
    std::string lat_channel;
    std::uint64_t longest = 0;
    std::uint32_t smoothing_ms = 0;
    bool operator==(const RenderPathKey&) const = default;
};

// What the raw path was built from: the path key less its smoothing, and the buffers of the three
// channels and of the time base.
struct RenderPathSource {
    std::string lat_channel;
    std::uint64_t longest = 0;
    const void* lat = nullptr;
    const void* lon = nullptr;
    const void* alt = nullptr;
    const void* time = nullptr;
    bool operator==(const RenderPathSource&) const = default;
};

// What the view keeps of the path between frames.
struct RenderPathState {
    std::string lat_channel, lon_channel, alt_channel;
    PathOrigin origin;
    std::optional<double> ref_alt;
    RenderPath raw;
    std::vector<std::uint32_t> kept;  // indices into `raw` of the points more than 1 mm apart
    RenderPath smoothed;
    std::optional<RenderPathKey> key;
    // A change of smoothing alone smooths `kept` again; anything else rebuilds `raw` first.
    std::optional<RenderPathSource> source;
};

// The longest value count of the session's channels (the time base's length without channels).
std::uint64_t longest_channel(const SessionData& session);
// The smoothing window in whole milliseconds (0 for a negative or NaN window).
std::uint32_t smoothing_ms(float smoothing_s);

// Names chosen again when the latitude's is empty or gone; the path rebuilt when its key changed
// or it is empty (only smoothed again when the smoothing alone changed), on all processors for a
// long session. True when it was rebuilt. A rebuild that runs out of memory leaves the path
// empty.
bool path_upkeep(RenderPathState& s, const SessionData& session, float smoothing_s);

// The raw path from the named channels (samples at (0, 0) or not finite skipped), the origin
// and the reference altitude set from its first kept sample.
void build_raw_path(RenderPathState& s, const SessionData& session);
// The indices of the points kept when those less than 1 mm from the last kept one are dropped
// (the first always kept), into `kept` (its storage reused).
void keep_apart(const RenderPath& raw, std::vector<std::uint32_t>& kept);
// The kept points themselves.
RenderPath dedupe_path(const RenderPath& raw);
// Each point the mean of the points within ±max(smoothing/2, 0) seconds of it (the window's edges
// decided with time_tie_tolerance).
RenderPath smooth_path(const RenderPath& kept, double smoothing_s);
// The same over the points of `raw` listed in `kept`, into `out` (its storage reused).
void smooth_kept(const RenderPath& raw, std::span<const std::uint32_t> kept, double smoothing_s,
                 RenderPath& out);

// Position on the path at t, interpolated; the one point of a one-sample path; none when empty.
std::optional<Vec3> trajectory_at(const RenderPath& path, double t);

struct CarMotion {
    double speed = 0;  // m/s
    double longitudinal_g = 0;
    double lateral_g = 0;  // positive to the right of travel
};
std::optional<CarMotion> car_motion_at(const RenderPath& path, double t);

// The first index whose time is ≥ t, clamped into 1 … n − 1 (0 with fewer than 2 points).
std::size_t path_index_at(const RenderPath& path, double t);
// Heading (radians, 0 north, positive east) from the points around the cursor.
double path_heading_at(const RenderPath& path, double t);

// ---- Replay -------------------------------------------------------------------------------------

// The session's first and last time, or [0, 1] when empty or not increasing.
std::array<double, 2> render_replay_range(const SessionData& session);

struct ReplayClock {
    bool playing = false;
    std::optional<std::chrono::steady_clock::time_point> last_tick;
    double speed = 1;
};

// One frame of playback: the cursor moved by speed × elapsed time, stopped at the end. True while
// playing (a repaint is due).
bool advance_render_replay(ReplayClock& c, std::array<double, 2> range, double& cursor,
                           std::chrono::steady_clock::time_point now);
// The play button: back to the start when at the end, then playing with no last tick.
void press_play(ReplayClock& c, std::array<double, 2> range, double& cursor);

// ---- Camera -------------------------------------------------------------------------------------

struct OrbitCamera {
    Vec3 target{0, 0, 0};
    double yaw = 0.6;
    double pitch = 0.5;
    double distance = 120;
};

inline constexpr double ORBIT_PITCH_LIMIT = 1.45;
inline constexpr double ORBIT_MIN_DISTANCE = 2;
inline constexpr double ORBIT_MAX_DISTANCE = 5000;

void orbit_drag(OrbitCamera& c, double dx, double dy);
void pan_drag(OrbitCamera& c, double dx, double dy);
void wheel_zoom(OrbitCamera& c, double scroll);
// The camera of the view rectangle (vertical field of view 55°).
ViewCamera orbit_view_camera(const OrbitCamera& c, float left, float top, float width,
                             float height);
// The world point a click at (x, y) picks on the horizontal plane at `plane_height`; none when
// the ray misses it (parallel, behind, or farther than 100 km).
std::optional<Vec3> pick_on_plane(const ViewCamera& camera, float x, float y,
                                  double plane_height);
// Height of the raw-path point nearest to `p` (0 without a path).
double nearest_path_height(const RenderPath& raw, const Vec3& p);

// The world-to-clip matrix of the mesh pass, column-major: depth 0.2 m maps to 0, 20 km to 1.
std::array<float, 16> mesh_clip_matrix(const ViewCamera& camera, float width, float height);

// ---- Car ----------------------------------------------------------------------------------------

struct CarGlide {
    std::optional<Vec3> position;
    std::optional<double> heading;
};
// One frame of the car's glide toward (target, heading): time constant 0.12 s, a jump of 20 m or
// more taken at once. True while more than 0.02 m remain.
bool glide_car(CarGlide& car, const Vec3& target, double heading, double dt);
// The follow step: the target eased toward the car. True when it was more than 0.02 m away.
bool follow_car(OrbitCamera& c, const Vec3& car, double dt);
// The frame step clamped into 0.001 … 0.1 s.
double frame_step(double dt);

// ---- HUD ----------------------------------------------------------------------------------------

// Dial angle in degrees for a speed in km/h: 135° at 0, 405° at 240 and beyond.
double dial_angle_deg(double kmh);
// The G-G offset in points (36 per g, y down), shortened to 55.8 points.
std::array<double, 2> gg_offset(double lateral_g, double longitudinal_g);
// The dial's speed in km/h: "gps_speed_kmh", "fus_speed_kmh", "GPS_Speed" × 3.6, else the path's;
// never negative.
double hud_speed_kmh(const SessionData& session, const RenderPath& path, double t);
// The G-G point at t: "fus_glat"/"fus_glon" when both sample, else the path's motion.
std::optional<std::array<double, 2>> hud_gg_at(const SessionData& session, const RenderPath& path,
                                               double t);

// ---- Recording ----------------------------------------------------------------------------------

struct CutOut {
    std::uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
};
// The view rectangle (points) in a screenshot of w × h pixels: even sizes; none under 16 pixels.
std::optional<CutOut> recording_cut(std::uint32_t image_w, std::uint32_t image_h, float left,
                                    float top, float right, float bottom, float pixels_per_point);
// The cut-out's RGB bytes, rows from the top, from RGBA pixels of `image_w` per row.
std::vector<std::uint8_t> cut_out_rgb(std::span<const std::uint8_t> rgba, std::uint32_t image_w,
                                      const CutOut& cut);
// "REC mm:ss" since the start.
std::string rec_text(double seconds);

// ---- Texts --------------------------------------------------------------------------------------

// MM:SS.ss of max(t, 0) (60:00.00 for an hour).
std::string replay_time_text(double t);
// The budget's label: "tout", "100 k", "300 k", "600 k", "1 M" (any other: "300 k").
std::string_view budget_label(std::uint64_t budget);
inline constexpr std::array<std::uint64_t, 5> SPLAT_BUDGETS{0, 100'000, 300'000, 600'000,
                                                            1'000'000};
// "{shown} k / {total} k" of a cloud.
std::string splat_count_text(std::uint64_t budget, std::uint64_t kept, std::uint64_t total);
// "{triangles} k tris — {textures} tex".
std::string mesh_count_text(std::uint64_t indices, std::uint64_t textures);
// Whether a picked file goes to the mesh loader (".obj" in any case).
bool is_mesh_file(std::string_view path);

// ---- Painter mesh pieces ------------------------------------------------------------------------

// The most vertices one piece holds (the toolkit's indices are 16-bit).
inline constexpr std::uint32_t PAINT_CHUNK_VERTICES = 65'532;

// One piece: vertices [vertex_first, vertex_first + vertex_count) and indices
// [index_first, index_first + index_count), each index minus vertex_first fitting the piece;
// a `loose` piece is one triangle whose vertices lie too far apart and are copied alone.
struct MeshPiece {
    std::uint32_t vertex_first = 0, vertex_count = 0;
    std::uint64_t index_first = 0, index_count = 0;
    bool loose = false;
};
// Cuts the mesh's triangles, in order, into pieces of at most `max_vertices` vertices; triangles
// with an index past the vertex list are skipped.
void mesh_pieces(const PainterMesh& mesh, std::uint32_t max_vertices,
                 std::vector<MeshPiece>& out);
