// Single-antenna fusion and its smoother: the checkpointed backward pass against the whole
// record, sideslip on a circle driven with a known body slip, the standstill and the straight-line
// roll, the edge cases of the run, and both attitude modes on a real car recording.
#include "signal/fusion_mono.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/comma2k19_test_support.hpp"
#include "signal/fusion_orientation.hpp"
#include "signal/fusion_run.hpp"
#include "tests/support/fusion_trajectory.hpp"
#include "tests/support/fixtures.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDeg = 0.017453292519943295;
constexpr double kG = 9.80665;

enum Out {
    kLat,
    kLon,
    kAlt,
    kVn,
    kVe,
    kVd,
    kRoll,
    kPitch,
    kYaw,
    kBeta,
    kYawRate,
    kALong,
    kALat,
    kSpeed
};

// A level vehicle on flat ground at constant speed: straight (radius 0) or on a circle, its body
// turned `beta_deg` from its course (sideslip), an ideal IMU (an optional forward-gyro pulse),
// GNSS at 10 Hz held on the session samples or on its own time base.
struct Drive {
    double speed = 15.0;    // m/s
    double radius = 0.0;    // m, 0: straight; > 0 turns right
    double beta_deg = 0.0;  // heading − course
    double course0_deg = 30.0;
    double duration_s = 60.0;
    double rate_hz = 100.0;
    double straight_s = 0.0;  // straight running before the circle, s
    double roll_pulse = 0.0;  // rad/s on the forward gyro during the first 0.2 s
    bool gnss_own_base = false;
    bool altitude = true;
};

constexpr double kLat0 = 0.7853981633974483, kLon0 = 0.1, kAlt0 = 200.0;

// The filter's tangent plane at the reference point: metres per radian of latitude and longitude.
std::array<double, 2> plane_radii() {
    const double s = std::sin(kLat0), d = 1.0 - wgs84::e2 * s * s;
    return {wgs84::a_1_e2 / (d * std::sqrt(d)) + kAlt0,
            (wgs84::a / std::sqrt(d) + kAlt0) * std::cos(kLat0)};
}

// North and east metres to latitude and longitude on that plane.
std::array<double, 2> to_lat_lon(double pn, double pe) {
    const auto [rn, re] = plane_radii();
    return {kLat0 + pn / rn, kLon0 + pe / re};
}

SessionData drive(const Drive& d) {
    const std::size_t n = static_cast<std::size_t>(d.duration_s * d.rate_hz) + 1;
    const double dt = 1.0 / d.rate_hz;
    const double om = d.radius > 0.0 ? d.speed / d.radius : 0.0;
    const double chi0 = d.course0_deg * kDeg, beta = d.beta_deg * kDeg;
    // Course, heading and position at time x: straight up to straight_s, then on the circle.
    const auto course = [&](double x) { return chi0 + om * std::max(x - d.straight_s, 0.0); };
    const auto heading = [&](double x) { return course(x) + (x >= d.straight_s ? beta : 0.0); };
    const auto position = [&](double x) -> std::array<double, 2> {
        const double ls = d.speed * std::min(x, d.straight_s);
        std::array<double, 2> p{ls * std::cos(chi0), ls * std::sin(chi0)};
        if (x > d.straight_s && om > 0.0) {
            const double chi = course(x);
            p[0] += d.radius * (std::sin(chi) - std::sin(chi0));
            p[1] -= d.radius * (std::cos(chi) - std::cos(chi0));
        } else if (x > d.straight_s) {
            p[0] += d.speed * (x - d.straight_s) * std::cos(chi0);
            p[1] += d.speed * (x - d.straight_s) * std::sin(chi0);
        }
        return p;
    };
    std::vector<double> t(n), ax(n), ay(n), az(n, -kG), wx(n), wy(n), wz(n);
    std::vector<double> ft, lat, lon, alt, sp, co;
    for (std::size_t k = 0; k < n; ++k) {
        t[k] = static_cast<double>(k) * dt;
        // The IMU sample of the step ending at k: the heading change over the step, and the
        // specific force at its middle.
        const double mid = k > 0 ? t[k] - dt / 2 : 0.0;
        if (k > 0) wz[k] = (heading(t[k]) - heading(t[k - 1])) / dt;
        const double chi_mid = course(mid), psi = heading(mid);
        const double turn = mid >= d.straight_s ? om : 0.0;
        const double fn = -d.speed * turn * std::sin(chi_mid);
        const double fe = d.speed * turn * std::cos(chi_mid);
        ax[k] = std::cos(psi) * fn + std::sin(psi) * fe;
        ay[k] = -std::sin(psi) * fn + std::cos(psi) * fe;
        if (t[k] < 0.2) wx[k] = d.roll_pulse;
        if (k % static_cast<std::size_t>(d.rate_hz / 10) != 0) continue;
        const auto pos = position(t[k]);
        const auto ll = to_lat_lon(pos[0], pos[1]);
        ft.push_back(t[k]);
        lat.push_back(ll[0]);
        lon.push_back(ll[1]);
        alt.push_back(kAlt0);
        sp.push_back(d.speed);
        co.push_back(std::fmod(course(t[k]) / kDeg + 3600.0, 360.0));
    }
    SessionData s;
    s.time = TimeBase(t);
    for (auto [name, v] :
         {std::pair{"ax", &ax}, {"ay", &ay}, {"az", &az}, {"wx", &wx}, {"wy", &wy}, {"wz", &wz}})
        s.channels.push_back(fusion_traj::series(name, *v));
    std::vector<std::pair<const char*, std::vector<double>*>> gnss{
        {"lat", &lat}, {"lon", &lon}, {"speed", &sp}, {"course", &co}};
    if (d.altitude) gnss.push_back({"alt", &alt});
    for (auto [name, v] : gnss) {
        if (d.gnss_own_base) {
            s.channels.push_back(fusion_traj::series(name, *v, ft));
            continue;
        }
        std::vector<double> held(n, kNaN);
        for (std::size_t k = 0, j = 0; k < n; ++k) {
            while (j + 1 < ft.size() && ft[j + 1] <= t[k]) ++j;
            held[k] = (*v)[j];
        }
        s.channels.push_back(fusion_traj::series(name, std::move(held)));
    }
    return s;
}

