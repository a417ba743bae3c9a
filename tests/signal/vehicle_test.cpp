// GPS accelerations and slope, the windowed regression, the per-sample kernels, the vehicle
// dynamics channels with their sign convention, and the series helpers.
#include "signal/vehicle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

#include "laps/corners.hpp"
#include "session/dsp.hpp"
#include "session/session.hpp"
#include "tests/support/channels.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/support/windowed_slope_fresh.hpp"

using test_channels::chan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
// Standard gravity. Speeds and positions in these tests are metric while accelerations are
// compared in g, so expected values are divided by it: 2 m/s² reads as 0.204 g.
constexpr double kG = 9.80665;
constexpr double kLat0 = 45.0;
constexpr double kLon0 = 7.0;

// A position in local metres: east, north, up.
struct Enu {
    // ecef_to_geodetic reuses this struct for another meaning: there e is the longitude and n the
    // latitude, both in degrees, and u the height in metres.
    double e = 0.0, n = 0.0, u = 0.0;
};

// A session that drives `motion` for `duration` s at `rate` Hz: "gps_lat", "gps_lng" and, with
// `altitude`, "gps_alt" on the session time (names after `prefix`).
SessionData drive(const std::function<Enu(double)>& motion, double duration, double rate = 20.0,
                  bool altitude = false, const std::string& prefix = "") {
    // The channel order is relied on by a later test that indexes channels directly: latitude 0,
    // longitude 1, then the altitude if asked for, then whatever the test appends.
    SessionData s;
    std::vector<double> t, lat, lon, alt;
    // Metres per degree of longitude shrink with the cosine of the latitude: at 45° it is about
    // 78715 m against 111320 m for a degree of latitude. Without it, eastward distances would come
    // out about 29 % short.
    const double east = 111320.0 * std::cos(kLat0 * kPi / 180.0);
    // The extra sample puts a point on both ends: 20 s at 20 Hz gives 401 samples, from 0 to 20 s.
    const auto n = static_cast<std::size_t>(duration * rate) + 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Each time comes from the index rather than from a running sum, so no rounding builds up
        // over a long drive.
        const double ti = static_cast<double>(i) / rate;
        const Enu p = motion(ti);
        t.push_back(ti);
        lat.push_back(kLat0 + p.n / 111320.0);
        lon.push_back(kLon0 + p.e / east);
        alt.push_back(p.u);
    }
    s.time = TimeBase(t);
    s.channels.push_back(chan(prefix + "gps_lat", lat));
    s.channels.push_back(chan(prefix + "gps_lng", lon));
    if (altitude) s.channels.push_back(chan(prefix + "gps_alt", alt));
    return s;
}

// A channel of one constant value on the session time.
void add_constant(SessionData& s, const std::string& name, double value) {
    // The length is taken from the session time at the call, so the time must be set before a
    // constant is added.
    s.channels.push_back(chan(name, std::vector<double>(s.time.size(), value)));
}

// East at 20 m/s, then a left circle of radius 100 m at the same speed.
Enu left_circle(double t) {
    // Angular speed is v / radius = 20 / 100. The velocity starts due east and then gains a
    // northward part, which makes the turn a left one; its lateral acceleration is 400 / 100 = 4
    // m/s², or 0.408 g.
    const double w = 0.2;  // rad/s
    return {100.0 * std::sin(w * t), 100.0 * (1.0 - std::cos(w * t)), 0.0};
}

// The sample halfway through the run, not the median: far from the ends, where a regression window
// has samples on one side only. The vector must not be empty.
double middle(const std::vector<double>& v) { return v[v.size() / 2]; }

// The pointer goes into the caller's VehicleDynamics and lives no longer than it; null means that
// no channel has this name, which the tests use as the sign of a missing channel.
const DynamicsChannel* find(const VehicleDynamics& d, std::string_view name) {
    for (const DynamicsChannel& ch : d.channels)
        if (ch.name == name) return &ch;
    return nullptr;
}

// The kernels take a range of samples, first included and last excluded, and return one value per
// sample of that range. An empty or reversed range gives an empty result.
TEST(AccelerationKernels, Table) {
    const double theta = std::atan(0.1);
    const std::vector<double> v{20.0, 20.0, kNaN};
    const std::vector<double> straight{0.0, 0.01, 0.01};
    EXPECT_TRUE(lateral_g(v, straight, 2, 2).empty());
    EXPECT_TRUE(grip_use_percent(v, v, 1.0, 3, 1).empty());
    // Speed squared times curvature over gravity: 20² × 0.01 / 9.80665 = 0.408 g at sample 1. Zero
    // curvature gives exactly 0, and the NaN speed of sample 2 carries through.
    const auto lat = lateral_g(v, straight, 0, 3);
    ASSERT_EQ(lat.size(), 3u);
    EXPECT_EQ(lat[0], 0.0);
    EXPECT_NEAR(lat[1], 400.0 * 0.01 / kG, 1e-12);
    EXPECT_TRUE(std::isnan(lat[2]));
    // The first sample has no speed change, only a 10 % slope: sin(atan(0.1)) = 0.0995 g. The
    // second is level and gains 1 m/s², so each term is checked alone.
    const auto lon = longitudinal_g_with_slope(std::vector<double>{0.0, 1.0},
                                               std::vector<double>{theta, 0.0}, 0, 2);
    EXPECT_NEAR(lon[0], 0.0995037, 1e-6);
    EXPECT_NEAR(lon[1], 1.0 / kG, 1e-15);
    // The two accelerations combine as a vector: √(0.6² + 0.8²) = 1.0 g, the whole of the 1.0 g
    // limit, hence 100 %.
    const auto grip =
        grip_use_percent(std::vector<double>{0.0, 0.6}, std::vector<double>{0.0, 0.8}, 1.0, 1, 2);
    ASSERT_EQ(grip.size(), 1u);  // value 0 belongs to sample 1
    EXPECT_NEAR(grip[0], 100.0, 1e-12);
    // Past the end of a shorter input: NaN, never a read beyond it.
    const auto past = lateral_g(v, std::vector<double>{0.0}, 0, 2);
    EXPECT_TRUE(std::isnan(past[1]));
}

