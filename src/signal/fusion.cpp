// GNSS/INS navigation fusion: the strapdown step, the error-state filter and the run.
#include "signal/fusion.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <span>

namespace {

// Turns a session's IMU and GNSS samples into nine navigation channels by integrating the inertial
// data and correcting the result at each new fix. The run aligns a NavState on the first usable
// fix. For each sample it then calls strapdown_step, propagates the 21×21 covariance with the
// state and corrected rates from that step, applies the position and optional velocity updates,
// and writes the outputs. Both updates end in apply_update, whose injected correction must use the
// same error signs as error_model. State, covariance, previous angle increment and last fix carry
// over from sample to sample, so samples have to be processed in time order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegToRad = 0.017453292519943295;
// Bound on (|θ|/2)², so rotation vectors with a half angle up to 2⁻⁵² rad count as no rotation.
// This also keeps a zero vector away from the division by its norm.
constexpr double kTinyHalfAngle2 = 4.930380657631324e-32;  // 2⁻¹⁰⁴

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 rotate(const Rot& c, const Vec3& v) {
    return {c[0][0] * v[0] + c[0][1] * v[1] + c[0][2] * v[2],
            c[1][0] * v[0] + c[1][1] * v[1] + c[1][2] * v[2],
            c[2][0] * v[0] + c[2][1] * v[1] + c[2][2] * v[2]};
}

// Earth rate and transport rate in NED at the given position and velocity.
struct EarthRates {
    // Both vectors are in NED axes, rad/s. The attitude and velocity-frame rotation use ie + en,
    // while the Coriolis term uses 2·ie + en.
    Vec3 ie, en;
};
EarthRates earth_rates(double lat, double h, double v_n, double v_e, const Radii& r) {
    // The radii must come from the same latitude. The tan(lat) term grows without bound towards
    // the poles, so the formula only holds away from them.
    return {{wgs84::omega * std::cos(lat), 0.0, -wgs84::omega * std::sin(lat)},
            {v_e / (r.n + h), -v_n / (r.m + h), -v_e * std::tan(lat) / (r.n + h)}};
}

}  // namespace

Radii radii_of_curvature(double lat) {
    const double s = std::sin(lat);
    const double w = 1.0 - wgs84::e2 * s * s;
    // With w = 1 − e² sin²(lat), the meridian radius is a(1 − e²)/w^1.5 and the transverse one
    // a/√w. At the equator w is 1, which gives 6335439 m and 6378137 m.
    return {wgs84::a_1_e2 / (w * std::sqrt(w)), wgs84::a / std::sqrt(w)};
}

double normal_gravity(double lat, double h) {
    const double s = std::sin(lat);
    const double s2 = s * s;
    // The surface value comes from the Somigliana formula, followed by a height correction
    // quadratic in h. At the equator and h = 1000 m the correction is −0.003087691 + 0.000000721,
    // so 9.78033 becomes about 9.77724 m/s².
    return wgs84::gamma_e * (1.0 + wgs84::k * s2) / std::sqrt(1.0 - wgs84::e2 * s2) -
           (3.087691089e-6 - 4.397731e-9 * s2) * h + 7.21e-13 * h * h;
}

Rot rotation_matrix(const Quat& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The diagonal is written with all four squares instead of 1 − 2(…), so a quaternion that is
    // not of unit length gives the rotation scaled by |q|². Callers get a pure rotation only for a
    // unit q.
    return {{{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}}};
}

Quat quat_mul(const Quat& p, const Quat& r) {
    const Vec3 pv{p[0], p[1], p[2]};
    const Vec3 rv{r[0], r[1], r[2]};
    const Vec3 c = cross(pv, rv);
    const double pw = p[3], rw = r[3];
    // The cross product makes the result depend on the operand order: with body-to-NED attitudes,
    // a factor on the left acts in navigation axes and one on the right in body axes.
    return {pw * rv[0] + rw * pv[0] + c[0], pw * rv[1] + rw * pv[1] + c[1],
            pw * rv[2] + rw * pv[2] + c[2],
            pw * rw - (pv[0] * rv[0] + pv[1] * rv[1] + pv[2] * rv[2])};
}

Quat quat_from_rotation_vector(const Vec3& theta) {
    const double norm = std::sqrt(theta[0] * theta[0] + theta[1] * theta[1] + theta[2] * theta[2]);
    const double half = norm / 2.0;
    if (half * half <= kTinyHalfAngle2) return {0.0, 0.0, 0.0, 1.0};
    // Dividing by the full norm both normalises theta and applies the sine of the half angle. A
    // NaN norm fails the comparison above and therefore reaches this line, so the result is NaN
    // and not the identity.
    const double s = std::sin(half) / norm;
    return {s * theta[0], s * theta[1], s * theta[2], std::cos(half)};
}

