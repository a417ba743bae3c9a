// Navigation fusion: the earth model against GeographicLib, the matrix products against a plain
// triple loop and Eigen, the mechanisation and filter edge cases, and whole runs on generated
// trajectories and on a real phone recording.
#include "signal/fusion.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/NormalGravity.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/comma2k19_test_support.hpp"
#include "signal/fusion_run.hpp"
#include "tests/support/fusion_trajectory.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDeg = 0.017453292519943295;

using fusion_traj::Motion;
using fusion_traj::Options;

// --- Earth model -------------------------------------------------------------------------------

TEST(EarthModel, NormalGravityMatchesGeographicLibUpTo3km) {
    const GeographicLib::NormalGravity& ref = GeographicLib::NormalGravity::WGS84();
    double worst = 0.0;
    for (double lat = -90.0; lat <= 90.0; lat += 7.5) {
        for (double h = 0.0; h <= 3000.0; h += 250.0) {
            double gy = 0, gz = 0;
            ref.Gravity(lat, h, gy, gz);
            const double want = std::hypot(gy, gz);
            const double got = normal_gravity(lat * kDeg, h);
            worst = std::max(worst, std::fabs(got - want) / want);
        }
    }
    EXPECT_LT(worst, 1e-7);
    std::printf("normal gravity against GeographicLib, 0–3 km: worst relative difference %.3g\n",
                worst);
    EXPECT_EQ(normal_gravity(0.0, 0.0), 9.7803254335);
    EXPECT_EQ(normal_gravity(M_PI / 2, 0.0),
              9.7803254335 * (1 + 0.00193185265241) / std::sqrt(1 - 0.0066943799901413165));
}

TEST(EarthModel, RadiiAtEquatorAndPole) {
    const Radii eq = radii_of_curvature(0.0);
    EXPECT_DOUBLE_EQ(eq.m, 6335439.3272928195);
    EXPECT_DOUBLE_EQ(eq.n, 6378137.0);
    const Radii pole = radii_of_curvature(M_PI / 2);
    EXPECT_NEAR(pole.m, pole.n, 1e-6);  // both a/√(1 − e²)
    EXPECT_NEAR(pole.n, 6378137.0 / std::sqrt(1 - 0.0066943799901413165), 1e-6);
}

// --- Matrices ----------------------------------------------------------------------------------

Mat21 random_matrix(fusion_traj::Normal& rnd) {
    Mat21 m;
    for (double& x : m.a) x = rnd();
    return m;
}

TEST(FusionMatrix, ProductEqualsTripleLoopBitForBitAndEigenClosely) {
    fusion_traj::Normal rnd(7);
    const Mat21 a = random_matrix(rnd), b = random_matrix(rnd);
    const Mat21 got = mul_21x21(a, b);
    Mat21 loop;
    for (std::size_t r = 0; r < 21; ++r)
        for (std::size_t c = 0; c < 21; ++c) {
            double s = 0.0;
            for (std::size_t k = 0; k < 21; ++k) s += a(r, k) * b(k, c);
            loop(r, c) = s;
        }
    EXPECT_EQ(got, loop);
    const Eigen::Map<const Eigen::Matrix<double, 21, 21>> ea(a.a.data()), eb(b.a.data());
    const Eigen::Matrix<double, 21, 21> ec = ea * eb;
    for (std::size_t r = 0; r < 21; ++r)
        for (std::size_t c = 0; c < 21; ++c) EXPECT_NEAR(got(r, c), ec(r, c), 1e-12);
    // Column layout: element (r, c) at r + 21c.
    Mat21 probe;
    probe(2, 3) = 1.0;
    EXPECT_EQ(probe.a[2 + 21 * 3], 1.0);
    const Mat<2, 3> t = transpose(Mat<3, 2>{{1, 2, 3, 4, 5, 6}});
    EXPECT_EQ(t, (Mat<2, 3>{{1, 4, 2, 5, 3, 6}}));
}

// Skipping Φ's structural zeros must give the dense product's sums exactly on finite data.
TEST(FusionMatrix, SparsePropagationIsBitIdenticalToDense) {
    fusion_traj::Normal rnd(11);
    const NavNoise noise = nav_noise(FusionConfig{});
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        NavState s;
        s.q = quat_from_euler(rnd(), rnd(), 3 * rnd());
        s.lat = rnd();
        s.lon = rnd();
        s.h = 100 * rnd();
        s.v_n = 20 * rnd();
        s.v_e = 20 * rnd();
        s.v_d = rnd();
        const Vec3 f{rnd(), rnd(), -9.8 + rnd()}, w{rnd(), rnd(), rnd()};
        Mat21 p = random_matrix(rnd);
        if (trial % 5 == 0) p = initial_covariance(noise);  // with exact zeros in P
        Mat21 dense = p;
        const double dt = trial == 1 ? 0.0 : 0.01 * (1 + trial);
        propagate_covariance(p, s, f, w, dt, noise);
        propagate_covariance_dense(dense, s, f, w, dt, noise);
        EXPECT_EQ(std::memcmp(p.a.data(), dense.a.data(), sizeof p.a), 0);
    }
}