FusionConfig mono_config() {
    FusionConfig c = fusion_traj::config_for(fusion_traj::Options{});
    c.mode = FusionMode::MonoAntenna;
    return c;
}

// The settings' defaults (single antenna) on the generated channels, with the fix σ of the
// generation (3 m and 5 m are the defaults).
FusionConfig mono_config_for(const fusion_traj::Options& o) {
    FusionConfig c = fusion_traj::config_for(o);
    c.mode = FusionMode::MonoAntenna;
    return c;
}

double mean_abs_diff(const std::vector<double>& v, std::size_t from, std::size_t to, double want) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += std::fabs(v[i] - want);
    return s / static_cast<double>(to - from);
}

using fusion_traj::same_bits;

// --- The smoother's record -----------------------------------------------------------------------

TEST(MonoSmoother, CheckpointsGiveTheWholeRecordsOutputsBitForBit) {
    Drive d;
    d.radius = 60.0;
    d.beta_deg = 2.0;
    d.duration_s = 20.0;
    const SessionData s = drive(d);
    const FusionConfig c = mono_config();
    MonoRunStats full_stats;
    const std::vector<Channel> full = run_mono_fusion(s, c, {.full_record = true}, &full_stats);
    ASSERT_EQ(full.size(), 14u);
    const char* names[] = {"fused_lat",   "fused_lon",  "fused_alt",      "fused_vn",
                           "fused_ve",    "fused_vd",   "fused_roll",     "fused_pitch",
                           "fused_yaw",   "fused_beta", "fused_yaw_rate", "fused_a_long",
                           "fused_a_lat", "fused_speed"};
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(full[i].name, names[i]);
        EXPECT_TRUE(full[i].computed);
        EXPECT_FALSE(full[i].time || full[i].cal);
        EXPECT_EQ(full[i].values.size(), s.time.size());
    }
    const std::size_t steps = full_stats.steps;
    EXPECT_EQ(steps, s.time.size());
    EXPECT_EQ(full_stats.peak_records, steps);
    EXPECT_EQ(full_stats.checkpoints, 0u);
    EXPECT_EQ(full_stats.peak_bytes, steps * mono_record_bytes());
    // Two states and three 15 × 15 matrices: about 5.6 KiB a step.
    EXPECT_EQ(mono_record_bytes(), (2 * 16 + 3 * 225) * sizeof(double));

    const std::size_t auto_k = static_cast<std::size_t>(std::ceil(
        std::sqrt(double(steps) * double(mono_checkpoint_bytes()) / double(mono_record_bytes()))));
    const struct {
        std::size_t every;  // 0: automatic
        std::size_t k;
    } cases[] = {{1, 1}, {7, 7}, {64, 64}, {1000, 1000}, {steps, steps}, {0, auto_k}};
    for (const auto& tc : cases) {
        SCOPED_TRACE("k = " + std::to_string(tc.k));
        MonoRunStats st;
        const std::vector<Channel> out = run_mono_fusion(s, c, {.checkpoint_every = tc.every}, &st);
        EXPECT_TRUE(same_bits(out, full));
        EXPECT_EQ(st.steps, steps);
        EXPECT_EQ(st.peak_records, tc.k);
        EXPECT_EQ(st.checkpoints, (steps + tc.k - 1) / tc.k);
    }
    // The default run is the automatic one; it holds O(√n) records.
    MonoRunStats st;
    EXPECT_TRUE(same_bits(run_mono_fusion(s, c), full));
    run_mono_fusion(s, c, {}, &st);
    EXPECT_LT(st.peak_bytes * 20, full_stats.peak_bytes);
}