Quat quat_from_euler(double roll, double pitch, double yaw) {
    const double sr = std::sin(roll / 2), cr = std::cos(roll / 2);
    const double sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const double sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    // This is the expanded product yaw ⊗ pitch ⊗ roll. A yaw of 90° alone gives (0, 0, 0.707,
    // 0.707).
    return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
            cr * cp * cy + sr * sp * sy};
}

Euler euler_from_quaternion(const Quat& q) {
    const Rot c = rotation_matrix(q);
    // C31 equals −sin(pitch), which is why the pitch is the negated arcsine and why ±1 marks the
    // two vertical attitudes.
    const double c31 = c[2][0];
    double roll, pitch, yaw;
    if (std::fabs(c31) < 1.0) {
        const double s = std::asin(c31);
        pitch = -s;
        const double cs = std::cos(s);
        roll = std::atan2(c[2][1] / cs, c[2][2] / cs);
        yaw = std::atan2(c[1][0] / cs, c[0][0] / cs);
    } else if (c31 <= -1.0) {
        // At pitch +90° the first row reduces to (0, sin(roll − yaw), cos(roll − yaw)), so only
        // the difference can be recovered. Roll 30° with yaw 10° is reported as roll 20°, yaw 0°.
        roll = std::atan2(c[0][1], c[0][2]);
        pitch = std::numbers::pi / 2;
        yaw = 0.0;
    } else if (c31 >= 1.0) {
        // At pitch −90° the first row holds −sin(roll + yaw) and −cos(roll + yaw), so here the sum
        // is reported as roll: 30° and 10° give 40°.
        roll = -std::atan2(c[0][1], -c[0][2]);
        pitch = -std::numbers::pi / 2;
        yaw = 0.0;
    } else {  // a non-finite attitude has no angles (not a pitch of −90° at yaw 0)
        roll = pitch = yaw = kNaN;
    }
    Euler e{roll * wgs84::rad_to_deg, pitch * wgs84::rad_to_deg, yaw * wgs84::rad_to_deg};
    // atan2 returns angles from −180° to 180°, so a heading of −90° is reported as 270°.
    if (e.yaw < 0.0) e.yaw += 360.0;
    return e;
}

StrapdownOut strapdown_step(const NavState& s, const Vec3& dtheta_prev, const Vec3& w_raw,
                            const Vec3& a_raw, double dt) {
    StrapdownOut out;
    // The copy carries the biases and scale factors over unchanged. The code below writes through
    // n and reads the start of the step from s, so the order in which the fields of n are updated
    // does not disturb later terms.
    out.state = s;
    NavState& n = out.state;

    // 1. Sensor correction and increments.
    Vec3 dv;
    for (int i = 0; i < 3; ++i) {
        // Inverts the sensor model raw = (1 + scale)·true + bias, so the bias has to come off
        // before the division. A raw 1.12 with bias 0.1 and scale 0.02 gives 1.0.
        out.w_b[i] = (w_raw[i] - s.gyro_bias[i]) * (1.0 / (1.0 + s.gyro_scale[i]));
        out.f_b[i] = (a_raw[i] - s.accel_bias[i]) * (1.0 / (1.0 + s.accel_scale[i]));
        out.dtheta[i] = out.w_b[i] * dt;
        dv[i] = out.f_b[i] * dt;
    }
    const Vec3& dth = out.dtheta;

    // 2. Coning; 3. sculling and rotation compensation.
    const Vec3 coning = cross(dtheta_prev, dth);
    const Vec3 rot = cross(dth, dv);
    const Vec3 scul = cross(dtheta_prev, dv);
    Vec3 phi, dvb;
    for (int i = 0; i < 3; ++i) {
        // The coning term corrects for a rotation axis that moves between two samples. It vanishes
        // when the previous and current increments are parallel, or when the previous one is zero
        // as on the first step.
        phi[i] = dth[i] + coning[i] / 12.0;
        // Half the cross product of dth and dv accounts for the body turning while the force is
        // being integrated; the twelfth is the matching term across two samples.
        dvb[i] = dv[i] + 0.5 * rot[i] + scul[i] / 12.0;
    }

    // 4. Earth terms from the start of the step.
    const Radii r = radii_of_curvature(s.lat);
    const EarthRates er = earth_rates(s.lat, s.h, s.v_n, s.v_e, r);
    Vec3 zeta, om;
    for (int i = 0; i < 3; ++i) {
        // zeta is the angle the navigation frame turns during the step, whereas om is a rate. The
        // frame rotation therefore already contains dt, and the Coriolis terms below multiply by
        // it.
        zeta[i] = (er.ie[i] + er.en[i]) * dt;
        om[i] = 2.0 * er.ie[i] + er.en[i];
    }
    const double g = normal_gravity(s.lat, s.h);

    // 5. Velocity.
    const Vec3 u = rotate(rotation_matrix(s.q), dvb);
    // The three velocity rows are s.v + u − ½ ζ × u − dt·(ω × v), written out by component, with
    // gravity added to the down row only. At rest and level, u[2] is about −g·dt and cancels dt·g.
    n.v_n = s.v_n + u[0] + 0.5 * (zeta[2] * u[1] - zeta[1] * u[2]) +
            dt * (om[2] * s.v_e - om[1] * s.v_d);
    n.v_e = s.v_e + u[1] + 0.5 * (zeta[0] * u[2] - zeta[2] * u[0]) +
            dt * (om[0] * s.v_d - om[2] * s.v_n);
    n.v_d = s.v_d + u[2] + 0.5 * (zeta[1] * u[0] - zeta[0] * u[1]) +
            dt * (g - om[0] * s.v_e + om[1] * s.v_n);

    // 6. Position, trapezoidal.
    const double vn_bar = (s.v_n + n.v_n) / 2.0;
    const double ve_bar = (s.v_e + n.v_e) / 2.0;
    const double vd_bar = (s.v_d + n.v_d) / 2.0;
    n.lat = s.lat + dt * vn_bar / (r.m + s.h);
    n.lon = s.lon + dt * ve_bar / ((r.n + s.h) * std::cos(s.lat));
    // Height is positive up while v_d is positive down, hence the minus sign.
    n.h = s.h - dt * vd_bar;

    // 7. Attitude: body rotation on the right, navigation-frame rotation on the left.
    const Quat qb = quat_from_rotation_vector(phi);
    const Quat qn = quat_from_rotation_vector({-zeta[0], -zeta[1], -zeta[2]});
    // zeta is negated because the navigation frame's own turn has to be taken out of a body-to-NED
    // attitude. The factors do not commute: swapping them would apply body increments in NED axes.
    // The product is not renormalised, so it stays of unit length only up to rounding.
    n.q = quat_mul(quat_mul(qn, s.q), qb);
    return out;
}

