// Orientation fusion: the start attitude, the accelerometer gate, the kinematic compensation and
// the heading update, on small generated sessions.
#include "signal/fusion_orientation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/fusion_trajectory.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A session of n samples at 100 Hz with constant accelerometer and gyro axes (absent where
// NaN is given) and, optionally, constant speed and course.
struct Still {
    Vec3 f{0.0, 0.0, -9.81};
    Vec3 w{0.0, 0.0, 0.0};
    std::optional<double> speed, course;
    std::size_t n = 200;
};

SessionData session(const Still& s) {
    SessionData ses;
    std::vector<double> t(s.n);
    for (std::size_t i = 0; i < s.n; ++i) t[i] = 0.01 * static_cast<double>(i);
    ses.time = TimeBase(t);
    const char* names[] = {"ax", "ay", "az", "wx", "wy", "wz"};
    for (std::size_t c = 0; c < 6; ++c) {
        const double v = c < 3 ? s.f[c] : s.w[c - 3];
        ses.channels.push_back(fusion_traj::series(names[c], std::vector(s.n, v)));
    }
    if (s.speed) ses.channels.push_back(fusion_traj::series("speed", std::vector(s.n, *s.speed)));
    if (s.course)
        ses.channels.push_back(fusion_traj::series("course", std::vector(s.n, *s.course)));
    return ses;
}

FusionConfig config() {
    FusionConfig c = fusion_traj::config_for(fusion_traj::Options{});
    c.mode = FusionMode::Orientation;
    return c;
}

using fusion_traj::same_bits;

TEST(OrientationRun, StartAttitudeFromTheFirstAccelerometerSample) {
    const struct {
        const char* name;
        Vec3 f;
        double roll, pitch;
    } cases[] = {
        {"level", {0.0, 0.0, -9.81}, 0.0, 0.0},
        {"on its right side", {0.0, -9.81, 0.0}, 90.0, 0.0},
        {"nose up 30°", {9.81 * 0.5, 0.0, -9.81 * std::sqrt(0.75)}, 0.0, 30.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Still s;
        s.f = tc.f;
        s.n = 2;
        const std::vector<Channel> out = run_orientation_fusion(session(s), config());
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0].name, "fused_roll");
        EXPECT_EQ(out[1].name, "fused_pitch");
        EXPECT_EQ(out[2].name, "fused_yaw");
        EXPECT_NEAR(out[0].values[0], tc.roll, 1e-9);
        EXPECT_NEAR(out[1].values[0], tc.pitch, 1e-9);
        EXPECT_NEAR(out[2].values[0], 0.0, 1e-9);
    }
}

// Level start, then a constant force tilted 30° in roll of the given norm: inside the gate
// (0.1 × 9.81 = 0.981 m/s² from 9.81) it pulls the roll towards 30°; outside it is never used.
TEST(OrientationRun, AccelerometerGate) {
    const struct {
        double norm;
        bool used;
    } cases[] = {{10.7, true}, {10.8, false}, {8.9, true}, {8.8, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.norm);
        Still s;
        SessionData ses = session(s);
        const double r = 30.0 * 0.017453292519943295;
        for (std::size_t i = 1; i < s.n; ++i) {
            ses.channels[1].values[i] = -tc.norm * std::sin(r);
            ses.channels[2].values[i] = -tc.norm * std::cos(r);
        }
        const std::vector<Channel> out = run_orientation_fusion(ses, config());
        if (tc.used)
            EXPECT_GT(out[0].values[s.n - 1], 20.0);
        else
            EXPECT_EQ(out[0].values[s.n - 1], 0.0);
    }
}

// The lateral kinematic term is yaw rate × max(speed, 0): −1 m/s gives what 0 m/s gives, +1 m/s
// tilts the vertical.
TEST(OrientationRun, NegativeSpeedGivesNoLateralKinematicTerm) {
    const auto run = [](double speed) {
        Still s;
        s.w = {0.0, 0.0, 0.5};
        s.speed = speed;
        return run_orientation_fusion(session(s), config());
    };
    EXPECT_TRUE(same_bits(run(-1.0), run(0.0)));
    EXPECT_FALSE(same_bits(run(1.0), run(0.0)));
}

TEST(OrientationRun, HeadingUpdate) {
    const struct {
        const char* name;
        std::optional<double> speed, course;
        double want_yaw;  // degrees after 2 s; NaN: the integrated gyro
    } cases[] = {
        {"no speed input: the gyro alone", std::nullopt, 45.0, kNaN},
        {"speed at the gate: no update", 1.0, 45.0, kNaN},
        {"speed above the gate: towards the course", 5.0, 45.0, 45.0},
        {"no course input: towards north", 5.0, std::nullopt, 0.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Still s;
        s.w = {0.0, 0.0, 0.1};  // 0.1 rad/s to the right
        s.speed = tc.speed;
        s.course = tc.course;
        FusionConfig c = config();
        c.comp_kinematic = false;
        const std::vector<Channel> out = run_orientation_fusion(session(s), c);
        const double yaw = out[2].values[s.n - 1];
        if (std::isnan(tc.want_yaw)) {
            EXPECT_NEAR(yaw, 0.1 * 0.01 * (s.n - 1) / 0.017453292519943295, 1e-6);
        } else {
            const double d = std::remainder(yaw - tc.want_yaw, 360.0);
            EXPECT_LT(std::fabs(d), 3.0);
        }
    }
    // At the first sample there is no propagation, but the heading update runs.
    Still s;
    s.speed = 5.0;
    s.course = 90.0;
    s.n = 2;
    const std::vector<Channel> out = run_orientation_fusion(session(s), config());
    EXPECT_GT(out[2].values[0], 1.0);
}

TEST(OrientationRun, InputsOnTheirOwnTimeBaseAreResampled) {
    Still s;
    s.w = {0.0, 0.0, 0.1};
    const SessionData plain = session(s);
    SessionData own = plain;
    // The yaw gyro at half the rate, on its own time base spanning the session.
    std::vector<double> t, v;
    for (std::size_t i = 0; i < s.n; i += 2) t.push_back(plain.time.span()[i]);
    t.push_back(plain.time.span()[s.n - 1]);
    v.assign(t.size(), 0.1);
    own.channels[5] = fusion_traj::series("wz", v, t);
    const std::vector<Channel> a = run_orientation_fusion(plain, config());
    const std::vector<Channel> b = run_orientation_fusion(own, config());
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[2].values[s.n - 1], a[2].values[s.n - 1], 1e-9);
    // A channel whose values do not pair with its own base is absent: the yaw gyro reads as 0.
    own.channels[5].values.pop_back();
    EXPECT_EQ(run_orientation_fusion(own, config())[2].values[s.n - 1], 0.0);
}

TEST(OrientationRun, FewerThanTwoSamplesGiveNothing) {
    Still s;
    s.n = 1;
    EXPECT_TRUE(run_orientation_fusion(session(s), config()).empty());
}

}  // namespace
