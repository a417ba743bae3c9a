// The reports' rows, best marks and trend geometry.
#include "lap_reports.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plot_test_support.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Lap lap(std::uint64_t n, double start, double end) { return Lap{n, start, end, false}; }

// `ramp(601)` counts from 0 to 600 in steps of 1, which is where the whole-file lap 1, 0 to 600,
// comes from.
TEST(LapReports, RowsAreTheLapsElseOneWholeFileLap) {
    const SessionData run = plot_test::session(ramp(601), {channel("a", ramp(601))});
    Lap whole;
    const std::vector<Lap> laps{lap(1, 10, 20)};
    const auto own = lap_report_rows(laps, run, whole);
    ASSERT_TRUE(own);
    // Equal addresses show that the rows are a view of the caller's laps and not a copy, so `laps`
    // has to outlive `own`.
    EXPECT_EQ(own->data(), laps.data());
    const auto file = lap_report_rows({}, run, whole);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u);
    EXPECT_EQ((*file)[0], (Lap{1, 0.0, 600.0, false}));
    // Empty, or not moving forward: no data.
    EXPECT_FALSE(lap_report_rows({}, plot_test::session({}, {}), whole));
    // Two samples are not enough by themselves: the last time must lie after the first, and 5.0 to
    // 5.0 spans nothing.
    EXPECT_FALSE(lap_report_rows({}, plot_test::session({5.0, 5.0}, {}), whole));
}

TEST(LapReports, BestLapRow) {
    struct Case {
        const char* name;
        std::vector<Lap> rows;
        std::optional<std::size_t> best;
    };
    // The expected value is a row index, not a lap number. In the second case the durations are
    // 62, 60 and 63, so row 1 wins. The NaN case keeps two rows on purpose, since a single row
    // would give none under the first case's rule.
    const Case cases[] = {
        {"one lap: none", {lap(1, 0, 60)}, std::nullopt},
        {"the fastest", {lap(1, 0, 62), lap(2, 62, 122), lap(3, 122, 185)}, 1},
        {"equal times: the earlier", {lap(1, 0, 60), lap(2, 60, 120)}, 0},
        {"not a number never wins", {lap(1, kNaN, 10), lap(2, 10, 70)}, 1},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best_lap_row(c.rows), c.best);
    }
}

