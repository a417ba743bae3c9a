// The 3D views, headless: the XYZ window's point cloud (its cache, resampling on the X instants,
// thinning, normalisation), the box projection, the rotation and zoom rules, picking a point, the
// texts of the info lines and axes; and the time window's 3D view (visible curves, planes and
// their depths, the period, each plane's points and the readout lines). The drawing lives in
// plot_window/xyz_view and plot_window/time_3d_view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "plots/kept_drawing.hpp"
#include "plots/plot_curve.hpp"
#include "base/keyed_text.hpp"

struct ViewWindowBase;  // view_window_base.hpp

// ---- XYZ window ----

// What the cloud was built from; the cloud is kept while every part is equal (the period bounds
// compared bit for bit). The values counters make a filter or calibration change rebuild it.
struct XyzKey {
    std::size_t x_channel = 0;
    std::size_t y_channel = 0;
    std::optional<std::size_t> z_channel;
    std::size_t x_time_len = 0;
    std::uint64_t period_start_bits = 0;
    std::uint64_t period_end_bits = 0;
    std::uint64_t x_version = 0;
    std::uint64_t y_version = 0;
    std::uint64_t z_version = 0;
    bool operator==(const XyzKey&) const = default;
};

// The point cloud kept between frames, and the buffers each frame reuses.
struct XyzCache {
    XyzKey key;
    double period_start = 0.0;
    double period_end = 0.0;
    std::vector<std::array<float, 3>> points;  // normalised, each coordinate in [-0.5, 0.5]
    std::vector<double> times;                 // the X instant of each point
    std::vector<Rgba> colours;                 // value_colormap(z + 0.5) of each point, with Z
    std::pair<double, double> x_range{0.0, 1.0};
    std::pair<double, double> y_range{0.0, 1.0};
    std::pair<double, double> z_range{-0.5, 0.5};
    bool has_z = false;
    // The screen point of each cached point under the projection keyed by screen_key (none
    // while screen_valid is false), and the cloud as last drawn.
    std::vector<std::array<float, 2>> screen;
    std::uint64_t screen_key = 0;
    bool screen_valid = false;
    KeptDrawing drawn;
    // Texts made once per cloud and language, and the info line once per view.
    std::uint8_t texts_lang = 255;
    std::string x_name, y_name, z_name;  // "X — name [unit]" …
    std::string x_lo, x_hi, y_lo, y_hi, z_lo, z_hi;
    // For the view (yaw, pitch, zoom), the perspective, the language and the number of points.
    KeyedText<std::tuple<std::array<float, 3>, bool, std::uint8_t, std::size_t>> info;
};

// The most instants one cloud keeps before thinning; the stride is max(n / kXyzThin, 1).
inline constexpr std::size_t kXyzThin = 60000;

// The key of the window's current state: none without an X curve (first of xy_x_curves) or a Y
// curve (entry 0 of curves). The period is follow_period while xyz_follow is on and one is
// given, else (-inf, +inf).
std::optional<XyzKey> xyz_key(const ViewWindowBase& window, const SessionData& session);

// Brings xyz_cache up to date: cleared without X or Y, rebuilt when the key changed. True when it
// was rebuilt. Running out of memory leaves an empty cloud.
bool refresh_xyz_cache(ViewWindowBase& window, const SessionData& session);

// The values of a curve at the X instants `x_times[first + k * stride]` for k < count: the
// curve's own values when its time base is the X base itself (same storage and length), else
// linear interpolation of (times, values) at those instants only (NaN outside its span).
std::vector<double> resample_to_x_base(std::span<const double> x_times,
                                       std::span<const double> times,
                                       std::span<const double> values, std::size_t first,
                                       std::size_t stride, std::size_t count);

// An axis range over kept values: (0, 1) when none; (min, max) when max > min; else
// (min - p, min + p) with p = max(0.05 |min|, 0.5).
std::pair<double, double> xyz_axis_range(double lo, double hi, bool any);

// (v - lo) / max(hi - lo, 2^-52) - 0.5.
float xyz_normalise(double v, std::pair<double, double> range);

// The view of one frame.
struct Projection3d {
    float cos_yaw = 1.0f, sin_yaw = 0.0f, cos_pitch = 1.0f, sin_pitch = 0.0f;
    float cx = 0.0f, cy = 0.0f;
    float scale = 1.0f;
    bool perspective = false;
};
// The view of an area of `width` × `height` points centred at (cx, cy): scale =
// min(width, height) × 0.52 × zoom.
Projection3d xyz_projection(float yaw, float pitch, float zoom, bool perspective, float cx,
                            float cy, float width, float height);
// 2.6 / (2.6 - depth), kept within [0.3, 3].
float perspective_factor(float depth);
// The screen point of a normalised point.
std::array<float, 2> project_point(const Projection3d& p, const std::array<float, 3>& q);
// Every cached point projected into cache.screen (its storage reused).
void project_points(XyzCache& cache, const Projection3d& p);

// The decimals of the numbers on an axis over (lo, hi): s = (hi - lo) / 100; 0 when s >= 1, else
// min(-floor(log10 s), 6) (6 when s is 0).
int axis_decimals(double lo, double hi);

// The index of the time of `times` (ascending) nearest to c, ties to the earlier; none when empty.
std::optional<std::size_t> nearest_time(std::span<const double> times, double c);

// The index of the screen point nearest to `pointer` (the first on ties) when it lies closer
// than `radius`; none otherwise.
std::optional<std::size_t> pick_screen_point(std::span<const std::array<float, 2>> points,
                                             std::array<float, 2> pointer, float radius);

