#include "laps/corners.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/channels.hpp"

using test_channels::chan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
constexpr double kLat0 = 45.0;
constexpr double kLon0 = 7.0;

// A drawn course in local metres, one point a metre, heading east at the start.
struct Course {
    std::vector<double> x{0.0};
    std::vector<double> y{0.0};
    double heading = 0.0;  // radians from east, counter-clockwise

    Course& straight(double length) {
        const int n = static_cast<int>(std::round(length));
        for (int i = 0; i < n; ++i) {
            x.push_back(x.back() + std::cos(heading));
            y.push_back(y.back() + std::sin(heading));
        }
        return *this;
    }
    // An arc of `radius` turning `degrees` (positive to the left).
    Course& arc(double radius, double degrees) {
        const double turn = degrees * kPi / 180.0;
        const int n = static_cast<int>(std::round(std::abs(turn) * radius));
        const double side = turn > 0 ? 1.0 : -1.0;
        const double cx = x.back() - side * radius * std::sin(heading);
        const double cy = y.back() + side * radius * std::cos(heading);
        const double h0 = heading;
        for (int i = 1; i <= n; ++i) {
            heading = h0 + turn * i / n;
            x.push_back(cx + side * radius * std::sin(heading));
            y.push_back(cy - side * radius * std::cos(heading));
        }
        return *this;
    }
};

// A session driving the course at 1 m per `dt` s, with "gps_lat"/"gps_lon" and, when given, a
// speed channel of one value per point.
SessionData session_of(const Course& c, double dt = 0.05, std::vector<double> speed = {}) {
    SessionData s;
    std::vector<double> t, lat, lon;
    const double east = 111320.0 * std::cos(kLat0 * kPi / 180.0);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        t.push_back(static_cast<double>(i) * dt);
        lat.push_back(kLat0 + c.y[i] / 111320.0);
        lon.push_back(kLon0 + c.x[i] / east);
    }
    s.time = TimeBase(t);
    s.channels.push_back(chan("gps_lat", lat));
    s.channels.push_back(chan("gps_lon", lon));
    if (!speed.empty()) s.channels.push_back(chan("gps_speed_kmh", std::move(speed)));
    return s;
}

LapPath path_of(const SessionData& s) {
    auto p = lap_path_metres(s, "gps_lat", "gps_lon", -1e9, 1e9);
    EXPECT_TRUE(p);
    return p ? *p : LapPath{};
}

