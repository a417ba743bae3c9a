#include "signal/fusion_mono.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "signal/fusion_attitude.hpp"

namespace {

using fusion_att::as_mat;
using fusion_att::cross;
using fusion_att::rot;
using fusion_att::rot_t;
using fusion_att::skew;
using fusion_att::wrap_pi;
using Series = std::optional<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kGravity = 9.80665;

// sign·block into rows [row, row + 3) and columns [col, col + 3) of m.
template <std::size_t R, std::size_t C>
void put(Mat<R, C>& m, std::size_t row, std::size_t col, const Mat<3, 3>& block, double sign) {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) m(row + i, col + j) = sign * block(i, j);
}

void symmetrise(Mat15& p) {
    for (std::size_t c = 0; c < kMonoStates; ++c)
        for (std::size_t r = c + 1; r < kMonoStates; ++r) {
            const double s = (p(r, c) + p(c, r)) / 2.0;
            p(r, c) = s;
            p(c, r) = s;
        }
}

// K·y injected, then P ← (I − K·H)·P·(I − K·H)ᵀ + K·Rm·Kᵀ, symmetrised.
template <std::size_t M>
void apply_gain(MonoFilter& f, const Mat<kMonoStates, M>& k, const Mat<M, kMonoStates>& h,
                const Vec<M>& y, const Mat<M, M>& rm) {
    mono_inject(f, mul(k, y));
    const Mat15 ikh_t = transpose(Mat15::identity() - mul(k, h));
    // (I − K·H)·P as (P·(I − K·H)ᵀ)ᵀ, P being symmetric: the same sums, over the non-zero
    // entries of (I − K·H)ᵀ only (its rows outside H's columns are those of I).
    const Mat15 a = transpose(mul_skip_zeros(f.p, ikh_t));
    f.p = mul_skip_zeros(a, ikh_t) + mul(mul(k, rm), transpose(k));
    symmetrise(f.p);
}

}  // namespace

void mono_inject(MonoFilter& f, const Vec15& dx) {
    for (std::size_t i = 0; i < 3; ++i) {
        f.x.p[i] += dx.a[i];
        f.x.v[i] += dx.a[3 + i];
        f.x.ba[i] += dx.a[9 + i];
        f.x.bg[i] += dx.a[12 + i];
    }
    f.x.q = quat_mul(f.x.q, quat_from_rotation_vector({dx.a[6], dx.a[7], dx.a[8]}));
}

template <std::size_t M>
bool mono_vector_update(MonoFilter& f, const Mat<M, kMonoStates>& h, const Vec<M>& y,
                        const Mat<M, M>& rm, double gate) {
    const Mat<kMonoStates, M> pht = mul(f.p, transpose(h));
    const Mat<M, M> s = mul(h, pht) + rm;
    Mat<M, M> s_inv;
    if (!invert_small(s, s_inv)) return false;
    const double d = mul(transpose(y), mul(s_inv, y)).a[0] / static_cast<double>(M);
    if (!std::isfinite(d) || d > gate) return false;
    apply_gain(f, mul(pht, s_inv), h, y, rm);
    return true;
}

template bool mono_vector_update<2>(MonoFilter&, const Mat<2, kMonoStates>&, const Vec<2>&,
                                    const Mat<2, 2>&, double);
template bool mono_vector_update<3>(MonoFilter&, const Mat<3, kMonoStates>&, const Vec<3>&,
                                    const Mat<3, 3>&, double);

bool mono_scalar_update(MonoFilter& f, const Mat<1, kMonoStates>& h, double y, double r,
                        double gate) {
    const Mat<kMonoStates, 1> pht = mul(f.p, transpose(h));
    const double s = mul(h, pht).a[0] + r;
    if (std::fabs(s) < 1e-12) return false;
    const double d = y * y / s;
    if (!std::isfinite(d) || d > gate) return false;
    Mat<kMonoStates, 1> k;
    for (std::size_t i = 0; i < kMonoStates; ++i) k.a[i] = pht.a[i] / s;
    Vec<1> yv;
    yv.a[0] = y;
    Mat<1, 1> rm;
    rm.a[0] = r;
    apply_gain(f, k, h, yv, rm);
    return true;
}