// --- Error model against the mechanisation ----------------------------------------------------

// Nominal state made erroneous by δx (error = estimated − true): the inverse of the injection.
NavState with_error(NavState s, std::size_t k, double e) {
    if (k >= 3 && k < 6) (&s.v_n)[k - 3] += e;
    Vec3 theta{};
    if (k >= 6 && k < 9) theta[k - 6] = e;
    s.q = quat_mul(quat_from_rotation_vector(theta), s.q);
    if (k >= 9 && k < 12) s.gyro_bias[k - 9] += e;
    if (k >= 12 && k < 15) s.accel_bias[k - 12] += e;
    if (k >= 15 && k < 18) s.gyro_scale[k - 15] += e;
    if (k >= 18) s.accel_scale[k - 18] += e;
    return s;
}

// The error of `est` against `truth` in the velocity and attitude states.
std::array<double, 6> vel_att_error(const NavState& est, const NavState& truth) {
    const Rot ce = rotation_matrix(est.q), ct = rotation_matrix(truth.q);
    // C_est C_trueᵀ ≈ I + [θ×]
    const auto d = [&](int i, int j) {
        return ce[i][0] * ct[j][0] + ce[i][1] * ct[j][1] + ce[i][2] * ct[j][2];
    };
    return {est.v_n - truth.v_n,     est.v_e - truth.v_e,     est.v_d - truth.v_d,
            (d(2, 1) - d(1, 2)) / 2, (d(0, 2) - d(2, 0)) / 2, (d(1, 0) - d(0, 1)) / 2};
}

// The growth of a small error over one step of the mechanisation is F·δx·dt in the velocity and
// attitude rows (as the injection defines the attitude error). The accelerometer terms of the
// velocity rows are the negatives of their written form: −[fⁿ×] for the attitude, −C for the
// bias and −C·diag(f) for the scale; with the written signs the filter pulls its tilt away from
// the truth and the runs below diverge.
TEST(ErrorModel, MatchesTheMechanisation) {
    NavState truth;
    truth.lat = 45 * kDeg;
    truth.h = 300;
    truth.v_n = 10;
    truth.v_e = 17;
    truth.v_d = 0.3;
    truth.q = quat_from_euler(0.1, -0.05, 60 * kDeg);
    const Vec3 w{0.05, -0.02, 0.3}, a{1.5, 4.0, -9.6};
    const double dt = 1e-3, e = 1e-6;
    const StrapdownOut t1 = strapdown_step(truth, {}, w, a, dt);
    const Mat21 f = error_model(t1.state, t1.f_b, t1.w_b);
    for (std::size_t k = 3; k < kNavStates; ++k) {
        SCOPED_TRACE(k);
        const NavState est = with_error(truth, k, e);
        const StrapdownOut e1 = strapdown_step(est, {}, w, a, dt);
        const std::array<double, 6> before = vel_att_error(est, truth);
        const std::array<double, 6> after = vel_att_error(e1.state, t1.state);
        for (std::size_t r = 0; r < 6; ++r) {
            const double rate = (after[r] - before[r]) / (dt * e);
            EXPECT_NEAR(rate, f(3 + r, k), 1e-2 * (1 + std::fabs(f(3 + r, k)))) << "row " << 3 + r;
        }
    }
}

// --- Edge cases --------------------------------------------------------------------------------

// A vehicle at rest at 45° with an ideal level IMU; fixes on the session samples given.
struct RestSession {
    SessionData session;
    FusionConfig config;
};

RestSession rest_session(std::vector<double> t, std::vector<double> lat) {
    RestSession r;
    const std::size_t n = t.size();
    r.session.time = TimeBase(std::move(t));
    const double g = normal_gravity(45 * kDeg, 0.0);
    r.session.channels.push_back(fusion_traj::series("az", std::vector<double>(n, -g)));
    r.session.channels.push_back(fusion_traj::series("lat", std::move(lat)));
    r.session.channels.push_back(fusion_traj::series("lon", std::vector<double>(n, 0.1)));
    r.config.mode = FusionMode::Navigation;
    r.config.az = {"az", 1.0};
    r.config.gps_lat = {"lat", 1.0};
    r.config.gps_lon = {"lon", 1.0};
    r.config.gps_alt = {"alt", 1.0};  // no such channel: altitude 0
    r.config.gnss_vel_std = 0.0;
    return r;
}

std::vector<double> seconds(std::size_t n, double step) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * step;
    return t;
}

struct EdgeCase {
    const char* name;
    std::function<void()> check;
};

NavState rest_state_45() {
    NavState s;
    s.lat = 45 * kDeg;
    return s;
}