NavNoise nav_noise(const FusionConfig& c) {
    // std::fmax gives the other argument when τ is not a number.
    const auto tau = [](double t) { return std::fmax(t, 1.0); };
    NavNoise n;
    n.q_a = c.accel_noise * c.accel_noise;
    n.q_g = c.gyro_noise * c.gyro_noise;
    // The density 2σ²/τ is the driving noise of a first-order process with standard deviation σ
    // and time constant τ. With σ = 0.1 and τ = 100 the variance grows by 0.0002 per second.
    // error_model has no decay term for these states, so between updates their variance keeps
    // growing.
    n.q_bg = 2.0 * c.gyro_bias_std * c.gyro_bias_std / tau(c.gyro_bias_tau);
    n.q_ba = 2.0 * c.accel_bias_std * c.accel_bias_std / tau(c.accel_bias_tau);
    n.q_s = 2.0 * c.scale_std * c.scale_std / tau(c.scale_tau);
    const double hz = c.gnss_horiz_std * c.gnss_horiz_std;
    n.r_pos = {hz, hz, c.gnss_vert_std * c.gnss_vert_std};
    n.r_vel = c.gnss_vel_std * c.gnss_vel_std;
    n.lever = c.lever;
    n.p0_gyro_bias = c.gyro_bias_std * c.gyro_bias_std;
    n.p0_accel_bias = c.accel_bias_std * c.accel_bias_std;
    n.p0_scale = c.scale_std * c.scale_std;
    return n;
}

Mat21 initial_covariance(const NavNoise& noise) {
    Mat21 p;
    for (std::size_t i = 0; i < 3; ++i) {
        // Variances in m² and (m/s)²: a starting uncertainty of 10 m per position axis and 1 m/s
        // per velocity axis. Off-diagonal elements are not written and rely on a new Mat being
        // zero.
        p(i, i) = 100.0;
        p(3 + i, 3 + i) = 1.0;
        p(9 + i, 9 + i) = noise.p0_gyro_bias;
        p(12 + i, 12 + i) = noise.p0_accel_bias;
    }
    // Roll and pitch error get a tighter start than heading.
    p(6, 6) = p(7, 7) = 0.007615435494667714;  // (5°)²
    p(8, 8) = 0.2741556778080377;              // (30°)²
    for (std::size_t i = 15; i < kNavStates; ++i) p(i, i) = noise.p0_scale;
    return p;
}