// windowed_slope agrees with sums taken afresh over each window: the same NaN, and finite
// values close.
void expect_fresh_sums(const std::vector<double>& x, const std::vector<double>& y,
                       double half_width) {
    const auto fast = windowed_slope(x, y, half_width);
    const auto fresh = test_slope::windowed_slope_fresh(x, y, half_width);
    // ASSERT leaves only this helper, not the test that called it; the caller's SCOPED_TRACE tells
    // which case failed, and the following cases still run.
    ASSERT_EQ(fast.size(), fresh.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        // The reference decides where NaN belongs. A NaN from windowed_slope at a place where the
        // reference is finite fails too, since no comparison with NaN holds.
        if (std::isnan(fresh[i])) {
            ASSERT_TRUE(std::isnan(fast[i])) << i << ": " << fast[i];
        } else {
            // The tolerance is absolute near a zero slope and relative for a steep one: a slope of
            // 3 allows 4e-6. Running sums round differently from fresh ones, so equality to the
            // last bit cannot be asked.
            ASSERT_NEAR(fast[i], fresh[i], 1e-6 * (1.0 + std::abs(fresh[i]))) << i;
        }
    }
}

TEST(WindowedSlope, CasesAndFreshSums) {
    const std::vector<double> xs{0, 1, 2, 3}, ys{0, 2, 4, 6};
    // The end samples have only one neighbour within 1.5, and two points are enough for a slope,
    // so all four values are there.
    EXPECT_EQ(windowed_slope(xs, ys, 1.5), (std::vector<double>{2, 2, 2, 2}));
    // With abscissas 1 apart, a half width of 0.5 leaves each sample alone in its window, and one
    // point has no slope.
    const auto single = windowed_slope(xs, ys, 0.5);
    for (double v : single) EXPECT_TRUE(std::isnan(v));
    // Both edges of a window count as inside. At abscissa 2 the neighbour at 1 is NaN, so the
    // slope rests on the points at 2 and 3, the latter exactly 1.0 away: (6 - 4) / 1 = 2.
    const auto gap = windowed_slope(xs, std::vector<double>{0, kNaN, 4, 6, 99}, 1.0);
    ASSERT_EQ(gap.size(), 4u);        // the shorter length
    EXPECT_TRUE(std::isnan(gap[0]));  // one usable sample
    EXPECT_DOUBLE_EQ(gap[2], 2.0);
    EXPECT_TRUE(windowed_slope({}, ys, 1.0).empty());

    // Running sums against sums taken afresh: random steps (repeats included), offsets far from
    // zero, NaN runs, a jittery standstill where every point shares one window.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Case {
        const char* name;
        // A step of 0 selects the repeated abscissas below; any other is the upper bound of a
        // random advance. nan_share is the chance that a y value is unusable.
        double x_offset, step, y_scale, nan_share, half_width;
    };
    const Case cases[] = {
        {"lap distances", 0.0, 2.0, 30.0, 0.0, 15.0},
        {"times far from zero", 46408.5, 0.05, 40.0, 0.05, 0.25},
        {"standstill jitter", 12000.0, 0.004, 2.0, 0.0, 15.0},
        {"repeated abscissas", 0.0, 0.0, 1.0, 0.2, 0.0},
        {"narrow windows", 0.0, 1.0, 5.0, 0.3, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(5000), y(5000);
        double pos = c.x_offset;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Without a step the position moves by 1 at every seventh sample, giving runs of seven
            // equal abscissas. With the zero half width of that case, a window holds only such a
            // run and has no spread. The standstill case advances 0.002 on average, some 10 over
            // the 5000 samples, which is less than its half width of 15.
            pos += c.step > 0 ? c.step * unit(rng) : (i % 7 == 0 ? 1.0 : 0.0);
            x[i] = pos;
            // The values follow a line of slope 3 plus noise. Far from zero the y values are near
            // 139000 while a window spans half a unit, which is where sums of large numbers lose
            // the most digits.
            y[i] = unit(rng) < c.nan_share ? kNaN : c.y_scale * (unit(rng) - 0.5) + 3.0 * pos;
        }
        expect_fresh_sums(x, y, c.half_width);
    }
}

// Windows whose usable samples all share one abscissa have no spread: NaN, as fresh sums give,
// however the running sums got there (a NaN first sample kept their origin far away).
TEST(WindowedSlope, NoSpreadAfterAnUnusableFirstSample) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    // The window of a sample at 17.3 reaches back to 2.3: it takes in the abscissa 3.0, whose
    // value is NaN, but not 0.0. Its usable samples therefore all lie at 17.3.
    std::vector<double> xs{0.0, 3.0}, ys{100.0, kNaN};
    for (int i = 0; i < 2000; ++i) {
        // 17.3 has no exact binary form, so sums over many copies of it round. A spread computed
        // from them may come out tiny instead of zero, and dividing by it would give a wild slope
        // where NaN is due.
        xs.push_back(17.3);
        ys.push_back(100.0 + noise(rng));
    }
    const auto fast = windowed_slope(xs, ys, 15.0);
    expect_fresh_sums(xs, ys, 15.0);
    // The first two samples are left out: the window of sample 1, from -12 to 18, holds both 0.0
    // and 17.3 and so has a real slope.
    for (std::size_t i = 2; i < fast.size(); ++i) ASSERT_TRUE(std::isnan(fast[i])) << i;

    // Runs of repeated non-integer abscissas, NaN often at the head of a run, narrow and wide
    // windows, near zero and far from it.
    struct Case {
        const char* name;
        double x_offset, half_width, nan_share;
    };
    const Case cases[] = {
        {"near zero, narrow", 0.0, 0.45, 0.3},
        {"near zero, wide", 0.0, 4.7, 0.3},
        {"far from zero", 46408.37, 1.3, 0.4},
        {"mostly unusable", 1234.5, 2.2, 0.8},
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x, y;
        double pos = c.x_offset + 0.137;
        // The length is tested between runs only, so the series may end a little above 5000; x and
        // y still grow together and keep equal lengths.
        while (x.size() < 5000) {
            pos += 0.1 + 2.9 * unit(rng);
            // The product of two uniform draws favours short runs: lengths go from 1 to 40, with
            // an average near 11.
            const auto run = static_cast<std::size_t>(1 + 40 * unit(rng) * unit(rng));
            for (std::size_t j = 0; j < run; ++j) {
                x.push_back(pos);
                // The first sample of a run gets an extra one-in-two chance of being unusable, so
                // that windows often open on a NaN just where the abscissa changes.
                const bool nan = (j == 0 && unit(rng) < 0.5) || unit(rng) < c.nan_share;
                y.push_back(nan ? kNaN : 50.0 * unit(rng) + 1000.0 + 3.0 * pos);
            }
        }
        expect_fresh_sums(x, y, c.half_width);
    }
}