Mat15 mono_propagate(MonoFilter& f, const Vec3& a, const Vec3& g, double dt, const MonoConfig& m) {
    MonoNominal& x = f.x;
    const Rot r = rotation_matrix(x.q);
    const Vec3 fb{a[0] - x.ba[0], a[1] - x.ba[1], a[2] - x.ba[2]};
    const Vec3 om{g[0] - x.bg[0], g[1] - x.bg[1], g[2] - x.bg[2]};
    Vec3 an = rot(r, fb);
    an[2] += kGravity;
    for (std::size_t i = 0; i < 3; ++i) {
        x.p[i] = x.p[i] + x.v[i] * dt + 0.5 * an[i] * dt * dt;
        x.v[i] = x.v[i] + an[i] * dt;
    }
    x.q = quat_mul(x.q, quat_from_rotation_vector({om[0] * dt, om[1] * dt, om[2] * dt}));

    // Φ = I + F·dt.
    Mat15 phi = Mat15::identity();
    const Mat<3, 3> rm = as_mat(r);
    const Mat<3, 3> id = Mat<3, 3>::identity();
    put(phi, 0, 3, id, dt);
    put(phi, 3, 6, mul(rm, skew(fb)), -dt);
    put(phi, 3, 9, rm, -dt);
    const Mat<3, 3> wx = skew(om);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) phi(6 + i, 6 + j) -= wx(i, j) * dt;
    put(phi, 6, 12, id, -dt);

    Mat15& p = f.p;
    // Φ·P·Φᵀ with Φ·P taken as (P·Φᵀ)ᵀ (P is symmetric): both products run over Φ's non-zero
    // entries only and give the dense products' sums.
    const Mat15 phi_t = transpose(phi);
    p = mul_skip_zeros(transpose(mul_skip_zeros(p, phi_t)), phi_t);
    const double qd[4] = {m.sigma_acc * m.sigma_acc * dt, m.sigma_gyro * m.sigma_gyro * dt,
                          m.sigma_acc_bias * m.sigma_acc_bias * dt,
                          m.sigma_gyro_bias * m.sigma_gyro_bias * dt};
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 0; i < 3; ++i) p(3 + 3 * b + i, 3 + 3 * b + i) += qd[b];
    symmetrise(p);
    return phi;
}

namespace {

// One entry of the forward record: the state and covariance after the propagation of a step,
// after its updates, and the transition that led to it.
struct Record {
    MonoNominal x_pred, x_upd;
    Mat15 p_pred, p_upd, phi;
};

// Everything the forward pass carries from one step to the next: a checkpoint.
struct Walker {
    MonoFilter f;
    double timer = 0.0;  // straight running, s
    double last_lat = kNaN, last_lon = kNaN;
    std::size_t refused = 0;  // position updates refused in a row
};

// Refused position updates in a row after which the next fix is taken as it stands.
constexpr std::size_t kRefusedBeforeReacquiring = 3;

// The resolved inputs and the constants of one run.
struct Ctx {
    std::span<const double> t;
    std::size_t n = 0, s = 0;
    const MonoConfig* m = nullptr;
    Vec3 lever{};
    double sigma_h2 = 0.0;
    std::array<Series, 3> acc, gyr;
    Series lat, lon, alt, speed, course, valid;
    double lat0 = 0, lon0 = 0, alt0 = kNaN, rn = 0, re = 0;