// --- Outcomes on generated drives ----------------------------------------------------------------

// β is not a state: it comes out of the smoothed heading against the smoothed velocity. After 20 s
// straight (which pins the accelerometer biases), 40 s at 15 m/s on a 40 m circle (5.6 m/s², so
// the lateral constraint is relaxed) with the body turned ±3° from the course: fused_beta has that
// sign and averages that size within 0.5° from 10 s into the circle. (On a circle alone a forward
// accelerometer bias cannot be told from a heading error, and β comes out a third short.)
TEST(MonoRun, CircleWithBodySlipGivesThatBeta) {
    for (bool own_base : {false, true}) {
        for (double beta : {3.0, -3.0}) {
            SCOPED_TRACE(std::string(own_base ? "GNSS on its own base, " : "GNSS held, ") +
                         "beta " + std::to_string(beta));
            Drive d;
            d.radius = 40.0;
            d.beta_deg = beta;
            d.straight_s = 20.0;
            d.gnss_own_base = own_base;
            const SessionData s = drive(d);
            const std::vector<Channel> out = run_mono_fusion(s, mono_config());
            ASSERT_EQ(out.size(), 14u);
            const std::size_t n = s.time.size();
            const double err = mean_abs_diff(out[kBeta].values, n / 2, n - 1, beta);
            std::printf("circle, beta %+.1f° (%s): mean |fused_beta − beta| %.3f°\n", beta,
                        own_base ? "own base" : "held", err);
            EXPECT_LT(err, 0.5);
            EXPECT_NEAR(out[kSpeed].values[3 * n / 4], 15.0, 0.2);
            // Yaw rate to the right, 15/40 rad/s.
            EXPECT_NEAR(out[kYawRate].values[3 * n / 4], 15.0 / 40.0 / kDeg, 0.5);
        }
    }
}

// Standing still with fixes that wander 30 m apart: only zero-velocity updates run, so the fused
// position stays where the propagation keeps it and never follows the fixes.
TEST(MonoRun, StandstillRunsOnlyZeroVelocityUpdates) {
    Drive d;
    d.speed = 0.0;
    d.duration_s = 20.0;
    SessionData s = drive(d);
    for (Channel& ch : s.channels) {
        if (ch.name != "lat") continue;
        for (std::size_t k = 0; k < ch.values.size(); ++k)
            if ((k / 10) % 2 == 1) ch.values[k] += 30.0 / 6.4e6;  // 30 m north on odd fixes
    }
    const std::vector<Channel> out = run_mono_fusion(s, mono_config());
    ASSERT_EQ(out.size(), 14u);
    const std::size_t n = s.time.size();
    double worst_pos = 0.0, worst_v = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        worst_pos = std::max(worst_pos, std::fabs(out[kLat].values[k] - kLat0 / kDeg) * 111e3);
        worst_v = std::max(worst_v, out[kSpeed].values[k]);
    }
    EXPECT_LT(worst_pos, 0.05);  // m
    EXPECT_LT(worst_v, 0.01);    // m/s
    EXPECT_EQ(out[kBeta].values[n / 2], 0.0);
}

