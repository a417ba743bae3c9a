// The numeric table's model: the grid, the cursor row, rows placed and clicked at any depth, the
// nearest sample with its ties and shift, the rate groups and their labels, and the copy.
#include "views/numeric_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "formats/motec.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/plot_test_support.hpp"
#include "plots/plot_text.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "plots/time_trace.hpp"

using plot_test::channel;
using plot_test::curve_on;
using plot_test::LangScope;
using plot_test::ramp;

TEST(NumericTableGrid, RowsDecimalsAndTheEmptyBase) {
    struct Case {
        const char* name;
        std::vector<double> time;
        double hz;
        double t0, t1, used_hz;
        int decimals;
        std::size_t rows;
    };
    // Rows are the whole steps in the span plus one: 10 s at 200 Hz gives 2001. The rate is held
    // within 0.01 to 10000 Hz, and NaN takes the low end, where 10 s hold 0.1 step and so one row.
    // A base of fewer than two samples is shown as 0 .. 1 s. The huge last time must meet the row
    // limit before the count is turned into an integer.
    const std::vector<Case> cases = {
        {"10 s at 1 Hz", ramp(11), 1.0, 0.0, 10.0, 1.0, 2, 11},
        {"200 Hz", ramp(11), 200.0, 0.0, 10.0, 200.0, 3, 2001},
        {"1000 Hz", ramp(11), 1000.0, 0.0, 10.0, 1000.0, 3, 10001},
        {"10000 Hz", ramp(2), 10000.0, 0.0, 1.0, 10000.0, 4, 10001},
        {"0.001 Hz is 0.01 Hz", ramp(11), 0.001, 0.0, 10.0, 0.01, 2, 1},
        {"above 10000 Hz", ramp(2), 1e9, 0.0, 1.0, 10000.0, 4, 10001},
        {"NaN rate", ramp(2), std::nan(""), 0.0, 1.0, 0.01, 2, 1},
        {"empty base", {}, 1.0, 0.0, 1.0, 1.0, 2, 2},
        {"one sample", {5.0}, 1.0, 0.0, 1.0, 1.0, 2, 2},
        {"last time 1e300", {0.0, 1e300}, 1.0, 0.0, 1e300, 1.0, 2, kTableMaxRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s = plot_test::session(c.time, {});
        const TableGrid g = table_grid(s, c.hz);
        EXPECT_EQ(g.t0, c.t0);
        EXPECT_EQ(g.t1, c.t1);
        EXPECT_DOUBLE_EQ(g.hz, c.used_hz);
        EXPECT_EQ(g.decimals, c.decimals);
        EXPECT_EQ(g.rows, c.rows);
    }
    const TableGrid g = table_grid(plot_test::session(ramp(11), {}), 1.0);
    EXPECT_EQ(table_row_time(g, 10), 10.0);
    LangScope en(1);
    std::string text;
    // The decimals come from the grid, so the row times of one table are written to the same
    // precision.
    plot_number_into(text, table_row_time(g, 10), g.decimals);
    EXPECT_EQ(text, "10.00");
}

TEST(NumericTableGrid, CursorRowHalvesGoToTheLaterRow) {
    const TableGrid g = table_grid(plot_test::session(ramp(11), {}), 1.0);
    struct Case {
        double cursor;
        std::size_t row;
    };
    // The cursor is rounded to the nearest row with halves going up: 2.5 gives 3, where rounding
    // halves to even would give 2. Times outside the grid stay on its first or last row, and NaN
    // gives row 0.
    for (const Case& c : std::vector<Case>{{-5.0, 0},
                                           {0.0, 0},
                                           {0.49, 0},
                                           {0.5, 1},
                                           {2.5, 3},
                                           {9.5, 10},
                                           {50.0, 10},
                                           {1e300, 10},
                                           {std::nan(""), 0}}) {
        SCOPED_TRACE(c.cursor);
        EXPECT_EQ(table_cursor_row(g, c.cursor), c.row);
    }
}

// With two million rows of 22 points the offsets reach about 44 million, beyond the 2^24 up to
// which a float holds every whole number. The positions are therefore checked exactly, in double.
TEST(NumericTableRows, PlacedAndClickedExactlyAtTheDepthOfTwoMillionRows) {
    const std::size_t rows = kTableMaxRows;
    const double pitch = 22.0;
    const double view_h = 400.0;
    // Following the last row puts it at 40 % of the view.
    const double scroll = table_follow_scroll(rows - 1, pitch, view_h);
    // 40 % of a view of 400 is 160, so the followed row starts 160 points below the top of the
    // view.
    EXPECT_EQ(scroll, static_cast<double>(rows - 1) * pitch - 160.0);
    const TableRowSpan span = table_visible_rows(rows, pitch, scroll, view_h);
    EXPECT_LE(span.first, rows - 1);
    // last is one past the final visible row, so it may equal the row count.
    EXPECT_EQ(span.last, rows);
    // A click 5 points into the last row selects it; one row higher, the row before.
    EXPECT_EQ(table_row_at(rows, pitch, scroll, 165.0), rows - 1);
    // 165 - 22 = 143 points lies above the 160 where the last row starts.
    EXPECT_EQ(table_row_at(rows, pitch, scroll, 165.0 - pitch), rows - 2);
    // Below the last row stays on it.
    EXPECT_EQ(table_row_at(rows, pitch, scroll, 1e9), rows - 1);
    // Row 3 starts at 66 points, less than 160, so the scroll would be negative and is held at 0.
    EXPECT_EQ(table_follow_scroll(3, pitch, view_h), 0.0);
    // Only the rows in view, wherever the view is.
    for (const double at : {0.0, 0.5 * rows * pitch, scroll}) {
        const TableRowSpan s = table_visible_rows(rows, pitch, at, view_h);
        // 400 / 22 gives 18 whole rows. Two more allow for the rows cut by the top and bottom
        // edges.
        EXPECT_LE(s.last - s.first, static_cast<std::size_t>(view_h / pitch) + 2);
    }
    EXPECT_EQ(table_visible_rows(0, pitch, 0.0, view_h).last, 0u);
}

TEST(NearestSampleValue, TiesShiftAndTheEnds) {
    // Samples at 0, 1, 2 s worth 10, 20, 30; a second channel on its own base at 0 and 2 s.
    const SessionData s = plot_test::session(
        {0.0, 1.0, 2.0}, {channel("a", {10.0, 20.0, 30.0}), channel("b", {1.0, 2.0}, {{0.0, 2.0}}),
                          channel("short", {7.0})});
    const PlotCurve a = curve_on(s, 0);
    const PlotCurve shifted = curve_on(s, 0, 2.0);
    const PlotCurve own = curve_on(s, 1);
    // This channel has one value on a base of three times, so a time can have an index without a
    // value.
    const PlotCurve shorter = curve_on(s, 2);
    PlotCurve missing = new_curve(99, Rgba{});
    struct Case {
        const char* name;
        const PlotCurve* curve;
        double t;
        double v;
    };
    // Beyond the ends the nearest sample is the first or last one. A shift is taken off the asked
    // time first: 3.0 - 2.0 = 1.0 reads 20, and 1.0 - 2.0 lies before the start and reads 10.
    // Where the nearest time has no value the answer is NaN, not the channel's last value.
    const std::vector<Case> cases = {
        {"halfway takes the earlier", &a, 0.5, 10.0},
        {"past halfway", &a, 0.51, 20.0},
        {"before the first", &a, -3.0, 10.0},
        {"after the last", &a, 9.0, 30.0},
        {"own time base, halfway", &own, 1.0, 1.0},
        {"shift 2 s shows t - 2", &shifted, 3.0, 20.0},
        {"shift 2 s before the start", &shifted, 1.0, 10.0},
        {"index past the values", &shorter, 2.0, std::nan("")},
        {"no channel", &missing, 1.0, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double v = nearest_sample_value(*c.curve, s, c.t);
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.v)) {
            EXPECT_TRUE(std::isnan(v));
        } else {
            EXPECT_EQ(v, c.v);
        }
    }
    // A session without times has no nearest sample, even though the curve was prepared on one
    // that has.
    EXPECT_TRUE(std::isnan(nearest_sample_value(a, plot_test::session({}, {}), 1.0)));
}

