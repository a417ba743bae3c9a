/*
 * Runs one forward pass over the session samples and writes the attitude straight after each
 * sample's corrections, with no smoothing afterwards. The pass shares three values: the attitude
 * `q`, the gyro bias `b` and their joint 6 × 6 covariance `p`. Each sample first turns `q` by the
 * bias-corrected gyro rate, then corrects it against gravity, then against the GNSS course, and
 * both corrections go through `apply`. The order matters, because each correction linearises
 * around the attitude that the step before it left.
 */
#include "signal/fusion_orientation.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "signal/fusion.hpp"
#include "signal/fusion_attitude.hpp"
#include "signal/fusion_matrix.hpp"

namespace {

using fusion_att::rot_t;
using Series = std::optional<std::vector<double>>;
using Mat6 = Mat<6, 6>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kGravity = 9.81;

double at(const Series& s, std::size_t i, double absent) { return s ? (*s)[i] : absent; }

// The yaw the heading update compares with the course: the output's angle, 0 at pitch ±90°.
double heading_yaw(const Quat& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // 2(xz − wy) is the sine of the pitch up to its sign. The negated test also sends a NaN
    // quaternion to 0.
    if (!(std::fabs(2.0 * (x * z - w * y)) < 1.0)) return 0.0;
    return fusion_att::quat_yaw(q);
}

// q ← q ⊗ δq(δθ), b ← b + δb, P ← (I − K·H)·P.
template <std::size_t M>
void apply(Quat& q, Vec3& b, Mat6& p, const Mat<6, M>& k, const Mat<M, 6>& h, const Vec<M>& y) {
    // Rows 0–2 of the correction are the attitude error and rows 3–5 the gyro bias. The error is
    // on the body side, so its rotation multiplies from the right. The short covariance form holds
    // only for the optimal gain P·Hᵀ·S⁻¹, which both callers pass.
    const Vec<6> dx = mul(k, y);
    q = quat_mul(q, quat_from_rotation_vector({dx.a[0], dx.a[1], dx.a[2]}));
    for (std::size_t i = 0; i < 3; ++i) b[i] += dx.a[3 + i];
    p = mul(Mat6::identity() - mul(k, h), p);
}

}  // namespace

