// Laps of a recording: lap list and labels, lap computation from manual cuts, a trigger channel
// and a GPS gate, lap 0, sector times and the cut session.
#include "laps/laps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "formats/motec.hpp"
#include "session/session.hpp"
#include "tests/support/channels.hpp"
#include "tests/support/circuit_log.hpp"
#include "tests/support/fixtures.hpp"
#include "formats/video_telemetry.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test_channels::chan;

// n samples from 0 at `rate` Hz.
std::vector<double> times_at(std::size_t n, double rate) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / rate;
    return t;
}

std::vector<double> lap_starts(const std::vector<Lap>& laps) {
    std::vector<double> out;
    for (const Lap& l : laps) out.push_back(l.start);
    return out;
}

// The boundaries of a computed lap list: every start, then the last end.
std::vector<double> boundaries(const std::vector<Lap>& laps) {
    std::vector<double> out = lap_starts(laps);
    if (!laps.empty()) out.push_back(laps.back().end);
    return out;
}

// Equal within 1e-9, a NaN wanted where a time is missing.
void expect_times(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], 1e-9) << "at " << i;
    }
}

// --- A square circuit -------------------------------------------------------------------------
//
// The car drives the corners C0 (45.0, 7.0) -> C1 (45.0, 7.0014) -> C2 (45.001, 7.0014) -> C3
// (45.001, 7.0) -> C0, one side every 10 s (a 40 s lap), sampled at 10 Hz from C0 at t = 0. Along a
// side the position moves linearly in time, so every crossing of a line across a side is at a
// time known by hand: side k at fraction f is crossed at 10 k + 10 f (+ 40 per lap).

constexpr double kLat0 = 45.0;
constexpr double kLon0 = 7.0;
constexpr double kDLat = 0.001;
constexpr double kDLon = 0.0014;

GeoPoint square_at(double t) {
    const double lap = std::fmod(t, 40.0);
    const int side = static_cast<int>(lap / 10.0);
    const double f = (lap - 10.0 * side) / 10.0;
    switch (side) {
        case 0:
            return {kLat0, kLon0 + f * kDLon};
        case 1:
            return {kLat0 + f * kDLat, kLon0 + kDLon};
        case 2:
            return {kLat0 + kDLat, kLon0 + (1 - f) * kDLon};
        default:
            return {kLat0 + (1 - f) * kDLat, kLon0};
    }
}

// A line across side k at fraction f, 40 m long.
Seg across(int side, double f) {
    const GeoPoint p = square_at(10.0 * side + 10.0 * f);
    if (side % 2 == 0) return {{p[0] - 0.0002, p[1]}, {p[0] + 0.0002, p[1]}};
    return {{p[0], p[1] - 0.0003}, {p[0], p[1] + 0.0003}};
}

GateConfig gate_of(const Seg& s) { return GateConfig{s.a, s.b}; }

// `seconds` of driving round the square, with speed and a beacon pulse at each pass of C2.
SessionData square_session(double seconds) {
    SessionData s;
    s.time = times_at(static_cast<std::size_t>(std::lround(seconds * 10)) + 1, 10.0);
    std::vector<double> lat, lon, beacon;
    for (const double t : s.time) {
        const GeoPoint p = square_at(t);
        lat.push_back(p[0]);
        lon.push_back(p[1]);
        beacon.push_back(std::abs(std::fmod(t, 40.0) - 20.0) < 0.15 ? 1.0 : 0.0);
    }
    s.channels.push_back(chan("gps_lat", std::move(lat)));
    s.channels.push_back(chan("gps_lng", std::move(lon)));
    s.channels.push_back(chan("beacon", std::move(beacon)));
    return s;
}

// --- Lap list and labels ----------------------------------------------------------------------

TEST(LapList, FromCuts) {
    const std::vector<double> b{0.0, 10.0, 52.5, 100.0};
    EXPECT_EQ(
        laps_from_cuts(b),
        (std::vector<Lap>{{1, 0.0, 10.0, false}, {2, 10.0, 52.5, false}, {3, 52.5, 100.0, false}}));
    EXPECT_TRUE(laps_from_cuts(std::vector<double>{4.0}).empty());
}

TEST(LapList, Labels) {
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"five laps",
         laps_from_cuts(std::vector<double>{0, 1, 2, 3, 4, 5}),
         {"OUT", "1", "2", "3", "IN"}},
        {"five laps from a standing start",
         {{1, 0.5, 1, true}, {2, 1, 2}, {3, 2, 3}, {4, 3, 4}, {5, 4, 5}},
         {"0", "1", "2", "3", "IN"}},
        {"one lap", {{1, 0, 1}}, {"OUT"}},
        {"two laps", {{1, 0, 1}, {2, 1, 2}}, {"OUT", "IN"}},
        {"standing start that is also the last lap", {{1, 0, 1, true}}, {"0"}},
        {"numbers kept by a cut session", {{2, 0, 1}, {3, 1, 2}, {9, 2, 3}}, {"1", "IN", "IN"}},
        {"number 0", {{0, 0, 1}, {2, 1, 2}, {3, 2, 3}}, {"OUT", "1", "IN"}},
        {"number 11 of a list of 12", {{11, 0, 1}}, {"IN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const Lap& l : c.laps) got.push_back(lap_label(l, c.laps.size()));
        EXPECT_EQ(got, c.labels);
    }
    // Two-digit numbers, without leading zeros.
    EXPECT_EQ(lap_label(Lap{11, 0, 1}, 20), "10");
}