Mat21 mul_21x21(const Mat21& left, const Mat21& right) { return mul(left, right); }

namespace {

// Writes sign·[v×] (the cross-product matrix of v) into the 3×3 block of m at (r, c).
void put_cross(Mat21& m, std::size_t r, std::size_t c, const Vec3& v, double sign) {
    // The diagonal of the block is left alone, because a cross-product matrix is zero there.
    m(r, c + 1) = -sign * v[2];
    m(r, c + 2) = sign * v[1];
    m(r + 1, c) = sign * v[2];
    m(r + 1, c + 2) = -sign * v[0];
    m(r + 2, c) = -sign * v[1];
    m(r + 2, c + 1) = sign * v[0];
}

}  // namespace

Mat21 error_model(const NavState& s, const Vec3& f, const Vec3& w) {
    const Radii r = radii_of_curvature(s.lat);
    const EarthRates er = earth_rates(s.lat, s.h, s.v_n, s.v_e, r);
    const Rot c = rotation_matrix(s.q);
    // The specific force in NED axes. It couples attitude errors into velocity, which is how
    // position fixes come to correct the tilt.
    const Vec3 fn = rotate(c, f);
    Vec3 win, om;
    for (int i = 0; i < 3; ++i) {
        win[i] = er.ie[i] + er.en[i];
        om[i] = 2.0 * er.ie[i] + er.en[i];
    }
    Mat21 f_;
    auto F = [&f_](std::size_t row, std::size_t col) -> double& { return f_(row, col); };
    put_cross(f_, 0, 0, er.en, -1.0);   // position–position, −[ω_en×]
    F(0, 3) = F(1, 4) = F(2, 5) = 1.0;  // position–velocity
    put_cross(f_, 3, 3, om, -1.0);      // velocity–velocity, −[Ωs×]
    // velocity–attitude, −[fⁿ×]. The attitude error is the one the injection removes
    // (C_est = (I + [θ×]) C_true), so C_est f − C_true f = θ × fⁿ; and a larger estimated
    // accelerometer bias or scale lowers the corrected force: −C and −C·diag(f) below.
    put_cross(f_, 3, 6, fn, -1.0);
    put_cross(f_, 6, 6, win, -1.0);  // attitude–attitude, −[ω_in×]
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            F(3 + i, 12 + j) = -c[i][j];         // velocity–accel bias, −C
            F(3 + i, 18 + j) = -c[i][j] * f[j];  // velocity–accel scale, −C·diag(f)
            F(6 + i, 9 + j) = -c[i][j];          // attitude–gyro bias, −C
            F(6 + i, 15 + j) = -c[i][j] * w[j];  // attitude–gyro scale, −C·diag(ω)
        }
    }
    return f_;
}

namespace {

// First-order approximation of the matrix exponential, so it suits short steps. The scaling by dt
// must come before the identity is added, otherwise the ones would shrink to dt.
Mat21 transition(const NavState& state, const Vec3& f_b, const Vec3& w_b, double dt) {
    Mat21 phi = error_model(state, f_b, w_b);
    for (double& x : phi.a) x *= dt;
    for (std::size_t i = 0; i < kNavStates; ++i) phi(i, i) += 1.0;
    return phi;
}

void add_process_noise(Mat21& p, double dt, const NavNoise& n) {
    // Noise goes straight onto the diagonal, and position gets none of its own: its uncertainty
    // grows through the velocity terms of Φ on following steps.
    for (std::size_t i = 0; i < 3; ++i) {
        p(3 + i, 3 + i) += n.q_a * dt;
        p(6 + i, 6 + i) += n.q_g * dt;
        p(9 + i, 9 + i) += n.q_bg * dt;
        p(12 + i, 12 + i) += n.q_ba * dt;
    }
    for (std::size_t i = 15; i < kNavStates; ++i) p(i, i) += n.q_s * dt;
}

// Which entries of Φ = I + F·dt can differ from 0: the diagonal and the entries error_model
// writes, row by row in ascending column order.
struct PhiPattern {
    // count[r] tells how many leading entries of cols[r] are valid; the rest stay 0 and must not
    // be read as column 0. Indices reach at most 20, so a byte is enough.
    std::array<std::uint8_t, kNavStates> count{};
    std::array<std::array<std::uint8_t, kNavStates>, kNavStates> cols{};
};

// The ranges have to cover each entry that error_model can write. A new coupling there without a
// matching range here would be ignored by propagate_covariance, yet still used by the dense
// variant. The present pattern holds 6 entries in each position row, 12 in each velocity row, 9 in
// each attitude row and 1 in the others, 93 out of 441.
PhiPattern phi_pattern() {
    std::array<std::array<bool, kNavStates>, kNavStates> nz{};
    const auto set = [&nz](std::size_t r, std::size_t c) { nz[r][c] = true; };
    for (std::size_t i = 0; i < kNavStates; ++i) set(i, i);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 6; ++c) set(r, c);  // position–position and –velocity
    for (std::size_t r = 3; r < 6; ++r) {
        for (std::size_t c = 3; c < 9; ++c) set(r, c);
        for (std::size_t c = 12; c < 15; ++c) set(r, c);
        for (std::size_t c = 18; c < 21; ++c) set(r, c);
    }
    for (std::size_t r = 6; r < 9; ++r) {
        for (std::size_t c = 6; c < 12; ++c) set(r, c);
        for (std::size_t c = 15; c < 18; ++c) set(r, c);
    }
    PhiPattern p;
    // Scanning the flags left to right gives the ascending column order that the sums rely on to
    // match the dense product.
    for (std::size_t r = 0; r < kNavStates; ++r)
        for (std::size_t c = 0; c < kNavStates; ++c)
            if (nz[r][c]) p.cols[r][p.count[r]++] = static_cast<std::uint8_t>(c);
    return p;
}