std::vector<Channel> run_orientation_fusion(const SessionData& session, const FusionConfig& c,
                                            const FusionControl* control) {
    const std::span<const double> t = session.time.span();
    const std::size_t n = t.size();
    if (n < 2) return {};
    try {
        const std::array<Series, 3> acc{input_values_filtered(c.ax, session, c.accel_filter),
                                        input_values_filtered(c.ay, session, c.accel_filter),
                                        input_values_filtered(c.az, session, c.accel_filter)};
        const std::array<Series, 3> gyr{input_values_filtered(c.wx, session, c.gyro_filter),
                                        input_values_filtered(c.wy, session, c.gyro_filter),
                                        input_values_filtered(c.wz, session, c.gyro_filter)};
        const Series speed = gnss_input_values(c.gps_speed, session);
        const Series course = gnss_input_values(c.gps_course, session);
        const Series valid = gnss_input_values(InputRef{"gps_valid", 1.0}, session);
        const bool have_acc = acc[0] && acc[1] && acc[2];

        const double q_gyro = c.gyro_noise * c.gyro_noise;
        // The driving noise of a first-order Gauss-Markov bias, 2σ²/τ, with τ held to at least 1 s
        // so that a tiny or zero value cannot blow it up.
        const double q_bias =
            2.0 * c.gyro_bias_std * c.gyro_bias_std / std::fmax(c.gyro_bias_tau, 1.0);
        const double r_acc = c.accel_noise * c.accel_noise;
        const double gate = c.accel_gate * kGravity;

        // Initial attitude from the first accelerometer sample that feels more than 1 m/s².
        Quat q{0.0, 0.0, 0.0, 1.0};
        if (have_acc) {
            for (std::size_t i = 0; i < n; ++i) {
                const double ax = (*acc[0])[i], ay = (*acc[1])[i], az = (*acc[2])[i];
                if (std::sqrt(ax * ax + ay * ay + az * az) > 1.0) {
                    // At rest and level the sensor reads (0, 0, −9.81), which gives roll and pitch
                    // 0. Nose up by 30° it reads about (4.9, 0, −8.5), and atan2(4.9, 8.5) gives
                    // the 30° back. Yaw starts at 0 until a course corrects it. NaN samples fail
                    // the test above and are passed over.
                    q = quat_from_euler(std::atan2(-ay, -az),
                                        std::atan2(ax, std::sqrt(ay * ay + az * az)), 0.0);
                    break;
                }
            }
        }
        Vec3 b{};
        Mat6 p;
        for (std::size_t i = 0; i < 6; ++i) p(i, i) = 0.1;
        // The speed is held between fixes, so its difference is a spike at a new fix and 0 in
        // between; the 0.1 smoothing spreads it. A 0.1 m/s step over 0.01 s is 10 m/s² raw, adds 1
        // m/s² and then fades by a tenth per sample.
        double a_long = 0.0;
        double last_speed = kNaN;

        std::vector<Channel> out(3);
        const char* names[] = {"fused_roll", "fused_pitch", "fused_yaw"};
        for (std::size_t k = 0; k < 3; ++k) {
            out[k].name = names[k];
            out[k].computed = true;
            out[k].values.assign(n, kNaN);
        }

        for (std::size_t i = 0; i < n; ++i) {
            if (control && control->tick(i, n)) return {};
            double dt = 0.0;
            // Repeated or backward stamps count as 0.1 ms and a long gap as 1 s. The first sample
            // keeps dt = 0, which skips the prediction but not the corrections.
            if (i > 0) dt = std::min(std::max(t[i] - t[i - 1], 1e-4), 1.0);
            const double sp = at(speed, i, kNaN);

            // Longitudinal acceleration from the GNSS speed, smoothed.
            if (dt > 0.0 && std::isfinite(sp) && std::isfinite(last_speed))
                a_long += ((sp - last_speed) / dt - a_long) * 0.1;
            // A non-finite speed leaves both `last_speed` and `a_long` as they were.
            if (std::isfinite(sp)) last_speed = sp;

            const Vec3 w{at(gyr[0], i, 0.0) - b[0], at(gyr[1], i, 0.0) - b[1],
                         at(gyr[2], i, 0.0) - b[2]};
            if (dt > 0.0) {
                q = quat_mul(q, quat_from_rotation_vector({w[0] * dt, w[1] * dt, w[2] * dt}));
                Mat6 phi = Mat6::identity();
                phi(0, 1) = w[2] * dt;  // I − [ω·dt]×
                phi(0, 2) = -w[1] * dt;
                phi(1, 0) = -w[2] * dt;
                phi(1, 2) = w[0] * dt;
                phi(2, 0) = w[1] * dt;
                phi(2, 1) = -w[0] * dt;
                // This block links bias error to attitude error. The cross-covariance it builds is
                // what lets a gravity or course correction move the bias at all.
                for (std::size_t j = 0; j < 3; ++j) phi(j, 3 + j) = -dt;
                p = mul(mul(phi, p), transpose(phi));
                for (std::size_t j = 0; j < 3; ++j) {
                    p(j, j) += q_gyro * dt;
                    p(3 + j, 3 + j) += q_bias * dt;
                }
            }

            // Gravity: the accelerometer, less the vehicle's own acceleration, as the vertical.
            if (have_acc) {
                Vec3 f{(*acc[0])[i], (*acc[1])[i], (*acc[2])[i]};
                const Rot r = rotation_matrix(q);
                if (c.comp_kinematic && std::isfinite(sp)) {
                    // The turn rate about the vertical, from the down row of the rotation. Times
                    // the speed it gives the centripetal acceleration: 0.3 rad/s at 20 m/s is 6
                    // m/s² sideways, which would otherwise read as a false roll.
                    const double yaw_rate = r[2][0] * w[0] + r[2][1] * w[1] + r[2][2] * w[2];
                    const double a_c = yaw_rate * std::max(sp, 0.0);
                    const double psi =
                        std::fabs(r[2][0]) >= 1.0 ? 0.0 : std::atan2(r[1][0], r[0][0]);
                    const double cp = std::cos(psi), spsi = std::sin(psi);
                    const Vec3 kin =
                        rot_t(r, {a_long * cp - a_c * spsi, a_long * spsi + a_c * cp, 0.0});
                    for (std::size_t j = 0; j < 3; ++j) f[j] -= kin[j];
                }
                const double norm = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
                // Accepts the sample only while its remaining force is close to 1 g. With
                // `accel_gate` = 0.2 that is about 7.85 to 11.77 m/s².
                if (std::isfinite(norm) && std::fabs(norm - kGravity) < gate) {
                    const Vec3 h = rot_t(r, {0.0, 0.0, -kGravity});
                    Mat<3, 6> hm;  // [h]× on δθ
                    const Mat<3, 3> hx = fusion_att::skew(h);
                    for (std::size_t j = 0; j < 9; ++j) hm.a[j] = hx.a[j];
                    const Mat<6, 3> pht = mul(p, transpose(hm));
                    Mat<3, 3> s = mul(hm, pht);
                    for (std::size_t j = 0; j < 3; ++j) s(j, j) += r_acc;
                    Mat<3, 3> s_inv;
                    if (invert_small(s, s_inv)) {
                        Vec<3> y;
                        y.a = {f[0] - h[0], f[1] - h[1], f[2] - h[2]};
                        apply(q, b, p, mul(pht, s_inv), hm, y);
                    }
                }
            }

            // Heading: the GNSS course once the vehicle moves faster than the gate.
            const bool valid_i = !valid || (*valid)[i] != 0.0;
            // Without a speed channel the gate sees 0, and a NaN speed fails the comparison below,
            // so neither passes a gate of 0 or more.
            const double sp_gate = speed ? sp : 0.0;
            const bool course_ok = !course || std::isfinite((*course)[i]);
            if (valid_i && sp_gate > c.init_speed_gate && course_ok) {
                const double chi = at(course, i, 0.0) * kDegToRad;
                // 0.01 rad² is the variance given to the course, a deviation of 0.1 rad or about
                // 5.7°.
                const double s = p(2, 2) + 0.01;
                if (std::fabs(s) > 1e-12) {
                    Mat<1, 6> hm;
                    // Takes the error about the body's z axis as the yaw error, which is exact
                    // when level and an approximation under tilt.
                    hm(0, 2) = 1.0;
                    Mat<6, 1> k;
                    for (std::size_t j = 0; j < 6; ++j) k(j, 0) = p(j, 2) / s;
                    Vec<1> y;
                    // Wrapping takes the short way round: course 359° against yaw 1° gives −2°,
                    // not 358°.
                    y.a[0] = fusion_att::wrap_pi(chi - heading_yaw(q));
                    apply(q, b, p, k, hm, y);
                }
            }

            const Euler e = euler_from_quaternion(q);
            out[0].values[i] = e.roll;
            out[1].values[i] = e.pitch;
            out[2].values[i] = e.yaw;
        }
        // A stop requested by now still discards the finished channels.
        if (control && control->report(n, n)) return {};
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