// The longitudinal figure is the speed change plus the part of gravity along the slope, as an
// accelerometer in the car would feel it. Each motion isolates one term, so a wrong one shows in a
// single case.
TEST(GpsAccelerations, SlopeSpeedAndCurvature) {
    struct Case {
        const char* name;
        std::function<Enu(double)> motion;
        bool altitude;
        double a_long, a_lat, slope_pct;
    };
    // A 10 % climb at steady speed is felt as 0.0995 g forward, although the speed does not
    // change.
    const double climb = std::sin(std::atan(0.1));
    const Case cases[] = {
        {"flat, 2 m/s² without altitude",
         [](double t) {
             // Distance 10 t + t² means a speed of 10 + 2 t, hence a constant 2 m/s², or 0.204 g.
             return Enu{10 * t + t * t, 0, 0};
         },
         false, 2.0 / kG, 0.0, 0.0},
        {"10 % climb at constant speed",
         [](double t) {
             return Enu{20 * t, 0, 2 * t};
         },
         true, climb, 0.0, 10.0},
        {"50 % ramp is limited",
         [](double t) {
             // Rising 10 m for every 20 m forward is a 50 % slope. The expected values stop at 35
             // %, and the gravity term follows the limited slope: sin(atan(0.35)) = 0.330 g.
             return Enu{20 * t, 0, 10 * t};
         },
         true, std::sin(std::atan(0.35)), 0.0, 35.0},
        {"left circle, 20 m/s, 100 m", left_circle, true, 0.0, 400.0 * 0.01 / kG, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionData s = drive(c.motion, 20.0, 20.0, c.altitude);
        const auto r = compute_gps_accelerations(s);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->times.size(), r->a_long.size());
        // The name tells which altitude was used. The circle has an altitude channel that is zero
        // throughout, so it is named even though the slope is 0.
        EXPECT_EQ(r->altitude_channel,
                  c.altitude ? std::optional<std::string>("gps_alt") : std::nullopt);
        EXPECT_NEAR(middle(r->a_long), c.a_long, 2e-3);
        EXPECT_NEAR(middle(r->a_lat), c.a_lat, 5e-3);
        // The slope is checked at every sample, ends included: the height is a straight line in
        // the distance, so one-sided windows give the same figure.
        for (double p : r->slope_pct) ASSERT_NEAR(p, c.slope_pct, 1e-6);
    }
}

TEST(GpsAccelerations, AltitudeCandidatesAndRefusals) {
    // The prefixed position's own altitude comes before the plain "gps_alt".
    SessionData s = drive([](double t) { return Enu{20 * t, 0, 2 * t}; }, 20.0, 20.0, true, "box:");
    // The plain altitude is flat, so choosing it by mistake would give a slope of 0 instead of the
    // 10 % of the prefixed one.
    s.channels.push_back(chan("gps_alt", std::vector<double>(s.time.size(), 0.0)));
    auto r = compute_gps_accelerations(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->altitude_channel, "box:gps_alt");
    EXPECT_NEAR(middle(r->slope_pct), 10.0, 1e-6);
    // An altitude that cannot be read on the path: zero slope, and no name.
    SessionData one = drive([](double t) { return Enu{20 * t, 0, 0}; }, 20.0);
    // A single sample leaves nothing to interpolate between; channel_at_times refuses such a
    // channel in the same way in the SeriesHelpers test.
    one.channels.push_back(chan("height", {5.0}, std::vector<double>{1.0}));
    r = compute_gps_accelerations(one);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->altitude_channel);
    EXPECT_EQ(middle(r->slope_pct), 0.0);

    // Two refusals by an empty result: a session with no position at all, and one that covers only
    // 40 m in its 20 s.
    EXPECT_FALSE(compute_gps_accelerations(SessionData{}));
    EXPECT_FALSE(compute_gps_accelerations(drive([](double t) { return Enu{2 * t, 0, 0}; }, 20.0)));
}

// The same values, NaN where the reference is NaN and equal to the last bit elsewhere.
void expect_same_values(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN never compares equal, not even to itself, so it needs its own branch before the
        // exact comparison.
        if (std::isnan(want[i])) {
            ASSERT_TRUE(std::isnan(got[i])) << i;
        } else {
            ASSERT_EQ(got[i], want[i]) << i;
        }
    }
}