TEST(NearestSampleValue, HalfwayCellsOfARealGridTakeTheEarlierSample) {
    // A 5 Hz channel stamped as the MoTeC reader stamps it, read on a 10 Hz and a 20 Hz grid:
    // row times t0 + i / hz and sample times j × (1 / 5) meant to meet halfway land a few ulps
    // to either side of each other.
    const std::size_t n = 4540;
    const SessionData s = plot_test::logger_session(5, n);
    const PlotCurve c = curve_on(s, 0);
    for (const unsigned hz : {10u, 20u}) {
        SCOPED_TRACE(hz);
        const TableGrid g = table_grid(s, hz);
        std::size_t halfway = 0;
        for (std::size_t i = 0; i < g.rows; ++i)
            halfway += plot_test::grid_sample(i, hz, 5, n).halfway;
        // On the 10 Hz grid every second row is halfway; on the 20 Hz grid it is one row in four.
        // Both give one per gap.
        EXPECT_EQ(halfway, n - 1) << "every gap between two samples holds one halfway row";
        // The row time is the index times the rounded step, not the index divided by the rate. The
        // two differ in the last bits: 3 * (1.0 / 10) is slightly above 3 / 10.0.
        EXPECT_EQ(table_row_time(g, g.rows - 1), (g.rows - 1) * (1.0 / hz));
        // Sample j is worth 100 + j, so the value read tells which sample was chosen.
        EXPECT_EQ(plot_test::grid_misses(n, 5, hz,
                                         [&](double t, std::size_t want) {
                                             return nearest_sample_value(c, s, t) ==
                                                    100.0 + static_cast<double>(want);
                                         }),
                  0u);
        // The copy reads the same cells.
        const std::string copied = copy_table_text(std::span(&c, 1), s, g);
        std::size_t line = 0, off = 0;
        // off marks the start of the current line and at its newline. The step must move off past
        // the old newline before searching for the next one.
        for (std::size_t at = copied.find('\n'); at != std::string::npos;
             off = at + 1, at = copied.find('\n', off), ++line) {
            if (line == 0) continue;  // the header
            const std::string row = copied.substr(off, at - off);
            const std::size_t index = plot_test::grid_sample(line - 1, hz, 5, n).index;
            // With a single curve, what follows the first tab is the whole cell, written with six
            // decimals.
            ASSERT_EQ(row.substr(row.find('\t') + 1),
                      format_fixed(100.0 + static_cast<double>(index), 6))
                << row;
        }
        // The header adds one line, and the last row also ends in a newline.
        EXPECT_EQ(line, g.rows + 1);
    }
}