TEST(SpeedChannel, CandidatesInOrder) {
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        std::optional<std::vector<double>> expected;
    };
    ChannelCal cal_kmh{2.0, 1.0, "km/h"};
    Channel calibrated = chan("speed", {1, 2});
    calibrated.cal = cal_kmh;
    Channel no_unit = chan("speed", {1, 2});
    no_unit.cal = ChannelCal{2.0, 1.0, ""};
    const Case cases[] = {
        {"none", {chan("rpm", {1, 2})}, std::nullopt},
        {"gps speed before speed",
         {chan("speed", {5, 6}), chan("gps_speed_kmh", {1, 2})},
         std::vector<double>{1, 2}},
        {"fused speed in m/s", {chan("fused_speed", {10, 20})}, std::vector<double>{36, 72}},
        {"found after a source prefix", {chan("GoPro:Speed", {3, 4})}, std::vector<double>{3, 4}},
        {"a length mismatch passes to the next",
         {chan("gps_speed_kmh", {1, 2, 3}), chan("fus_speed_kmh", {7, 8})},
         std::vector<double>{7, 8}},
        {"one sample is not a series",
         {chan("gps_speed_kmh", {1}, std::vector<double>{0.0}), chan("Speed", {4, 5})},
         std::vector<double>{4, 5}},
        {"displayed with a unit", {calibrated}, std::vector<double>{3, 5}},
        {"stored without a unit", {no_unit}, std::vector<double>{1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = TimeBase(std::vector<double>{0.0, 1.0});
        s.channels = c.channels;
        const auto v = speed_channel(s);
        ASSERT_EQ(v.has_value(), c.expected.has_value());
        if (!v) continue;
        EXPECT_EQ(v->values, *c.expected);
        EXPECT_EQ(v->times.size(), v->values.size());
    }
}

TEST(LapPathMetres, PointsAndLimits) {
    Course c;
    c.straight(100);
    const SessionData s = session_of(c);
    const LapPath p = path_of(s);
    ASSERT_EQ(p.s.size(), 101u);
    EXPECT_EQ(p.s.front(), 0.0);
    EXPECT_NEAR(p.s.back(), 100.0, 1e-6);
    EXPECT_NEAR(p.x[50], 50.0, 1e-6);
    EXPECT_NEAR(p.y[50], 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(p.t[50], 2.5);

    // The lap range cuts the samples, bounds included; the origin is its first sample.
    const auto part = lap_path_metres(s, "gps_lat", "gps_lon", 1.0, 4.0);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->s.size(), 61u);
    EXPECT_NEAR(part->x.front(), 0.0, 1e-9);
    EXPECT_NEAR(part->s.back(), 60.0, 1e-6);

    // 9 samples in range are enough when the path is long enough; 8 are not.
    Course sparse;
    for (int i = 1; i <= 8; ++i) {
        sparse.x.push_back(10.0 * i);
        sparse.y.push_back(0.0);
    }
    const SessionData sp = session_of(sparse);
    EXPECT_TRUE(lap_path_metres(sp, "gps_lat", "gps_lon", 0.0, 0.4));
    EXPECT_FALSE(lap_path_metres(sp, "gps_lat", "gps_lon", 0.0, 0.35));
    // 50 m of path or less: none.
    Course short_course;
    short_course.straight(49);
    EXPECT_FALSE(lap_path_metres(session_of(short_course), "gps_lat", "gps_lon", -1, 1e9));
    EXPECT_FALSE(lap_path_metres(s, "lat", "gps_lon", -1, 1e9));

    // A repeated fix (standing still) is dropped; fewer than 8 kept points give none.
    SessionData still = s;
    for (Channel& ch : still.channels) ch.values.insert(ch.values.begin() + 10, ch.values[10]);
    std::vector<double> t(still.channels[0].values.size());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.05 * static_cast<double>(i);
    still.time = TimeBase(t);
    EXPECT_EQ(path_of(still).s.size(), 101u);
}

TEST(PathCurvature, CircleAndSign) {
    for (double turn : {360.0, -360.0}) {
        SCOPED_TRACE(turn);
        Course c;
        c.arc(100, turn);
        const LapPath p = path_of(session_of(c));
        const CurvatureProfile prof = path_curvature(p);
        ASSERT_EQ(prof.stations.size(), prof.kappa.size());
        EXPECT_EQ(prof.stations.size(), static_cast<std::size_t>(p.s.back() / 2) + 1);
        EXPECT_EQ(prof.stations[3], 6.0);
        EXPECT_EQ(prof.kappa[0], 0.0);  // no circle is drawn within 8 m of the ends
        for (std::size_t i = 6; i + 6 < prof.kappa.size(); ++i)
            ASSERT_NEAR(prof.kappa[i], std::copysign(0.01, turn), 1e-4) << i;
        const std::vector<double> at = curvature_at_samples(p);
        ASSERT_EQ(at.size(), p.s.size());
        EXPECT_NEAR(at[p.s.size() / 2], std::copysign(0.01, turn), 1e-4);
    }
    const CurvatureProfile empty = path_curvature(LapPath{});
    EXPECT_EQ(empty.stations, std::vector<double>{0.0});
    EXPECT_EQ(empty.kappa, std::vector<double>{0.0});
}

TEST(SegmentCorners, CircleIsOneCorner) {
    Course c;
    c.straight(60).arc(100, 360).straight(60);
    const LapPath p = path_of(session_of(c));
    const auto corners = segment_corners(p, std::nullopt, CornerConfig{});
    ASSERT_EQ(corners.size(), 1u);
    const Corner& k = corners[0];
    EXPECT_EQ(k.number, 1u);
    EXPECT_TRUE(k.left);
    EXPECT_NEAR(k.radius_m, 100.0, 1.0);
    EXPECT_NEAR(k.angle_deg, 360.0, 8.0);
    EXPECT_NEAR(k.s_entry, 60.0, 12.0);
    EXPECT_NEAR(k.s_exit, 60.0 + 200 * kPi, 12.0);
    EXPECT_LE(k.s_entry, k.s_apex);
    EXPECT_LE(k.s_apex, k.s_exit);

    // The smallest radius is 5 m (NaN too): a 100 m circle is then no corner.
    for (double r : {3.0, kNaN}) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(segment_corners(p, std::nullopt, CornerConfig{r, 25, 25}).empty());
    }
}