// A straight run whose forward gyro glitches for 0.2 s at the start (a 2.9° roll error): with
// roll taken from the filter, the straight-line recalibration and the gravity seen through the
// velocity updates pull the roll back to 0.
TEST(MonoRun, StraightRunPullsARollErrorToZero) {
    Drive d;
    d.roll_pulse = 0.25;
    d.duration_s = 40.0;
    const SessionData s = drive(d);
    FusionConfig c = mono_config();
    c.mono.roll_gyro_only = false;
    const std::vector<Channel> out = run_mono_fusion(s, c);
    ASSERT_EQ(out.size(), 14u);
    const std::size_t n = s.time.size();
    const double late = mean_abs_diff(out[kRoll].values, n / 2, n, 0.0);
    std::printf("straight run, 2.9° roll glitch: mean |roll| over the second half %.3f°\n", late);
    EXPECT_LT(late, 0.3);
    // With the gyro-only roll the glitch stays in the output.
    c.mono.roll_gyro_only = true;
    EXPECT_NEAR(run_mono_fusion(s, c)[kRoll].values[n / 2], 0.25 * 0.2 / kDeg, 0.3);
}

// --- Edge cases ----------------------------------------------------------------------------------

// Straight north at 10 m/s, one fix at the start and the same fix held afterwards (not a new
// fix), level IMU: only the propagation moves the state, so the position steps show the dt used.
TEST(MonoRun, TimeStepsAreClampedToOneSecondAndOneTenThousandth) {
    const std::vector<double> t{0.0, 0.01, 5.01, 5.01, 5.02, 5.03};
    const std::size_t n = t.size();
    SessionData s;
    s.time = TimeBase(t);
    const std::pair<const char*, double> cols[] = {{"ax", 0.0},     {"ay", 0.0},    {"az", -kG},
                                                   {"wx", 0.0},     {"wy", 0.0},    {"wz", 0.0},
                                                   {"lat", kLat0},  {"lon", kLon0}, {"alt", kAlt0},
                                                   {"speed", 10.0}, {"course", 0.0}};
    for (auto [name, v] : cols) s.channels.push_back(fusion_traj::series(name, std::vector(n, v)));
    const std::vector<Channel> out = run_mono_fusion(s, mono_config());
    ASSERT_EQ(out.size(), 14u);
    const double rn = plane_radii()[0];
    // After the first step (whose fix update moves the state) each step advances the position by
    // the previous velocity times its dt.
    const double want_dt[] = {0.01, 1.0, 1e-4, 0.01, 0.01};
    for (std::size_t k = 1; k < n; ++k) {
        SCOPED_TRACE(k);
        const double dp = (out[kLat].values[k] - out[kLat].values[k - 1]) * kDeg * rn;
        EXPECT_NEAR(dp / out[kVn].values[k - 1], want_dt[k - 1], 1e-6 * want_dt[k - 1]);
        EXPECT_NEAR(out[kVn].values[k - 1], 10.0, 0.01);
    }
}

