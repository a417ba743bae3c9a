// The reports' rows, best marks and trend geometry.
#include "reports/lap_reports.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/plot_test_support.hpp"
#include "tests/support/circuit_log.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The last field is standing_start. It is false here, so lap 1 of a list counts as an out lap
// unless a test sets the flag.
Lap lap(std::uint64_t n, double start, double end) { return Lap{n, start, end, false}; }

TEST(LapReports, RowsAreTheLapsElseOneWholeFileLap) {
    const SessionData run = plot_test::session(ramp(601), {channel("a", ramp(601))});
    Lap whole;
    const std::vector<Lap> laps{lap(1, 10, 20)};
    // The rows come back as a view. whole is declared out here because a lap made up for the whole
    // file needs storage that outlives the call.
    const auto own = lap_report_rows(laps, run, whole);
    ASSERT_TRUE(own);
    // Comparing addresses shows that the laps were not copied, so the rows are valid only as long
    // as the caller's list.
    EXPECT_EQ(own->data(), laps.data());
    const auto file = lap_report_rows({}, run, whole);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u);
    EXPECT_EQ((*file)[0], (Lap{1, 0.0, 600.0, false}));
    // Empty, or not moving forward: no data.
    EXPECT_FALSE(lap_report_rows({}, plot_test::session({}, {}), whole));
    EXPECT_FALSE(lap_report_rows({}, plot_test::session({5.0, 5.0}, {}), whole));
}