TEST(NumericTableRates, GroupsLabelsAndSelection) {
    // a at 100 Hz, b at 99.5 Hz, c at 0.5 Hz, d at 10 Hz, e without a rate.
    auto at_rate = [](const char* name, double hz, std::size_t n) {
        return channel(name, std::vector<double>(n, 1.0), ramp(n, 1.0 / hz));
    };
    const SessionData s = plot_test::session(
        ramp(10), {at_rate("a", 100.0, 300), at_rate("b", 99.5, 300), at_rate("c", 0.5, 10),
                   at_rate("d", 10.0, 50), channel("e", {1.0}, {{0.0}})});
    std::vector<PlotCurve> curves;
    // The curves are added as c, a, e, b, d, so the expected order of the groups cannot come from
    // the order of the curves.
    for (std::size_t i : {2, 0, 4, 1, 3}) curves.push_back(curve_on(s, i));
    const std::vector<RateGroup> groups = table_rate_groups(curves, s);
    // 100 and 99.5 Hz are close enough to share a group, and e, with a single sample, has no rate
    // and appears in none.
    ASSERT_EQ(groups.size(), 3u);
    LangScope en(1);
    EXPECT_EQ(rate_group_label(groups[0]), "100 Hz  ·  a, b");
    EXPECT_EQ(rate_group_label(groups[1]), "10 Hz  ·  d");
    EXPECT_EQ(rate_group_label(groups[2]), "0.50 Hz  ·  c");
    // The match has a tolerance, since rates are estimated from the times: 100.4 still means this
    // group and 101 does not.
    EXPECT_TRUE(rate_selected(100.4, groups[0].rate));
    EXPECT_FALSE(rate_selected(101.0, groups[0].rate));
    // Names past 42 characters are cut to 41 and an ellipsis, between characters.
    RateGroup long_names{20.0, std::string(40, 'x') + "éé" + "yyy"};
    EXPECT_EQ(rate_group_label(long_names), "20 Hz  ·  " + std::string(40, 'x') + "é…");
    RateGroup exact{20.0, std::string(42, 'z')};
    EXPECT_EQ(rate_group_label(exact), "20 Hz  ·  " + std::string(42, 'z'));
}