TEST(SegmentCorners, AngleDirectionAndApex) {
    // A 20° bend is no corner with the default 25°; a right-hander is numbered and not left.
    Course bend;
    bend.straight(80).arc(50, 20).straight(80);
    EXPECT_TRUE(segment_corners(path_of(session_of(bend)), std::nullopt, {}).empty());
    EXPECT_EQ(segment_corners(path_of(session_of(bend)), std::nullopt, {150, 15, 25}).size(), 1u);

    Course two;
    two.straight(80).arc(40, 90).straight(150).arc(30, -120).straight(80);
    const LapPath p = path_of(session_of(two));
    const auto corners = segment_corners(p, std::nullopt, {});
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_TRUE(corners[0].left);
    EXPECT_FALSE(corners[1].left);
    EXPECT_EQ(corners[1].number, 2u);
    EXPECT_NEAR(corners[0].angle_deg, 90.0, 5.0);
    EXPECT_NEAR(corners[1].angle_deg, 120.0, 5.0);
    EXPECT_NEAR(corners[1].radius_m, 30.0, 2.0);

    // With a speed series the apex is the slowest point sampled every 2 m inside the corner.
    std::vector<double> speed(two.x.size(), 100.0);
    const std::size_t slow = 80 + 63 + 150 + 10;  // metre 303, early in the second corner
    speed[slow] = 40.0;
    const SessionData sv = session_of(two, 0.05, speed);
    const auto with_speed = segment_corners(p, speed_channel(sv), {});
    ASSERT_EQ(with_speed.size(), 2u);
    EXPECT_EQ(with_speed[0].s_apex, corners[0].s_entry);  // constant speed: the first sample
    EXPECT_NEAR(with_speed[1].s_apex, p.s[slow], 1.0);
    EXPECT_NE(with_speed[1].s_apex, corners[1].s_apex);
}

// Station runs of |κ| above the candidate threshold of the default radius.
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const LapPath& p) {
    const CurvatureProfile prof = path_curvature(p);
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < prof.kappa.size();) {
        if (std::abs(prof.kappa[i]) < 0.4 / 150) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < prof.kappa.size() && std::abs(prof.kappa[j]) >= 0.4 / 150) ++j;
        runs.push_back({i, j});
        i = j;
    }
    return runs;
}