const PhiPattern& pattern() {
    // Built on the first call and reused afterwards; the language makes this initialisation safe
    // across threads.
    static const PhiPattern p = phi_pattern();
    return p;
}

}  // namespace

void propagate_covariance_dense(Mat21& p, const NavState& state, const Vec3& f_b, const Vec3& w_b,
                                double dt, const NavNoise& noise) {
    const Mat21 phi = transition(state, f_b, w_b, dt);
    p = mul_21x21(mul_21x21(phi, p), transpose(phi));
    add_process_noise(p, dt, noise);
}

void propagate_covariance(Mat21& p, const NavState& state, const Vec3& f_b, const Vec3& w_b,
                          double dt, const NavNoise& noise) {
    const Mat21 phi = transition(state, f_b, w_b, dt);
    const PhiPattern& pat = pattern();
    // A = Φ·P: A(r, c) = Σ_k Φ(r, k) P(k, c) over the k where Φ(r, k) may be non-zero, in
    // ascending k as the dense product adds them; a skipped term is an exact ±0.
    Mat21 a;
    // The whole product goes into a separate matrix because P is still being read. Only once it is
    // complete may the second loop overwrite P.
    for (std::size_t c = 0; c < kNavStates; ++c) {
        const double* pc = p.col(c);
        for (std::size_t r = 0; r < kNavStates; ++r) {
            double s = 0.0;
            const auto& ks = pat.cols[r];
            for (std::size_t j = 0; j < pat.count[r]; ++j) s += phi(r, ks[j]) * pc[ks[j]];
            a(r, c) = s;
        }
    }
    // P = A·Φᵀ: P(r, c) = Σ_k A(r, k) Φ(c, k), over the k of row c of Φ.
    for (std::size_t c = 0; c < kNavStates; ++c) {
        const auto& ks = pat.cols[c];
        const std::size_t m = pat.count[c];
        double* out = p.col(c);
        for (std::size_t r = 0; r < kNavStates; ++r) out[r] = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            const double b = phi(c, ks[j]);
            const double* ak = a.col(ks[j]);
            // Adds one scaled column of A at a time, so the inner loop runs along a column of both
            // matrices. For each element the terms still arrive in ascending k.
            for (std::size_t r = 0; r < kNavStates; ++r) out[r] += ak[r] * b;
        }
    }
    add_process_noise(p, dt, noise);
}

// Takes the errors in metres, m/s and radians from the error state and removes them from a state
// that holds latitude and longitude in radians.
void inject_error_state(NavState& s, const ErrorState& dx) {
    const Radii r = radii_of_curvature(s.lat);
    // The old latitude and height are kept because the longitude line needs them after both
    // latitude has changed and before height does, and they must match the radii.
    const double lat0 = s.lat, h0 = s.h;
    s.lat = lat0 - dx.a[0] / (r.m + h0);
    s.lon = s.lon - dx.a[1] / ((r.n + h0) * std::cos(lat0));
    // The third position error points down, so subtracting it raises the height: an error of +2 m
    // (estimate too low) adds 2 m.
    s.h = h0 + dx.a[2];
    s.v_n -= dx.a[3];
    s.v_e -= dx.a[4];
    s.v_d -= dx.a[5];
    const Vec3 th{dx.a[6], dx.a[7], dx.a[8]};
    const double norm = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
    Quat dq{0.0, 0.0, 0.0, 1.0};
    // The negated comparison sends a NaN norm into the branch, so a broken correction shows up in
    // the attitude and is not hidden behind the identity.
    if (!(norm * norm / 4.0 <= kTinyHalfAngle2)) {
        const double sn = -std::sin(norm / 2.0) / norm;
        dq = {sn * th[0], sn * th[1], sn * th[2], std::cos(norm / 2.0)};
    }
    // The sine above is negated, so dq undoes the rotation. It multiplies from the left because
    // the attitude error is expressed in navigation axes.
    s.q = quat_mul(dq, s.q);
    for (std::size_t i = 0; i < 3; ++i) {
        s.gyro_bias[i] -= dx.a[9 + i];
        s.accel_bias[i] -= dx.a[12 + i];
        s.gyro_scale[i] -= dx.a[15 + i];
        s.accel_scale[i] -= dx.a[18 + i];
    }
}

