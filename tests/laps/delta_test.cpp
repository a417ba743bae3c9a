#include "laps/delta.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/channels.hpp"

using test_channels::chan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLapLength = 400.0;  // m, one turn of the circle
constexpr double kStep = 2.0;         // m between position samples
constexpr int kSteps = 200;           // kLapLength / kStep
constexpr double kRefKmh = 72.0;      // the reference lap: 20 m/s, 20 s a lap

// A point of the circular track at `s` metres from the finish, around (45°, 5°).
GeoPoint on_track(double s) {
    const double r = kLapLength / (2.0 * std::numbers::pi);
    const double theta = 2.0 * std::numbers::pi * s / kLapLength;
    return {45.0 + r * std::sin(theta) / 110540.0,
            5.0 + r * std::cos(theta) / (111320.0 * std::cos(45.0 * std::numbers::pi / 180.0))};
}

// Laps driven round the circle, one sample every 2 m; consecutive laps share their boundary time
// (the last sample of a lap and the first of the next are at the same time and place), so a
// change of speed adds no distance on its own. `expected` is the delta against a lap at kRefKmh:
// the lap's elapsed time minus the reference's elapsed time at the same place.
struct Drive {
    std::vector<double> t, lat, lon, kmh, expected;
    std::vector<Lap> laps;
    double now = 0.0;

    void sample(double start, double s, double speed) {
        const GeoPoint p = on_track(s);
        t.push_back(now);
        lat.push_back(p[0]);
        lon.push_back(p[1]);
        kmh.push_back(speed);
        expected.push_back((now - start) - s / (kRefKmh / 3.6));
    }

    // One lap at a constant speed, standing still `stop_s` seconds halfway when it is positive.
    void lap(double speed, double stop_s = 0.0) {
        // The previous lap's last sample also lies in this lap, which starts it at 0.
        if (!expected.empty()) expected.back() = 0.0;
        const double start = now;
        for (int j = 0; j <= kSteps; ++j) {
            const double s = kStep * j;
            if (j > 0) now += kStep / (speed / 3.6);
            sample(start, s, speed);
            if (stop_s > 0.0 && j == kSteps / 2) {
                sample(start, s, 0.0);
                for (int k = 1; k <= 10; ++k) {
                    now += stop_s / 10.0;
                    sample(start, s, 0.0);
                }
                sample(start, s, speed);
            }
        }
        laps.push_back(Lap{laps.size() + 1, start, now, false});
    }

    SessionData session() const {
        SessionData s;
        s.time = t;
        s.channels = {chan("gps_lat", lat), chan("gps_lng", lon), chan("speed", kmh)};
        return s;
    }
};

// The reference lap then the same lap at half speed, with the session, its distance and the
// reference built on the first lap.
struct HalfSpeed {
    Drive drive;
    SessionData session;
    std::optional<Series> distance;
    DeltaReference ref;

    HalfSpeed() {
        drive.lap(kRefKmh);
        drive.lap(36.0);
        session = drive.session();
        distance = compute_distance(session);
        ref = delta_reference(session, drive.laps[0], distance);
    }
};

void expect_series(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "sample " << i << ": " << got[i];
        } else {
            EXPECT_NEAR(got[i], want[i], tol) << "sample " << i;
        }
    }
}

