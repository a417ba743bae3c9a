/*
 * Checks linear table lookup, the running distance of a session and the distance tables of its
 * laps. The first two build on plain columns: a lookup answers one query, and a session's speed
 * channel, or failing that its positions, is summed into metres against time. The lap tables
 * instead read a recorded distance channel, cut it to a time span and count both time and distance
 * from the span's start. Most tests are tables of cases run in one loop, with a trace naming the
 * case that failed. A missing result is an empty optional, distinct from a series holding NaN.
 */
#include "laps/dist.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/channels.hpp"

using test_channels::chan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN compares unequal to itself, so a plain == would reject an expected NaN. Other values must
// match exactly.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(InterpLinear, Table) {
    struct Case {
        const char* name;
        std::vector<double> xs;
        std::vector<double> ys;
        double x;
        double expected;
    };
    // Between rows, the query 1.25 lies a quarter of the way from 20 to 40, giving 25. With ys one
    // row short, the row at x = 2 is ignored, so 1.5 is already past the last row and gives 20
    // rather than 30.
    const Case cases[] = {
        {"empty table gives the query", {}, {}, 2.5, 2.5},
        {"one row, any query", {1.0}, {7.0}, -3.0, 7.0},
        {"one row, NaN query", {1.0}, {7.0}, kNaN, 7.0},
        {"before the first row", {0, 1, 2}, {10, 20, 40}, -1.0, 10.0},
        {"after the last row", {0, 1, 2}, {10, 20, 40}, 5.0, 40.0},
        {"between rows", {0, 1, 2}, {10, 20, 40}, 1.25, 25.0},
        {"exact inner abscissa", {0, 1, 2}, {10, 20, 40}, 1.0, 20.0},
        {"repeated abscissa takes its last row", {0, 1, 1, 2}, {0, 5, 6, 7}, 1.0, 6.0},
        {"repeated first abscissa takes the first row", {0, 0, 1}, {3, 4, 5}, 0.0, 3.0},
        {"NaN query on two rows", {0, 1}, {3, 4}, kNaN, kNaN},
        {"NaN query on equal first abscissas", {0, 0, 1}, {3, 4, 5}, kNaN, 3.0},
        {"only the shorter column's rows", {0, 1, 2}, {10, 20}, 1.5, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_PRED2(same, interp_linear(c.xs, c.ys, c.x), c.expected);
    }
}

Channel calibrated(std::string name, std::vector<double> values, double scale, std::string unit) {
    Channel c = chan(std::move(name), std::move(values));
    c.cal = ChannelCal{scale, 0.0, std::move(unit)};
    return c;
}