// Paths at the GPS rates of real loggers and phones (0.5 to 2 Hz) and faster: the accelerations
// follow the truth away from the ends, so the wheel loads are known; at 5 Hz and faster they are
// those of 0.25 s regressions to the last bit.
TEST(GpsAccelerations, LoggerRates) {
    constexpr double kDuration = 40.0, kRadius = 150.0;
    struct Motion {
        const char* name;
        std::function<Enu(double)> at;
        double a_long;                        // g
        std::function<double(double)> a_lat;  // g at time t
    };
    const Motion motions[] = {
        {"straight, 0.5 m/s² from 10 m/s",
         [](double t) {
             return Enu{10.0 * t + 0.25 * t * t, 0.0, 0.0};
         },
         0.5 / kG, [](double) { return 0.0; }},
        {"left circle, 0.5 m/s² from 8 m/s",
         [&](double t) {
             // The angle is the distance travelled over the radius, so the speed can grow while
             // the path stays on the circle.
             const double phi = (8.0 * t + 0.25 * t * t) / kRadius;
             return Enu{kRadius * std::sin(phi), kRadius * (1.0 - std::cos(phi)), 0.0};
         },
         0.5 / kG,
         [&](double t) {
             // Lateral acceleration grows with the square of the speed: at 20 s the car does 18
             // m/s, which gives 324 / 150 = 2.16 m/s², or 0.22 g.
             const double v = 8.0 + 0.5 * t;
             return v * v / kRadius / kG;
         }},
        {"right circle at 15 m/s",
         [&](double t) {
             // The mirrored north coordinate makes this a right turn, and the expected value is
             // negative: -225 / 150 = -1.5 m/s², or -0.153 g. Positive lateral is to the left
             // everywhere in these tests.
             const double phi = 15.0 * t / kRadius;
             return Enu{kRadius * std::sin(phi), -kRadius * (1.0 - std::cos(phi)), 0.0};
         },
         0.0, [&](double) { return -225.0 / kRadius / kG; }},
    };
    for (const Motion& m : motions) {
        for (const double rate : {0.5, 1.0, 2.0, 5.0, 10.0}) {
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(rate) + " Hz");
            const SessionData s = drive(m.at, kDuration, rate);
            const auto r = compute_gps_accelerations(s);
            ASSERT_TRUE(r);
            const auto d = vehicle_dynamics_channels(s, VehicleConfig{});
            ASSERT_TRUE(d);
            EXPECT_EQ(d->source, AccelSource::GpsTrajectory);
            // Equal lengths let one index address the same instant in the accelerations and in the
            // load channels below.
            ASSERT_EQ(r->times.size(), d->channels[0].values.size());
            std::size_t checked = 0;
            for (std::size_t i = 0; i < r->times.size(); ++i) {
                const double t = r->times[i];
                // Near the ends the windows are one-sided and the estimates lag the truth. Four
                // seconds are two whole samples at the slowest rate.
                if (t < 4.0 || t > kDuration - 4.0) continue;
                ++checked;
                ASSERT_NEAR(r->a_long[i], m.a_long, 0.02) << t;
                ASSERT_NEAR(r->a_lat[i], m.a_lat(t), 0.02) << t;
                for (const DynamicsChannel& ch : d->channels)
                    ASSERT_TRUE(std::isfinite(ch.values[i])) << ch.name << " at " << t;
            }
            // Guards against a loop that skipped everything and passed unseen. At 0.5 Hz the times
            // 4, 6, and so on to 36 make 17 checked samples for the 16 asked.
            EXPECT_GE(checked, static_cast<std::size_t>(rate * (kDuration - 8.0)));

            // Regressions over 0.25 s, on the same path.
            const auto path = lap_path_metres(s, "gps_lat", "gps_lng", s.time.span().front(),
                                              s.time.span().back());
            ASSERT_TRUE(path);
            const std::size_t n = path->t.size();
            // Distance regressed on time gives the speed, and the speed regressed again gives the
            // acceleration; the same half width serves both.
            const auto v = windowed_slope(path->t, path->s, 0.25);
            const auto dv = windowed_slope(path->t, v, 0.25);
            // At 5 Hz samples are 0.2 s apart, so an inner window of ±0.25 s holds three of them.
            // At 2 Hz the neighbour is 0.5 s away and the window holds one, which has no slope.
            if (rate >= 5.0) {
                expect_same_values(
                    r->a_long, longitudinal_g_with_slope(dv, std::vector<double>(n, 0.0), 0, n));
                // Without an altitude the slope term is zero, so the reference above takes a
                // vector of zeros; the lateral one needs the speed and the path's curvature only.
                expect_same_values(r->a_lat, lateral_g(v, curvature_at_samples(*path), 0, n));
            } else {
                // One sample in every 0.25 s window: nothing finite at all.
                for (double a : dv) ASSERT_TRUE(std::isnan(a));
            }
        }
    }
}

TEST(SeriesHelpers, ChannelAtTimesAndPathTimes) {
    SessionData s = drive([](double t) { return Enu{20 * t, 0, 0}; }, 10.0);
    s.channels.push_back(chan("one", {4.0}, std::vector<double>{1.0}));
    Channel cal = chan("speed", {1.0, 2.0, 3.0}, std::vector<double>{0.0, 1.0, 2.0});
    // The calibration is a gain of 2 and an offset of 1, applied to the raw values before the
    // caller's own factor.
    cal.cal = ChannelCal{2.0, 1.0, "km/h"};
    s.channels.push_back(cal);
    // Two values against three times cannot be matched sample to sample, so the channel is refused
    // like the one with a single sample and the one that does not exist.
    s.channels.push_back(chan("unpaired", {1.0, 2.0}, std::vector<double>{0.0, 1.0, 2.0}));
    const std::vector<double> q{0.5, 2.0, 3.0};
    EXPECT_FALSE(channel_at_times(s, "one", q, 1.0));
    EXPECT_FALSE(channel_at_times(s, "unpaired", q, 1.0));
    EXPECT_FALSE(channel_at_times(s, "none", q, 1.0));
    const auto v = channel_at_times(s, "speed", q, 0.5);
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ((*v)[0], 2.0);  // (1.5 × 2 + 1) × 0.5
    EXPECT_DOUBLE_EQ((*v)[1], 3.5);
    // The query at 3.0 s lies past the channel's last sample at 2.0 s: the value is NaN, not the
    // last one held.
    EXPECT_TRUE(std::isnan((*v)[2]));
    const auto times = session_path_times(s);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->size(), s.time.size());
    EXPECT_FALSE(session_path_times(SessionData{}));
}

// A straight run with the logger's accelerations held constant.
SessionData straight_with_logger(double glon, double glat) {
    // The drive covers 200 m, enough for a usable path. The path is needed even when the logger
    // supplies the accelerations, as the too-short track in a later test shows.
    SessionData s = drive([](double t) { return Enu{20 * t, 0, 0}; }, 10.0);
    add_constant(s, "fus_glon", glon);
    add_constant(s, "fus_glat", glat);
    return s;
}