TEST(Delta, SlowerLapsAgainstTheReference) {
    struct Case {
        const char* name;
        double kmh;          // speed of the compared lap
        double stop_s;       // seconds standing still halfway
        double early_start;  // the lap list starts the lap this much before its first sample
        double final_delta;  // hand-computed delta at the lap's end
        // The lap's distance counts from before its first sample, so by distance its last
        // sample lies beyond the reference's length.
        bool last_beyond_reference = false;
    };
    const Case cases[] = {
        // A lap at a constant fraction k of the reference speed loses (1 - k) s a second: its
        // delta is a straight line from 0 to 20 (1/k - 1) s.
        {"identical lap", 72.0, 0.0, 0.0, 0.0},
        {"half speed", 36.0, 0.0, 0.0, 20.0},
        {"four fifths of the speed", 57.6, 0.0, 0.0, 5.0},
        {"a quarter of the speed", 18.0, 0.0, 0.0, 60.0},
        // Equal speed but one second lost halfway: 0 before, +1 after.
        {"stands still one second halfway", 72.0, 1.0, 0.0, 1.0},
        // The lap list's offset at the start is removed by the re-zeroing.
        {"lap listed 0.05 s early", 36.0, 0.0, 0.05, 20.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive drive;
        drive.lap(kRefKmh);
        drive.lap(c.kmh, c.stop_s);
        std::vector<Lap> laps = drive.laps;
        laps[1].start -= c.early_start;
        const SessionData session = drive.session();
        const auto distance = compute_distance(session);
        ASSERT_TRUE(distance);
        const DeltaReference ref = delta_reference(session, laps[0], distance);

        const auto by_distance = delta_by_distance(laps, *distance, ref);
        ASSERT_TRUE(by_distance);
        EXPECT_EQ(by_distance->times, drive.t);
        std::vector<double> want = drive.expected;
        if (c.last_beyond_reference) want.back() = kNaN;
        expect_series(by_distance->values, want, 1e-9);
        if (!c.last_beyond_reference) {
            EXPECT_NEAR(by_distance->values.back(), c.final_delta, 1e-9);
        }

        const auto by_position = delta_by_position(session, laps, ref);
        ASSERT_TRUE(by_position);
        EXPECT_EQ(by_position->times, drive.t);
        expect_series(by_position->values, drive.expected, 1e-9);
        EXPECT_NEAR(by_position->values.back(), c.final_delta, 1e-9);
    }
}

TEST(Delta, HalfSpeedLapIsLinearInItsTime) {
    // Written out: at 10 m/s against 20 m/s, t seconds into the lap the reference passed the same
    // point after t / 2, so the delta is t / 2.
    const HalfSpeed h;
    const Drive& drive = h.drive;
    const auto by_distance = delta_by_distance(drive.laps, *h.distance, h.ref);
    const auto by_position = delta_by_position(h.session, drive.laps, h.ref);
    ASSERT_TRUE(by_distance && by_position);
    const std::size_t first = kSteps + 1;  // the second lap's first sample
    for (const double lap_t : {0.0, 0.2, 5.0, 10.0, 39.8, 40.0}) {
        SCOPED_TRACE(lap_t);
        const std::size_t i = first + static_cast<std::size_t>(std::lround(lap_t / 0.2));
        ASSERT_NEAR(drive.t[i] - drive.laps[1].start, lap_t, 1e-9);
        EXPECT_NEAR(by_distance->values[i], lap_t / 2.0, 1e-9);
        EXPECT_NEAR(by_position->values[i], lap_t / 2.0, 1e-9);
    }
}

TEST(Delta, WhereThereIsNoDelta) {
    const HalfSpeed h;
    const Drive& drive = h.drive;
    const SessionData& session = h.session;
    const auto& distance = h.distance;
    const DeltaReference& ref = h.ref;
    ASSERT_TRUE(distance);

    // Samples outside every listed lap stay NaN in both channels.
    const std::vector<Lap> second_only{drive.laps[1]};
    std::vector<double> want = drive.expected;
    for (int i = 0; i < kSteps; ++i) want[i] = kNaN;  // the shared boundary sample is in lap 2
    expect_series(delta_by_distance(second_only, *distance, ref)->values, want, 1e-9);
    expect_series(delta_by_position(session, second_only, ref)->values, want, 1e-9);

    // A lap that starts before the distance series has no distance at its start: NaN throughout.
    Series late = *distance;
    late.times.erase(late.times.begin());
    late.values.erase(late.values.begin());
    const std::vector<Lap> first_only{drive.laps[0]};
    const auto early = delta_by_distance(first_only, late, ref);
    ASSERT_TRUE(early);
    for (int i = 0; i < kSteps; ++i) EXPECT_TRUE(std::isnan(early->values[i])) << i;

    // Beyond the reference's distance: a reference of half a lap leaves the rest NaN.
    const Lap half{1, 0.0, drive.laps[0].end / 2.0, false};
    const DeltaReference short_ref = delta_reference(session, half, distance);
    ASSERT_NEAR(short_ref.ref_d.back(), kLapLength / 2.0, 1e-9);
    const auto beyond = delta_by_distance(second_only, *distance, short_ref);
    ASSERT_TRUE(beyond);
    for (int j = 0; j <= kSteps; ++j) {
        const double v = beyond->values[kSteps + 1 + j];
        if (j <= kSteps / 2) {
            EXPECT_NEAR(v, drive.expected[kSteps + 1 + j], 1e-9) << j;
        } else {
            EXPECT_TRUE(std::isnan(v)) << j;
        }
    }

    // A reference without a distance series gives no delta_t.
    const DeltaReference no_distance = delta_reference(session, drive.laps[0], std::nullopt);
    EXPECT_TRUE(no_distance.ref_d.empty());
    EXPECT_FALSE(delta_by_distance(drive.laps, *distance, no_distance));
    EXPECT_TRUE(delta_by_position(session, drive.laps, no_distance));

    // Fewer than two usable reference positions: no delta_gps and no curves.
    SessionData blind = session;
    for (int i = 1; i <= kSteps + 1; ++i) blind.channels[0].values[i] = kNaN;
    const DeltaReference one_point = delta_reference(blind, drive.laps[0], distance);
    EXPECT_TRUE(one_point.points.empty());  // one usable fix is not a path
    EXPECT_FALSE(delta_by_position(session, drive.laps, one_point));
    const LapSpan span{&session, drive.laps[1].start, drive.laps[1].end};
    EXPECT_FALSE(delta_curves(std::span(&span, 1), one_point)[0]);
    EXPECT_TRUE(delta_by_distance(drive.laps, *distance, one_point));
}

TEST(Delta, UnusablePositionsAreSkipped) {
    const HalfSpeed h;
    const Drive& drive = h.drive;
    SessionData session = h.session;
    const DeltaReference& ref = h.ref;
    std::vector<double> want = drive.expected;
    const std::size_t zero = kSteps + 50;
    const std::size_t nan_lat = kSteps + 60;
    session.channels[0].values[zero] = 0.0;
    session.channels[1].values[zero] = 0.0;
    session.channels[0].values[nan_lat] = kNaN;
    want[zero] = kNaN;
    want[nan_lat] = kNaN;
    const auto by_position = delta_by_position(session, drive.laps, ref);
    ASSERT_TRUE(by_position);
    expect_series(by_position->values, want, 1e-9);
}

TEST(Delta, ReferenceTables) {
    SessionData s;
    s.time = {0, 1, 2, 3, 4};
    s.channels = {chan("gps_lat", {45.0, 45.0, 45.001, 0.0, 45.002}),
                  chan("gps_lng", {5.0, 5.0, 5.0, 0.0, 5.0})};
    const Series distance{{0, 1, 2, 3, 4}, {100, 110, 110, 105, 130}};
    const DeltaReference ref = delta_reference(s, Lap{1, 1.0, 4.0, false}, distance);
    // Distances from the lap start; stalls and steps back are left out.
    EXPECT_EQ(ref.ref_d, (std::vector<double>{0, 20}));
    EXPECT_EQ(ref.ref_t, (std::vector<double>{0, 3}));
    // The (0, 0) fix is left out of the points and of the means.
    ASSERT_EQ(ref.points.size(), 3u);
    EXPECT_DOUBLE_EQ(ref.lat0, 45.001);
    EXPECT_DOUBLE_EQ(ref.lon0, 5.0);
    EXPECT_DOUBLE_EQ(ref.m_per_deg_lon, 111320.0 * std::cos(45.001 * std::numbers::pi / 180.0));
    EXPECT_EQ(ref.m_per_deg_lat, 110540.0);
    EXPECT_EQ(ref.points[0].t, 0.0);
    EXPECT_EQ(ref.points[2].t, 3.0);
    EXPECT_NEAR(ref.points[0].y, -110.54, 1e-6);
    EXPECT_EQ(ref.points[0].s, 0.0);
    EXPECT_NEAR(ref.points[2].s, 221.08, 1e-6);
    EXPECT_EQ(ref.grid.at(grid_cell(ref.points[0].x, ref.points[0].y)),
              std::vector<std::size_t>{0});
    // Without usable positions the plane keeps its defaults.
    const DeltaReference none = delta_reference(s, Lap{1, 3.0, 3.5, false}, std::nullopt);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.m_per_deg_lat, 1.0);
}