namespace {

// Shared tail of both updates: K = P Hᵀ S⁻¹, δx = K z, inject, P ← (I − K H) P.
template <std::size_t M>
void apply_update(NavState& state, Mat21& p, const Mat<M, kNavStates>& h,
                  const Mat<kNavStates, M>& pht, const Mat<M, M>& s_inv, const Vec<M>& z) {
    const Mat<kNavStates, M> k = mul(pht, s_inv);
    inject_error_state(state, mul(k, z));
    const Mat21 i_kh = Mat21::identity() - mul(k, h);
    p = mul_21x21(i_kh, p);
}

}  // namespace

bool gnss_position_update(NavState& state, Mat21& p, double lat_m, double lon_m, double alt_m,
                          const NavNoise& noise) {
    const Radii r = radii_of_curvature(state.lat);
    // The lever arm turned into NED axes. The state describes the IMU and the fix describes the
    // antenna, so l is the offset between the two.
    const Vec3 l = rotate(rotation_matrix(state.q), noise.lever);
    Vec<3> z;
    // The residual is estimate plus lever arm minus fix, in metres to match the position error
    // states. At the equator and height 0, an estimate 1e-6 rad north of the fix gives about +6.34
    // m. The down row has its heights swapped because altitude points up.
    z.a = {(state.lat - lat_m) * (r.m + state.h) + l[0],
           (state.lon - lon_m) * (r.n + state.h) * std::cos(state.lat) + l[1],
           (alt_m - state.h) + l[2]};
    Mat<3, kNavStates> h;
    for (std::size_t i = 0; i < 3; ++i) h(i, i) = 1.0;
    // These six entries are θ × l, the shift of the computed antenna position caused by an
    // attitude error θ. With a zero lever arm they vanish and position is observed alone. Their
    // signs follow the same error definition as error_model.
    h(0, 7) = l[2];
    h(0, 8) = -l[1];
    h(1, 6) = -l[2];
    h(1, 8) = l[0];
    h(2, 6) = l[1];
    h(2, 7) = -l[0];
    const Mat<kNavStates, 3> pht = mul(p, transpose(h));
    Mat<3, 3> s = mul(h, pht);
    // Adding the measurement variances gives the innovation covariance S, which the gain divides
    // by.
    for (std::size_t i = 0; i < 3; ++i) s(i, i) += noise.r_pos[i];
    // Cofactors, the determinant expanded along the first row.
    const double c00 = s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1);
    const double c01 = -(s(1, 0) * s(2, 2) - s(1, 2) * s(2, 0));
    const double c02 = s(1, 0) * s(2, 1) - s(1, 1) * s(2, 0);
    const double det = s(0, 0) * c00 + s(0, 1) * c01 + s(0, 2) * c02;
    if (det == 0.0) return false;
    const double c10 = -(s(0, 1) * s(2, 2) - s(0, 2) * s(2, 1));
    const double c11 = s(0, 0) * s(2, 2) - s(0, 2) * s(2, 0);
    const double c12 = -(s(0, 0) * s(2, 1) - s(0, 1) * s(2, 0));
    const double c20 = s(0, 1) * s(1, 2) - s(0, 2) * s(1, 1);
    const double c21 = -(s(0, 0) * s(1, 2) - s(0, 2) * s(1, 0));
    const double c22 = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
    Mat<3, 3> inv;  // adjugate (transposed cofactors) over the determinant
    inv(0, 0) = c00 / det;
    inv(0, 1) = c10 / det;
    inv(0, 2) = c20 / det;
    inv(1, 0) = c01 / det;
    inv(1, 1) = c11 / det;
    inv(1, 2) = c21 / det;
    inv(2, 0) = c02 / det;
    inv(2, 1) = c12 / det;
    inv(2, 2) = c22 / det;
    apply_update(state, p, h, pht, inv, z);
    return true;
}