TEST(MonoRun, EdgeCases) {
    Drive base;
    base.duration_s = 10.0;
    const struct Case {
        const char* name;
        std::function<void(Drive&, FusionConfig&)> set;
        std::function<void(const std::vector<Channel>&, std::size_t n)> check;
    } cases[] = {
        {"fused_beta is exactly 0 at 1 m/s, whatever the heading",
         [](Drive& d, FusionConfig&) {
             d.speed = 1.0;
             d.course0_deg = 90.0;  // the start yaw stays 0 at 1 m/s
         },
         [](const std::vector<Channel>& o, std::size_t n) {
             std::size_t slow = 0;
             for (std::size_t k = 0; k < n; ++k) {
                 const double vn = o[kVn].values[k], ve = o[kVe].values[k];
                 if (std::sqrt(vn * vn + ve * ve) > 1.0) continue;
                 ++slow;
                 ASSERT_EQ(o[kBeta].values[k], 0.0) << k;
             }
             EXPECT_GT(slow, 0u);
             EXPECT_GT(std::fabs(o[kYaw].values[0] - 90.0), 1.0);
         }},
        {"gyro-only roll is 0 at the start whatever the attitude",
         [](Drive& d, FusionConfig&) { d.roll_pulse = 0.5; },
         [](const std::vector<Channel>& o, std::size_t) {
             EXPECT_EQ(o[kRoll].values[0], 0.0);
             EXPECT_NEAR(o[kRoll].values[10], 0.5 * 0.1 / kDeg, 0.01);  // less the gyro bias
         }},
        {"yaw rate and body accelerations are NaN at the first and last steps only",
         [](Drive& d, FusionConfig&) { d.radius = 50.0; },
         [](const std::vector<Channel>& o, std::size_t n) {
             for (Out ch : {kYawRate, kALong, kALat}) {
                 SCOPED_TRACE(o[ch].name);
                 EXPECT_TRUE(std::isnan(o[ch].values[0]));
                 EXPECT_TRUE(std::isnan(o[ch].values[n - 1]));
                 for (std::size_t k = 1; k + 1 < n; ++k)
                     ASSERT_TRUE(std::isfinite(o[ch].values[k]));
             }
             EXPECT_NEAR(o[kALat].values[n / 2], 15.0 * 15.0 / 50.0, 0.3);  // to the right
             EXPECT_NEAR(o[kALong].values[n / 2], 0.0, 0.3);
         }},
        {"no altitude: NaN positions, the rest produced",
         [](Drive& d, FusionConfig&) { d.altitude = false; },
         [](const std::vector<Channel>& o, std::size_t n) {
             for (Out ch : {kLat, kLon, kAlt}) EXPECT_TRUE(std::isnan(o[ch].values[n / 2]));
             for (Out ch : {kVn, kVe, kVd, kRoll, kPitch, kYaw, kBeta, kSpeed})
                 EXPECT_TRUE(std::isfinite(o[ch].values[n / 2])) << o[ch].name;
             EXPECT_NEAR(o[kSpeed].values[n / 2], 15.0, 0.5);
         }},
        {"a non-finite inertial sample holds the last finite one", [](Drive&, FusionConfig&) {},
         [](const std::vector<Channel>& o, std::size_t n) {
             for (const Channel& ch : o) EXPECT_TRUE(std::isfinite(ch.values[n - 2])) << ch.name;
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Drive d = base;
        FusionConfig c = mono_config();
        tc.set(d, c);
        SessionData s = drive(d);
        if (std::string(tc.name).starts_with("a non-finite"))
            for (Channel& ch : s.channels)
                if (ch.name[0] == 'a' || ch.name[0] == 'w') ch.values[s.time.size() / 2] = kNaN;
        const std::vector<Channel> out = run_mono_fusion(s, c);
        ASSERT_EQ(out.size(), 14u);
        tc.check(out, s.time.size());
    }
}

// The held sample, not a zero, stands in for a non-finite one: a NaN in the middle gives the
// outputs of the run whose sample repeats the one before, bit for bit; before the first finite
// sample the axis reads as 0.
TEST(MonoRun, NonFiniteInertialSampleIsTheLastFiniteOne) {
    Drive d;
    d.radius = 50.0;
    d.duration_s = 5.0;
    const SessionData clean = drive(d);
    SessionData holed = clean, repeated = clean;
    for (std::size_t c = 0; c < 6; ++c) {
        if (c != 1 && c != 5) continue;  // ay and wz
        holed.channels[c].values[200] = kNaN;
        repeated.channels[c].values[200] = clean.channels[c].values[199];
    }
    EXPECT_TRUE(
        same_bits(run_mono_fusion(holed, mono_config()), run_mono_fusion(repeated, mono_config())));
    SessionData lead = clean;
    for (Channel& ch : lead.channels)
        if (ch.name == "wx") ch.values[0] = kNaN;  // 0 already: reads as 0
    EXPECT_TRUE(
        same_bits(run_mono_fusion(lead, mono_config()), run_mono_fusion(clean, mono_config())));
}

// With gps_exact the horizontal position variance is 0.25 m² whatever sigma_pos_h.
TEST(MonoRun, ExactGnssPositionHasAQuarterSquareMetre) {
    Drive d;
    d.radius = 80.0;
    d.duration_s = 10.0;
    SessionData s = drive(d);
    for (Channel& ch : s.channels)  // fixes off the circle, so the position updates matter
        if (ch.name == "lat")
            for (std::size_t k = 0; k < ch.values.size(); ++k)
                ch.values[k] += ((k / 10) % 3) * 0.4 / 6.4e6;
    const auto run = [&](bool exact, double sigma) {
        FusionConfig c = mono_config();
        c.gps_exact = exact;
        c.mono.sigma_pos_h = sigma;
        return run_mono_fusion(s, c);
    };
    const std::vector<Channel> exact = run(true, 3.0);
    EXPECT_TRUE(same_bits(run(true, 1000.0), exact));
    EXPECT_TRUE(same_bits(run(false, 0.5), exact));
    EXPECT_FALSE(same_bits(run(false, 3.0), exact));
}

TEST(MonoRun, EmptyResults) {
    Drive d;
    d.duration_s = 1.0;
    const SessionData s = drive(d);
    const struct {
        const char* name;
        std::function<void(SessionData&, FusionConfig&)> set;
    } cases[] = {
        {"fewer than 3 samples",
         [](SessionData& x, FusionConfig&) {
             x.time = TimeBase(std::vector<double>{0.0, 0.01});
             for (Channel& ch : x.channels) ch.values.resize(2);
         }},
        {"no latitude input", [](SessionData&, FusionConfig& c) { c.gps_lat.channel.reset(); }},
        {"no longitude input", [](SessionData&, FusionConfig& c) { c.gps_lon.channel.reset(); }},
        {"no usable fix",
         [](SessionData& x, FusionConfig&) {
             for (Channel& ch : x.channels)
                 if (ch.name == "lat") std::fill(ch.values.begin(), ch.values.end(), 0.0);
         }},
        {"first fix at the second-to-last sample",
         [](SessionData& x, FusionConfig&) {
             for (Channel& ch : x.channels)
                 if (ch.name == "lat") std::fill(ch.values.begin(), ch.values.end() - 2, kNaN);
         }},
        {"gps_valid 0 everywhere",
         [](SessionData& x, FusionConfig&) {
             x.channels.push_back(
                 fusion_traj::series("gps_valid", std::vector(x.time.size(), 0.0)));
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SessionData x = s;
        FusionConfig c = mono_config();
        tc.set(x, c);
        EXPECT_TRUE(run_mono_fusion(x, c).empty());
    }
}

// --- The matrix inverse
// ---------------------------------------------------------------------------

TEST(FusionMatrix, GaussJordanInverseAndItsZeroPivot) {
    fusion_traj::Normal rnd(7);
    Mat15 a;
    for (double& x : a.a) x = rnd();
    a = mul(a, transpose(a)) + Mat15::identity();
    Mat15 inv;
    ASSERT_TRUE(invert(a, inv));
    const Mat15 id = mul(a, inv);
    for (std::size_t r = 0; r < 15; ++r)
        for (std::size_t c = 0; c < 15; ++c) EXPECT_NEAR(id(r, c), r == c ? 1.0 : 0.0, 1e-10);
    // Pivoting: a zero on the diagonal is no failure when the column has another entry.
    Mat<2, 2> swap;
    swap(0, 1) = swap(1, 0) = 2.0;
    Mat<2, 2> swap_inv;
    ASSERT_TRUE(invert(swap, swap_inv));
    EXPECT_EQ(swap_inv(0, 1), 0.5);
    // A zero column has no pivot.
    Mat15 singular = a;
    for (std::size_t r = 0; r < 15; ++r) singular(r, 4) = 0.0;
    EXPECT_FALSE(invert(singular, inv));
}

// --- A real recording ----------------------------------------------------------------------------

struct Rpy {
    double roll, pitch, yaw;  // degrees
};

// One minute of a car on a highway (phone IMU at 104 Hz, phone GNSS at 0.5 Hz, held on the IMU
// samples) against the reference pose: prints the RMS roll, pitch and yaw error of both attitude
// modes and the size of fused_beta; the bounds only catch a run gone wrong.
TEST(MonoRun, PhoneRecordingAgainstTheReferencePose) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("comma2k19"));
    const std::optional<CommaRecording> rec = load_comma2k19();
    ASSERT_TRUE(rec) << "the comma2k19 recording does not read";
    const Npy* ref_t = &rec->ref_t;
    const Npy* ref_q = &rec->ref_q;
    const SessionData ses = rec->session(false);
    FusionConfig c = mono_config();
    c.gps_lat.mult = kDeg;
    c.gps_lon.mult = kDeg;

    // The reference attitude in the local north-east-down frame, per video frame.
    const auto reference = [&](std::size_t k) {
        const std::array<Vec3, 3> ned = rec->ned_axes(k);
        const Rot ce = rotation_matrix(
            {ref_q->at(k, 1), ref_q->at(k, 2), ref_q->at(k, 3), ref_q->at(k, 0)});  // body → ECEF
        Rot cn;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                cn[i][j] = ned[i][0] * ce[0][j] + ned[i][1] * ce[1][j] + ned[i][2] * ce[2][j];
        return Rpy{std::atan2(cn[2][1], cn[2][2]) / kDeg, -std::asin(cn[2][0]) / kDeg,
                   std::atan2(cn[1][0], cn[0][0]) / kDeg};
    };

    const struct {
        const char* name;
        std::vector<Channel> out;
        std::size_t roll, pitch, yaw;
    } modes[] = {{"single antenna", run_mono_fusion(ses, c), kRoll, kPitch, kYaw},
                 {"orientation", run_orientation_fusion(ses, c), 0, 1, 2}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        ASSERT_FALSE(m.out.empty());
        double sr = 0, sp = 0, sy = 0;
        std::size_t count = 0;
        for (std::size_t k = 0; k < ref_t->rows; ++k) {
            const std::optional<std::size_t> at = rec->nearest_sample(k);
            if (!at || !std::isfinite(m.out[m.yaw].values[*at])) continue;
            const std::size_t i = *at;
            const Rpy r = reference(k);
            const double dr = angle_diff_deg(m.out[m.roll].values[i], r.roll);
            const double dp = m.out[m.pitch].values[i] - r.pitch;
            const double dy = angle_diff_deg(m.out[m.yaw].values[i], r.yaw);
            sr += dr * dr;
            sp += dp * dp;
            sy += dy * dy;
            ++count;
        }
        ASSERT_GT(count, 500u);
        const double rr = std::sqrt(sr / count), rp = std::sqrt(sp / count),
                     ry = std::sqrt(sy / count);
        std::printf("comma2k19, %s: %zu frames, RMS error roll %.2f°, pitch %.2f°, yaw %.2f°\n",
                    m.name, count, rr, rp, ry);
        EXPECT_LT(rr, 10.0);
        EXPECT_LT(rp, 10.0);
        EXPECT_LT(ry, 30.0);
    }
    // Sideslip on the highway: the share of samples within 2°.
    const std::vector<double>& beta = modes[0].out[kBeta].values;
    std::vector<double> mag;
    for (double b : beta)
        if (std::isfinite(b)) mag.push_back(std::fabs(b));
    std::sort(mag.begin(), mag.end());
    const double p95 = mag[mag.size() * 95 / 100];
    std::printf("comma2k19, fused_beta: 95th percentile of |beta| %.2f°, largest %.2f°\n", p95,
                mag.back());
    EXPECT_LT(p95, 2.0);
}

}  // namespace

namespace {

// At every sample where the run took a fix as it stands (after refused position updates), the
// smoothed position lies within 3σ of that fix, σ being the fix's horizontal σ.
void expect_on_the_fixes_taken(const SessionData& s, const FusionConfig& c,
                               const std::vector<Channel>& out, const MonoRunStats& stats) {
    const auto lat = gnss_input_values(c.gps_lat, s);
    const auto lon = gnss_input_values(c.gps_lon, s);
    ASSERT_TRUE(lat && lon);
    const double sigma = c.gps_exact ? 0.5 : c.mono.sigma_pos_h;
    for (const std::size_t k : stats.reacquired) {
        const Radii r = radii_of_curvature((*lat)[k]);
        const double dn = (out[kLat].values[k] * kDeg - (*lat)[k]) * r.m;
        const double de = (out[kLon].values[k] * kDeg - (*lon)[k]) * r.n * std::cos((*lat)[k]);
        EXPECT_LE(std::hypot(dn, de), 3.0 * sigma) << "fix taken at sample " << k;
    }
}

// The recording as the fusion dock maps it by default (single antenna, gps_exact), the phone's
// fixes on their own time base: one every 2 s, typically 2.5 m off and up to 7.6 m, so the gate
// of a 0.5 m fix σ refuses some. The track stays on the reference pose, and where three refusals
// in a row made the filter take the next fix as it stands, the smoothed track lies on that fix.
TEST(MonoRun, PhoneFixesOnTheirOwnBaseAgainstTheReferencePose) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("comma2k19"));
    const std::optional<CommaRecording> rec = load_comma2k19();
    ASSERT_TRUE(rec) << "the comma2k19 recording does not read";
    const SessionData ses = rec->dock_session();
    const FusionConfig c = dock_defaults(ses);
    ASSERT_EQ(c.mode, FusionMode::MonoAntenna);
    const SessionData inputs = fusion_inputs_copy(ses, c);
    const std::vector<Channel> out = run_fusion_filter(inputs, c);
    ASSERT_EQ(out.size(), 14u);
    const std::vector<double> err = rec->track_errors(out);
    ASSERT_GT(err.size(), 1000u);
    const double med = fusion_traj::median(err);
    MonoRunStats stats;
    EXPECT_TRUE(same_bits(run_mono_fusion(inputs, c, {}, &stats), out));
    std::printf(
        "comma2k19, single antenna, fixes on their own base: horizontal error median %.2f m, "
        "95th percentile %.2f m; %zu fixes taken after refusals\n",
        med, fusion_traj::quantile(err, 0.95), stats.reacquired.size());
    EXPECT_LE(med, 3.0);
    EXPECT_FALSE(stats.reacquired.empty());
    expect_on_the_fixes_taken(inputs, c, out, stats);
}