// A straight reference northwards: one point every 10 m over 1000 m.
struct Straight {
    SessionData session;
    DeltaReference ref;
    Straight() {
        std::vector<double> t, lat, lon;
        for (int k = 0; k <= 100; ++k) {
            t.push_back(k);
            lat.push_back(north(10.0 * k));
            lon.push_back(5.0);
        }
        session.time = t;
        session.channels = {chan("gps_lat", lat), chan("gps_lng", lon)};
        ref = delta_reference(session, Lap{1, 0.0, 100.0, false}, std::nullopt);
    }
    static double north(double metres) { return 45.0 + metres / 110540.0; }
};

TEST(Delta, MatchingFollowsTheLap) {
    const Straight straight;
    const DeltaReference& ref = straight.ref;
    ASSERT_EQ(ref.points.size(), 101u);

    // Half the lap ahead of the last match: only a point inside the window (25 % ahead) matches.
    PositionMatcher matcher(ref);
    EXPECT_EQ(match_position(matcher, Straight::north(500.0), 5.0), 25u);
    EXPECT_NEAR(matcher.last_s, 250.0, 1e-6);
    // Inside the window the nearest point is taken.
    EXPECT_EQ(match_position(matcher, Straight::north(401.0), 5.0), 40u);

    // Nothing eligible within 400 m: 19 misses, then the 20th searches anywhere.
    PositionMatcher lost(ref);
    for (int i = 1; i < 20; ++i) {
        EXPECT_FALSE(match_position(lost, Straight::north(1000.0), 5.0)) << i;
        EXPECT_EQ(lost.misses, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(match_position(lost, Straight::north(1000.0), 5.0), 100u);
    EXPECT_EQ(lost.misses, 0u);

    // Farther than 400 m from every point, even the wide search finds nothing.
    PositionMatcher away(ref);
    const double east_1km = 5.0 + 1000.0 / ref.m_per_deg_lon;
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(match_position(away, Straight::north(500.0), east_1km));

    // The nearest point by ring search, with and without a window.
    const double y_of_300 = ref.points[30].y;
    EXPECT_EQ(nearest_reference_point(ref, 3.0, y_of_300 + 4.0, std::nullopt), 30u);
    EXPECT_EQ(nearest_reference_point(ref, 0.0, y_of_300, std::pair{400.0, 500.0}), 40u);
    EXPECT_FALSE(nearest_reference_point(DeltaReference{}, 0.0, 0.0, std::nullopt));
}

TEST(Delta, CurvesForPositionAxes) {
    Drive drive;
    drive.lap(kRefKmh);
    drive.lap(36.0);
    drive.lap(kRefKmh, 1.0);
    const SessionData session = drive.session();
    const DeltaReference ref = delta_reference(session, drive.laps[0], std::nullopt);
    SessionData no_gps;
    no_gps.time = {0, 1};
    const LapSpan spans[] = {{&session, drive.laps[1].start, drive.laps[1].end},
                             {&no_gps, 0.0, 1.0},
                             {&session, drive.laps[2].start, drive.laps[2].end}};
    const auto curves = delta_curves(spans, ref);
    ASSERT_EQ(curves.size(), 3u);

    // Half speed: the reference reached each place in half the time.
    ASSERT_TRUE(curves[0]);
    ASSERT_EQ(curves[0]->lap_t.size(), static_cast<std::size_t>(kSteps + 1));
    for (std::size_t i = 0; i < curves[0]->lap_t.size(); ++i) {
        EXPECT_NEAR(curves[0]->ref_t[i], curves[0]->lap_t[i] / 2.0, 1e-9) << i;
    }
    EXPECT_FALSE(curves[1]);

    // Standing still: the samples where the reference time does not move on are dropped, so both
    // columns rise strictly; one row a place.
    ASSERT_TRUE(curves[2]);
    const DeltaCurve& c = *curves[2];
    ASSERT_EQ(c.lap_t.size(), static_cast<std::size_t>(kSteps + 1));
    for (std::size_t i = 1; i < c.lap_t.size(); ++i) {
        EXPECT_GT(c.lap_t[i], c.lap_t[i - 1]);
        EXPECT_GT(c.ref_t[i], c.ref_t[i - 1] + 1e-6);
    }
    EXPECT_NEAR(c.lap_t.back() - c.ref_t.back(), 1.0, 1e-9);
}

TEST(Delta, CorruptPositionsStayInsideTheGrid) {
    // Cell keys are held to the int64 range, NaN to 0.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        double x, y;
        GridCell expected;
    };
    const Case cases[] = {
        {"ordinary", 25.0, -0.5, {2, -1}},
        {"1e30 metres", 1e30, -1e30, {kMax, kMin}},
        {"infinite", std::numeric_limits<double>::infinity(), 1e19 * 10.0, {kMax, kMax}},
        {"NaN", kNaN, 5.0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid_cell(c.x, c.y), c.expected);
    }

    // A point in the corner cell is found by a search around it: the ring never steps past the
    // range.
    DeltaReference corner;
    corner.points = {RefPoint{1e300, 1e300, 1.0, 0.0}, RefPoint{1e300, 1e300 + 1e290, 2.0, 1.0}};
    corner.grid[grid_cell(1e300, 1e300)] = {0, 1};
    EXPECT_EQ(nearest_reference_point(corner, 1e300, 1e300, std::nullopt), 0u);
    EXPECT_FALSE(nearest_reference_point(corner, -1e300, -1e300, std::nullopt));

    // A lap with a 1e30 fix, against a good reference and as the reference.
    const HalfSpeed h;
    const Drive& drive = h.drive;
    SessionData session = h.session;
    session.channels[0].values[kSteps + 10] = 1e30;
    session.channels[1].values[kSteps + 20] = -1e30;
    const DeltaReference& good = h.ref;
    const auto by_position = delta_by_position(session, drive.laps, good);
    ASSERT_TRUE(by_position);
    EXPECT_TRUE(std::isnan(by_position->values[kSteps + 10]));
    EXPECT_NEAR(by_position->values[kSteps + 30], drive.expected[kSteps + 30], 1e-9);
    const DeltaReference bad = delta_reference(session, drive.laps[1], std::nullopt);
    EXPECT_EQ(bad.points.size(), static_cast<std::size_t>(kSteps + 2));  // both corrupt fixes
    EXPECT_TRUE(delta_by_position(session, drive.laps, bad));
}

}  // namespace