    double in(const Series& x, std::size_t k) const { return x ? (*x)[k] : 0.0; }
    Vec3 accel(std::size_t k) const { return {in(acc[0], k), in(acc[1], k), in(acc[2], k)}; }
    Vec3 gyro(std::size_t k) const { return {in(gyr[0], k), in(gyr[1], k), in(gyr[2], k)}; }
    // GNSS velocity (north, east) of sample k; 0 when the speed or course is absent or not finite.
    std::array<double, 2> gnss_velocity(std::size_t k) const {
        if (!speed || !course) return {0.0, 0.0};
        const double sp = (*speed)[k], c = (*course)[k] * kDegToRad;
        if (!std::isfinite(sp) || !std::isfinite(c)) return {0.0, 0.0};
        return {sp * std::cos(c), sp * std::sin(c)};
    }
    bool fix_usable(std::size_t k) const {
        return (!valid || (*valid)[k] != 0.0) && std::isfinite((*lat)[k]) && (*lat)[k] != 0.0 &&
               lon && std::isfinite((*lon)[k]);
    }
};

// Replaces each non-finite sample by the last finite one (0 before the first).
void hold_finite(Series& s) {
    if (!s) return;
    double last = 0.0;
    for (double& v : *s) {
        if (std::isfinite(v))
            last = v;
        else
            v = last;
    }
}

// The position update of a moving fix, gated. After kRefusedBeforeReacquiring refusals in a row
// of finite innovations (an outlier, or a filter whose covariance has shrunk below the fixes'
// scatter), the fix is taken as it stands: position and velocity are set from the fix, their
// covariance blocks to the fix's variances and their correlations with the other states to 0, so
// no run of refusals can leave the filter dead-reckoning for good. True when it re-acquired.
bool position_update(const Ctx& c, Walker& w, std::size_t k, std::array<double, 2> vg) {
    MonoFilter& f = w.f;
    const Rot r = rotation_matrix(f.x.q);
    const Vec3 rl = rot(r, c.lever);
    const double alt = c.alt ? (*c.alt)[k] : kNaN;
    const Vec3 z{c.rn * ((*c.lat)[k] - c.lat0), c.re * ((*c.lon)[k] - c.lon0), -(alt - c.alt0)};
    Vec<3> y;
    y.a = {z[0] - (f.x.p[0] + rl[0]), z[1] - (f.x.p[1] + rl[1]), z[2] - (f.x.p[2] + rl[2])};
    const double sv2 = c.m->sigma_pos_v * c.m->sigma_pos_v;
    const bool finite = std::isfinite(y.a[0]) && std::isfinite(y.a[1]) && std::isfinite(y.a[2]);
    if (finite && w.refused >= kRefusedBeforeReacquiring) {
        const Vec3 g = c.gyro(k);
        const Vec3 rwl =
            rot(r, cross({g[0] - f.x.bg[0], g[1] - f.x.bg[1], g[2] - f.x.bg[2]}, c.lever));
        const double vh2 = c.m->sigma_vel_h * c.m->sigma_vel_h;
        const double vv2 = c.m->sigma_vel_v * c.m->sigma_vel_v;
        const Vec3 v{vg[0] - rwl[0], vg[1] - rwl[1], -rwl[2]};
        const double var[6] = {c.sigma_h2, c.sigma_h2, sv2, vh2, vh2, vv2};
        for (std::size_t i = 0; i < 3; ++i) {
            f.x.p[i] = z[i] - rl[i];
            f.x.v[i] = v[i];
        }
        for (std::size_t i = 0; i < 6; ++i) {
            for (std::size_t j = 0; j < kMonoStates; ++j) f.p(i, j) = f.p(j, i) = 0.0;
            f.p(i, i) = var[i];
        }
        w.refused = 0;
        return true;
    }
    Mat<3, kMonoStates> h;
    put(h, 0, 0, Mat<3, 3>::identity(), 1.0);
    put(h, 0, 6, mul(as_mat(r), skew(c.lever)), -1.0);
    Mat<3, 3> rm;
    rm(0, 0) = c.sigma_h2;
    rm(1, 1) = c.sigma_h2;
    rm(2, 2) = sv2;
    if (mono_vector_update(f, h, y, rm, c.m->gate_chi2))
        w.refused = 0;
    else if (finite)
        ++w.refused;
    return false;
}

void velocity_update(const Ctx& c, MonoFilter& f, std::size_t k, std::array<double, 2> vg) {
    const Rot r = rotation_matrix(f.x.q);
    const Vec3 g = c.gyro(k);
    const Vec3 w{g[0] - f.x.bg[0], g[1] - f.x.bg[1], g[2] - f.x.bg[2]};
    const Vec3 wl = cross(w, c.lever);
    const Vec3 rwl = rot(r, wl);
    Vec<3> y;
    y.a = {vg[0] - (f.x.v[0] + rwl[0]), vg[1] - (f.x.v[1] + rwl[1]), -(f.x.v[2] + rwl[2])};
    Mat<3, kMonoStates> h;
    const Mat<3, 3> rm3 = as_mat(r);
    put(h, 0, 3, Mat<3, 3>::identity(), 1.0);
    put(h, 0, 6, mul(rm3, skew(wl)), -1.0);
    put(h, 0, 12, mul(rm3, skew(c.lever)), 1.0);
    Mat<3, 3> rm;
    rm(0, 0) = rm(1, 1) = c.m->sigma_vel_h * c.m->sigma_vel_h;
    rm(2, 2) = c.m->sigma_vel_v * c.m->sigma_vel_v;
    mono_vector_update(f, h, y, rm, c.m->gate_chi2);
}

// No lateral or vertical velocity in body axes; the lateral one relaxed in corners.
void nhc_update(const Ctx& c, MonoFilter& f, double lat_accel) {
    const Rot r = rotation_matrix(f.x.q);
    const Vec3 vb = rot_t(r, f.x.v);
    Vec<2> y;
    y.a = {-vb[1], -vb[2]};
    Mat<2, kMonoStates> h;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) h(i, 3 + j) = r[j][1 + i];  // rows 2, 3 of Rᵀ
    const Mat<3, 3> vx = skew(vb);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) h(i, 6 + j) = vx(1 + i, j);
    double s_lat = c.m->sigma_nhc_lat;
    if (std::fabs(lat_accel) > c.m->nhc_lat_accel_gate) s_lat *= std::sqrt(c.m->nhc_lat_inflate);
    Mat<2, 2> rm;
    rm(0, 0) = s_lat * s_lat;
    rm(1, 1) = c.m->sigma_nhc_vert * c.m->sigma_nhc_vert;
    mono_vector_update(f, h, y, rm, c.m->gate_chi2);
}