TEST(NumericTableRates, TheMotecSampleOffersItsRatesHighestFirst) {
    const auto path = std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(path);
    auto session = read_motec_ld(path);
    ASSERT_TRUE(session) << session.error();
    std::vector<PlotCurve> curves;
    // The names are not given in order of rate, so the groups have to be sorted to pass.
    for (const char* name : {"Ground Speed", "Susp Pos FL", "G Force Lat"}) {
        const auto ch = channel_index_exact(*session, name);
        ASSERT_TRUE(ch) << name;
        curves.push_back(curve_on(*session, *ch));
    }
    const std::vector<RateGroup> groups = table_rate_groups(curves, *session);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NEAR(groups[0].rate, 100.0, 0.5);
    EXPECT_EQ(groups[0].names, "Susp Pos FL");
    EXPECT_NEAR(groups[1].rate, 20.0, 0.1);
    EXPECT_EQ(groups[1].names, "G Force Lat");
    EXPECT_NEAR(groups[2].rate, 10.0, 0.05);
    EXPECT_EQ(groups[2].names, "Ground Speed");
    LangScope en(1);
    // Just the start is compared, which stops before the separator and the names.
    EXPECT_EQ(rate_group_label(groups[0]).substr(0, 8), "100 Hz  ");
    EXPECT_EQ(rate_group_label(groups[1]).substr(0, 7), "20 Hz  ");
    EXPECT_EQ(rate_group_label(groups[2]).substr(0, 7), "10 Hz  ");
}

TEST(NumericTableCopy, PlainNumbersAndTheCellBound) {
    Channel speed = channel("speed", {-1.5, 2.0, std::nan("")});
    speed.cal = ChannelCal{};
    speed.cal->unit = " km/h ";
    const SessionData s = plot_test::session({0.0, 1.0, 2.0}, {speed});
    // The second curve points at a channel that does not exist. It keeps its column, with an empty
    // heading and NaN cells, so the columns still line up with the curves.
    std::vector<PlotCurve> curves = {curve_on(s, 0), new_curve(7, Rgba{})};
    {
        LangScope fr(0);
        std::string text;
        plot_number_into(text, nearest_sample_value(curves[0], s, 0.0), 3);
        EXPECT_EQ(text, "\u22121,500");
        // The screen follows the language, with a comma and U+2212, but the copy keeps a point and
        // an ASCII hyphen. It writes times with three decimals although this grid asks for two,
        // and trims the spaces around the unit.
        EXPECT_EQ(copy_table_text(curves, s, table_grid(s, 1.0)),
                  "t (s)\tspeed [km/h]\t\n"
                  "0.000\t-1.500000\tNaN\n"
                  "1.000\t2.000000\tNaN\n"
                  "2.000\tNaN\tNaN\n");
    }
    // 3 curves of 1,000,000 rows: 66,666 rows.
    EXPECT_EQ(table_copy_rows(3, 1'000'000), 66'666u);
    // The bound is on value cells, 200,000 in all: two curves get 100,000 rows. Without curves
    // there is nothing to divide by and the rows pass unchanged.
    EXPECT_EQ(table_copy_rows(2, 1'000'000), 100'000u);
    EXPECT_EQ(table_copy_rows(0, 10), 10u);
    const SessionData big =
        plot_test::session(ramp(1'000'000, 1.0), {channel("x", ramp(1'000'000))});
    std::vector<PlotCurve> three = {curve_on(big, 0), curve_on(big, 0), curve_on(big, 0)};
    const std::string text = copy_table_text(three, big, table_grid(big, 1.0));
    // The 66,666 rows allowed for three curves, plus the header.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 66'667u);
}