TEST(ComputeDistance, SourcesAndSteps) {
    struct Case {
        const char* name;
        std::vector<double> time;
        std::vector<Channel> channels;
        std::optional<std::vector<double>> expected;  // metres; none: no result
    };
    // 36 km/h is 10 m/s. The 18 to 54 case averages 36 over its step, where either end alone would
    // give 5 or 15 m. After the backward step, time runs from 0.5 to 1.5 and adds a full second's
    // 10 m. Had the calibrated speed been read raw, the result would be about 2.8 m.
    const Case cases[] = {
        {"36 km/h for one second is 10 m",
         {0, 1},
         {chan("speed", {36, 36})},
         std::vector<double>{0, 10}},
        {"a backward step adds nothing",
         {0, 1, 0.5, 1.5},
         {chan("speed", {36, 36, 36, 36})},
         std::vector<double>{0, 10, 10, 20}},
        {"gps_speed_kmh before speed",
         {0, 1},
         {chan("speed", {72, 72}), chan("gps_speed_kmh", {36, 36})},
         std::vector<double>{0, 10}},
        {"a prefixed gps_speed_kmh is found",
         {0, 1},
         {chan("speed", {72, 72}), chan("GoPro:gps_speed_kmh", {18, 54})},
         std::vector<double>{0, 10}},
        {"displayed values of a calibrated speed",
         {0, 1},
         {calibrated("speed", {10, 10}, 3.6, "km/h")},
         std::vector<double>{0, 10}},
        {"a NaN speed makes the rest NaN",
         {0, 1, 2, 3},
         {chan("speed", {36, kNaN, 36, 36})},
         std::vector<double>{0, kNaN, kNaN, kNaN}},
        {"no speed and no position", {0, 1}, {chan("rpm", {1, 2})}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = c.time;
        s.channels = c.channels;
        const auto d = compute_distance(s);
        // Presence is compared first, because the lines below dereference both optionals.
        ASSERT_EQ(d.has_value(), c.expected.has_value());
        if (!d) continue;
        EXPECT_EQ(d->times, c.time);
        ASSERT_EQ(d->values.size(), c.expected->size());
        for (std::size_t i = 0; i < d->values.size(); ++i) {
            SCOPED_TRACE(i);
            // The tolerance absorbs rounding, but a difference involving NaN is never below it, so
            // expected NaN needs the first test.
            EXPECT_TRUE(same(d->values[i], (*c.expected)[i]) ||
                        std::abs(d->values[i] - (*c.expected)[i]) < 1e-12)
                << d->values[i];
        }
    }
}

TEST(ComputeDistance, FromPositionsOnTheLatitudeTimes) {
    SessionData s;
    s.time = {0, 1, 2};
    // The longitude's own times are not used; the shortest column sets the length.
    s.channels = {chan("gps_lat", {45.0, 45.001, 45.001, 45.002}, std::vector<double>{0, 1, 2, 3}),
                  chan("gps_lng", {5.0, 5.0, 5.0}, std::vector<double>{7, 8, 9})};
    const auto d = compute_distance(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->times, (std::vector<double>{0, 1, 2}));
    ASSERT_EQ(d->values.size(), 3u);
    const double step = 0.001 * std::numbers::pi / 180.0 * 6371000.0;  // about 111.2 m
    // The step is an arc of 0.001 degrees on a sphere of radius 6371 km. The second and third
    // fixes coincide, so the total stays at one step.
    EXPECT_NEAR(d->values[1], step, 1e-6);
    EXPECT_NEAR(d->values[2], step, 1e-6);
    EXPECT_NEAR(step, 111.2, 0.01);

    // A (0, 0) fix counts as a real position, a NaN one spoils the rest.
    s.channels = {chan("gps_lat", {0.0, 0.0, kNaN}), chan("gps_lng", {0.0, 0.001, 0.0})};
    const auto z = compute_distance(s);
    ASSERT_TRUE(z);
    // On the equator a degree of longitude is as long as one of latitude, so the same step
    // applies.
    EXPECT_NEAR(z->values[1], step, 1e-6);
    EXPECT_TRUE(std::isnan(z->values[2]));
}

TEST(DistanceSeries, LapTables) {
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        double t0, t1;
        std::optional<DistanceTable> expected;
    };
    const std::vector<double> time{0, 1, 2, 3, 4};
    // In the first case the distance at 0.5 s interpolates to 5, so the samples at 1, 2 and 3 s
    // become 5, 15 and 25, and the end at 3.5 s closes at 35 - 5 = 30. In the re-zeroed case,
    // interpolating between 510 and 4 would give 257. The slope after the start carried back gives
    // 4 - 5 = -1 instead, hence 5, 15 and 25.
    const Case cases[] = {
        {"samples inside, closed at the end",
         {chan("distance", {0, 10, 20, 30, 40})},
         0.5,
         3.5,
         DistanceTable{{0, 0.5, 1.5, 2.5, 3.0}, {0, 5, 15, 25, 30}}},
        {"channel re-zeroed at the lap start: the start read from the lap's side",
         {chan("distance", {500, 510, 4, 14, 24})},
         1.5,
         4.0,
         DistanceTable{{0, 0.5, 1.5, 2.5}, {0, 5, 15, 25}}},
        {"channel missing before the lap start",
         {chan("distance", {kNaN, kNaN, 4, 14, 24})},
         1.5,
         4.0,
         DistanceTable{{0, 0.5, 1.5, 2.5}, {0, 5, 15, 25}}},
        {"stalled and backward samples are skipped",
         {chan("distance", {0, 10, 10, 5, 40})},
         0.0,
         4.0,
         DistanceTable{{0, 1, 4}, {0, 10, 40}}},
        {"closing row left out when the distance has not risen",
         {chan("distance", {0, 10, 20, 20, 20})},
         0.0,
         3.5,
         DistanceTable{{0, 1, 2}, {0, 10, 20}}},
        {"no sample strictly inside",
         {chan("distance", {0, 10, 20, 30, 40})},
         1.0,
         2.0,
         std::nullopt},
        {"values and time base of different lengths",
         {chan("distance", {0, 10, 20, 30})},
         0.0,
         4.0,
         std::nullopt},
        {"a prefixed distance is not used",
         {chan("GoPro:distance", {0, 10, 20, 30, 40})},
         0.0,
         4.0,
         std::nullopt},
        {"stored values, calibration ignored",
         {calibrated("distance", {0, 10, 20, 30, 40}, 2.0, "m")},
         1.0,
         3.0,
         DistanceTable{{0, 1, 2}, {0, 10, 20}}},
        {"own time base",
         {chan("distance", {0, 100}, std::vector<double>{0, 10})},
         2.0,
         6.0,
         std::nullopt},
        {"own time base with a sample inside",
         {chan("distance", {0, 50, 100}, std::vector<double>{0, 5, 10})},
         2.0,
         6.0,
         DistanceTable{{0, 3, 4}, {0, 30, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = time;
        s.channels = c.channels;
        // Exact comparison works here because the expected rows are small multiples of a half,
        // which doubles hold exactly.
        EXPECT_EQ(distance_series(s, c.t0, c.t1), c.expected);
    }
}

TEST(DistanceSeries, OneTablePerSpanInOrder) {
    SessionData a;
    a.time = {0, 1, 2, 3};
    a.channels = {chan("distance", {0, 10, 20, 30})};
    SessionData b;  // no distance channel
    b.time = {0, 1};
    // The spans point at the sessions rather than owning them, so a and b must outlive the call.
    // The span without a distance channel still takes its slot, which keeps results aligned with
    // spans.
    const LapSpan spans[] = {{&a, 1.0, 3.0}, {&b, 0.0, 1.0}, {&a, 0.0, 2.0}};
    const auto tables = distance_series_of_laps(spans);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0], (DistanceTable{{0, 1, 2}, {0, 10, 20}}));
    EXPECT_FALSE(tables[1]);
    EXPECT_EQ(tables[2], (DistanceTable{{0, 1, 2}, {0, 10, 20}}));
}

}  // namespace