// Heading to the GNSS course, then roll to 0.
void straight_update(const Ctx& c, MonoFilter& f, std::array<double, 2> vg) {
    const double gate = c.m->gate_chi2;
    {
        const Rot r = rotation_matrix(f.x.q);
        Mat<1, kMonoStates> h;
        for (std::size_t j = 0; j < 3; ++j) h(0, 6 + j) = r[2][j];
        const double y = wrap_pi(std::atan2(vg[1], vg[0]) - fusion_att::quat_yaw(f.x.q));
        const double sd = c.m->sigma_straight_yaw_deg * kDegToRad;
        mono_scalar_update(f, h, y, sd * sd, gate);
    }
    const Rot r = rotation_matrix(f.x.q);
    const double d = r[2][1] * r[2][1] + r[2][2] * r[2][2];
    if (!(d >= 1e-9)) return;
    Mat<1, kMonoStates> h;
    h(0, 6) = 1.0;
    h(0, 7) = -r[2][0] * r[2][1] / d;
    h(0, 8) = -r[2][0] * r[2][2] / d;
    const double sd = c.m->sigma_straight_roll_deg * kDegToRad;
    mono_scalar_update(f, h, -std::atan2(r[2][1], r[2][2]), sd * sd, gate);
}

// One forward step at session sample k: propagation, then the updates of a new fix. `rec`, when
// given, receives the step's record. True when the fix was taken as it stands (position_update).
bool forward_step(const Ctx& c, Walker& w, std::size_t k, Record* rec) {
    const MonoConfig& m = *c.m;
    double dt = k == c.s ? c.t[std::min(c.n - 1, c.s + 1)] - c.t[c.s] : c.t[k] - c.t[k - 1];
    dt = std::min(std::max(dt, 1e-4), 1.0);

    MonoNominal& x = w.f.x;
    const Mat15 phi = mono_propagate(w.f, c.accel(k), c.gyro(k), dt, m);
    const Mat15& p = w.f.p;
    const Mat<3, 3> id = Mat<3, 3>::identity();
    if (rec) {
        rec->x_pred = x;
        rec->p_pred = p;
        rec->phi = phi;
    }

    const double lat_accel = c.in(c.acc[1], k) - x.ba[1];
    w.timer = std::fabs(lat_accel) < m.straight_lat_gate ? w.timer + dt : 0.0;

    bool reacquired = false;
    if (c.fix_usable(k) && ((*c.lat)[k] != w.last_lat || (*c.lon)[k] != w.last_lon)) {
        w.last_lat = (*c.lat)[k];
        w.last_lon = (*c.lon)[k];
        const std::array<double, 2> vg = c.gnss_velocity(k);
        const double vg_norm = std::sqrt(vg[0] * vg[0] + vg[1] * vg[1]);
        if (vg_norm < m.zupt_speed) {
            Vec<3> y;
            y.a = {-x.v[0], -x.v[1], -x.v[2]};
            Mat<3, kMonoStates> h;
            put(h, 0, 3, id, 1.0);
            Mat<3, 3> rz;
            rz(0, 0) = rz(1, 1) = rz(2, 2) = m.sigma_zupt * m.sigma_zupt;
            mono_vector_update(w.f, h, y, rz, m.gate_chi2);
        } else {
            // A fix taken as it stands has set the velocity too.
            reacquired = position_update(c, w, k, vg);
            if (!reacquired) velocity_update(c, w.f, k, vg);
            nhc_update(c, w.f, c.in(c.acc[1], k) - x.ba[1]);
            if (m.straight_recal && std::fabs(c.in(c.acc[1], k) - x.ba[1]) < m.straight_lat_gate &&
                vg_norm > m.straight_speed && w.timer >= m.straight_relax_s)
                straight_update(c, w.f, vg);
        }
    }
    if (rec) {
        rec->x_upd = w.f.x;
        rec->p_upd = w.f.p;
    }
    return reacquired;
}

