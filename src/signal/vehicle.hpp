// Vehicle dynamics from the GPS path: longitudinal and lateral accelerations and the road slope of
// the path alone, and the quasi-static channels of a vehicle description (grip use, wheel loads,
// front share, sideslip rate), with the series helpers that bring channels onto the path's times.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion_records.hpp"

inline constexpr double kStandardGravity = 9.80665;  // m/s²

// --- Series helpers -----------------------------------------------------------------------------

// The channel find_channel finds for `name`, calibrated when it carries a calibration and times
// `factor`, interpolated at the ascending `query_times` (resample_linear: NaN outside its span).
// Nothing when the channel is missing, has one sample or none, or its values do not pair with
// its time base (its own, else the session's).
std::optional<std::vector<double>> channel_at_times(const SessionData& session,
                                                    std::string_view name,
                                                    std::span<const double> query_times,
                                                    double factor);

// The sample times of the session's GPS path (position source, from the first to the last
// session time, lap_path_metres). Nothing with an empty session time or no usable path.
std::optional<std::vector<double>> session_path_times(const SessionData& session);

// --- Per-sample kernels -------------------------------------------------------------------------
// Each returns end - first values, value j for sample first + j (empty when end <= first); an
// input shorter than `end` reads as NaN past its end. NaN in gives NaN out.

// v² κ / g: lateral acceleration in g from speed (m/s) and curvature (1/m).
std::vector<double> lateral_g(std::span<const double> v, std::span<const double> kappa,
                              std::size_t first, std::size_t end);
// √(gx² + gy²) / grip × 100, accelerations and grip in g.
std::vector<double> grip_use_percent(std::span<const double> gx, std::span<const double> gy,
                                     double grip, std::size_t first, std::size_t end);
// (a + g sin θ) / g: longitudinal acceleration in g, gravity along the slope included, from the
// speed derivative a (m/s²) and the slope angle θ (rad).
std::vector<double> longitudinal_g_with_slope(std::span<const double> a,
                                              std::span<const double> theta, std::size_t first,
                                              std::size_t end);

// --- GPS accelerations --------------------------------------------------------------------------

// Accelerations and slope on the samples of the session's GPS path.
struct GpsAccelerations {
    std::vector<double> times;                    // path sample times, s
    std::vector<double> a_long;                   // g, gravity along the slope included
    std::vector<double> a_lat;                    // g, positive to the left (as the curvature)
    std::vector<double> slope_pct;                // %, within ±35; 0 without altitude
    std::optional<std::string> altitude_channel;  // the stored name the slope was taken from
};

// For each k, the least-squares slope of ys against the ascending xs over the samples with xs in
// [xs[k] - half_width, xs[k] + half_width] whose ys are finite; NaN with fewer than two of them
// or no spread in x (Σ(x - x̄)² <= 1e-12). Uses the first min(|xs|, |ys|) samples. Linear time.
std::vector<double> windowed_slope(std::span<const double> xs, std::span<const double> ys,
                                   double half_width);

// The accelerations and slope of the session's GPS path; nothing with an empty session time or
// no usable path. Speed from speed_channel, else from the path distance; altitude from the
// position source's "…alt" twin, else "gps_alt", "height", "altitude". The speed and its
// derivative are regressions over 0.25 s on each side, or 1.5 median steps of the path when that
// is wider (a path logged at 2 Hz or slower); on a path whose median step passes 0.25 s each
// sample's curvature is the path curvature's mean over its own stretch of path.
std::optional<GpsAccelerations> compute_gps_accelerations(const SessionData& session);

// --- Vehicle dynamics channels ------------------------------------------------------------------

// Where the two accelerations came from, in the order they are tried.
enum class AccelSource : std::uint8_t { LoggerFusion, ClientFusion, GpsTrajectory };

// "fusion du boîtier (fus_*)" / "logger fusion (fus_*)", and the two others.
std::string accel_source_label(AccelSource source);

// One channel of a run, one value per GPS path sample.
struct DynamicsChannel {
    std::string name;
    std::vector<double> values;
    std::string unit;
};

struct VehicleDynamics {
    std::vector<DynamicsChannel> channels;  // grip_use, load_fl … load_front, then dbeta_dt
    AccelSource source = AccelSource::GpsTrajectory;
    std::size_t finite_accelerations = 0;  // samples where both accelerations are finite
};

// The vehicle-dynamics channels of `session` on its GPS path with the bounded copy of `config`.
// Lateral acceleration and yaw rate are positive to the left, as the path curvature: the client
// fusion's "fused_a_lat" (m/s², body right axis) is read with -1/g and "fused_yaw_rate",
// "bno_gz", "qmi_gz" (positive turning right) with -1; the logger's "fus_glat" and
// "fus_yawrate" are taken as recorded. Nothing without a usable GPS path.
std::optional<VehicleDynamics> vehicle_dynamics_channels(const SessionData& session,
                                                         const VehicleConfig& config);

// What the application shows after a run on its main session.
struct VehicleDynamicsOutcome {
    bool ok = false;
    std::string text;  // the status message on success, the standing warning on failure
};

// Runs vehicle_dynamics_channels and, on success, stores each channel as a computed channel on
// its own copy of the path times and recomputes the formula channels; the caller rebinds the
// curves. A run on the GPS path's own accelerations with no sample where both are finite is a
// failure too ("Accélérations GPS indisponibles : …"). On failure the session is left as it was.
VehicleDynamicsOutcome apply_vehicle_dynamics(SessionData& session, const VehicleConfig& config);