const EdgeCase kEdgeCases[] = {
    {"at rest at 45° v_d stays exactly 0",
     [] {
         const NavState s = rest_state_45();
         const double g = normal_gravity(s.lat, 0.0);
         const StrapdownOut o = strapdown_step(s, {}, {0, 0, 0}, {0, 0, -g}, 0.01);
         EXPECT_EQ(o.state.v_d, 0.0);
         // Only the rotation-compensation term, of order Ω·g·dt².
         EXPECT_LT(std::fabs(o.state.v_n), 1e-7);
         EXPECT_LT(std::fabs(o.state.v_e), 1e-7);
         EXPECT_NE(o.state.v_e, 0.0);
     }},
    {"dt = 0 leaves position, velocity and attitude unchanged",
     [] {
         NavState s = rest_state_45();
         s.v_n = 12.5;
         s.v_e = -3.0;
         s.v_d = 0.25;
         s.h = 250;
         s.q = quat_from_euler(0.1, -0.2, 1.3);
         const StrapdownOut o =
             strapdown_step(s, {0.01, 0.02, 0.03}, {0.5, -0.2, 0.3}, {1.0, 2.0, -9.0}, 0.0);
         EXPECT_EQ(o.state.lat, s.lat);
         EXPECT_EQ(o.state.lon, s.lon);
         EXPECT_EQ(o.state.h, s.h);
         EXPECT_EQ(o.state.v_n, s.v_n);
         EXPECT_EQ(o.state.v_e, s.v_e);
         EXPECT_EQ(o.state.v_d, s.v_d);
         EXPECT_EQ(o.state.q, s.q);
     }},
    {"zero rate still turns q by the navigation-frame rotation",
     [] {
         const NavState s = rest_state_45();
         const double dt = 0.5;
         const StrapdownOut o = strapdown_step(s, {}, {0, 0, 0}, {0, 0, 0}, dt);
         const Vec3 zeta{wgs84::omega * std::cos(s.lat) * dt, 0.0,
                         -wgs84::omega * std::sin(s.lat) * dt};
         const Quat qn = quat_from_rotation_vector({-zeta[0], -zeta[1], -zeta[2]});
         for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(o.state.q[i], qn[i]);
         EXPECT_NE(o.state.q[0], 0.0);
     }},
    {"Euler angles: identity, −10° about down, 359.9°, C31 = ∓1, NaN",
     [] {
         const Euler id = euler_from_quaternion({0, 0, 0, 1});
         EXPECT_EQ(id.roll, 0.0);
         EXPECT_EQ(id.pitch, 0.0);
         EXPECT_EQ(id.yaw, 0.0);
         EXPECT_NEAR(euler_from_quaternion(quat_from_euler(0, 0, -10 * kDeg)).yaw, 350.0, 1e-9);
         EXPECT_NEAR(euler_from_quaternion(quat_from_euler(0, 0, 359.9 * kDeg)).yaw, 359.9, 1e-9);
         const Quat pitch90{0.0, 0.5, 0.0, 1.0};  // 2(xz − wy) = −1 exactly
         ASSERT_EQ(rotation_matrix(pitch90)[2][0], -1.0);
         const Euler e = euler_from_quaternion(pitch90);
         EXPECT_EQ(e.pitch, 90.0);
         EXPECT_EQ(e.yaw, 0.0);
         const Euler down90 = euler_from_quaternion({0.0, -0.5, 0.0, 1.0});  // C31 = +1
         EXPECT_EQ(down90.pitch, -90.0);
         EXPECT_EQ(down90.yaw, 0.0);
         const Euler bad = euler_from_quaternion({kNaN, 0.0, 0.0, 1.0});
         EXPECT_TRUE(std::isnan(bad.roll) && std::isnan(bad.pitch) && std::isnan(bad.yaw));
         const Euler e2 = euler_from_quaternion(quat_from_euler(0.3, -0.4, 2.0));
         EXPECT_NEAR(e2.roll, 0.3 / kDeg, 1e-9);
         EXPECT_NEAR(e2.pitch, -0.4 / kDeg, 1e-9);
         EXPECT_NEAR(e2.yaw, 2.0 / kDeg, 1e-9);
     }},
    {"propagation with dt = 0 leaves P unchanged",
     [] {
         const NavNoise noise = nav_noise(FusionConfig{});
         Mat21 p = initial_covariance(noise);
         const Mat21 p0 = p;
         propagate_covariance(p, rest_state_45(), {0, 0, -9.8}, {0.1, 0, 0}, 0.0, noise);
         EXPECT_EQ(p, p0);
     }},
    {"bias time constants below 1 s count as 1 s",
     [] {
         FusionConfig c;
         c.gyro_bias_tau = 0.5;
         c.accel_bias_tau = kNaN;
         const NavNoise n = nav_noise(c);
         EXPECT_EQ(n.q_bg, 2 * c.gyro_bias_std * c.gyro_bias_std);
         EXPECT_EQ(n.q_ba, 2 * c.accel_bias_std * c.accel_bias_std);
     }},
    {"a fix at the estimated antenna position leaves the state and shrinks P",
     [] {
         FusionConfig c;
         c.lever = {1.0, 0.5, -0.8};
         const NavNoise noise = nav_noise(c);
         NavState s = rest_state_45();
         s.q = quat_from_euler(0.05, -0.02, 0.7);
         s.h = 100;
         Mat21 p = initial_covariance(noise);
         // The antenna position in geodetic terms, from the lever arm in NED.
         const Rot cm = rotation_matrix(s.q);
         Vec3 l{};
         for (int i = 0; i < 3; ++i)
             l[i] = cm[i][0] * c.lever[0] + cm[i][1] * c.lever[1] + cm[i][2] * c.lever[2];
         const Radii r = radii_of_curvature(s.lat);
         const NavState before = s;
         // z = 0 up to rounding: lat − lat_m = −L_n/(M + h) …
         const double lat_m = s.lat + l[0] / (r.m + s.h);
         const double lon_m = s.lon + l[1] / ((r.n + s.h) * std::cos(s.lat));
         const double alt_m = s.h - l[2];
         ASSERT_TRUE(gnss_position_update(s, p, lat_m, lon_m, alt_m, noise));
         EXPECT_NEAR(s.lat, before.lat, 1e-14);
         EXPECT_NEAR(s.lon, before.lon, 1e-14);
         EXPECT_NEAR(s.h, before.h, 1e-9);
         for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.q[i], before.q[i], 1e-12);
         for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(p(i, i), 100.0);
     }},
    {"a singular position update is skipped, the velocity update still runs",
     [] {
         FusionConfig c;
         c.gnss_horiz_std = c.gnss_vert_std = 0.0;
         const NavNoise noise = nav_noise(c);
         NavState s = rest_state_45();
         Mat21 p = initial_covariance(noise);
         for (std::size_t i = 0; i < 3; ++i) p(i, i) = 0.0;
         const NavState before = s;
         const Mat21 p_before = p;
         EXPECT_FALSE(gnss_position_update(s, p, s.lat + 1e-6, s.lon, 5.0, noise));
         EXPECT_EQ(s.lat, before.lat);
         EXPECT_EQ(p, p_before);
         EXPECT_TRUE(gnss_velocity_update(s, p, 2.0, 0.0, noise));
         EXPECT_GT(s.v_n, 1.0);  // P_vv = 1 against R = 0.09: most of the way to 2
         EXPECT_LT(p(3, 3), 1.0);
     }},
    {"a fix moved north pulls the position north",
     [] {
         const NavNoise noise = nav_noise(FusionConfig{});
         NavState s = rest_state_45();
         Mat21 p = initial_covariance(noise);
         const Radii r = radii_of_curvature(s.lat);
         ASSERT_TRUE(gnss_position_update(s, p, s.lat + 10.0 / r.m, s.lon, 0.0, noise));
         // P = 100 against R = 9: 100/109 of the 10 m.
         EXPECT_NEAR((s.lat - 45 * kDeg) * r.m, 1000.0 / 109.0, 1e-6);
     }},
    {"one sample, or no latitude input, gives no channels",
     [] {
         RestSession one = rest_session({0.0}, {45 * kDeg});
         EXPECT_TRUE(run_nav_fusion(one.session, one.config).empty());
         RestSession r = rest_session(seconds(10, 0.01), std::vector<double>(10, 45 * kDeg));
         r.config.gps_lat = {};
         EXPECT_TRUE(run_nav_fusion(r.session, r.config).empty());
         r.config.gps_lat = {"no_such_channel", 1.0};
         EXPECT_TRUE(run_nav_fusion(r.session, r.config).empty());
     }},
    {"gps_valid: all 0 gives nothing; 1 from sample 100 starts there",
     [] {
         RestSession r = rest_session(seconds(200, 0.01), std::vector<double>(200, 45 * kDeg));
         r.session.channels.push_back(fusion_traj::series("gps_valid", std::vector<double>(200)));
         EXPECT_TRUE(run_nav_fusion(r.session, r.config).empty());
         for (std::size_t i = 100; i < 200; ++i) r.session.channels.back().values[i] = 1.0;
         const std::vector<Channel> out = run_nav_fusion(r.session, r.config);
         ASSERT_EQ(out.size(), 9u);
         const char* names[] = {"fused_lat", "fused_lon",  "fused_alt",   "fused_vn", "fused_ve",
                                "fused_vd",  "fused_roll", "fused_pitch", "fused_yaw"};
         for (std::size_t c = 0; c < 9; ++c) {
             EXPECT_EQ(out[c].name, names[c]);
             EXPECT_TRUE(out[c].computed);
             EXPECT_FALSE(out[c].time);
             EXPECT_FALSE(out[c].cal);
             ASSERT_EQ(out[c].values.size(), 200u);
             EXPECT_TRUE(std::isnan(out[c].values[99]));
             EXPECT_TRUE(std::isfinite(out[c].values[100]));
             EXPECT_TRUE(std::isfinite(out[c].values[199]));
         }
         EXPECT_NEAR(out[0].values[100], 45.0, 1e-12);
     }},
    {"a held fix is one update per change: a fix moved 10 m north",
     [] {
         // Fix 0 at sample 0, then a fix 10 m north held from sample 1 on.
         const double lat0 = 45 * kDeg;
         const Radii r = radii_of_curvature(lat0);
         std::vector<double> lat(100, lat0 + 10.0 / r.m);
         lat[0] = lat0;
         RestSession s = rest_session(seconds(100, 0.01), lat);
         const std::vector<Channel> out = run_nav_fusion(s.session, s.config);
         ASSERT_EQ(out.size(), 9u);
         const auto north = [&](std::size_t i) { return (out[0].values[i] * kDeg - lat0) * r.m; };
         // The first fix leaves P_nn = 100·9/109 against R = 9, so the moved fix pulls about
         // 48 % of its 10 m; an update per sample would pull another third at each sample.
         EXPECT_GT(north(1), 4.3);
         EXPECT_LT(north(1), 5.3);
         EXPECT_LT(std::fabs(north(2) - north(1)), 0.1);
         EXPECT_LT(north(50), 5.5);
     }},
    {"dt clamps: equal stamps step 1e-4 s, a 5 s gap steps 1 s",
     [] {
         // No accelerometer: the state falls freely under gravity.
         RestSession r = rest_session({0.0, 0.0, 5.0}, {45 * kDeg, kNaN, kNaN});
         r.config.az = {};
         const std::vector<Channel> out = run_nav_fusion(r.session, r.config);
         ASSERT_EQ(out.size(), 9u);
         const double g = normal_gravity(45 * kDeg, 0.0);
         EXPECT_EQ(out[5].values[0], 0.0);
         EXPECT_NEAR(out[5].values[1], g * 1e-4, 1e-9);
         EXPECT_NEAR(out[5].values[2] - out[5].values[1], g * 1.0, 1e-3);
     }},
    {"alignment: speed gate, level accelerometer, small accelerometer",
     [] {
         struct Align {
             double speed, course, az, yaw, vn;
         };
         for (const Align& a : {Align{0.5, 90.0, -9.81, 0.0, 0.0},
                                Align{5.0, 30.0, -9.81, 30.0, 5.0 * std::cos(30 * kDeg)},
                                Align{5.0, 359.9, 0.5, 359.9, 5.0 * std::cos(359.9 * kDeg)}}) {
             SCOPED_TRACE(a.speed);
             RestSession r = rest_session({0.0, 0.01}, {45 * kDeg, 45 * kDeg});
             r.session.channels[0].values.assign(2, a.az);
             r.session.channels.push_back(fusion_traj::series("sp", {a.speed, a.speed}));
             r.session.channels.push_back(fusion_traj::series("co", {a.course, a.course}));
             r.config.gps_speed = {"sp", 1.0};
             r.config.gps_course = {"co", 1.0};
             const std::vector<Channel> out = run_nav_fusion(r.session, r.config);
             ASSERT_EQ(out.size(), 9u);
             EXPECT_EQ(out[6].values[0], 0.0);
             EXPECT_EQ(out[7].values[0], 0.0);
             EXPECT_NEAR(out[8].values[0], a.yaw, 1e-9);
             EXPECT_GE(out[8].values[0], 0.0);
             EXPECT_NEAR(out[3].values[0], a.vn, 1e-12);
         }
     }},
    {"gnss_vel_std > 0 without speed input pulls the velocity towards 0",
     [] {
         // The accelerometer reads 1 m/s² forward too much: the state speeds up north.
         const std::size_t n = 300;
         RestSession r = rest_session(seconds(n, 0.01), std::vector<double>(n, 45 * kDeg));
         std::vector<double> ax(n, 1.0);
         ax[0] = 0.0;  // level at the alignment
         r.session.channels.push_back(fusion_traj::series("ax", ax));
         r.config.ax = {"ax", 1.0};
         // A new fix (the same place, a new altitude) every 10 samples.
         std::vector<double> alt(n);
         for (std::size_t i = 0; i < n; ++i) alt[i] = static_cast<double>(i / 10) * 1e-3;
         r.session.channels.push_back(fusion_traj::series("alt", alt));
         const double free_vn = run_nav_fusion(r.session, r.config)[3].values[n - 1];
         r.config.gnss_vel_std = 0.3;
         const double zupt_vn = run_nav_fusion(r.session, r.config)[3].values[n - 1];
         EXPECT_LT(std::fabs(zupt_vn), std::fabs(free_vn));
         EXPECT_LT(std::fabs(zupt_vn), 0.5);
     }},
};