// x^s_k from the filtered record of step k, the prediction of step k + 1 and x^s_{k+1}.
MonoNominal smooth_step(const MonoNominal& x_upd, const Mat15& p_upd, const MonoNominal& x_pred1,
                        const Mat15& p_pred1, const Mat15& phi1, const MonoNominal& xs1) {
    Mat15 inv;
    if (!invert(p_pred1, inv)) return x_upd;
    Vec15 d;
    for (std::size_t i = 0; i < 3; ++i) {
        d.a[i] = xs1.p[i] - x_pred1.p[i];
        d.a[3 + i] = xs1.v[i] - x_pred1.v[i];
        d.a[9 + i] = xs1.ba[i] - x_pred1.ba[i];
        d.a[12 + i] = xs1.bg[i] - x_pred1.bg[i];
    }
    const Quat cq{-x_pred1.q[0], -x_pred1.q[1], -x_pred1.q[2], x_pred1.q[3]};
    Quat u = quat_mul(cq, xs1.q);
    if (u[3] < 0.0) u = {-u[0], -u[1], -u[2], -u[3]};
    const double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (un != 0.0) {
        const double ang = 2.0 * std::atan2(un, std::fabs(u[3]));
        for (std::size_t i = 0; i < 3; ++i) d.a[6 + i] = ang * u[i] / un;
    }
    // G·Δ = P_k·Φᵀ·(P⁻)⁻¹·Δ, taken from the right: three matrix-vector products.
    const Vec15 gd = mul(p_upd, mul(transpose(phi1), mul(inv, d)));
    MonoFilter out{x_upd, p_upd};
    mono_inject(out, gd);
    return out.x;
}