// The default car weighs 1300 kg with 52 % in front: 338 kg on each front wheel and 312 on each
// rear one at rest. Braking at 1 g moves 250 kg to the front axle, 125 per wheel. At 1.5 g to the
// left the sides differ by 0.5 × 1300 × 1.5 / 1.55 = 629 kg, shared between the axles by the same
// 52 and 48 %.
TEST(VehicleDynamics, LoadsAndBounds) {
    struct Case {
        const char* name;
        // Accelerations in g: ax is positive when speeding up, ay when pushed to the left.
        double ax, ay;
        VehicleConfig config;
        // Wheel loads in kg, then the front axle's share and the grip use in percent. Grip use may
        // pass 100: 1.5 g against the default limit of 1.2 g is 125 %.
        double fl, fr, rl, rr, front, grip;
    };
    const VehicleConfig d;
    // Each bounds case changes one setting of the default car, so the expected figures differ from
    // the rest case for that one reason.
    auto with = [&](auto change) {
        VehicleConfig c = d;
        change(c);
        return c;
    };
    // A load that would be negative becomes 0 and is not taken off the other wheels. With ax 1 and
    // ay 2.5 the inside front wheel would carry 213 - 272.6 = -59.6 kg; the four loads then add up
    // to 1359.6 instead of 1300, and the front share is 485.6 / 1359.6 = 35.7 %.
    const Case cases[] = {
        {"at rest", 0, 0, d, 338, 338, 312, 312, 52, 0},
        {"braking at 1 g", -1, 0, d, 463, 463, 187, 187, 71.23076923, 100.0 / 1.2},
        {"1.5 g to the left", 0, 1.5, d, 174.45161290, 501.54838710, 161.03225806, 462.96774194, 52,
         125},
        {"inside front wheel floored", 1, 2.5, d, 0, 485.58064516, 185.38709677, 688.61290323,
         35.71547204, std::hypot(1, 2.5) / 1.2 * 100},
        {"rear axle lifted", -3, 0, d, 713, 713, 0, 0, 100, 250},
        {"front share 2 % used as 5 %", 0, 0, with([](auto& c) { c.front_mass_pct = 2; }), 32.5,
         32.5, 617.5, 617.5, 5, 0},
        {"front share 99 % used as 95 %", 0, 0, with([](auto& c) { c.front_mass_pct = 99; }), 617.5,
         617.5, 32.5, 32.5, 95, 0},
        {"grip 0 used as 0.05 g", 0.1, 0, with([](auto& c) { c.grip_g = 0; }), 325.5, 325.5, 324.5,
         324.5, 50.07692308, 200},
        {"mass 0 used as 1 kg", 0, 0, with([](auto& c) { c.mass_kg = 0; }), 0.26, 0.26, 0.24, 0.24,
         52, 0},
        {"NaN mass used as 1 kg", 0, 0, with([](auto& c) { c.mass_kg = kNaN; }), 0.26, 0.26, 0.24,
         0.24, 52, 0},
        {"NaN front share", 0, 0, with([](auto& c) { c.front_mass_pct = kNaN; }), kNaN, kNaN, kNaN,
         kNaN, kNaN, 0},
        {"NaN acceleration", kNaN, 0, d, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = vehicle_dynamics_channels(straight_with_logger(c.ax, c.ay), c.config);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source, AccelSource::LoggerFusion);
        // This order must match that of the want array below. Channels are looked up by name, so
        // their own order in the result, where grip_use comes first, does not matter here.
        const char* names[] = {"load_fl", "load_fr",    "load_rl",
                               "load_rr", "load_front", "grip_use"};
        const double want[] = {c.fl, c.fr, c.rl, c.rr, c.front, c.grip};
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(names[k]);
            const DynamicsChannel* ch = find(*r, names[k]);
            ASSERT_TRUE(ch);
            const double got = middle(ch->values);
            if (std::isnan(want[k])) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                EXPECT_NEAR(got, want[k], 1e-6);
            }
        }
    }
}