bool gnss_velocity_update(NavState& state, Mat21& p, double vn_m, double ve_m,
                          const NavNoise& noise) {
    Vec<2> z;
    // Estimate minus measurement, as in the position update, so that the correction can be
    // subtracted. Down velocity is not measured here and changes only through its correlations in
    // P.
    z.a = {state.v_n - vn_m, state.v_e - ve_m};
    Mat<2, kNavStates> h;
    h(0, 3) = 1.0;
    h(1, 4) = 1.0;
    const Mat<kNavStates, 2> pht = mul(p, transpose(h));
    // With ones at columns 3 and 4, this picks out the north/east velocity block of P before the
    // noise is added.
    Mat<2, 2> s = mul(h, pht);
    s(0, 0) += noise.r_vel;
    s(1, 1) += noise.r_vel;
    const double det = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
    if (det == 0.0) return false;
    Mat<2, 2> inv;
    inv(0, 0) = s(1, 1) / det;
    inv(0, 1) = -s(0, 1) / det;
    inv(1, 0) = -s(1, 0) / det;
    inv(1, 1) = s(0, 0) / det;
    apply_update(state, p, h, pht, inv, z);
    return true;
}

namespace {

using Series = std::optional<std::vector<double>>;

// A missing input reads as a constant zero. A present one is indexed without a bounds check, so it
// needs a value for each session sample, and its NaN values pass through.
double at_or_zero(const Series& s, std::size_t i) { return s ? (*s)[i] : 0.0; }

}  // namespace