// A drag of (dx, dy) points: yaw += dx / 100, pitch += dy / 100 kept within ±pitch_limit.
void rotate_view(float& yaw, float& pitch, float dx, float dy, float pitch_limit);
// A wheel amount s: zoom × e^(0.002 s), kept within [lo, hi]; nothing for s = 0.
void zoom_view(float& zoom, float s, float lo, float hi);

// The yaw in whole degrees reduced to [0, 360), and the pitch in degrees.
double yaw_degrees(float yaw);
// "θ  40°   φ  24°   ×1.00" (yaw in 4 characters, pitch in 3, no decimals; the zoom with two),
// through french_minus.
std::string view_angles_text(float yaw, float pitch, float zoom);
// The XYZ info line: the angles, "   N pts", and "   persp." when on.
std::string xyz_info_line(float yaw, float pitch, float zoom, std::size_t points, bool persp);

// The cache's texts (names and range values) for the session, made when the language changed
// since last time or the cloud was rebuilt; the info line when the view changed.
void refresh_xyz_texts(ViewWindowBase& window, const SessionData& session);

// "Réinitialiser la vue": yaw 0.7, pitch 0.42, zoom 1.
void reset_xyz_view(ViewWindowBase& window);

// ---- 3D view of a time window ----

// The indices of the curves whose hidden flag is off, in curve order, into `out`.
void visible_curve_indices(std::span<const PlotCurve> curves, std::vector<std::size_t>& out);
// The curve (index into curves) of slot k: visible[(front + k) mod N].
std::size_t slot_curve(std::span<const std::size_t> visible, std::size_t front, std::size_t k);
// The depth of slot k of n: k × 0.9 / (n - 1) - 0.45, and 0 for one plane.
float slot_depth(std::size_t k, std::size_t n);
// PageDown then PageUp on the front curve among n visible curves (nothing below 2).
std::size_t step_front_curve(std::size_t front, std::size_t n, bool page_down, bool page_up);

// The view's period: follow_period when t1 > t0, else the session's first and last instants when
// the last is greater, else (0, 1).
std::pair<double, double> time3d_period(const std::optional<std::pair<double, double>>& follow,
                                        std::span<const double> session_time);
// The range a plane maps a curve's values through: its value range when finite with hi > lo,
// (0, 1) when an end is not finite, else a flat one padded by max(0.05 |lo|, 0.5).
std::pair<double, double> time3d_curve_range(std::pair<double, double> value_range);
// A model x on the period's axis: (t - t0) / (t1 - t0) × 1.2 - 0.6.
double time3d_x(double t, std::pair<double, double> period);
// A model y: clamp((v - lo) / (hi - lo), 0, 1) × 0.76 - 0.38.
double time3d_y(double v, std::pair<double, double> range);

// The drawn points of one curve's plane (model x, y) and the times they show (t + shift): the
// samples within [t0 - shift, t1 - shift], at most about 1400 (stride max(n / 700, 1)),
// non-finite values skipped; empty when the period holds at most one sample.
struct PlanePoint {
    float x = 0.0f, y = 0.0f;
    double time = 0.0;
};
void plane_points(const PlotCurve& curve, const SessionData& session,
                  std::pair<double, double> period, std::pair<double, double> range,
                  std::vector<PlanePoint>& out);

// The curve's value at time t (the nearest sample, ties to the earlier), NaN without one.
double value_near(const PlotCurve& curve, const SessionData& session, double t);

// One readout line: "name = v" (3 decimals, "NaN"), then "  Δ±d" when `datum` is given and both
// values are finite, preceded by "▶ " when `front_mark`; through french_minus.
std::string time3d_readout(const PlotCurve& curve, const SessionData& session, double cursor,
                           std::optional<double> datum, bool front_mark);
// The same into `out` (replaced), the curve's display name into `name`: both keep their storage.
void time3d_readout(std::string& out, const PlotCurve& curve, const SessionData& session,
                    double cursor, std::optional<double> datum, bool front_mark, std::string& name);

// The texts of the 3D view for one state, made again only when that state changes: per slot (in
// slot order) the curve's name and its readout line; the front plane's range ends and period
// ends; the info line.
struct Time3dTexts {
    struct CurveKey {
        std::size_t index = 0, channel = 0;
        std::uint64_t values_version = 0;
        double shift = 0.0;
        bool operator==(const CurveKey&) const = default;
    };
    struct Key {
        std::uint8_t lang = 255;
        std::uint64_t cursor_bits = 0;
        std::optional<std::uint64_t> datum_bits;
        std::pair<double, double> period{0.0, 0.0};
        std::vector<CurveKey> slots;
        bool operator==(const Key&) const = default;
    };
    Key key;
    Key scratch;  // the frame's key, its storage reused
    std::vector<std::string> names, readouts;
    std::string range_lo, range_hi, period_start, period_end;
    KeyedText<std::pair<std::array<float, 3>, std::uint8_t>> info;  // for the view and language
};

// Brings the texts up to date for the visible curves (slot order from the front curve), the
// period and the clamped cursor.
void refresh_time3d_texts(ViewWindowBase& window, const SessionData& session,
                          std::span<const std::size_t> visible, std::pair<double, double> period,
                          double cursor);

// "Réinitialiser la vue": yaw 0.55, pitch 0.35, zoom 1.
void reset_time3d_view(ViewWindowBase& window);