TEST(VehicleDynamics, SourcesChannelsAndMessages) {
    // fus_glon without fus_glat, fused_a_long without fused_a_lat: the GPS path is used, no yaw
    // rate, six channels.
    SessionData s = drive([](double t) { return Enu{20 * t, 0, 0}; }, 10.0);
    // Half a pair is not a source: had either value been taken, the accelerations would be 0.5 g
    // or 3 m/s² instead of those of the path.
    add_constant(s, "fus_glon", 0.5);
    add_constant(s, "fused_a_long", 3.0);
    s.channels.push_back(chan("load_fl", {1.0}));  // a recorded channel of the same name
    const auto r = vehicle_dynamics_channels(s, VehicleConfig{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, AccelSource::GpsTrajectory);
    std::vector<std::string> names;
    for (const auto& ch : r->channels) {
        names.push_back(ch.name);
        EXPECT_EQ(ch.values.size(), s.time.size());
    }
    // The order is part of the result, as the message below lists the channels in it. dbeta_dt is
    // absent because this session has no yaw rate.
    EXPECT_EQ(names, (std::vector<std::string>{"grip_use", "load_fl", "load_fr", "load_rl",
                                               "load_rr", "load_front"}));
    EXPECT_EQ(r->channels[0].unit, "%");
    EXPECT_EQ(r->channels[1].unit, "kg");

    test_texts::expect_texts(
        [&] {
            // apply_vehicle_dynamics adds channels to the session it is given, so each call works
            // on a fresh copy and leaves s for the checks that follow.
            SessionData copy = s;
            return apply_vehicle_dynamics(copy, VehicleConfig{}).text;
        },
        "6 canaux de dynamique ajoutés (grip_use, load_fl, load_fr, load_rl, load_rr, "
        "load_front) — accélérations issues de : trajectoire GPS seule.",
        "6 vehicle dynamics channels added (grip_use, load_fl, load_fr, load_rl, load_rr, "
        "load_front) — accelerations from: GPS trajectory only.");
    SessionData applied = s;
    ASSERT_TRUE(apply_vehicle_dynamics(applied, VehicleConfig{}).ok);
    const auto index = channel_index_exact(applied, "load_front");
    ASSERT_TRUE(index);
    const Channel& front = applied.channels[*index];
    EXPECT_TRUE(front.computed);
    // The stored channel carries its own times, one per value, rather than leaning on the session
    // time.
    ASSERT_TRUE(front.time);
    EXPECT_EQ(front.time->size(), s.time.size());
    EXPECT_EQ(channel_unit(front), "%");
    // Index 4 follows from the order of insertion: latitude, longitude, fus_glon, fused_a_long,
    // then the recorded load_fl.
    EXPECT_EQ(applied.channels[4].values, std::vector<double>{1.0});  // recorded load_fl kept

    // The other two labels.
    test_texts::expect_texts([] { return accel_source_label(AccelSource::LoggerFusion); },
                             "fusion du boîtier (fus_*)", "logger fusion (fus_*)");
    test_texts::expect_texts([] { return accel_source_label(AccelSource::ClientFusion); },
                             "fusion Kalman du client (fused_*)", "client Kalman fusion (fused_*)");

    // A path whose accelerations are NaN throughout (its speed channel holds nothing finite):
    // a failure, with nothing stored.
    SessionData no_speed = drive([](double t) { return Enu{20 * t, 0, 0}; }, 10.0);
    // The path itself is sound; it is the speed channel, all NaN, that spoils the accelerations.
    // The computation therefore still returns a result with a count of 0 finite values, and it is
    // apply_vehicle_dynamics that turns this into a failure.
    add_constant(no_speed, "gps_speed_kmh", kNaN);
    const auto nan_run = vehicle_dynamics_channels(no_speed, VehicleConfig{});
    ASSERT_TRUE(nan_run);
    EXPECT_EQ(nan_run->source, AccelSource::GpsTrajectory);
    EXPECT_EQ(nan_run->finite_accelerations, 0u);
    // Counted before the first call, so a channel left behind by any of the failing calls below
    // would show.
    const std::size_t channels_before = no_speed.channels.size();
    test_texts::expect_texts(
        [&] { return apply_vehicle_dynamics(no_speed, VehicleConfig{}).text; },
        "Accélérations GPS indisponibles : la trajectoire n'a pas assez de points valides.",
        "GPS accelerations unavailable: the path has too few valid points.");
    EXPECT_FALSE(apply_vehicle_dynamics(no_speed, VehicleConfig{}).ok);
    EXPECT_EQ(no_speed.channels.size(), channels_before);
    EXPECT_EQ(vehicle_dynamics_channels(s, VehicleConfig{})->finite_accelerations, s.time.size());

    // A track too short for a path: the standing warning, earlier channels left in place.
    SessionData short_track = drive([](double t) { return Enu{2 * t, 0, 0}; }, 10.0);
    short_track.channels.push_back(chan("grip_use", {7.0}));
    // Marked as computed, like the output of an earlier run: a failed run must not clear such a
    // channel.
    short_track.channels.back().computed = true;
    const SessionData before = short_track;
    test_texts::expect_texts(
        [&] { return apply_vehicle_dynamics(short_track, VehicleConfig{}).text; },
        "Trace GPS inexploitable : les canaux de dynamique en dépendent (courbure de la "
        "trajectoire).",
        "Unusable GPS track: the vehicle dynamics channels depend on it (trajectory curvature).");
    EXPECT_FALSE(apply_vehicle_dynamics(short_track, VehicleConfig{}).ok);
    EXPECT_EQ(short_track.channels.size(), before.channels.size());
    EXPECT_EQ(short_track.channels.back().values, std::vector<double>{7.0});
}

// One steady left turn given three ways: the GPS path alone, the client fusion's channels
// (lateral along the body right axis, yaw rate positive turning right) and the logger's.
TEST(VehicleDynamics, OneSignConventionForEverySource) {
    // The turn is the one left_circle drives: 400 / 100 = 4 m/s² to the left, and 0.2 rad/s, which
    // is 11.46 °/s, written negative for a gyro that counts right turns as positive.
    const double v = 20.0, radius = 100.0;
    const double a_left = v * v / radius;              // m/s², to the left
    const double yaw_right = -v / radius * 180 / kPi;  // °/s, positive turning right
    const SessionData gps = [&] {
        SessionData s = drive(left_circle, 25.0);
        add_constant(s, "bno_gz", yaw_right);
        add_constant(s, "gps_speed_kmh", v * 3.6);
        return s;
    }();
    // Both fusion sessions are copies of the GPS one and keep its gyro and speed, so the source
    // checked below also shows that a full set of fusion channels is preferred to the path.
    SessionData client = gps;
    add_constant(client, "fused_a_long", 0.0);
    // This source is in m/s² and positive to the right, so a left turn is -4.
    add_constant(client, "fused_a_lat", -a_left);
    add_constant(client, "fused_yaw_rate", yaw_right);
    SessionData logger = gps;
    add_constant(logger, "fus_glon", 0.0);
    // The logger's channel is in g and positive to the left, +0.408 here, and its yaw rate is
    // positive turning left. The same turn thus has opposite signs in the two fusions.
    add_constant(logger, "fus_glat", a_left / kG);
    add_constant(logger, "fus_yawrate", -yaw_right);

    struct Run {
        const char* name;
        const SessionData* session;
        AccelSource source;
    };
    const Run runs[] = {{"GPS path", &gps, AccelSource::GpsTrajectory},
                        {"client fusion", &client, AccelSource::ClientFusion},
                        {"logger fusion", &logger, AccelSource::LoggerFusion}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const auto r = vehicle_dynamics_channels(*run.session, VehicleConfig{});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source, run.source);
        // All channels share the path's times, so one middle index serves every wheel.
        const std::size_t k = r->channels[0].values.size() / 2;
        const double fl = find(*r, "load_fl")->values[k];
        const double fr = find(*r, "load_fr")->values[k];
        // A left turn loads the right-hand wheels: ΔY = 0.5 × 1300 × 0.408 / 1.55.
        const double dy = 0.5 * 1300 * (a_left / kG) / 1.55;
        // The front axle takes 52 % of the side-to-side difference: 0.52 × 171 = 89 kg, and the
        // rear 82 kg. A source read with the wrong sign would give -89, far outside the 3 kg
        // allowed.
        EXPECT_NEAR(fr - fl, 0.52 * dy, 3.0);
        EXPECT_NEAR(find(*r, "load_rr")->values[k] - find(*r, "load_rl")->values[k], 0.48 * dy,
                    3.0);
        const DynamicsChannel* dbeta = find(*r, "dbeta_dt");
        ASSERT_TRUE(dbeta);
        EXPECT_EQ(dbeta->unit, "°/s");
        // Two seconds at 20 Hz are left out at each end. Adding 40 to the index, rather than
        // taking it from the size, avoids unsigned wrap-around on a short vector. On a steady
        // circle the yaw rate equals the path's turn rate, so their difference is near 0; a
        // flipped sign would give about 23 °/s.
        for (std::size_t i = 40; i + 40 < dbeta->values.size(); ++i)
            ASSERT_NEAR(dbeta->values[i], 0.0, 0.25) << i;  // the turn rate is 11.46 °/s
    }
}

}  // namespace

// ---- one minute of highway driving (comma2k19)
// ---------------------------------------------------