// --- Manual cuts and spacing ------------------------------------------------------------------

TEST(LapComputation, ManualCutsAndMinimumLapTime) {
    SessionData s;
    s.time = times_at(1001, 10.0);  // 0 .. 100 s
    struct Case {
        const char* name;
        std::vector<double> manual;
        double min_lap_s;
        std::vector<double> bounds;  // empty: no lap
    };
    const Case cases[] = {
        {"no cut", {}, 5, {}},
        {"one cut", {10}, 5, {0, 10, 100}},
        {"cut at the first sample", {0}, 5, {}},
        {"cut at the last sample", {100}, 5, {}},
        {"NaN cut", {kNaN}, 5, {}},
        {"cuts outside the recording", {-3, 140}, 5, {}},
        {"two cuts 3 s apart keep the earlier", {13, 10}, 5, {0, 10, 100}},
        {"first cut 4 s after the start", {4}, 5, {}},
        {"first cut 5 s after the start", {5}, 5, {0, 5, 100}},
        {"cuts in any order", {50, 10, 30}, 5, {0, 10, 30, 50, 100}},
        {"last lap shorter than the minimum", {97}, 5, {0, 97, 100}},
        {"spacing from the last kept cut", {10, 13, 16}, 5, {0, 10, 16, 100}},
        {"minimum 0 spaces 0.2 s", {0.5, 0.625, 0.75, 1.0}, 0, {0, 0.5, 0.75, 1.0, 100}},
        {"NaN minimum spaces 0.2 s", {0.5, 0.625, 0.75}, kNaN, {0, 0.5, 0.75, 100}},
        {"long minimum", {20, 50, 80}, 40, {0, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LapConfig cfg;
        cfg.manual = c.manual;
        cfg.min_lap_s = c.min_lap_s;
        const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
        expect_times(boundaries(laps), c.bounds);
        for (std::size_t i = 0; i < laps.size(); ++i) {
            EXPECT_EQ(laps[i].number, i + 1);
            EXPECT_FALSE(laps[i].standing_start);
        }
    }
}

TEST(LapComputation, RecordingWithoutSpan) {
    LapConfig cfg;
    cfg.manual = {1.0};
    SessionData empty;
    EXPECT_TRUE(compute_laps(empty, cfg, "gps_lat", "gps_lng").empty());
    SessionData one;
    one.time = {0.0};
    EXPECT_TRUE(compute_laps(one, cfg, "gps_lat", "gps_lng").empty());
    SessionData backwards;
    backwards.time = {5.0, 2.0};
    EXPECT_TRUE(compute_laps(backwards, cfg, "gps_lat", "gps_lng").empty());
    SessionData nan_end;
    nan_end.time = {0.0, kNaN};
    EXPECT_TRUE(compute_laps(nan_end, cfg, "gps_lat", "gps_lng").empty());
}

// --- Trigger ------------------------------------------------------------------------------------

TEST(LapComputation, TriggerCrossings) {
    struct Case {
        const char* name;
        std::vector<double> values;  // at 1 s steps from 0, padded to 10 s with the last value
        double threshold;
        Edge edge;
        std::vector<double> cuts;
    };
    const Case cases[] = {
        {"rising through a sample at the threshold", {90, 90, 100, 110}, 100, Edge::Rising, {2}},
        {"falling through a sample at the threshold", {110, 110, 100, 90}, 100, Edge::Falling, {2}},
        {"both, up and down", {90, 90, 110, 90}, 100, Edge::Both, {1.5, 2.5}},
        {"rising ignores the way down", {90, 90, 110, 90}, 100, Edge::Rising, {1.5}},
        {"falling ignores the way up", {90, 90, 110, 90}, 100, Edge::Falling, {2.5}},
        {"interpolated", {90, 90, 130}, 100, Edge::Rising, {1.25}},
        {"starting at the threshold is no crossing", {100, 100, 110}, 100, Edge::Rising, {}},
        {"a NaN sample breaks the pair", {90, 90, kNaN, 110}, 100, Edge::Rising, {}},
        {"flat at the threshold", {100, 100, 100}, 100, Edge::Both, {}},
        {"two pulses", {0, 0, 1, 0, 0, 0, 1, 0}, 0.5, Edge::Rising, {1.5, 5.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = times_at(11, 1.0);
        std::vector<double> v = c.values;
        v.resize(11, c.values.back());
        s.channels.push_back(chan("rpm", v));
        LapConfig cfg;
        cfg.trigger = TriggerConfig{"rpm", c.threshold, c.edge};
        cfg.min_lap_s = 0;
        const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
        std::vector<double> cuts = lap_starts(laps);
        if (!cuts.empty()) cuts.erase(cuts.begin());
        expect_times(cuts, c.cuts);
    }
}

TEST(LapComputation, TriggerChannelReading) {
    // Stored values 40, 40, 60 at 0, 1, 2 s, then 60 up to 10 s.
    std::vector<double> v(11, 60.0);
    v[0] = v[1] = 40.0;
    Channel calibrated = chan("rpm", v);
    calibrated.cal = ChannelCal{2.0, 0.0, "tr/min"};  // 80, 80, 120: crosses 100 at 1.5 s
    // On its own 2 Hz base the 40 -> 60 step is between 0.5 and 1 s.
    Channel on_own_time = chan("rpm", v, times_at(11, 2.0));
    // 40 up to 3 s, then 60; averaged over +-2 s: 40, 40, 44, 48, 52 ...: 45 is passed at
    // 2.25 s instead of 3.25 s.
    Channel averaged = chan("rpm", {40, 40, 40, 40, 60, 60, 60, 60, 60, 60, 60});
    averaged.filter = Filter::moving_average(4000);
    Channel low_passed = averaged;
    low_passed.filter = Filter::low_pass(0.0);  // a cut-off of 0 leaves the values
    struct Case {
        const char* name;
        Channel channel;
        double threshold;
        std::vector<double> cuts;
    };
    const Case cases[] = {
        {"stored values", chan("rpm", v), 50, {1.5}},
        {"stored values, threshold above them", chan("rpm", v), 100, {}},
        {"displayed values with calibration", calibrated, 100, {1.5}},
        {"own time base", on_own_time, 50, {0.75}},
        {"filtered before the crossings", averaged, 45, {2.25}},
        {"filter that leaves the values", low_passed, 45, {3.25}},
        {"no prefix rule", chan("GoPro:rpm", v), 50, {}},
        {"missing channel", chan("speed", v), 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = times_at(11, 1.0);
        s.channels.push_back(c.channel);
        LapConfig cfg;
        cfg.trigger = TriggerConfig{"rpm", c.threshold, Edge::Rising};
        cfg.min_lap_s = 0;
        std::vector<double> cuts = lap_starts(compute_laps(s, cfg, "gps_lat", "gps_lng"));
        if (!cuts.empty()) cuts.erase(cuts.begin());
        expect_times(cuts, c.cuts);
    }
}

// --- GPS track and gate -----------------------------------------------------------------------

TEST(GpsTrackForLaps, KeptSamples) {
    SessionData s;
    s.time = times_at(7, 1.0);
    s.channels.push_back(chan("gps_lat", {0, 45, 91, 45, kNaN, 45, 45}));
    s.channels.push_back(chan("gps_lng", {0, 7, 7, 181, 7, 7, 7}));
    TimedTrack t = extract_gps_track(s, "gps_lat", "gps_lng");
    expect_times(t.times, {1, 5, 6});
    EXPECT_EQ(t.points[0], (GeoPoint{45, 7}));

    // gps_valid below 0.5, NaN or missing drops the sample; it is matched by exact name only.
    s.channels.push_back(chan("gps_valid", {1, 1, 1, 1, 1, 0.2, kNaN}));
    expect_times(extract_gps_track(s, "gps_lat", "gps_lng").times, {1});
    s.channels.back().values = {1, 1};
    expect_times(extract_gps_track(s, "gps_lat", "gps_lng").times, {1});
    s.channels.back().name = "GoPro:gps_valid";
    expect_times(extract_gps_track(s, "gps_lat", "gps_lng").times, {1, 5, 6});

    // A longitude on its own time base is resampled at the latitude's times; names are exact.
    SessionData r;
    r.time = times_at(3, 1.0);
    r.channels.push_back(chan("gps_lat", {45, 45, 45}));
    r.channels.push_back(chan("gps_lng", {7.0, 7.2}, std::vector<double>{0.0, 2.0}));
    t = extract_gps_track(r, "gps_lat", "gps_lng");
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_NEAR(t.points[1][1], 7.1, 1e-12);
    EXPECT_TRUE(extract_gps_track(r, "lat", "gps_lng").times.empty());
    EXPECT_TRUE(extract_gps_track(r, "gps_lat", "lng").points.empty());
}

TEST(GateCrossings, Cases) {
    const GateConfig gate = gate_of(across(0, 0.3125));
    const GeoPoint on = square_at(3.125);
    const GeoPoint before = square_at(2.0);
    const GeoPoint after = square_at(4.0);
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<GeoPoint> points;
        std::vector<double> crossings;
    };
    const Case cases[] = {
        {"crossed once", {2, 4}, {before, after}, {3.125}},
        {"out and back", {2, 4, 6}, {before, after, before}, {3.125, 4.875}},
        {"a sample on the line counts on both segments", {2, 3, 4}, {before, on, after}, {3, 3}},
        {"passing beside the gate", {2, 4}, {{45.01, before[1]}, {45.01, after[1]}}, {}},
        {"along the line", {2, 4}, {gate.a, gate.b}, {}},
        {"standing still", {2, 4}, {before, before}, {}},
        {"one sample", {2}, {before}, {}},
        {"lists of different lengths", {2, 4, 6}, {before, after}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_times(detect_gate_crossings(c.times, c.points, gate), c.crossings);
    }
}

TEST(LapComputation, GpsGate) {
    const SessionData s = square_session(137.0);
    const GeoPoint p1 = square_at(18.125);
    const GeoPoint p2 = square_at(21.875);
    const double dlat = (p2[0] - p1[0]) / 4;
    const double dlon = (p2[1] - p1[1]) / 4;
    const Seg corner{{p1[0] - dlat, p1[1] - dlon}, {p2[0] + dlat, p2[1] + dlon}};
    struct Case {
        const char* name;
        Seg line;
        double min_lap_s;
        std::vector<double> bounds;
    };
    const Case cases[] = {
        {"gate once a lap", across(0, 0.625), 5, {0, 6.25, 46.25, 86.25, 126.25, 137}},
        {"first crossing within the minimum",
         across(0, 0.3125),
         5,
         {0, 43.125, 83.125, 123.125, 137}},
        {"gate on a sample", across(0, 0.5), 5, {0, 5, 45, 85, 125, 137}},
        // Across C2's two sides: crossed at 18.125 and 21.875 each lap; the second crossing,
        // 3.75 s after the first, falls inside the minimum lap time.
        {"gate crossed twice within the minimum", corner, 5, {0, 18.125, 58.125, 98.125, 137}},
        {"twice with a short minimum",
         corner,
         0,
         {0, 18.125, 21.875, 58.125, 61.875, 98.125, 101.875, 137}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LapConfig cfg;
        cfg.gate = gate_of(c.line);
        cfg.min_lap_s = c.min_lap_s;
        const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
        expect_times(boundaries(laps), c.bounds);
    }
    // Without the position channels the gate gives nothing.
    LapConfig cfg;
    cfg.gate = gate_of(across(0, 0.3125));
    EXPECT_TRUE(compute_laps(s, cfg, "lat", "lng").empty());
}

TEST(LapComputation, SourcesTogether) {
    // Manual cut, beacon trigger (C2 at 20 s + 40 k, crossed up at 19.85) and gate together.
    const SessionData s = square_session(137.0);
    LapConfig cfg;
    cfg.manual = {70.0};
    cfg.trigger = TriggerConfig{"beacon", 0.5, Edge::Rising};
    cfg.gate = gate_of(across(0, 0.3125));
    cfg.min_lap_s = 15;
    const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
    // Cuts 3.125 (dropped: < 15 s), 19.85, 43.125, 59.85, 70 (dropped), 83.125, 99.85, 123.125.
    expect_times(boundaries(laps), {0, 19.85, 43.125, 59.85, 83.125, 99.85, 123.125, 137});
}

// --- Lap 0 --------------------------------------------------------------------------------------

TEST(LapComputation, StandingStart) {
    // 10 Hz from 0 to 120 s; a manual cut at 90 s.
    const std::vector<double> time = times_at(1201, 10.0);
    auto ramp = [&](double from, double slope, double top) {
        std::vector<double> v;
        for (const double t : time) v.push_back(std::clamp((t - from) * slope, 0.0, top));
        return v;
    };
    // 1 Hz GPS: standing until 20 s, then 10 m/s north (36 km/h exactly, 6371 km earth radius):
    // smoothed speeds 0 at 19 s, 12 at 20 s, so 5 km/h is passed at 19 + 5/12 s.
    const double step = 10.0 / 6371000.0 * 180.0 / std::numbers::pi;
    std::vector<double> gps_t = times_at(121, 1.0);
    std::vector<double> lat, lon;
    for (const double t : gps_t) {
        lat.push_back(45.0 + std::max(t - 20.0, 0.0) * step);
        lon.push_back(7.0);
    }
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        Lap0Config lap0;
        double start;
        bool standing;
    };
    const Case cases[] = {
        // 8 km/h per s from 20 s: 4.8 at 20.6 s, 5.6 at 20.7 s, so 5 is passed at 20.625 s.
        {"recorded speed", {chan("gps_speed_kmh", ramp(20, 8, 100))}, {5, 30}, 20.625, true},
        {"found with the prefix rule",
         {chan("VBOX:gps_speed_kmh", ramp(20, 8, 100))},
         {5, 30},
         20.625,
         true},
        {"never reaches go before the cut",
         {chan("gps_speed_kmh", ramp(20, 8, 25))},
         {5, 30},
         0,
         false},
        {"go reached only after the cut",
         {chan("gps_speed_kmh", ramp(87, 8, 100))},
         {5, 30},
         0,
         false},
        {"never stopped",
         {chan("gps_speed_kmh", std::vector<double>(1201, 50))},
         {5, 30},
         0,
         false},
        {"stopped at the first sample only leaves the start",
         {chan("gps_speed_kmh", ramp(0, 50, 100))},
         {0, 30},
         0,
         false},
        {"speed from the GPS track",
         {chan("gps_lat", lat, gps_t), chan("gps_lng", lon, gps_t)},
         {5, 30},
         19.0 + 5.0 / 12.0,
         true},
        {"recorded speed shorter than its time base falls back to the track",
         {chan("gps_speed_kmh", std::vector<double>(100, 0.0)), chan("gps_lat", lat, gps_t),
          chan("gps_lng", lon, gps_t)},
         {5, 30},
         19.0 + 5.0 / 12.0,
         true},
        {"no speed at all", {}, {5, 30}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = time;
        s.channels = c.channels;
        LapConfig cfg;
        cfg.manual = {90.0};
        cfg.lap0 = c.lap0;
        const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
        ASSERT_EQ(laps.size(), 2u);
        EXPECT_NEAR(laps[0].start, c.start, 1e-9);
        EXPECT_EQ(laps[0].standing_start, c.standing);
        EXPECT_EQ(laps[0].end, 90.0);
        EXPECT_EQ(laps[1], (Lap{2, 90.0, 120.0, false}));
        EXPECT_EQ(lap_label(laps[0], laps.size()), c.standing ? "0" : "OUT");
    }
}

// --- Sector times -------------------------------------------------------------------------------

TEST(SectorTimes, Cases) {
    const SessionData s = square_session(137.0);
    LapConfig cfg;
    cfg.gate = gate_of(across(0, 0.625));
    const auto laps = compute_laps(s, cfg, "gps_lat", "gps_lng");
    ASSERT_EQ(laps.size(), 5u);        // 0, 6.25, 46.25, 86.25, 126.25, 137
    const Seg s1 = across(1, 0.4375);  // 14.375 s into each lap of the square
    const Seg s2 = across(2, 0.625);   // 26.25 s
    // Across the middle of sides 1 and 3: met at 15 s and 35 s.
    const Seg twice{{kLat0 + 0.0005, kLon0 - 0.0003}, {kLat0 + 0.0005, kLon0 + 0.0017}};
    using Sectors = std::vector<std::vector<double>>;
    struct Case {
        const char* name;
        std::vector<Seg> splits;
        std::string lat;
        Sectors sectors;
    };
    // The out lap (6.25 s) meets no line; the in lap (10.75 s) ends before the second line: its
    // last two sectors are missing, each sector staying in the column of its line.
    const Case cases[] = {
        {"no split line", {}, "gps_lat", {{6.25}, {40}, {40}, {40}, {10.75}}},
        {"two split lines",
         {s1, s2},
         "gps_lat",
         {{kNaN, kNaN, kNaN},
          {8.125, 11.875, 20},
          {8.125, 11.875, 20},
          {8.125, 11.875, 20},
          {8.125, kNaN, kNaN}}},
        {"listed against the driving order",
         {s2, s1},
         "gps_lat",
         {{kNaN, kNaN, kNaN},
          {8.125, 11.875, 20},
          {8.125, 11.875, 20},
          {8.125, 11.875, 20},
          {8.125, kNaN, kNaN}}},
        {"a line crossed twice counts once",
         {twice},
         "gps_lat",
         {{kNaN, kNaN}, {8.75, 31.25}, {8.75, 31.25}, {8.75, 31.25}, {8.75, 2.0}}},
        {"no position channels", {s1, s2}, "lat", {{6.25}, {40}, {40}, {40}, {10.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sectors got = compute_sector_times(s, laps, c.splits, c.lat, "gps_lng");
        ASSERT_EQ(got.size(), c.sectors.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            expect_times(got[i], c.sectors[i]);
        }
    }
    EXPECT_TRUE(compute_sector_times(s, {}, std::vector<Seg>{s1}, "gps_lat", "gps_lng").empty());
}

TEST(SectorTimes, PerLapStep) {
    using Lists = std::vector<std::vector<double>>;
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        Lists crossings;  // per line
        Lists sectors;    // per lap
    };
    const std::vector<Lap> two{{1, 0, 10}, {2, 10, 20}};
    const std::vector<Lap> four{{1, 0, 10}, {2, 10, 20}, {3, 20, 30}, {4, 30, 40}};
    const Case cases[] = {
        // Without a full lap the lines are placed by the first lap that meets them. Line 0 at 4
        // and 12 (and again at 15, ignored); line 1 at 10 (a bound: not inside) and 6.
        {"first crossings inside", two, {{4, 12, 15}, {10, 6}}, {{4, 2, 4}, {2, kNaN, kNaN}}},
        // The full lap 2 meets line 1 (13) before line 0 (17): that is the columns' order; the
        // out lap meets line 1 only, the in lap meets them the other way round.
        {"the first full lap orders the columns",
         four,
         {{17, 27, 32}, {3, 13, 23, 38}},
         {{3, kNaN, kNaN}, {3, 4, 3}, {3, 4, 3}, {8, kNaN, 8}}},
        {"a line no lap meets has no column", two, {{4, 14}, {25}}, {{4, 6}, {4, 6}}},
        {"no line met at all", two, {{}, {30}}, {{10}, {10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = lap_sector_durations(c.laps, c.crossings);
        ASSERT_EQ(got.size(), c.sectors.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            expect_times(got[i], c.sectors[i]);
        }
        // The list's order does not matter.
        const Lists reversed(c.crossings.rbegin(), c.crossings.rend());
        const auto again = lap_sector_durations(c.laps, reversed);
        for (std::size_t i = 0; i < got.size(); ++i) expect_times(again[i], c.sectors[i]);
    }
    expect_times(successive_differences(std::vector<double>{1, 4, 4, 9}), {3, 0, 5});
    EXPECT_TRUE(successive_differences(std::vector<double>{1}).empty());
}

// Sectors placed on the time axis from their durations: forward from the start up to the first
// missing one, back from the end after the last missing one.
TEST(SectorTimes, Spans) {
    using Span = std::optional<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<double> durations;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {"all known",
         {3, 4, 3},
         {std::pair{10.0, 13.0}, std::pair{13.0, 17.0}, std::pair{17.0, 20.0}}},
        {"the last two missing", {3, kNaN, kNaN}, {std::pair{10.0, 13.0}, {}, {}}},
        {"the first two missing", {kNaN, kNaN, 3}, {{}, {}, std::pair{17.0, 20.0}}},
        // Lines 1 and 4 missed: S3 lies between two missing sectors and has no place.
        {"between two gaps",
         {2, kNaN, 3, kNaN, 1},
         {std::pair{10.0, 12.0}, {}, {}, {}, std::pair{19.0, 20.0}}},
        {"none", {}, {}},
    };
    std::vector<Span> out{Span{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sector_spans(Lap{2, 10.0, 20.0, false}, c.durations, out);
        EXPECT_EQ(out, c.spans);
    }
}

TEST(LapKinds, FullTimedAndFastest) {
    Lap standing{1, 0, 50, true};
    const std::vector<Lap> laps{standing, {2, 50, 110}, {3, 110, 160}, {4, 160, 170}};
    const bool full[] = {false, true, true, false};
    const bool timed[] = {true, true, true, false};
    for (std::size_t i = 0; i < laps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(is_full_lap(laps[i], laps.size()), full[i]);
        EXPECT_EQ(is_timed_lap(laps[i], laps.size()), timed[i]);
        // Exactly the laps the strip labels with a number, and lap 0.
        const std::string label = lap_label(laps[i], laps.size());
        EXPECT_EQ(timed[i], label != "OUT" && label != "IN");
    }
    // The standing start (50 s) is the fastest timed lap, never the 10 s in lap.
    EXPECT_EQ(fastest_timed_lap(laps, 4), 0u);
    EXPECT_EQ(fastest_timed_lap(laps, 4, 0), 2u);
    // A derived list keeps its numbers: against the main count of 4, lap 3 is full.
    EXPECT_EQ(fastest_timed_lap(std::vector<Lap>{laps[2]}, 4), 0u);
    EXPECT_FALSE(fastest_timed_lap(std::vector<Lap>{laps[2]}, 3));
    EXPECT_FALSE(fastest_timed_lap(std::vector<Lap>{{2, 5, 5}}, 4)) << "no duration";
    EXPECT_FALSE(fastest_timed_lap({}, 0));
}

// --- Cut session --------------------------------------------------------------------------------

// 100 Hz from 0 to 195 s; "n" holds the sample index, "slow" is 10 Hz on its own time base.
SessionData cut_source() {
    SessionData s;
    s.source = "/data/run.ld";
    s.epoch_utc = 1.7e9;
    s.epoch_hint_utc = 1.7e9;
    s.warnings = {"remark"};
    s.time = times_at(19501, 100.0);
    std::vector<double> n(s.time.size());
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<double>(i);
    Channel index = chan("n", n);
    index.cal = ChannelCal{2.0, 1.0, "u"};
    index.filter = Filter::low_pass(3.0);
    index.formula = "x";
    index.computed = true;
    s.channels.push_back(std::move(index));
    std::vector<double> slow_t = times_at(1951, 10.0);
    std::vector<double> slow_v(slow_t.size());
    for (std::size_t i = 0; i < slow_v.size(); ++i) slow_v[i] = 1000.0 + static_cast<double>(i);
    slow_v.resize(1500);  // values stop at 149.9 s
    s.channels.push_back(chan("slow", slow_v, slow_t));
    Channel text = chan("gear", std::vector<double>(10, 1.0));  // shorter than the time base
    text.labels = std::vector<std::string>{"N", "1"};
    s.channels.push_back(std::move(text));
    return s;
}

TEST(CutSession, TwoLapsOutOfOrder) {
    const SessionData s = cut_source();
    const std::vector<Lap> laps{{3, 130, 195}, {1, 0, 60, true}};
    const CutSession cut = extract_laps(s, laps);

    EXPECT_EQ(cut.duration, 125.0);
    EXPECT_EQ(cut.segments, (std::vector<CutSegment>{{0, 60, 0}, {130, 195, 60}}));
    EXPECT_EQ(cut.laps, (std::vector<Lap>{{1, 0, 60, false}, {3, 60, 125, false}}));

    // Common time: 6001 samples of lap 1, then 6501 of lap 3, 60 s twice at the join.
    const SessionData& c = cut.session;
    ASSERT_EQ(c.time.size(), 12502u);
    EXPECT_EQ(c.time[6000], 60.0);
    EXPECT_EQ(c.time[6001], 60.0);
    EXPECT_NEAR(c.time[6002], 60.01, 1e-9);
    EXPECT_EQ(c.time.back(), 125.0);
    EXPECT_FALSE(c.epoch_utc);
    EXPECT_FALSE(c.epoch_hint_utc);
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(c.source, "/data/run.ld");

    // Values kept as stored, sample for sample; every other field copied.
    ASSERT_EQ(c.channels.size(), 3u);
    const Channel& n = c.channels[0];
    EXPECT_FALSE(n.time);
    ASSERT_EQ(n.values.size(), 12502u);
    EXPECT_EQ(n.values[6000], 6000.0);
    EXPECT_EQ(n.values[6001], 13000.0);
    EXPECT_EQ(n.values.back(), 19500.0);
    EXPECT_EQ(n.cal, s.channels[0].cal);
    EXPECT_EQ(n.filter, s.channels[0].filter);
    EXPECT_EQ(n.formula, s.channels[0].formula);
    EXPECT_TRUE(n.computed);

    // The 10 Hz channel keeps its rate on its own, shifted base; values past its end are NaN.
    const Channel& slow = c.channels[1];
    ASSERT_TRUE(slow.time);
    ASSERT_EQ(slow.time->size(), 601u + 651u);
    ASSERT_EQ(slow.values.size(), slow.time->size());
    EXPECT_EQ((*slow.time)[600], 60.0);
    EXPECT_EQ((*slow.time)[601], 60.0);
    EXPECT_NEAR((*slow.time)[602], 60.1, 1e-9);
    EXPECT_EQ(slow.values[600], 1600.0);
    EXPECT_EQ(slow.values[601], 2300.0);
    EXPECT_TRUE(std::isnan(slow.values.back()));
    EXPECT_EQ(slow.name, "slow");

    // A common-time channel shorter than the time base reads NaN past its values.
    const Channel& gear = c.channels[2];
    ASSERT_EQ(gear.values.size(), 12502u);
    EXPECT_EQ(gear.values[9], 1.0);
    EXPECT_TRUE(std::isnan(gear.values[10]));
    EXPECT_EQ(gear.labels, s.channels[2].labels);
}

TEST(CutSession, EdgeCases) {
    const SessionData s = cut_source();
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        double duration;
        std::vector<double> time;  // expected common time when short
        std::size_t samples;
    };
    constexpr double kEps = 2.220446049250313e-16;
    const Case cases[] = {
        {"no lap", {}, 0, {0, kEps}, 0},
        {"end before start", {{4, 50, 40}}, 0, {0, kEps}, 0},
        {"NaN bounds", {{4, kNaN, 40}, {5, 50, kNaN}}, 0, {0, kEps}, 0},
        {"a lap between two samples", {{4, 10.001, 10.009}}, 0.008, {0, 0.008}, 0},
        {"one sample", {{4, 10.005, 10.015}}, 0.01, {0, 0.01}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutSession cut = extract_laps(s, c.laps);
        EXPECT_NEAR(cut.duration, c.duration, 1e-12);
        expect_times(cut.session.time, c.time);
        EXPECT_EQ(cut.session.channels[0].values.size(), c.samples);
        EXPECT_EQ(cut.laps.size(), c.laps.size());
        for (const Lap& l : cut.laps) EXPECT_GE(l.end, l.start);
    }
    // Equal starts keep their given order.
    const CutSession tie = extract_laps(s, std::vector<Lap>{{7, 10, 20}, {2, 10, 12}});
    EXPECT_EQ(tie.laps, (std::vector<Lap>{{7, 0, 10}, {2, 10, 12}}));
}

// --- Real recordings ----------------------------------------------------------------------------

TEST(LapsReal, MotecRunningLapTimeTrigger) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    // "Running Lap Time" (1 Hz) falls back to about 2 s where "Lap Number" steps up (162, 225,
    // 290, 354 s); "Lap Time" then gives the lap just done: 63.68, 65.18, 63.75 s.
    LapConfig cfg;
    cfg.trigger = TriggerConfig{"Running Lap Time", 30.0, Edge::Falling};
    const auto laps = compute_laps(*s, cfg, "gps_lat", "gps_lng");
    ASSERT_EQ(laps.size(), 5u);
    const double steps[] = {162, 225, 290, 354};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(laps[i].end, steps[i] - 1.0);
        EXPECT_LT(laps[i].end, steps[i]);
    }
    EXPECT_NEAR(laps[2].end - laps[2].start, 65.18, 1.0);
    EXPECT_NEAR(laps[3].end - laps[3].start, 63.75, 1.0);
    EXPECT_EQ(laps.back().end, s->time.back());

    // The cut session of laps "1" and "2": each own time base keeps its rate and its samples.
    const std::vector<Lap> chosen{laps[1], laps[2]};
    const CutSession cut = extract_laps(*s, chosen);
    EXPECT_NEAR(cut.duration, laps[2].end - laps[1].start, 1e-9);
    ASSERT_EQ(cut.session.channels.size(), s->channels.size());
    const Channel& steer = cut.session.channels[77];  // "Steered Angle", 20 Hz
    const Channel& source = s->channels[77];
    ASSERT_TRUE(steer.time);
    std::size_t inside = 0;
    for (const double t : *source.time) inside += t >= laps[1].start && t <= laps[2].end;
    EXPECT_EQ(steer.time->size(), inside);
    EXPECT_GE(steer.time->front(), 0.0);
    EXPECT_LE(steer.time->back(), cut.duration);
    EXPECT_EQ(steer.values.size(), steer.time->size());
    // Channels that shared a time base share its cut: one cut buffer per source buffer.
    EXPECT_EQ(distinct_time_buffers(cut.session), distinct_time_buffers(*s));
    for (std::size_t i = 0; i + 1 < s->channels.size(); ++i) {
        const Channel& a = s->channels[i];
        const Channel& b = s->channels[i + 1];
        if (a.time && b.time && a.time->shares(*b.time)) {
            EXPECT_TRUE(cut.session.channels[i].time->shares(*cut.session.channels[i + 1].time));
        }
    }
}

TEST(LapsReal, VboxGateAndStandingStart) {
    const std::filesystem::path path = OSTRALE_FIXTURES_DIR "/vbox/Example_File.VBO";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path.string();
    auto r = open_telemetry_source(path);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    const auto [lat, lon] = resolve_position_source(s);
    const TimedTrack track = extract_gps_track(s, lat, lon);
    ASSERT_EQ(track.times.size(), 1833u);

    // A gate across the path at its sample at 9 s (perpendicular to the motion around it).
    const std::size_t mid = 900;
    const GeoPoint p = track.points[mid];
    const double dlat = track.points[mid + 50][0] - track.points[mid - 50][0];
    const double dlon = track.points[mid + 50][1] - track.points[mid - 50][1];
    const double scale = 1e-4 / std::hypot(dlat, dlon);
    LapConfig cfg;
    cfg.gate = GateConfig{{p[0] - dlon * scale, p[1] + dlat * scale},
                          {p[0] + dlon * scale, p[1] - dlat * scale}};
    cfg.min_lap_s = 5;
    auto laps = compute_laps(s, cfg, lat, lon);
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_NEAR(laps[0].end, track.times[mid], 0.5);
    EXPECT_EQ(laps[1].end, s.time.back());

    // The car creeps off from rest (gps_speed_kmh 0.018 at 0 s, 0.49 at 2 s): with 0.1 km/h as
    // standstill and 0.4 as moving, lap 0 starts where the speed passes 0.1 in the first 2 s.
    cfg.lap0 = Lap0Config{0.1, 0.4};
    laps = compute_laps(s, cfg, lat, lon);
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_TRUE(laps[0].standing_start);
    EXPECT_GT(laps[0].start, 0.0);
    EXPECT_LT(laps[0].start, 2.0);
    const Channel& speed = s.channels[*find_channel(s, "gps_speed_kmh")];
    const auto at = resample_linear(channel_time(s, speed), displayed_values(speed),
                                    std::vector<double>{laps[0].start});
    EXPECT_NEAR(at[0], 0.1, 1e-9);
}

// The circuit log: an out lap, the flying lap, a lap into the pits and the car in the pit lane.
// The second split line lies beside the pit lane: the lap into the pits misses it, and its last
// two sectors are "—" in their own columns instead of sliding left. Crossing times of the lines
// counted with numpy over the raw rows: the first at 57.41, 175.04 and 290.69 s, the second at
// 129.06 and 244.04 s.
TEST(LapsReal, SplitLinesOnTheCircuitLog) {
    SKIP_WITHOUT_FIXTURE(circuit_log::path());
    const auto log = circuit_log::cut_log();
    ASSERT_TRUE(log) << "the circuit log does not read";
    const std::vector<Lap>& laps = log->laps;
    ASSERT_EQ(laps.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(laps[i].end, circuit_log::kCrossings[i], 0.05);
    const auto sectors =
        compute_sector_times(log->session, laps, log->splits, "gps_lat", "gps_lng");
    ASSERT_EQ(sectors.size(), 4u);
    for (const auto& lap : sectors) ASSERT_EQ(lap.size(), 3u);
    const double flying = laps[1].start;
    EXPECT_NEAR(sectors[0][0], 57.41, 0.05);
    EXPECT_NEAR(sectors[0][1], 129.06 - 57.41, 0.05);
    EXPECT_NEAR(sectors[1][0], 175.04 - flying, 0.05);
    EXPECT_NEAR(sectors[1][1], 244.04 - 175.04, 0.05);
    EXPECT_NEAR(sectors[1][0] + sectors[1][1] + sectors[1][2], 114.959, 0.002);
    EXPECT_NEAR(sectors[2][0], 290.69 - laps[2].start, 0.05);
    EXPECT_TRUE(std::isnan(sectors[2][1]));
    EXPECT_TRUE(std::isnan(sectors[2][2]));
    for (double d : sectors[3]) EXPECT_TRUE(std::isnan(d)) << "the pit lane meets no line";
    // The lines listed the other way round give the same columns.
    const std::vector<Seg> reversed{log->splits[1], log->splits[0]};
    const auto again = compute_sector_times(log->session, laps, reversed, "gps_lat", "gps_lng");
    for (std::size_t i = 0; i < 4; ++i) expect_times(again[i], sectors[i]);
}

}  // namespace