TEST(SegmentCorners, MergeGap) {
    // Two left bends with a short straight between: merged when the second run starts at most
    // the gap (merge_gap_m / 2 stations) after the first ends.
    Course c;
    c.straight(80).arc(40, 60).straight(30).arc(40, 60).straight(80);
    const LapPath p = path_of(session_of(c));
    const auto runs = runs_of(p);
    ASSERT_EQ(runs.size(), 2u);
    const double apart = static_cast<double>(runs[1].first - runs[0].second);
    EXPECT_EQ(segment_corners(p, std::nullopt, {150, 25, 2 * apart}).size(), 1u);
    EXPECT_EQ(segment_corners(p, std::nullopt, {150, 25, 2 * apart - 2}).size(), 2u);
    EXPECT_EQ(segment_corners(p, std::nullopt, {150, 25, 2 * apart + 1.9}).size(), 1u);
    // A gap below 2 m, or NaN, is one station.
    EXPECT_EQ(segment_corners(p, std::nullopt, {150, 25, kNaN}).size(), 2u);

    // Bends of opposite directions never merge.
    Course s;
    s.straight(80).arc(40, 60).arc(40, -60).straight(80);
    EXPECT_EQ(segment_corners(path_of(session_of(s)), std::nullopt, {150, 25, 1000}).size(), 2u);
}

TEST(SplitLineDistances, FirstCrossingInsideTheLap) {
    // Out 100 m east and back: a line across x = 30 m is crossed at t 1.5 s and 8.5 s.
    Course c;
    c.straight(100).arc(5, 180).straight(100);
    const SessionData s = session_of(c);
    const TimedTrack track = extract_gps_track(s, "gps_lat", "gps_lon");
    const LapPath p = path_of(s);
    const double east = 111320.0 * std::cos(kLat0 * kPi / 180.0);
    auto across = [&](double x_m) {
        const double lon = kLon0 + x_m / east;
        return Seg{{kLat0 - 0.0001, lon}, {kLat0 + 0.0003, lon}};
    };
    const std::vector<Seg> lines{across(30), across(300), across(60)};
    const auto d = split_line_distances(track, lines, 0.0, 1e9, p);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 30.0, 1e-3);
    EXPECT_NEAR(d[1], 60.0, 1e-3);
    // After the first pass the return crossing is the first inside the lap.
    const auto later = split_line_distances(track, lines, 2.0, 1e9, p);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_GT(later[0], 150.0);
    // A crossing exactly at t0 or t1 does not count.
    EXPECT_TRUE(split_line_distances(track, std::vector<Seg>{across(30)}, 1.5, 2.0, p).empty());
    EXPECT_TRUE(split_line_distances(track, std::vector<Seg>{across(30)}, 0.0, 1.5, p).empty());
}

TEST(CornerMetrics, SpeedsBrakingAndLateralG) {
    Course c;
    c.straight(500).arc(100, 90).straight(100);
    const std::size_t n = c.x.size();
    const LapPath p = path_of(session_of(c));
    const auto corners = segment_corners(p, std::nullopt, {});
    ASSERT_EQ(corners.size(), 1u);
    const Corner& k = corners[0];

    // Without speed: times only.
    const CornerMetrics none = corner_metrics(p, std::nullopt, k);
    EXPECT_EQ(none.v_min, 0.0);
    EXPECT_EQ(none.lat_g, 0.0);
    EXPECT_FALSE(none.brake_len_m);
    EXPECT_NEAR(none.t_entry, k.s_entry * 0.05, 1e-6);
    EXPECT_NEAR(none.duration_s, (k.s_exit - k.s_entry) * 0.05, 0.01);

    // At a constant 72 km/h: no braking point, 0.408 g on 100 m.
    const CornerMetrics flat =
        corner_metrics(p, speed_channel(session_of(c, 0.05, std::vector<double>(n, 72.0))), k);
    EXPECT_EQ(flat.v_entry, 72.0);
    EXPECT_EQ(flat.v_min, 72.0);
    EXPECT_FALSE(flat.brake_before_entry_m);
    EXPECT_NEAR(flat.lat_g, 20.0 * 20.0 / k.radius_m / 9.80665, 1e-12);
    EXPECT_NEAR(flat.lat_g, 0.408, 0.01);

    // 150 km/h until metre 450, braking down to 72 at metre 520, then 72 km/h.
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double m = static_cast<double>(i);
        v[i] = m <= 450 ? 150.0 : m >= 520 ? 72.0 : 150.0 - (m - 450) * 78.0 / 70.0;
    }
    const CornerMetrics brake = corner_metrics(p, speed_channel(session_of(c, 0.05, v)), k);
    EXPECT_EQ(brake.v_min, 72.0);
    ASSERT_TRUE(brake.brake_len_m);
    // The threshold is 150 − 1.56 km/h: crossed 1.4 m after metre 450, the last 2 m sample
    // above it is the one at or just after 450.
    const double s_b = k.s_apex - *brake.brake_len_m;
    EXPECT_NEAR(s_b, 451.0, 1.01);
    EXPECT_NEAR(*brake.brake_before_entry_m, k.s_entry - s_b, 1e-9);

    // An apex less than 400 m from the start scans from the start: braking from metre 0.
    Course near;
    near.straight(100).arc(100, 90).straight(100);
    const LapPath np = path_of(session_of(near));
    const auto nk = segment_corners(np, std::nullopt, {});
    ASSERT_EQ(nk.size(), 1u);
    std::vector<double> nv(near.x.size());
    for (std::size_t i = 0; i < nv.size(); ++i) nv[i] = std::max(150.0 - i, 72.0);
    const CornerMetrics early =
        corner_metrics(np, speed_channel(session_of(near, 0.05, nv)), nk[0]);
    ASSERT_TRUE(early.brake_len_m);
    EXPECT_DOUBLE_EQ(*early.brake_len_m, nk[0].s_apex);
}