namespace {

namespace fs = std::filesystem;

// A numpy array of little-endian float64 (format 1.0), row-major after reading.
struct Npy {
    std::vector<double> data;
    std::size_t rows = 0, cols = 1;
    double at(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
};

std::optional<Npy> read_npy(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first so that the fixed ten-byte prefix can be read. A file that could
    // not be opened leaves bytes empty and is refused here as well.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0 || bytes[6] != 1) return {};
    // The header length is 16 bits, low byte first: bytes 0x76 0x00 mean 118, so the data starts
    // at 10 + 118 = 128. Going through unsigned char keeps a byte above 127 from turning negative.
    const std::size_t header_len =
        static_cast<unsigned char>(bytes[8]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    if (10 + header_len > bytes.size()) return {};
    const std::string header = bytes.substr(10, header_len);
    if (header.find("'<f8'") == std::string::npos) return {};
    const bool fortran = header.find("'fortran_order': True") != std::string::npos;
    const std::size_t open = header.find('(', header.find("'shape'"));
    Npy out;
    // The text between the parentheses is either "1200, 3" or, for a vector, "1200,". In the
    // second form the comma is read but no number follows, and the array counts as one column.
    std::istringstream shape(header.substr(open + 1, header.find(')', open) - open - 1));
    char comma = 0;
    shape >> out.rows;
    if (shape >> comma && shape >> out.cols) {
    } else {
        out.cols = 1;
    }
    const std::size_t count = out.rows * out.cols;
    // The file must end exactly where the shape says, so a truncated file or a misread shape is
    // refused before anything is copied.
    if (10 + header_len + count * 8 != bytes.size()) return {};
    std::vector<double> raw(count);
    // Copied bytewise because the data's offset in the string need not suit a double. The values
    // are taken as they stand, which assumes a little-endian machine.
    std::memcpy(raw.data(), bytes.data() + 10 + header_len, count * 8);
    out.data.resize(count);
    // Column-major data is rearranged so that Npy::at has one formula. In a 2 × 3 array, element
    // (0, 1) is raw[2] in column order and raw[1] in row order; it lands at index 1 either way.
    for (std::size_t r = 0; r < out.rows; ++r)
        for (std::size_t c = 0; c < out.cols; ++c)
            out.data[r * out.cols + c] = fortran ? raw[c * out.rows + r] : raw[r * out.cols + c];
    return out;
}

// WGS84 geodetic latitude, longitude (degrees) and height of an ECEF point.
Enu ecef_to_geodetic(double x, double y, double z) {
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double p = std::hypot(x, y);
    // The starting latitude is exact for a point on the ellipsoid; the height then shifts it
    // slightly, so latitude and height are refined in turn for a fixed eight rounds. The height
    // divides by the cosine of the latitude, so this form suits points away from the poles.
    double lat = std::atan2(z, p * (1 - e2)), h = 0;
    for (int i = 0; i < 8; ++i) {
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        h = p / std::cos(lat) - n;
        lat = std::atan2(z, p * (1 - e2 * n / (n + h)));
    }
    // Longitude goes first to fit the east, north, up order of Enu.
    return {std::atan2(y, x) * 180 / kPi, lat * 180 / kPi, h};
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double n = 0, ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A pair counts only if both values are finite. The second loop applies the same test,
        // otherwise the sums would not belong to these means. With no usable pair the result is
        // NaN, and the tests' greater-than checks then fail.
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) continue;
        n += 1;
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) continue;
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

double rms(const std::vector<double>& a) {
    double n = 0, s = 0;
    for (double v : a) {
        // Gaps are skipped and the mean is over the finite values alone, so NaN at the ends does
        // not spoil the figure.
        if (!std::isfinite(v)) continue;
        n += 1;
        s += v * v;
    }
    return std::sqrt(s / n);
}

// The session of the segment: the reference pose as a 20 Hz GPS path (degrees, metres), the IMU
// forward/right accelerometer in g and the down-axis gyro in °/s as "bno_gz" (positive turning
// right), each on its own time; the common time is the pose's.
std::optional<SessionData> comma_session(const fs::path& dir) {
    const auto pose_t = read_npy(dir / "global_pose/frame_times");
    const auto pose = read_npy(dir / "global_pose/frame_positions");
    const auto acc_t = read_npy(dir / "processed_log/IMU/accelerometer/t");
    const auto acc = read_npy(dir / "processed_log/IMU/accelerometer/value");
    const auto gyro_t = read_npy(dir / "processed_log/IMU/gyro/t");
    const auto gyro = read_npy(dir / "processed_log/IMU/gyro/value");
    // All six arrays are needed: one missing or unreadable file gives no session rather than a
    // partial one.
    if (!pose_t || !pose || !acc_t || !acc || !gyro_t || !gyro) return std::nullopt;
    SessionData s;
    s.time = TimeBase(pose_t->data);
    std::vector<double> lat, lon, alt;
    for (std::size_t i = 0; i < pose->rows; ++i) {
        const Enu g = ecef_to_geodetic(pose->at(i, 0), pose->at(i, 1), pose->at(i, 2));
        lon.push_back(g.e);
        lat.push_back(g.n);
        alt.push_back(g.u);
    }
    s.channels.push_back(chan("gps_lat", lat));
    s.channels.push_back(chan("gps_lng", lon));
    s.channels.push_back(chan("gps_alt", alt));
    std::vector<double> fwd, right, down;
    for (std::size_t i = 0; i < acc->rows; ++i) {
        // Accelerometer columns 0 and 1 are forward and right, in m/s²; the third column is not
        // used.
        fwd.push_back(acc->at(i, 0) / kG);
        right.push_back(acc->at(i, 1) / kG);
    }
    for (std::size_t i = 0; i < gyro->rows; ++i) down.push_back(gyro->at(i, 2) * 180 / kPi);
    s.channels.push_back(chan("imu_fwd_g", fwd, acc_t->data));
    s.channels.push_back(chan("imu_right_g", right, acc_t->data));
    s.channels.push_back(chan("bno_gz", down, gyro_t->data));
    return s;
}

TEST(VehicleRealData, HighwayMinuteFollowsTheImu) {
    const fs::path dir = fs::path(OSTRALE_FIXTURES_DIR) / "comma2k19";
    // A missing fixture skips the test. If only some of its files are there, comma_session returns
    // nothing and the test fails instead.
    if (!fs::exists(dir / "global_pose/frame_times")) GTEST_SKIP() << "fixture missing: " << dir;
    const auto s = comma_session(dir);
    ASSERT_TRUE(s);
    const auto gps = compute_gps_accelerations(*s);
    ASSERT_TRUE(gps);
    // The accelerometer averaged over the same ±0.25 s as the speed regression, on the path.
    const auto smoothed = [&](const char* name, double factor) {
        const Channel& ch = s->channels[*channel_index_exact(*s, name)];
        // The width is the full window in milliseconds: 500 ms is 0.25 s on each side. Averaging
        // comes before resampling so that it uses all the samples of the IMU's own rate.
        const auto mean = moving_average_window(*ch.time, ch.values, 500.0);
        auto v = resample_linear(*ch.time, mean, gps->times);
        for (double& x : v) x *= factor;
        return v;
    };
    const auto fwd = smoothed("imu_fwd_g", 1.0);
    // The factor -1 turns the accelerometer's right-positive axis into the left-positive
    // convention of a_lat.
    const auto left = smoothed("imu_right_g", -1.0);
    const double r_long = correlation(gps->a_long, fwd);
    const double r_lat = correlation(gps->a_lat, left);
    const auto dyn = vehicle_dynamics_channels(*s, VehicleConfig{});
    ASSERT_TRUE(dyn);
    const DynamicsChannel* dbeta = find(*dyn, "dbeta_dt");
    ASSERT_TRUE(dbeta);
    // The yaw rate, positive to the left, against the path's turn rate v κ: dbeta_dt = r - v κ.
    const auto r = channel_at_times(*s, "bno_gz", gps->times, -1.0);
    std::vector<double> turn(r->size());
    double mean = 0, count = 0;
    for (std::size_t i = 0; i < r->size(); ++i) {
        // The path's turn rate is not among the channels, so it is recovered from the relation
        // above: v κ = r - dbeta_dt.
        turn[i] = (*r)[i] - dbeta->values[i];
        if (!std::isfinite(dbeta->values[i])) continue;  // outside the gyro's span
        mean += dbeta->values[i];
        count += 1;
    }
    mean /= count;
    // Over one second (the gyro's noise averaged out), against the sum a flipped sign gives.
    std::vector<double> flipped(r->size());
    // r + v κ is what dbeta_dt would be if one of the two rates had the wrong sign. In a real turn
    // the two add up instead of cancelling, so its size is the yardstick for the last check.
    for (std::size_t i = 0; i < r->size(); ++i) flipped[i] = (*r)[i] + turn[i];
    const auto one_s = [&](const std::vector<double>& v) {
        return rms(moving_average_window(gps->times, v, 1000.0));
    };
    const double r_yaw = correlation(*r, turn);
    // The figures are printed on success too, so that a correlation drifting toward its limit can
    // be seen before the test fails.
    std::printf(
        "comma2k19: r(gps_a_long, fwd) %.3f, r(gps_a_lat, -right) %.3f, r(yaw, v kappa) "
        "%.3f; dbeta_dt mean %.3f deg/s, rms %.3f (1 s mean: %.3f; flipped sign: %.3f), "
        "path turn rate rms %.3f (1 s mean: %.3f)\n",
        r_long, r_lat, r_yaw, mean, rms(dbeta->values), one_s(dbeta->values), one_s(flipped),
        rms(turn), one_s(turn));
    EXPECT_GT(r_long, 0.95);
    EXPECT_GT(r_lat, 0.75);
    EXPECT_GT(r_yaw, 0.5);  // opposite signs would give a negative figure
    // The car does not end the minute turned away from its path, so the difference between its yaw
    // rate and the path's turn rate must average out near zero.
    EXPECT_LT(std::abs(mean), 0.1);
    EXPECT_LT(one_s(dbeta->values), 0.5 * one_s(flipped));
}

// The same minute with its positions kept only at the GPS rates of data loggers and phones: the
// accelerations are finite on the whole path and still follow the accelerometer, averaged over
// the regressions' wider span (the recording's poses are at 20 Hz: one in 10, 20 and 40 kept).
TEST(VehicleRealData, HighwayMinuteAtLoggerRates) {
    const fs::path dir = fs::path(OSTRALE_FIXTURES_DIR) / "comma2k19";
    if (!fs::exists(dir / "global_pose/frame_times")) GTEST_SKIP() << "fixture missing: " << dir;
    const auto full = comma_session(dir);
    ASSERT_TRUE(full);
    for (const std::size_t every : {10u, 20u, 40u}) {
        SessionData s;
        std::vector<double> t, lat, lon;
        const auto& lat_ch = full->channels[*channel_index_exact(*full, "gps_lat")];
        const auto& lon_ch = full->channels[*channel_index_exact(*full, "gps_lng")];
        // Time, latitude and longitude are thinned with the same index, which keeps each position
        // at its own instant. Every tenth pose leaves 0.5 s between points, every fortieth 2 s.
        for (std::size_t i = 0; i < full->time.size(); i += every) {
            t.push_back(full->time.span()[i]);
            lat.push_back(lat_ch.values[i]);
            lon.push_back(lon_ch.values[i]);
        }
        s.time = TimeBase(t);
        s.channels.push_back(chan("gps_lat", lat));
        s.channels.push_back(chan("gps_lng", lon));
        // The IMU channels are copied whole: they carry their own times, so the thinner session
        // time does not affect them. The altitude is not copied, so no slope enters the
        // accelerations here.
        s.channels.push_back(full->channels[*channel_index_exact(*full, "imu_fwd_g")]);
        s.channels.push_back(full->channels[*channel_index_exact(*full, "imu_right_g")]);
        const auto gps = compute_gps_accelerations(s);
        ASSERT_TRUE(gps);
        const double step = t[1] - t[0];
        const auto smoothed = [&](const char* name, double factor) {
            const Channel& ch = s.channels[*channel_index_exact(s, name)];
            // 3000 ms times the step is one and a half steps on each side: a 1.5 s window for
            // points 0.5 s apart, 6 s for points 2 s apart.
            const auto mean = moving_average_window(*ch.time, ch.values, 3000.0 * step);
            auto v = resample_linear(*ch.time, mean, gps->times);
            for (double& x : v) x *= factor;
            return v;
        };
        // A sample counts when both of its accelerations are finite. The later check wants all of
        // them, ends included, whereas correlation would pass over gaps silently.
        std::size_t finite = 0;
        for (std::size_t i = 0; i < gps->a_long.size(); ++i)
            finite += std::isfinite(gps->a_long[i]) && std::isfinite(gps->a_lat[i]);
        const double r_long = correlation(gps->a_long, smoothed("imu_fwd_g", 1.0));
        const double r_lat = correlation(gps->a_lat, smoothed("imu_right_g", -1.0));
        std::printf("comma2k19 at %.1f Hz: %zu of %zu finite, r long %.3f, r lat %.3f\n",
                    1.0 / step, finite, gps->a_long.size(), r_long, r_lat);
        EXPECT_EQ(finite, gps->a_long.size());
        EXPECT_GT(r_long, 0.7);
        // The highway's few, short lateral swings leave nothing to follow 2 s apart.
        if (step < 1.5) EXPECT_GT(r_lat, 0.45);
    }
}

}  // namespace