TEST(LapReports, SectorColumnsAndBestSectors) {
    using Lists = std::vector<std::vector<double>>;
    // A lap with a single sector is just the lap itself, so it gives no column. Otherwise the
    // longest list sets the count.
    EXPECT_EQ(sector_column_count(Lists{{60}, {61}}), 0u);
    EXPECT_EQ(sector_column_count(Lists{}), 0u);
    EXPECT_EQ(sector_column_count(Lists{{20, 30, 10}, {21, 29}, {20, 31, 9}}), 3u);
    struct Case {
        const char* name;
        Lists lists;
        std::vector<std::optional<std::size_t>> best;
    };
    // In the first case column 0 holds 20, 21, 20 and the tie goes to row 0; column 1 holds 30,
    // 29, 31 and row 1 wins; column 2 has only 10 and 9, because row 1 is too short, and row 2
    // wins. A plain `<` finds -0 and +0 equal and would keep row 0 in the third case.
    const Case cases[] = {
        {"3, 2 and 3 sectors", {{20, 30, 10}, {21, 29}, {20, 31, 9}}, {0, 1, 2}},
        {"a tie goes to the earlier", {{20, 29, 10}, {21, 29, 11}}, {0, 0, 0}},
        {"-0 below +0", {{0.0, 1.0}, {-0.0, 1.0}}, {1, 0}},
        {"not finite skipped", {{kNaN, kInf}, {5.0}}, {1, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best_sector_rows(c.lists, sector_column_count(c.lists)), c.best);
    }
}

TEST(LapReports, TrendValuesAndBounds) {
    const LapStat s{2.0, 7.0, 4.0, 3};
    EXPECT_EQ(trend_value(TrendStat::Max, s), 7.0);
    EXPECT_EQ(trend_value(TrendStat::Min, s), 2.0);
    EXPECT_EQ(trend_value(TrendStat::Avg, s), 4.0);
    EXPECT_EQ(trend_value(TrendStat::Range, s), 5.0);
    struct Case {
        const char* name;
        std::vector<double> values;
        std::pair<double, double> bounds;
    };
    // Equal values would give a range of no height, so it is widened on both sides: 100 by 5,
    // which is 5 % of it, while 0 and -4 get 0.5.
    const Case cases[] = {
        {"spread", {3, kNaN, 1, 2}, {1, 3}},      {"constant 100", {100, 100}, {95, 105}},
        {"constant 0", {0, 0, 0}, {-0.5, 0.5}},   {"constant -4", {-4}, {-4.5, -3.5}},
        {"nothing finite", {kNaN, kInf}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trend_bounds(c.values), c.bounds);
    }
}

TEST(LapReports, TrendGeometry) {
    const TrendArea p{10.0f, 20.0f, 400.0f, 100.0f};
    std::vector<TrendPoint> pts;
    // Two laps: slots at a quarter and three quarters; the constant series on the middle line.
    trend_points(std::vector<double>{100, 100}, {95, 105}, p, 2, pts);
    // Each lap sits in the middle of its slot: 10 + 400 * 0.25 = 110 and 10 + 400 * 0.75 = 310.
    // The value 100 is halfway from 95 to 105, hence y = 20 + 50.
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_FLOAT_EQ(pts[0].x, 110.0f);
    EXPECT_FLOAT_EQ(pts[1].x, 310.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 70.0f);
    // A lap without a value gives no point; the line joins its neighbours.
    trend_points(std::vector<double>{1, kNaN, 3}, {1, 3}, p, 3, pts);
    ASSERT_EQ(pts.size(), 2u);
    // y grows downwards, so the maximum 3 is at the top edge, 20, and the minimum 1 at the bottom,
    // 120. `pts[1]` is the third lap here: an index into the points is not a lap index.
    EXPECT_FLOAT_EQ(pts[1].y, 20.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 120.0f);

    struct Case {
        const char* name;
        float x;
        std::size_t n, lap;
    };
    // With four laps the slots are 100 wide and centred on 60, 160, 260 and 360. 210 is midway
    // between laps 1 and 2 and goes to 2; positions beyond the ends stay on the first or last lap.
    const Case cases[] = {
        {"left of the first centre", 12.0f, 4, 0}, {"far left", -500.0f, 4, 0},
        {"right of the last", 900.0f, 4, 3},       {"on a centre", 260.0f, 4, 2},
        {"a half goes up", 210.0f, 4, 2},          {"one lap", 300.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trend_hovered_lap(c.x, p, c.n), c.lap);
    }
    EXPECT_EQ(trend_label_step(2), 1u);
    EXPECT_EQ(trend_label_step(30), 2u);
    EXPECT_EQ(trend_label_step(300), 25u);
}

TEST(LapReports, TopSpeedInsideTheLaps) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6};
    // The highest speeds, 300 at 0 s and 400 at 6 s, lie outside both laps and must not count.
    // Inside them 150 occurs at 2 s and again at 4 s, with a NaN between to be skipped.
    const std::vector<double> v{300, 100, 150, kNaN, 150, 120, 400};
    const std::vector<Lap> laps{lap(1, 1, 3), lap(2, 3, 5)};
    const auto top = top_speed(t, v, laps);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kmh, 150.0);
    EXPECT_EQ(top->lap, 0u);  // a later equal value does not replace it
    EXPECT_FALSE(top_speed(t, std::vector<double>(7, kNaN), laps));
    EXPECT_FALSE(top_speed(t, v, std::vector<Lap>{lap(1, 10, 20)}));
}

TEST(LapReports, CurveChannelLabel) {
    SessionData s = plot_test::session(ramp(3), {channel("rpm", ramp(3)), channel("v", ramp(3))});
    s.channels[1].cal = ChannelCal{1.0, 0.0, "km/h"};
    EXPECT_EQ(curve_channel_label(s, 0), "rpm");
    EXPECT_EQ(curve_channel_label(s, 1), "v [km/h]");
    // An index past the channels gives an empty label, not an error.
    EXPECT_EQ(curve_channel_label(s, 7), "");
}

}  // namespace
