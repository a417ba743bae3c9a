// GNSS/INS navigation fusion: the strapdown mechanisation over the WGS84 earth model (NED
// navigation frame, FRD body axes), the 21-state error-state Kalman filter loosely coupled to
// GNSS fixes, and the run that turns a session's IMU and GNSS inputs into the `fused_` channels.
#pragma once

#include <array>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion_matrix.hpp"
#include "signal/fusion_records.hpp"

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // x, y, z, w: vector part first, scalar last

namespace wgs84 {
inline constexpr double a = 6378137.0;                // semi-major axis, m
inline constexpr double e2 = 0.0066943799901413165;   // first eccentricity squared
inline constexpr double a_1_e2 = 6335439.3272928195;  // a (1 − e²), m
inline constexpr double omega = 7.2921151467e-5;      // earth rotation rate, rad/s
inline constexpr double gamma_e = 9.7803254335;       // normal gravity at the equator, m/s²
inline constexpr double k = 0.00193185265241;         // Somigliana constant
inline constexpr double rad_to_deg = 57.29577951308232;
}  // namespace wgs84

// The nominal navigation state, 22 values in this order.
struct NavState {
    Quat q{0.0, 0.0, 0.0, 1.0};              // body (FRD) to NED
    double lat = 0.0;                        // geodetic latitude, rad
    double lon = 0.0;                        // rad
    double h = 0.0;                          // m, in the datum of the GNSS altitude
    double v_n = 0.0, v_e = 0.0, v_d = 0.0;  // m/s
    Vec3 gyro_bias{};                        // rad/s, body axes
    Vec3 accel_bias{};                       // m/s², body axes
    Vec3 gyro_scale{};                       // scale-factor errors
    Vec3 accel_scale{};
};

struct Radii {
    double m;  // meridian
    double n;  // transverse
};
Radii radii_of_curvature(double lat);
// Normal gravity, m/s² positive down, at geodetic latitude `lat` (rad) and height `h` (m).
double normal_gravity(double lat, double h);

// Body-to-NED rotation matrix of q, row by row: c[0] = (C11, C12, C13) …
using Rot = std::array<Vec3, 3>;
Rot rotation_matrix(const Quat& q);
// Hamilton product p ⊗ r.
Quat quat_mul(const Quat& p, const Quat& r);
// The unit quaternion of a rotation vector; the identity when (|θ|/2)² ≤ 2⁻¹⁰⁴.
Quat quat_from_rotation_vector(const Vec3& theta);
// ZYX Euler angles (rad) to the attitude quaternion.
Quat quat_from_euler(double roll, double pitch, double yaw);
struct Euler {
    double roll, pitch, yaw;  // degrees, yaw in [0, 360)
};
// ZYX angles of q; at C31 = ∓1 (pitch ±90°) the yaw is 0 and the roll takes the whole turn.
// A non-finite attitude gives three NaN.
Euler euler_from_quaternion(const Quat& q);

struct StrapdownOut {
    NavState state;
    Vec3 w_b;     // corrected body rate, rad/s
    Vec3 f_b;     // corrected specific force, m/s²
    Vec3 dtheta;  // angle increment, the caller's next dtheta_prev
};
// One mechanisation step from `state` with the raw body rate (rad/s) and specific force (m/s²)
// over dt seconds. Biases and scale factors are left as they are; nothing is screened, so a
// non-finite sample makes the state non-finite from then on.
StrapdownOut strapdown_step(const NavState& state, const Vec3& dtheta_prev, const Vec3& w_raw,
                            const Vec3& a_raw, double dt);

// The error state: position (NED, m), velocity (m/s), attitude (rad, navigation frame), gyro bias,
// accelerometer bias, gyro scale, accelerometer scale; error = estimated − true.
inline constexpr std::size_t kNavStates = 21;
using Mat21 = Mat<kNavStates, kNavStates>;
using ErrorState = Vec<kNavStates>;

// The noise model of one run, derived once from the settings.
struct NavNoise {
    double q_a = 0, q_g = 0, q_bg = 0, q_ba = 0, q_s = 0;      // spectral densities
    Vec3 r_pos{};                                              // position variances N, E, D
    double r_vel = 0;                                          // horizontal velocity variance
    Vec3 lever{};                                              // antenna in body axes, m
    double p0_gyro_bias = 0, p0_accel_bias = 0, p0_scale = 0;  // initial variances
};
NavNoise nav_noise(const FusionConfig& config);
// The initial covariance, diagonal.
Mat21 initial_covariance(const NavNoise& noise);

// left × right: the one product of the 21×21 work (a plain dense product).
Mat21 mul_21x21(const Mat21& left, const Mat21& right);
// The error-model matrix F from the state after the strapdown step and its f_b, ω_b. The
// accelerometer terms of the velocity rows (attitude −[fⁿ×], bias −C, scale −C·diag(f)) carry
// the signs of the attitude error that inject_error_state removes and of error = estimated − true.
Mat21 error_model(const NavState& state, const Vec3& f_b, const Vec3& w_b);
// P ← Φ P Φᵀ + Q with Φ = I + F·dt, Q from the noise model. Φ's entries that are zero by
// structure are skipped, which gives the dense product's sums exactly while P is finite.
void propagate_covariance(Mat21& p, const NavState& state, const Vec3& f_b, const Vec3& w_b,
                          double dt, const NavNoise& noise);
// The same with two dense mul_21x21 products, as the yardstick of the one above.
void propagate_covariance_dense(Mat21& p, const NavState& state, const Vec3& f_b, const Vec3& w_b,
                                double dt, const NavNoise& noise);
// Corrects the state and P from a GNSS fix (lat, lon rad; alt m) at the antenna. Returns false,
// changing nothing, when the innovation covariance has a determinant of exactly 0.
bool gnss_position_update(NavState& state, Mat21& p, double lat_m, double lon_m, double alt_m,
                          const NavNoise& noise);
// Corrects the state and P from a measured horizontal velocity (m/s); false when skipped.
bool gnss_velocity_update(NavState& state, Mat21& p, double vn_m, double ve_m,
                          const NavNoise& noise);
// Applies an error state to the nominal state (every correction subtracts the error).
void inject_error_state(NavState& state, const ErrorState& dx);

// The `Navigation` fusion mode: the nine channels fused_lat, fused_lon (degrees), fused_alt (m),
// fused_vn, fused_ve, fused_vd (m/s), fused_roll, fused_pitch, fused_yaw (degrees) on the session's
// time base, NaN before the first usable fix; an empty list when the session has fewer than 2
// samples, no latitude or longitude input, or no usable fix. GNSS inputs on their own time base
// are held from fix to fix (gnss_input_values), so each fix is one update. The session is only
// read.
// `control`, when given, can stop the run (no channel then) and follows its progress.
std::vector<Channel> run_nav_fusion(const SessionData& session, const FusionConfig& config,
                                    const FusionControl* control = nullptr);