// Writes the outputs of the smoothed states as the backward pass hands them over, last step
// first; finish() adds what needs the states in forward order.
class Outputs {
  public:
    Outputs(const Ctx& c, bool roll_gyro_only) : c_(c), roll_gyro_only_(roll_gyro_only) {
        static constexpr const char* kNames[14] = {
            "fused_lat",      "fused_lon",    "fused_alt",   "fused_vn",   "fused_ve",
            "fused_vd",       "fused_roll",   "fused_pitch", "fused_yaw",  "fused_beta",
            "fused_yaw_rate", "fused_a_long", "fused_a_lat", "fused_speed"};
        ch_.resize(14);
        for (std::size_t i = 0; i < 14; ++i) {
            ch_[i].name = kNames[i];
            ch_[i].computed = true;
            ch_[i].values.assign(c.n, kNaN);
        }
    }

    // The smoothed state of step j (sample s + j); steps come in descending order.
    void put(std::size_t j, const MonoNominal& x) {
        const std::size_t k = c_.s + j;
        const double qx = x.q[0], qy = x.q[1], qz = x.q[2], qw = x.q[3];
        v(0, k) = (c_.lat0 + x.p[0] / c_.rn) * kRadToDeg;
        v(1, k) = (c_.lon0 + x.p[1] / c_.re) * kRadToDeg;
        v(2, k) = c_.alt0 - x.p[2];
        v(3, k) = x.v[0];
        v(4, k) = x.v[1];
        v(5, k) = x.v[2];
        // Roll: from the attitude, or the smoothed forward gyro bias, integrated in finish().
        v(6, k) = roll_gyro_only_
                      ? x.bg[0]
                      : std::atan2(2 * (qy * qz + qx * qw), qw * qw - qx * qx - qy * qy + qz * qz) *
                            kRadToDeg;
        v(7, k) = -std::asin(std::clamp(2 * (qx * qz - qy * qw), -1.0, 1.0)) * kRadToDeg;
        const double yaw = fusion_att::quat_yaw(x.q);
        const double yd = yaw * kRadToDeg;
        v(8, k) = yd < 0.0 ? yd + 360.0 : yd;
        const double vh = std::sqrt(x.v[0] * x.v[0] + x.v[1] * x.v[1]);
        v(9, k) = vh > 1.0 ? wrap_pi(yaw - std::atan2(x.v[1], x.v[0])) * kRadToDeg : 0.0;
        v(10, k) = yaw;  // unwrapped and differenced in finish()
        v(13, k) = std::sqrt(x.v[0] * x.v[0] + x.v[1] * x.v[1] + x.v[2] * x.v[2]);
        // The accelerations of step j + 1, now that both its neighbours are known.
        if (have_next_ && have_next2_) body_accel(j + 1, next_q_);
        have_next2_ = have_next_;
        have_next_ = true;
        next_q_ = x.q;
    }

    std::vector<Channel> finish(std::size_t steps) {
        const std::size_t s = c_.s;
        // Yaw rate: the unwrapped yaw, centrally differenced; first and last steps stay NaN.
        std::vector<double>& yr = ch_[10].values;
        double prev_yaw = yr[s], unwrapped = 0.0;
        yr[s] = 0.0;
        for (std::size_t j = 1; j < steps; ++j) {
            const double yaw = yr[s + j];
            unwrapped += wrap_pi(yaw - prev_yaw);
            prev_yaw = yaw;
            yr[s + j] = unwrapped;
        }
        double before = yr[s];
        for (std::size_t j = 1; j + 1 < steps; ++j) {
            const std::size_t k = s + j;
            const double here = yr[k], span = c_.t[k + 1] - c_.t[k - 1];
            yr[k] = span > 0.0 ? (yr[k + 1] - before) / span * kRadToDeg : kNaN;
            before = here;
        }
        yr[s] = kNaN;
        yr[s + steps - 1] = kNaN;
        if (roll_gyro_only_) {
            std::vector<double>& roll = ch_[6].values;
            double integral = 0.0;
            roll[s] = 0.0;
            for (std::size_t j = 1; j < steps; ++j) {
                const std::size_t k = s + j;
                const double dt = c_.t[k] - c_.t[k - 1];
                if (dt > 0.0) integral += dt * (c_.in(c_.gyr[0], k) - roll[k]);
                roll[k] = wrap_pi(integral) * kRadToDeg;
            }
        }
        return std::move(ch_);
    }