TEST(LapReports, BestLapRowIsTheFastestTimedLap) {
    Lap standing = lap(1, 0, 50);
    standing.standing_start = true;
    struct Case {
        const char* name;
        std::vector<Lap> rows;
        std::size_t lap_count;  // of the main session
        std::optional<std::size_t> best;
    };
    // best is a row index, not a lap number. Lap 1 without a standing start is the out lap, and
    // the lap whose number equals lap_count is the in lap. In the second case the 50 s and 40 s
    // laps are therefore passed over and row 2 wins with 60 s against 62 s. In the derived lists
    // the 55 s lap 3 wins when the session has 4 laps, but is the in lap when it has 3.
    const Case cases[] = {
        {"one lap: none", {lap(1, 0, 60)}, 1, std::nullopt},
        {"the fastest full lap",
         {lap(1, 0, 50), lap(2, 50, 112), lap(3, 112, 172), lap(4, 172, 235), lap(5, 235, 275)},
         5,
         2},
        {"equal times: the earlier",
         {lap(1, 0, 70), lap(2, 70, 130), lap(3, 130, 190), lap(4, 190, 200)},
         4,
         1},
        {"not a number never wins",
         {lap(1, 0, 70), lap(2, kNaN, 10), lap(3, 10, 80), lap(4, 80, 90)},
         4,
         2},
        {"out and in laps never", {lap(1, 0, 30), lap(2, 30, 120), lap(3, 120, 140)}, 3, 1},
        {"no timed lap: none", {lap(1, 0, 30), lap(2, 30, 50)}, 2, std::nullopt},
        {"a standing start is timed", {standing, lap(2, 50, 110), lap(3, 110, 115)}, 3, 0},
        // A derived list of laps 2 and 3 names them against the main session's count.
        {"derived list of 4", {lap(2, 0, 60), lap(3, 60, 115)}, 4, 1},
        {"derived list of 3", {lap(2, 0, 60), lap(3, 60, 115)}, 3, 0},
        {"none", {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best_lap_row(c.rows, c.lap_count), c.best);
    }
    // Only laps without a timed one lack it; no laps at all is the whole file.
    EXPECT_TRUE(lacks_timed_lap(cases[5].rows, 2));
    // These checks pick their rows by position in cases, so a case inserted higher up silently
    // changes what they test.
    EXPECT_TRUE(lacks_timed_lap(cases[0].rows, 1));
    EXPECT_FALSE(lacks_timed_lap(cases[6].rows, 3));
    EXPECT_FALSE(lacks_timed_lap({}, 0));
}

TEST(LapReports, SectorColumnsAndBestSectors) {
    using Lists = std::vector<std::vector<double>>;
    // A lap with a single sector gets no column, since that sector would only repeat the lap time.
    EXPECT_EQ(sector_column_count(Lists{{60}, {61}}), 0u);
    EXPECT_EQ(sector_column_count(Lists{}), 0u);
    // The longest list decides, so shorter laps simply leave their last cells blank.
    EXPECT_EQ(sector_column_count(Lists{{20, 30, 10}, {21, 29}, {20, 31, 9}}), 3u);
    // Full laps, numbered from 2 in a list that has an in lap after them.
    auto full = [](std::size_t n) {
        std::vector<Lap> rows;
        for (std::size_t i = 0; i < n; ++i) rows.push_back(lap(i + 2, 0, 1));
        return rows;
    };
    struct Case {
        const char* name;
        Lists lists;
        std::vector<Lap> rows;
        std::vector<std::optional<std::size_t>> best;
    };
    // Each column is decided on its own: in the first case 20 wins on row 0, 29 on row 1 and 9 on
    // row 2. The two zeros compare equal with ==, so picking row 1 takes an ordering that looks at
    // the sign. A column without a finite time has no best. In the last case lap 1 is the out lap,
    // so its 10 s sectors lose to 20 and 5.
    const Case cases[] = {
        {"3, 2 and 3 sectors", {{20, 30, 10}, {21, 29}, {20, 31, 9}}, full(3), {0, 1, 2}},
        {"a tie goes to the earlier", {{20, 29, 10}, {21, 29, 11}}, full(2), {0, 0, 0}},
        {"-0 below +0", {{0.0, 1.0}, {-0.0, 1.0}}, full(2), {1, 0}},
        {"not finite skipped", {{kNaN, kInf}, {5.0}}, full(2), {1, std::nullopt}},
        {"only the timed rows",
         {{10, 10}, {20, 20}, {30, 5}},
         {lap(1, 0, 1), lap(2, 1, 2), lap(3, 2, 3)},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lap count of 8 is higher than any lap number in these rows, so no row is taken for the
        // in lap.
        EXPECT_EQ(best_sector_rows(c.lists, sector_column_count(c.lists), c.rows, 8), c.best);
    }
    // Lap 3 of 3 is the in lap.
    EXPECT_EQ(best_sector_rows(cases[4].lists, 2, cases[4].rows, 3),
              (std::vector<std::optional<std::size_t>>{1, 1}));
}

// The circuit log: the 34.358 s of the car standing in the pit lane and the 135 s out lap are
// listed, never best; the best lap, the best sectors and the theoretical best come from the full
// laps (114.959 s and 131.719 s), the lap into the pits bringing the one sector it has.
TEST(LapReports, BestFromTimedLapsOnTheCircuitLog) {
    SKIP_WITHOUT_FIXTURE(circuit_log::path());
    const auto log = circuit_log::cut_log();
    ASSERT_TRUE(log) << "the circuit log does not read";
    const std::vector<Lap>& laps = log->laps;
    // The lines below index laps[3], so a different cut of the log must stop the test here.
    ASSERT_EQ(laps.size(), 4u);
    EXPECT_NEAR(laps[3].end - laps[3].start, 34.358, 0.05);
    const auto sectors =
        compute_sector_times(log->session, laps, log->splits, "gps_lat", "gps_lng");
    EXPECT_EQ(best_lap_row(laps, laps.size()), 1u);
    // All three best sectors are on row 1, which is lap number 2. That is why the theoretical best
    // further down equals the best lap.
    EXPECT_EQ(best_sector_rows(sectors, sector_column_count(sectors), laps, laps.size()),
              (std::vector<std::optional<std::size_t>>{1, 1, 1}));
    // The last argument is a percentage of the best lap: 107 % of 114.959 s is about 123.0 s, so
    // the 131.719 s lap is left out. The single lap kept then makes the median and the mean equal
    // to the best.
    const LapStatistics st = summary_statistics(laps, laps.size(), false, sectors, 107.0);
    ASSERT_TRUE(st.best);
    EXPECT_NEAR(st.best->first, 114.959, 0.002);
    EXPECT_EQ(st.best->second, 2u);
    ASSERT_TRUE(st.theoretical_best);
    EXPECT_NEAR(*st.theoretical_best, 114.959, 0.002);
    EXPECT_EQ(st.lap_count, 4u);
    EXPECT_EQ(st.kept_count, 1u) << "131.7 s is beyond 107 % of 114.959 s";
    EXPECT_NEAR(*st.median, 114.959, 0.002);
    EXPECT_NEAR(*st.mean, 114.959, 0.002);
    ASSERT_EQ(st.sector_bests.size(), 3u);
    for (const SectorBest& b : st.sector_bests) EXPECT_EQ(b.lap, 2u);
}

TEST(LapReports, SummaryStatisticsCountOnlyTimedLaps) {
    Lap standing = lap(1, 0, 80);
    standing.standing_start = true;
    const std::vector<Lap> laps{standing, lap(2, 80, 140), lap(3, 140, 150)};
    const std::vector<std::vector<double>> sectors{{30, 50}, {25, 35}, {5, 5}};
    // At 200 % the limit is 120 s, which keeps both the 80 s standing start and the 60 s lap. The
    // theoretical best is 25 + 35 = 60; the 5 s sectors of the in lap would have made it 10.
    const LapStatistics st = summary_statistics(laps, 3, false, sectors, 200.0);
    EXPECT_EQ(st.best, (std::pair{60.0, std::uint64_t{2}}));
    EXPECT_EQ(st.kept_count, 2u) << "lap 0 and lap 1; the in lap is out";
    EXPECT_EQ(st.lap_count, 3u);
    EXPECT_EQ(st.theoretical_best, 60.0);
    // Without laps the whole file is the run.
    const std::vector<Lap> whole{lap(1, 0, 600)};
    // The flag says that the rows stand for the whole file. Otherwise lap 1 of 1 would be an out
    // lap and there would be no best.
    EXPECT_EQ(summary_statistics(whole, 1, true, {}, 107).best,
              (std::pair{600.0, std::uint64_t{1}}));
    // An out lap and an in lap only: no best lap, both counted as laps.
    const std::vector<Lap> out_in{lap(1, 0, 70), lap(2, 70, 120)};
    // Every optional stays empty instead of holding zero, so a caller has to check before reading.
    const LapStatistics none = summary_statistics(out_in, 2, false, {}, 107);
    EXPECT_FALSE(none.best);
    EXPECT_FALSE(none.median);
    EXPECT_EQ(none.lap_count, 2u);
    EXPECT_EQ(none.kept_count, 0u);
}

TEST(LapReports, TrendValuesAndBounds) {
    // The fields are minimum, maximum and average, in that order, so Range is 7 - 2 = 5.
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
    // Values that are not finite are skipped. A constant series is widened around its value, by 5
    // at 100 and by at least 0.5 near zero, so that it has a height to be drawn in. With nothing
    // finite the bounds are (0, 1).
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
    ASSERT_EQ(pts.size(), 2u);
    // Each lap has a slot of 400 / 2 = 200 and sits in its middle: 10 + 100 = 110, then 310.
    // Screen y grows downwards, so 100, halfway between 95 and 105, lands at 20 + 50 = 70.
    EXPECT_FLOAT_EQ(pts[0].x, 110.0f);
    EXPECT_FLOAT_EQ(pts[1].x, 310.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 70.0f);
    // A lap without a value gives no point; the line joins its neighbours.
    trend_points(std::vector<double>{1, kNaN, 3}, {1, 3}, p, 3, pts);
    // pts still held the two points of the call above, so a size of 2 also shows that each call
    // replaces the contents. The second point belongs to the third lap, whose value 3 is at the
    // top edge.
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_FLOAT_EQ(pts[1].y, 20.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 120.0f);

    struct Case {
        const char* name;
        float x;
        std::size_t n, lap;
    };
    // With four laps the slots are 100 wide and the centres are at 60, 160, 260 and 360. An x of
    // 210 is halfway between the second and the third and goes to the later one. Positions outside
    // the area are clamped to the first or last lap.
    const Case cases[] = {
        {"left of the first centre", 12.0f, 4, 0}, {"far left", -500.0f, 4, 0},
        {"right of the last", 900.0f, 4, 3},       {"on a centre", 260.0f, 4, 2},
        {"a half goes up", 210.0f, 4, 2},          {"one lap", 300.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trend_hovered_lap(c.x, p, c.n), c.lap);
    }
    // The results agree with the lap count divided by 12 in whole numbers, and never less than 1:
    // 30 / 12 gives 2, 300 / 12 gives 25.
    EXPECT_EQ(trend_label_step(2), 1u);
    EXPECT_EQ(trend_label_step(30), 2u);
    EXPECT_EQ(trend_label_step(300), 25u);
}

TEST(LapReports, TopSpeedInsideTheLaps) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6};
    // The highest speeds, 300 and 400, are at t = 0 and t = 6, outside both laps, so they must not
    // win. 150 occurs once in each lap, and the NaN at t = 3 lies on their common boundary.
    const std::vector<double> v{300, 100, 150, kNaN, 150, 120, 400};
    const std::vector<Lap> laps{lap(1, 1, 3), lap(2, 3, 5)};
    const auto top = top_speed(t, v, laps);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kmh, 150.0);
    EXPECT_EQ(top->lap, 0u);  // a later equal value does not replace it
    EXPECT_FALSE(top_speed(t, std::vector<double>(7, kNaN), laps));
    // A lap that covers no sample gives no top speed, even though the channel has finite values.
    EXPECT_FALSE(top_speed(t, v, std::vector<Lap>{lap(1, 10, 20)}));
}

TEST(LapReports, CurveChannelLabel) {
    SessionData s = plot_test::session(ramp(3), {channel("rpm", ramp(3)), channel("v", ramp(3))});
    s.channels[1].cal = ChannelCal{1.0, 0.0, "km/h"};
    EXPECT_EQ(curve_channel_label(s, 0), "rpm");
    EXPECT_EQ(curve_channel_label(s, 1), "v [km/h]");
    // An index past the last channel gives an empty label instead of reading outside the list.
    EXPECT_EQ(curve_channel_label(s, 7), "");
}

}  // namespace