// The mechanisation's, the filter's and the run's edge cases.
TEST(NavEdgeCases, Table) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// --- Runs --------------------------------------------------------------------------------------

struct RunErrors {
    double max_horiz = 0, rms_horiz = 0, max_yaw = 0, max_speed = 0;
    std::size_t finite = 0;
};

// Errors of a run against its truth, from `settle_s` on.
RunErrors errors(const fusion_traj::Run& run, const std::vector<Channel>& out, double settle_s) {
    RunErrors e;
    const std::span<const double> t = run.session.time.span();
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < settle_s) continue;
        const double lat = out[0].values[i] * kDeg, lon = out[1].values[i] * kDeg;
        if (!std::isfinite(lat)) continue;
        ++e.finite;
        const Radii r = radii_of_curvature(run.truth.lat[i]);
        const double dn = (lat - run.truth.lat[i]) * (r.m + run.truth.h[i]);
        const double de =
            (lon - run.truth.lon[i]) * (r.n + run.truth.h[i]) * std::cos(run.truth.lat[i]);
        const double d = std::hypot(dn, de);
        e.max_horiz = std::max(e.max_horiz, d);
        sum += d * d;
        ++count;
        e.max_yaw =
            std::max(e.max_yaw, std::fabs(angle_diff_deg(out[8].values[i], run.truth.yaw_deg[i])));
        e.max_speed = std::max(e.max_speed, std::hypot(out[3].values[i] - run.truth.vn[i],
                                                       out[4].values[i] - run.truth.ve[i]));
    }
    e.rms_horiz = count ? std::sqrt(sum / count) : kNaN;
    return e;
}