  private:
    double& v(std::size_t channel, std::size_t k) { return ch_[channel].values[k]; }

    void body_accel(std::size_t j, const Quat& q) {
        const std::size_t k = c_.s + j;
        const double span = c_.t[k + 1] - c_.t[k - 1];
        if (!(span > 0.0)) return;
        Vec3 a;
        for (std::size_t i = 0; i < 3; ++i) a[i] = (v(3 + i, k + 1) - v(3 + i, k - 1)) / span;
        const Rot r = rotation_matrix(q);
        v(11, k) = r[0][0] * a[0] + r[1][0] * a[1] + r[2][0] * a[2];
        v(12, k) = r[0][1] * a[0] + r[1][1] * a[1] + r[2][1] * a[2];
    }

    const Ctx& c_;
    bool roll_gyro_only_;
    std::vector<Channel> ch_;
    bool have_next_ = false, have_next2_ = false;
    Quat next_q_{};
};

// The prediction half of a record, kept across a segment boundary.
struct Prediction {
    MonoNominal x;
    Mat15 p, phi;
};

}  // namespace

std::size_t mono_record_bytes() { return sizeof(Record); }
std::size_t mono_checkpoint_bytes() { return sizeof(Walker); }

std::vector<Channel> run_mono_fusion(const SessionData& session, const FusionConfig& config) {
    return run_mono_fusion(session, config, MonoRunOptions{});
}