// Generated drives, straight and on a 200 m circle at 20 m/s, fixes on their own time base with
// 3 m of noise and one fix 15 m off at 60 s, the settings' defaults (gps_exact: the gate refuses
// many of these fixes): the smoothed track is no worse than the fixes joined by straight lines,
// which look at the next fix, give or take 20 %.
TEST(MonoRun, NoisyFixesWithAnOutlierAgainstTheirLinearInterpolation) {
    for (const double yaw_rate : {0.0, 0.1}) {
        for (const double hz : {0.5, 1.0, 10.0}) {
            SCOPED_TRACE("yaw rate " + std::to_string(yaw_rate) + ", " + std::to_string(hz) +
                         " Hz");
            const auto [o, run] = fusion_traj::noisy_drive_with_outlier(yaw_rate, hz);
            const FusionConfig c = mono_config_for(o);
            MonoRunStats stats;
            const std::vector<Channel> out = run_mono_fusion(run.session, c, {}, &stats);
            ASSERT_EQ(out.size(), 14u);
            const fusion_traj::Track lin = fusion_traj::linear_interpolation(run);
            const double mono = fusion_traj::median(
                fusion_traj::horizontal_errors(run, out[kLat].values, out[kLon].values, 10.0));
            const double line = fusion_traj::median(
                fusion_traj::horizontal_errors(run, lin.lat_deg, lin.lon_deg, 10.0));
            std::printf(
                "yaw rate %.1f rad/s, fixes at %.1f Hz: median horizontal error single antenna "
                "%.2f m, linear interpolation %.2f m; %zu fixes taken after refusals\n",
                yaw_rate, hz, mono, line, stats.reacquired.size());
            EXPECT_LE(mono, 1.2 * line);
        }
    }
}