// Straight run and circle with 1 m fixes at 10 Hz, the IMU noise settings of a new record: after
// 20 s every sample stays within 2σ (2 m) of the truth horizontally and within 0.5 m/s. The circle
// keeps the heading within 2°; on the straight run at constant speed the heading is not observable
// (no horizontal specific force) and wanders within the filter's own σ, under 10°, with the fixes
// held on the session samples or on their own time base alike.
TEST(NavRun, StraightAndCircleFollowTheTruth) {
    struct Traj {
        const char* name;
        Motion motion;
        bool own_base;
        double yaw_bound;
    };
    for (const Traj& tj :
         {Traj{"straight, 20 m/s at 60°", {20.0, 0.0, 60.0}, false, 10.0},
          Traj{"circle, radius 50 m at 15 m/s", {15.0, 0.3, 10.0}, false, 2.0},
          Traj{"straight, 10 Hz fixes on their own time base", {20.0, 0.0, 60.0}, true, 10.0}}) {
        SCOPED_TRACE(tj.name);
        for (std::uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(seed);
            Options o;
            o.gnss_own_base = tj.own_base;
            o.seed = seed;
            const fusion_traj::Run run = fusion_traj::generate(tj.motion, o);
            const std::vector<Channel> out =
                run_nav_fusion(run.session, fusion_traj::config_for(o));
            ASSERT_EQ(out.size(), 9u);
            const RunErrors e = errors(run, out, 20.0);
            EXPECT_EQ(e.finite, 10001u);
            EXPECT_LT(e.max_horiz, 2.0 * o.sigma_h);
            EXPECT_LT(e.max_yaw, tj.yaw_bound);
            EXPECT_LT(e.max_speed, 0.5);
        }
    }
}