std::vector<Channel> run_mono_fusion(const SessionData& session, const FusionConfig& config,
                                     const MonoRunOptions& options, MonoRunStats* stats) {
    if (stats) *stats = {};
    Ctx c;
    c.t = session.time.span();
    c.n = c.t.size();
    if (c.n < 3) return {};
    try {
        c.m = &config.mono;
        c.lever = config.lever;
        c.sigma_h2 = config.gps_exact ? 0.25 : config.mono.sigma_pos_h * config.mono.sigma_pos_h;
        c.lat = gnss_input_values(config.gps_lat, session);
        if (!c.lat) return {};
        c.lon = gnss_input_values(config.gps_lon, session);
        c.alt = gnss_input_values(config.gps_alt, session);
        c.speed = gnss_input_values(config.gps_speed, session);
        c.course = gnss_input_values(config.gps_course, session);
        c.valid = gnss_input_values(InputRef{"gps_valid", 1.0}, session);
        const InputRef* acc_in[3] = {&config.ax, &config.ay, &config.az};
        const InputRef* gyr_in[3] = {&config.wx, &config.wy, &config.wz};
        for (std::size_t i = 0; i < 3; ++i) {
            c.acc[i] = input_values_filtered(*acc_in[i], session, config.accel_filter);
            c.gyr[i] = input_values_filtered(*gyr_in[i], session, config.gyro_filter);
            hold_finite(c.acc[i]);
            hold_finite(c.gyr[i]);
        }

        if (!c.lon) return {};
        c.s = 0;
        while (c.s < c.n && !c.fix_usable(c.s)) ++c.s;
        if (c.s == c.n) return {};
        const std::size_t steps = c.n - c.s;
        if (steps < 3) return {};

        // Reference point and initial state at the start sample.
        c.lat0 = (*c.lat)[c.s];
        c.lon0 = (*c.lon)[c.s];
        c.alt0 = c.alt ? (*c.alt)[c.s] : kNaN;
        const double sl = std::sin(c.lat0);
        const double d = 1.0 - wgs84::e2 * sl * sl;
        const double big_n = wgs84::a / std::sqrt(d);
        c.rn = wgs84::a_1_e2 / (d * std::sqrt(d)) + c.alt0;
        c.re = (big_n + c.alt0) * std::cos(c.lat0);

        Walker w0;
        const std::array<double, 2> vg = c.gnss_velocity(c.s);
        w0.f.x.v = {vg[0], vg[1], 0.0};
        const double yaw0 =
            std::sqrt(vg[0] * vg[0] + vg[1] * vg[1]) > 1.0 ? std::atan2(vg[1], vg[0]) : 0.0;
        w0.f.x.q = {0.0, 0.0, std::sin(yaw0 / 2), std::cos(yaw0 / 2)};
        const double p0[5] = {1.0, 0.25, 0.007615435494667714, 0.01, 7.615435494667714e-05};
        for (std::size_t b = 0; b < 5; ++b)
            for (std::size_t i = 0; i < 3; ++i) w0.f.p(3 * b + i, 3 * b + i) = p0[b];

        const std::size_t every =
            options.full_record ? steps
            : options.checkpoint_every > 0
                ? std::min(options.checkpoint_every, steps)
                : std::max<std::size_t>(
                      1, static_cast<std::size_t>(std::ceil(std::sqrt(
                             static_cast<double>(steps) * static_cast<double>(sizeof(Walker)) /
                             static_cast<double>(sizeof(Record))))));
        const std::size_t segments = (steps + every - 1) / every;

        // Forward pass: the whole record, or a checkpoint before every k-th step.
        std::vector<Record> buf;
        std::vector<Walker> checkpoints;
        Walker w = w0;
        if (options.full_record) {
            buf.resize(steps);
            for (std::size_t j = 0; j < steps; ++j) {
                if (options.control && options.control->tick(j, 2 * steps)) return {};
                if (forward_step(c, w, c.s + j, &buf[j]) && stats)
                    stats->reacquired.push_back(c.s + j);
            }
        } else {
            checkpoints.reserve(segments);
            for (std::size_t j = 0; j < steps; ++j) {
                if (options.control && options.control->tick(j, 2 * steps)) return {};
                if (j % every == 0) checkpoints.push_back(w);
                if (forward_step(c, w, c.s + j, nullptr) && stats)
                    stats->reacquired.push_back(c.s + j);
            }
            buf.resize(std::min(every, steps));
        }
        if (stats) {
            stats->steps = steps;
            stats->checkpoints = checkpoints.size();
            stats->peak_records = buf.size();
            stats->peak_bytes = buf.size() * sizeof(Record) + checkpoints.size() * sizeof(Walker) +
                                (options.full_record ? 0 : sizeof(Prediction));
        }

        // Backward pass, segment by segment from the last; the prediction of the step after a
        // segment comes from the segment smoothed before it.
        Outputs out(c, config.mono.roll_gyro_only);
        MonoNominal xs1;
        Prediction next;
        for (std::size_t seg = segments; seg-- > 0;) {
            const std::size_t first = seg * every;
            const std::size_t last = std::min(steps, first + every);  // exclusive
            const std::size_t base = options.full_record ? 0 : first;
            if (!options.full_record) {
                Walker ws = checkpoints[seg];
                for (std::size_t j = first; j < last; ++j)
                    forward_step(c, ws, c.s + j, &buf[j - first]);
            }
            for (std::size_t j = last; j-- > first;) {
                if (options.control && options.control->tick(2 * steps - j, 2 * steps)) return {};
                const Record& r = buf[j - base];
                if (j + 1 == steps) {
                    xs1 = r.x_upd;
                } else if (j + 1 < last) {
                    const Record& r1 = buf[j + 1 - base];
                    xs1 = smooth_step(r.x_upd, r.p_upd, r1.x_pred, r1.p_pred, r1.phi, xs1);
                } else {
                    xs1 = smooth_step(r.x_upd, r.p_upd, next.x, next.p, next.phi, xs1);
                }
                out.put(j, xs1);
            }
            const Record& r0 = buf[first - base];
            next = {r0.x_pred, r0.p_pred, r0.phi};
        }
        if (options.control && options.control->report(2 * steps, 2 * steps)) return {};
        return out.finish(steps);
    } catch (const std::bad_alloc&) {
        return {};
    }
}