std::vector<Channel> run_nav_fusion(const SessionData& session, const FusionConfig& config,
                                    const FusionControl* control) {
    const std::span<const double> t = session.time.span();
    const std::size_t n = t.size();
    if (n < 2) return {};
    // Running out of memory gives the same empty list as a session that cannot be fused; other
    // exceptions pass to the caller.
    try {
        // Every present input holds one value per session sample; fixes on their own time base
        // are held from fix to fix, so a new fix is seen once, at its own time.
        const std::array<Series, 3> acc{
            input_values_filtered(config.ax, session, config.accel_filter),
            input_values_filtered(config.ay, session, config.accel_filter),
            input_values_filtered(config.az, session, config.accel_filter)};
        const std::array<Series, 3> gyr{
            input_values_filtered(config.wx, session, config.gyro_filter),
            input_values_filtered(config.wy, session, config.gyro_filter),
            input_values_filtered(config.wz, session, config.gyro_filter)};
        const Series lat = gnss_input_values(config.gps_lat, session);
        const Series lon = gnss_input_values(config.gps_lon, session);
        if (!lat || !lon) return {};
        const Series alt = gnss_input_values(config.gps_alt, session);
        const Series speed = gnss_input_values(config.gps_speed, session);
        const Series course = gnss_input_values(config.gps_course, session);
        const Series valid = gnss_input_values(InputRef{"gps_valid", 1.0}, session);

        // Without a validity input, the coordinates alone decide. A latitude of exactly 0 counts
        // as no fix, while a longitude of 0 is accepted.
        const auto fix_ok = [&](std::size_t i) {
            return (!valid || (*valid)[i] != 0.0) && std::isfinite((*lat)[i]) && (*lat)[i] != 0.0 &&
                   std::isfinite((*lon)[i]);
        };
        std::size_t s = 0;
        while (s < n && !fix_ok(s)) ++s;
        if (s == n) return {};

        // Alignment on the first usable fix.
        NavState state;
        state.lat = (*lat)[s];
        state.lon = (*lon)[s];
        state.h = at_or_zero(alt, s);
        double yaw = 0.0;
        const double speed0 = at_or_zero(speed, s);
        // At or below the gate the course is not used: velocity and yaw start at zero. Above it
        // the heading is taken to equal the course over ground. Course arrives in degrees, while
        // latitude and longitude are used as radians throughout.
        if (speed0 > config.init_speed_gate) {
            const double chi = at_or_zero(course, s) * kDegToRad;
            state.v_n = speed0 * std::cos(chi);
            state.v_e = speed0 * std::sin(chi);
            yaw = chi;
        }
        const Vec3 a0{at_or_zero(acc[0], s), at_or_zero(acc[1], s), at_or_zero(acc[2], s)};
        double roll = 0.0, pitch = 0.0;
        // Levelling needs a reading that gravity can dominate, so missing accelerometers, which
        // read as zeros, leave roll and pitch at 0. A level sensor at rest reads (0, 0, −9.8),
        // hence the minus signs; a reading of (4.9, 0, −8.49) gives a pitch of 30°.
        if (std::sqrt(a0[0] * a0[0] + a0[1] * a0[1] + a0[2] * a0[2]) > 1.0) {
            roll = std::atan2(-a0[1], -a0[2]);
            pitch = std::atan2(a0[0], std::sqrt(a0[1] * a0[1] + a0[2] * a0[2]));
        }
        state.q = quat_from_euler(roll, pitch, yaw);
        const NavNoise noise = nav_noise(config);
        Mat21 p = initial_covariance(noise);
        Vec3 dtheta_prev{};
        // NaN compares unequal to everything, so the first fix is certain to pass the change test
        // in the loop.
        Vec3 last_fix{kNaN, kNaN, kNaN};

        static constexpr std::array<const char*, 9> kNames{
            "fused_lat", "fused_lon",  "fused_alt",   "fused_vn", "fused_ve",
            "fused_vd",  "fused_roll", "fused_pitch", "fused_yaw"};
        std::vector<Channel> out(kNames.size());
        for (std::size_t c = 0; c < kNames.size(); ++c) {
            out[c].name = kNames[c];
            out[c].computed = true;
            // Samples before the first usable fix are not written again and keep this NaN.
            out[c].values.assign(n, kNaN);
        }

        for (std::size_t i = s; i < n; ++i) {
            // Progress counts from the first usable fix, not from the start of the session. A true
            // result discards the partly filled channels.
            if (control && control->tick(i - s, n - s)) return {};
            double dt = 0.0;
            // The aligned sample is processed with dt = 0, which leaves state and covariance as
            // they were but still lets its fix be applied, including the lever arm.
            if (i != s) {
                dt = t[i] - t[i - 1];
                // Repeated or backward timestamps still advance by 0.1 ms, and a 10 s gap is
                // integrated as only 1 s.
                if (dt < 1e-4) dt = 1e-4;
                if (dt > 1.0) dt = 1.0;
            }
            const Vec3 w_raw{at_or_zero(gyr[0], i), at_or_zero(gyr[1], i), at_or_zero(gyr[2], i)};
            const Vec3 a_raw{at_or_zero(acc[0], i), at_or_zero(acc[1], i), at_or_zero(acc[2], i)};
            const StrapdownOut step = strapdown_step(state, dtheta_prev, w_raw, a_raw, dt);
            state = step.state;
            // Must follow the state assignment: the error model is evaluated at the state after
            // the step, with that step's corrected force and rate.
            propagate_covariance(p, state, step.f_b, step.w_b, dt, noise);

            if (fix_ok(i)) {
                const Vec3 fix{(*lat)[i], (*lon)[i], at_or_zero(alt, i)};
                // Held fixes repeat their values on later samples, and applying them again would
                // count one measurement many times. A change in any one of the three coordinates
                // marks a new fix.
                if (fix[0] != last_fix[0] || fix[1] != last_fix[1] || fix[2] != last_fix[2]) {
                    gnss_position_update(state, p, fix[0], fix[1], fix[2], noise);
                    // A standard deviation of 0 or less switches the velocity update off; a
                    // positive one also adds a positive variance to the diagonal that gets
                    // inverted.
                    if (config.gnss_vel_std > 0.0) {
                        const double sp = at_or_zero(speed, i);
                        // At or below the gate these zeros are still applied as a measurement,
                        // which holds back velocity drift at standstill.
                        double vn = 0.0, ve = 0.0;
                        if (sp > config.init_speed_gate) {
                            const double chi = at_or_zero(course, i) * kDegToRad;
                            vn = sp * std::cos(chi);
                            ve = sp * std::sin(chi);
                        }
                        gnss_velocity_update(state, p, vn, ve, noise);
                    }
                    // Stored whatever the updates returned, so a skipped fix is not tried again on
                    // the samples that repeat it.
                    last_fix = fix;
                }
            }

            // Read after the updates, so the outputs at a fix already contain its correction.
            const Euler e = euler_from_quaternion(state.q);
            out[0].values[i] = state.lat * wgs84::rad_to_deg;
            out[1].values[i] = state.lon * wgs84::rad_to_deg;
            out[2].values[i] = state.h;
            out[3].values[i] = state.v_n;
            out[4].values[i] = state.v_e;
            out[5].values[i] = state.v_d;
            out[6].values[i] = e.roll;
            out[7].values[i] = e.pitch;
            out[8].values[i] = e.yaw;
            // The coning and sculling terms of the next step need this increment, so it is
            // replaced only after the current step has used the old one.
            dtheta_prev = step.dtheta;
        }
        // The final progress report can still cancel the run, in which case the finished channels
        // are dropped.
        if (control && control->report(n - s, n - s)) return {};
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