// From 60 s on the receiver puts every fix 20 m further east (1 m of noise): the gate refuses the
// first three, the fourth is taken as it stands, and the track follows the fixes from then on
// instead of dead-reckoning away from them for the rest of the run.
TEST(MonoRun, FixesThatJumpAreTakenAfterThreeRefusals) {
    for (const double hz : {0.5, 1.0, 10.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        fusion_traj::Options o;
        o.gnss_hz = hz;
        o.sigma_v = 5.0;
        o.gnss_own_base = true;
        fusion_traj::Run run = fusion_traj::generate({20.0, 0.1, 60.0}, o);
        fusion_traj::move_fixes_east(run, 60.0, o.duration_s, 20.0, true);
        const FusionConfig c = mono_config_for(o);
        MonoRunStats stats;
        const std::vector<Channel> out = run_mono_fusion(run.session, c, {}, &stats);
        ASSERT_EQ(out.size(), 14u);
        const std::span<const double> t = run.session.time.span();
        const auto first_after =
            std::ranges::find_if(stats.reacquired, [&](std::size_t k) { return t[k] >= 60.0; });
        ASSERT_NE(first_after, stats.reacquired.end());
        EXPECT_NEAR(t[*first_after], 60.0 + 3.0 / hz, 1e-9);
        expect_on_the_fixes_taken(run.session, c, out, stats);
        const std::vector<double> err =
            fusion_traj::horizontal_errors(run, out[kLat].values, out[kLon].values, 70.0);
        EXPECT_LT(*std::ranges::max_element(err), 3.0 * o.sigma_h);
    }
}

}  // namespace