// 10 Hz fixes on their own base starting at 2 s in a 100 Hz session: held, NaN before the first,
// so the run starts at the fix time instead of reading past the fix channel's end.
TEST(NavRun, FixesOnTheirOwnShorterBaseAreHeld) {
    Options o;
    o.duration_s = 30;
    o.gnss_own_base = true;
    o.gnss_start_s = 2.0;
    const fusion_traj::Run run = fusion_traj::generate(Motion{}, o);
    ASSERT_LT(run.session.channels[6].values.size(), run.session.time.size() / 9);
    const std::vector<Channel> out = run_nav_fusion(run.session, fusion_traj::config_for(o));
    ASSERT_EQ(out.size(), 9u);
    EXPECT_TRUE(std::isnan(out[0].values[199]));
    EXPECT_TRUE(std::isfinite(out[0].values[200]));
    EXPECT_TRUE(std::isfinite(out[8].values.back()));
    EXPECT_LT(errors(run, out, 10.0).max_horiz, 3.0);
}

// Fixes on their own time base read as a logger holds them on its samples: every mode gives the
// same channels, bit for bit, from either session.
TEST(FusionInputs, FixesOnTheirOwnBaseReadAsALoggerHoldsThem) {
    for (const double hz : {1.0, 10.0}) {
        Options o;
        o.duration_s = 20;
        o.gnss_hz = hz;
        o.gnss_start_s = 1.5;
        const fusion_traj::Run held = fusion_traj::generate({15.0, 0.2, 30.0}, o);
        o.gnss_own_base = true;
        const fusion_traj::Run own = fusion_traj::generate({15.0, 0.2, 30.0}, o);
        for (const FusionMode mode :
             {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
            SCOPED_TRACE(std::string(fusion_mode_name(mode)) + ", " + std::to_string(hz) + " Hz");
            FusionConfig c = fusion_traj::config_for(o);
            c.mode = mode;
            const std::vector<Channel> out = run_fusion_filter(own.session, c);
            ASSERT_FALSE(out.empty());
            EXPECT_TRUE(fusion_traj::same_bits(out, run_fusion_filter(held.session, c)));
        }
    }
}

// Generated drives, straight and on a 200 m circle at 20 m/s, fixes on their own time base with
// 3 m of noise and one fix 15 m off at 60 s, the settings' defaults: the track is no worse than
// a plain constant-velocity filter on the same fixes, forward only like this one, at the best of
// a range of its process noises.
TEST(NavRun, NoisyFixesWithAnOutlierAgainstAConstantVelocityFilter) {
    for (const double yaw_rate : {0.0, 0.1}) {
        for (const double hz : {0.5, 1.0, 10.0}) {
            SCOPED_TRACE("yaw rate " + std::to_string(yaw_rate) + ", " + std::to_string(hz) +
                         " Hz");
            const auto [o, run] = fusion_traj::noisy_drive_with_outlier(yaw_rate, hz);
            const std::vector<Channel> out =
                run_nav_fusion(run.session, fusion_traj::config_for(o));
            ASSERT_EQ(out.size(), 9u);
            const double nav = fusion_traj::median(
                fusion_traj::horizontal_errors(run, out[0].values, out[1].values, 10.0));
            double cv = std::numeric_limits<double>::infinity();
            for (const double q : {0.01, 0.1, 1.0, 4.0, 10.0, 100.0}) {
                const fusion_traj::Track tr = fusion_traj::constant_velocity_filter(run, q, 3.0);
                cv = std::min(cv, fusion_traj::median(fusion_traj::horizontal_errors(
                                      run, tr.lat_deg, tr.lon_deg, 10.0)));
            }
            std::printf(
                "yaw rate %.1f rad/s, fixes at %.1f Hz: median horizontal error navigation %.2f m, "
                "constant-velocity filter %.2f m\n",
                yaw_rate, hz, nav, cv);
            EXPECT_LE(nav, cv);
        }
    }
}

// From 60 s on the receiver puts every fix 20 m further east (1 m of noise): the track follows
// the fixes from then on.
TEST(NavRun, FixesThatJumpAreFollowed) {
    for (const double hz : {0.5, 1.0, 10.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        Options o;
        o.gnss_hz = hz;
        o.gnss_own_base = true;
        fusion_traj::Run run = fusion_traj::generate({20.0, 0.1, 60.0}, o);
        fusion_traj::move_fixes_east(run, 60.0, o.duration_s, 20.0, true);
        const std::vector<Channel> out = run_nav_fusion(run.session, fusion_traj::config_for(o));
        ASSERT_EQ(out.size(), 9u);
        const std::vector<double> err =
            fusion_traj::horizontal_errors(run, out[0].values, out[1].values, 70.0);
        EXPECT_LT(*std::ranges::max_element(err), 3.0 * o.sigma_h);
    }
}

// One non-finite inertial sample makes every later output NaN, and so does an IMU whose own time
// base starts after the first fix (its resampled values are NaN there): nothing is finite from the
// start sample on. A NaN attitude has NaN angles, not the pitch of −90° at yaw 0 of the C31 ≥ 1
// branch.
void expect_poisoned(const std::vector<Channel>& out, std::size_t i) {
    for (const Channel& c : out) EXPECT_TRUE(std::isnan(c.values[i])) << c.name << " at " << i;
}

TEST(NavRun, NonFiniteInertialSamplePoisonsTheRest) {
    Options o;
    o.duration_s = 10;
    {
        fusion_traj::Run run = fusion_traj::generate(Motion{}, o);
        run.session.channels[4].values[500] = kNaN;  // wy
        const std::vector<Channel> out = run_nav_fusion(run.session, fusion_traj::config_for(o));
        ASSERT_EQ(out.size(), 9u);
        for (const Channel& c : out) EXPECT_TRUE(std::isfinite(c.values[499])) << c.name;
        expect_poisoned(out, 500);
        expect_poisoned(out, out[0].values.size() - 1);
    }
    {
        fusion_traj::Run run = fusion_traj::generate(Motion{}, o);
        // The IMU channels on their own base, shifted 1 s later than the session.
        std::vector<double> late(run.session.time.begin(), run.session.time.end());
        for (double& t : late) t += 1.0;
        for (std::size_t c = 0; c < 6; ++c) run.session.channels[c].time = TimeBase(late);
        const std::vector<Channel> out = run_nav_fusion(run.session, fusion_traj::config_for(o));
        ASSERT_EQ(out.size(), 9u);
        expect_poisoned(out, 0);
        expect_poisoned(out, out[0].values.size() - 1);
    }
}

// --- A real phone recording --------------------------------------------------------------------

// One minute of a car on a highway: phone IMU at 104 Hz and phone GNSS at 0.5 Hz, against the
// reference pose. The GNSS fixes are held on the IMU's samples, as a logger records them. Prints
// the RMS velocity and heading errors; the bounds only catch a run gone wrong.
TEST(NavRun, PhoneRecordingAgainstTheReferencePose) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("comma2k19"));
    const std::optional<CommaRecording> rec = load_comma2k19();
    ASSERT_TRUE(rec) << "the comma2k19 recording does not read";
    const Npy* ref_t = &rec->ref_t;
    const Npy* ref_v = &rec->ref_v;
    const Npy* ref_q = &rec->ref_q;

    for (bool own_base : {false, true}) {
        SCOPED_TRACE(own_base ? "fixes on their own base" : "fixes held");
        const SessionData ses = rec->session(own_base);
        FusionConfig c = fusion_traj::config_for(Options{});
        c.gps_lat.mult = kDeg;
        c.gps_lon.mult = kDeg;
        c.gnss_horiz_std = 3.0;
        c.gnss_vert_std = 5.0;
        const std::vector<Channel> out = run_nav_fusion(ses, c);
        ASSERT_EQ(out.size(), 9u);

        // The reference at each frame, against the fused sample nearest in time.
        double sv = 0, sh = 0;
        std::size_t count = 0;
        for (std::size_t k = 0; k < ref_t->rows; ++k) {
            const std::optional<std::size_t> at = rec->nearest_sample(k);
            if (!at || !std::isfinite(out[0].values[*at])) continue;
            const std::size_t i = *at;
            const auto [north, east, down] = rec->ned_axes(k);
            const auto dot = [](const Vec3& a, const Vec3& b) {
                return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            };
            const Vec3 v{ref_v->at(k, 0), ref_v->at(k, 1), ref_v->at(k, 2)};
            const double dvn = out[3].values[i] - dot(v, north);
            const double dve = out[4].values[i] - dot(v, east);
            const double dvd = out[5].values[i] - dot(v, down);
            sv += dvn * dvn + dve * dve + dvd * dvd;
            // The camera's forward axis in ECEF: the quaternion (w, x, y, z) turns camera axes
            // into ECEF ones.
            const double w = ref_q->at(k, 0), x = ref_q->at(k, 1), y = ref_q->at(k, 2),
                         z = ref_q->at(k, 3);
            const Vec3 fwd{w * w + x * x - y * y - z * z, 2 * (x * y + w * z), 2 * (x * z - w * y)};
            const double heading = std::atan2(dot(fwd, east), dot(fwd, north)) / kDeg;
            const double dh = angle_diff_deg(out[8].values[i], heading);
            sh += dh * dh;
            ++count;
        }
        ASSERT_GT(count, 1000u);
        const double rms_v = std::sqrt(sv / count), rms_h = std::sqrt(sh / count);
        std::printf(
            "comma2k19 (%s): %zu frames, RMS velocity error %.3f m/s, RMS heading error "
            "%.2f°\n",
            own_base ? "fixes on their own base" : "fixes held", count, rms_v, rms_h);
        EXPECT_LT(rms_v, 3.0);
        EXPECT_LT(rms_h, 20.0);
    }
}

// The recording as the fusion dock maps it by default, in Navigation mode, the phone's fixes on
// their own time base: the median horizontal error against the reference pose. The default speed
// σ of 0.3 m/s holds the track to a bearing 2.2° off on this phone, hence several metres.
TEST(NavRun, PhoneFixesOnTheirOwnBaseAgainstTheReferencePose) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("comma2k19"));
    const std::optional<CommaRecording> rec = load_comma2k19();
    ASSERT_TRUE(rec) << "the comma2k19 recording does not read";
    const SessionData ses = rec->dock_session();
    FusionConfig c = dock_defaults(ses);
    c.mode = FusionMode::Navigation;
    const std::vector<Channel> out = run_fusion_filter(fusion_inputs_copy(ses, c), c);
    ASSERT_EQ(out.size(), 9u);
    const std::vector<double> err = rec->track_errors(out);
    ASSERT_GT(err.size(), 1000u);
    const double med = fusion_traj::median(err);
    std::printf(
        "comma2k19, navigation, fixes on their own base: horizontal error median %.2f m, 95th "
        "percentile %.2f m\n",
        med, fusion_traj::quantile(err, 0.95));
    EXPECT_LT(med, 9.0);
}

}  // namespace