TEST(DetectCorners, TableOverComparedLaps) {
    Course c;
    c.straight(100).arc(60, 90).straight(100);
    const SessionData ref = session_of(c, 0.05, std::vector<double>(c.x.size(), 90.0));
    const SessionData no_speed = session_of(c, 0.1);
    Course tiny;
    tiny.straight(30);
    const SessionData too_short = session_of(tiny);
    const std::vector<ComparedLapInput> laps{
        {"ref", &ref, 0.0, 1e9}, {"slow", &no_speed, 0.0, 1e9}, {"short", &too_short, 0.0, 1e9}};
    const auto rows = detect_corners(laps, "gps_lat", "gps_lon", {});
    ASSERT_EQ(rows.size(), 1u);
    const CornerRow& row = rows[0];
    ASSERT_EQ(row.laps.size(), 3u);
    EXPECT_EQ(row.laps[0].label, "ref");
    EXPECT_EQ(row.laps[0].v_min, 90.0);
    EXPECT_EQ(row.laps[1].v_min, 0.0);  // no speed channel
    EXPECT_NEAR(row.laps[1].duration_s, 2 * row.laps[0].duration_s, 1e-6);
    EXPECT_TRUE(std::isnan(row.laps[2].v_min));
    EXPECT_TRUE(std::isnan(row.laps[2].duration_s));

    // The polyline runs from the interpolated entry to the interpolated exit through the samples.
    const LapPath p = path_of(ref);
    std::size_t inside = 0;
    for (double d : p.s) inside += row.corner.s_entry <= d && d <= row.corner.s_exit;
    EXPECT_EQ(row.path.size(), inside + 2);
    EXPECT_NEAR(
        row.path.front()[1],
        interp_linear(p.s, p.x, row.corner.s_entry) / (111320.0 * std::cos(kLat0 * kPi / 180.0)) +
            kLon0,
        1e-9);
    EXPECT_NEAR(row.apex_lat, kLat0 + interp_linear(p.s, p.y, row.corner.s_apex) / 111320.0, 1e-9);

    EXPECT_TRUE(detect_corners({}, "gps_lat", "gps_lon", {}).empty());
    EXPECT_TRUE(
        detect_corners(std::vector<ComparedLapInput>{laps[2], laps[0]}, "gps_lat", "gps_lon", {})
            .empty());
}

}  // namespace
