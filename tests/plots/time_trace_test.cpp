/*
 * Checks the logic behind a time plot on plain data, without drawing anything: how areas and lanes
 * divide the height, how the horizontal range settles and is undone, what cursor, readouts, lap
 * rows and statistics say. Most tests build a small session of ramps, bind curves to it and
 * compare with values worked out by hand. Range functions pass their result through the window's
 * range_request or a returned pair. Displayed texts depend on the global LANG, which tests switch
 * through a guard that puts it back.
 */
#include "plots/time_trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"

using namespace plot_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the global language for one scope and restores the earlier one on leaving, also when an
// ASSERT returns early. In the expected texts 0 is French and 1 is English.
struct Lang {
    explicit Lang(std::uint8_t l) : old(LANG.load()) { LANG.store(l); }
    ~Lang() { LANG.store(old); }
    std::uint8_t old;
};

// A new curve knows just its channel and colour. refresh_curve_values fills in the values from the
// session, so a curve must be bound again, or refreshed, when it is to show another session.
PlotCurve bound_curve(const SessionData& s, std::size_t channel, std::uint64_t area = 0) {
    PlotCurve c = new_curve(channel, {10, 20, 30, 255});
    c.area = area;
    refresh_curve_values(c, s);
    return c;
}

}  // namespace

TEST(TimeTraceAreas, SpansNormalisationAndDividerDrag) {
    std::vector<float> h{2.0f, 1.0f};
    const auto spans = area_spans(h);
    // Spans are fractions counted from the bottom, with area 0 on top: heights 2 and 1 give 1/3 to
    // 1 and 0 to 1/3.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(spans[0].first, 1.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(spans[0].second, 1.0);
    EXPECT_DOUBLE_EQ(spans[1].first, 0.0);
    // 30 points down in a 300-point plot moves a tenth of the sum 3.
    drag_area_divider(h, 0, 30.0f, 300.0f);
    EXPECT_NEAR(h[0], 2.3f, 1e-6);
    EXPECT_NEAR(h[1], 0.7f, 1e-6);
    // Never below 8 % of the sum.
    drag_area_divider(h, 0, 3000.0f, 300.0f);
    // The drag asks for ten plot heights, far more than the lower area has; it stops at 0.08 × 3 =
    // 0.24.
    EXPECT_NEAR(h[1], 0.24f, 1e-6);

    // Ten areas is the limit, and an empty list becomes one area of height 1, so that the plot has
    // somewhere to draw.
    std::vector<float> twelve(12, 1.0f);
    normalise_area_heights(twelve);
    EXPECT_EQ(twelve.size(), 10u);
    std::vector<float> none;
    normalise_area_heights(none);
    EXPECT_EQ(none, std::vector<float>{1.0f});
    // A tiny height counts 0.05 for the spans but stays stored as it is.
    std::vector<float> tiny{1.0f, 0.01f};
    const auto s2 = area_spans(tiny);
    // The spans divide by 1 + 0.05 = 1.05, not by the stored sum 1.01.
    EXPECT_NEAR(s2[1].second, 0.05 / 1.05, 1e-12);
    EXPECT_FLOAT_EQ(tiny[1], 0.01f);
}

TEST(TimeTraceAreas, LaneBandsPerLayout) {
    const SessionData s =
        session(ramp(4), {channel("a", ramp(4)), channel("b", ramp(4)), channel("c", ramp(4))});
    std::vector<PlotCurve> curves{bound_curve(s, 0), bound_curve(s, 1), bound_curve(s, 2)};
    curves[1].hidden = true;
    const std::vector<std::pair<double, double>> one{{0.0, 1.0}};
    std::vector<std::pair<double, double>> bands;

    lane_bands(YLayout{YLayout::Lanes}, curves, one, bands);
    ASSERT_EQ(bands.size(), 3u);  // the hidden curve keeps its lane
    // Each lane is a third of the area. Its band leaves 6 % of the lane free below and 4 % above:
    // the top band starts at 2/3 + 0.02 and the bottom one ends at 0.32.
    const double g = 1.0 / 3.0;
    EXPECT_NEAR(bands[0].first, 2 * g + 0.06 * g, 1e-12);  // the first curve on top
    EXPECT_NEAR(bands[2].second, 0.96 * g, 1e-12);

    lane_bands(YLayout{YLayout::Overlay}, curves, one, bands);
    // Overlay leaves 3 % free at both ends of the area.
    EXPECT_NEAR(bands[0].first, 0.03, 1e-12);
    EXPECT_NEAR(bands[0].second, 0.97, 1e-12);

    // Manual positions count downwards from the area's top. The top 0.99 is held at 0.98, which is
    // 0.02 from the bottom; the bottom 0.5 would then lie above the top, so it moves down to 1.0,
    // which is height 0.
    curves[0].man_top = 0.99f;
    curves[0].man_bottom = 0.5f;
    lane_bands(YLayout{YLayout::Manual}, curves, one, bands);
    EXPECT_NEAR(bands[0].second, 1.0 - 0.98, 1e-6);
    EXPECT_NEAR(bands[0].first, 0.0, 1e-6);  // bottom pushed to the area's bottom

    // One area with a shared layout: no bands; a curve beyond the last area joins it.
    lane_bands(YLayout{YLayout::SharedAuto}, curves, one, bands);
    EXPECT_TRUE(bands.empty());
    // Area 11 of two falls back to the last one, which spans 0 to 0.5; less 3 % of its height the
    // band ends at 0.485.
    curves[2].area = 11;
    const auto two = area_spans(std::vector<float>{1.0f, 1.0f});
    lane_bands(YLayout{YLayout::SharedAuto}, curves, two, bands);
    EXPECT_NEAR(bands[2].second, 0.5 - 0.03 * 0.5, 1e-12);
    // 5 is halfway through 0 to 10, so it lands halfway between 0.2 and 0.4.
    EXPECT_DOUBLE_EQ(map_to_band(5.0, {0.0, 10.0}, {0.2, 0.4}), 0.3);
}

TEST(TimeTraceRange, WheelRequestAndClamp) {
    struct Case {
        const char* name;
        XRangeInputs in;
        std::pair<double, double> want;
    };
    // A view of a recording that runs from 0 to 100, where one notch halves the span. Hover,
    // notches and request keep their defaults, so each case sets just what it is about.
    auto in = [](double lo, double hi) {
        XRangeInputs r;
        r.lo = lo;
        r.hi = hi;
        r.xmin = 0.0;
        r.xmax = 100.0;
        r.wheel_factor = 2.0;
        return r;
    };
    std::vector<Case> cases;
    {
        // The width of 30 is kept and the view slides back until it ends at 100.
        Case c{"dragged past the end comes back", in(90, 120), {70, 100}};
        cases.push_back(c);
    }
    {
        // A span of 250 does not fit into 100, so sliding cannot help and the view becomes the
        // whole recording.
        Case c{"zoomed out beyond the recording", in(-50, 200), {0, 100}};
        cases.push_back(c);
    }
    {
        Case c{"wheel anchors at the cursor", in(0, 100), {25, 75}};
        c.in.hovered = true;
        c.in.notches = 1;
        c.in.cursor_x = 50;
        cases.push_back(c);
    }
    {
        // The anchor is first brought into the view: −10 becomes 20, which stays put while the
        // span shrinks from 40 to 20. Anchored at −10 itself, the view would jump to 5 to 25.
        Case c{"cursor left of the view anchors at the left edge", in(20, 60), {20, 40}};
        c.in.hovered = true;
        c.in.notches = 1;
        c.in.cursor_x = -10;
        cases.push_back(c);
    }
    {
        Case c{"wheel ignored when the plot is not hovered", in(20, 60), {20, 60}};
        c.in.notches = 1;
        cases.push_back(c);
    }
    {
        Case c{"request replaces, in order", in(20, 60), {10, 30}};
        c.in.request = std::pair{30.0, 10.0};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = settle_x_range(c.in);
        EXPECT_DOUBLE_EQ(got.first, c.want.first);
        EXPECT_DOUBLE_EQ(got.second, c.want.second);
    }
    // Zoom keys: out near the end stops at the extent, the low end moves by the full factor.
    const auto out = zoom_about(80, 100, 100, 5.0 / 3.0, 0, 100);
    // 20 × 5/3 is about 33.3, so the low end comes to about 66.7.
    EXPECT_NEAR(out.first, 100 - 20 * 5.0 / 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(out.second, 100);
    // The anchor 0 lies left of the view, so zooming in holds the left edge at 20.
    const auto in_left = zoom_about(20, 60, 0, 0.6, 0, 100);
    EXPECT_DOUBLE_EQ(in_left.first, 20);
}

TEST(TimeTraceRange, HistoryKeepsFiftyAndRedoClears) {
    PlotWindow w = new_plot_window(0, "t", {}, YLayout{});
    // The 51st entry pushes out the oldest, {0, 1}, which leaves {1, 2} in front.
    for (int i = 0; i < 51; ++i) record_zoom(w, {double(i), double(i) + 1});
    ASSERT_EQ(w.undo.size(), 50u);
    EXPECT_EQ(w.undo.front().first, 1.0);
    // The second argument is the view being left: undo stores it for redo and asks for the newest
    // entry, {50, 51}, through range_request. Redo does the same the other way round.
    EXPECT_TRUE(zoom_undo(w, {7, 8}));
    EXPECT_EQ(*w.range_request, (std::pair{50.0, 51.0}));
    EXPECT_EQ(w.redo.size(), 1u);
    EXPECT_TRUE(zoom_redo(w, {50, 51}));
    EXPECT_EQ(*w.range_request, (std::pair{7.0, 8.0}));
    // Puts an entry back into the redo list, so that the new zoom has something to clear.
    zoom_undo(w, {7, 8});
    record_zoom(w, {1, 2});
    EXPECT_TRUE(w.redo.empty());
    PlotWindow empty = new_plot_window(1, "t", {}, YLayout{});
    EXPECT_FALSE(zoom_undo(empty, {0, 1}));
    EXPECT_FALSE(zoom_redo(empty, {0, 1}));
    EXPECT_FALSE(empty.range_request);
}

TEST(TimeTraceCursor, SnapAndReadouts) {
    // 100 Hz and 10 Hz curves over one second.
    const SessionData s = session(
        ramp(101, 0.01), {channel("fast", ramp(101)), channel("slow", ramp(11), ramp(11, 0.1))});
    std::vector<PlotCurve> curves{bound_curve(s, 1), bound_curve(s, 0)};
    // The slow curve comes first in the list, yet the nearer sample of the fast one wins: 0.12
    // rather than 0.1.
    EXPECT_NEAR(snap_to_sample(curves, s, 0.123), 0.12, 1e-12);
    curves[1].hidden = true;
    EXPECT_NEAR(snap_to_sample(curves, s, 0.123), 0.1, 1e-12);
    // Halfway goes to the earlier sample.
    EXPECT_NEAR(snap_to_sample(curves, s, 0.15), 0.1, 1e-12);
    curves[0].hidden = true;
    // With no visible curve there is nothing to snap to, and the time comes back unchanged.
    EXPECT_DOUBLE_EQ(snap_to_sample(curves, s, 0.123), 0.123);

    const std::vector<double> t{0, 1, 2, 3, 4};
    const std::vector<double> v{kNaN, 2, 5, 1, kNaN};
    struct Case {
        ReadoutStat stat;
        double want;
    };
    // The NaN ends are skipped, which leaves 2, 5 and 1. Delta is the last finite value less the
    // first, 1 − 2 = −1, and the average divides by 3, not by 5.
    for (const Case c :
         {Case{ReadoutStat::Min, 1}, Case{ReadoutStat::Max, 5}, Case{ReadoutStat::Range, 4},
          Case{ReadoutStat::Delta, -1}, Case{ReadoutStat::Average, 8.0 / 3.0}}) {
        EXPECT_NEAR(readout_value(c.stat, t, v, 0, 4, 0), c.want, 1e-12);
    }
    EXPECT_EQ(readout_value(ReadoutStat::Current, t, v, 0, 0, 1.5), 2);  // halfway: earlier
    // A range without samples and an empty curve both give NaN, which the readout text shows as a
    // dash.
    EXPECT_TRUE(std::isnan(readout_value(ReadoutStat::Min, t, v, 10, 20, 0)));
    EXPECT_TRUE(std::isnan(readout_value(ReadoutStat::Current, {}, {}, 0, 0, 0)));
}

TEST(TimeTraceCursor, TextsInBothLanguages) {
    // The two languages differ in the decimal sign and in the minus: French takes a comma and the
    // typographic minus.
    struct Case {
        std::uint8_t lang;
        std::string readout, delta, chip, chip_m;
    };
    // One text for every call, as a window keeps it: each call replaces what the last one left
    // (the longer texts come first).
    std::string out;
    auto readout = [&](std::string_view name, ReadoutStat stat, double v, std::optional<double> ref,
                       bool highlighted) {
        readout_text(out, name, stat, v, ref, highlighted);
        return out;
    };
    auto chip = [&](double cursor, std::optional<double> ref, std::optional<double> metres) {
        cursor_chip_text(out, cursor, ref, metres);
        return out;
    };
    for (const Case& c : {Case{1, "speed [km/h] min = -1.500", "speed [km/h] = 3.000  Δ+1.000",
                               "12.500 s  Δ-0.250 s", "1234 m  12.500 s"},
                          Case{0, "speed [km/h] min = −1,500", "speed [km/h] = 3,000  Δ+1,000",
                               "12,500 s  Δ−0,250 s", "1234 m  12,500 s"}}) {
        Lang lang(c.lang);
        // The difference is value less reference, 3 − 2 here and 12.5 − 12.75 = −0.25 in the chip.
        // The current value carries no statistic word, while the minimum below does.
        EXPECT_EQ(readout("speed [km/h]", ReadoutStat::Current, 3.0, 2.0, false), c.delta);
        EXPECT_EQ(readout("speed [km/h]", ReadoutStat::Min, -1.5, std::nullopt, false), c.readout);
        EXPECT_EQ(chip(12.5, 12.75, std::nullopt), c.chip);
        // Metres are rounded to whole numbers and stand before the time.
        EXPECT_EQ(chip(12.5, std::nullopt, 1234.4), c.chip_m);
    }
    // A NaN value drops the difference even though a reference is given.
    EXPECT_EQ(readout("rpm", ReadoutStat::Average, kNaN, 1.0, true), "▶ rpm moy = —");
    Lang french(0);
    EXPECT_EQ(readout("rpm", ReadoutStat::Current, -2.0, 1.0, true), "▶ rpm = −2,000  Δ−3,000");
    EXPECT_EQ(readout_suffix(ReadoutStat::Range), " étendue");
}

TEST(TimeTraceBands, LapAndSectorRows) {
    const std::vector<Lap> laps{{1, 0, 10, false}, {2, 10, 30, false}, {3, 30, 35, false}};
    // Sectors are given as durations, not as times: lap 2 starts at 10 s, so 5 and 15 give 10 to
    // 15 and 15 to 30. The first lap reads OUT, the last IN, and the one between them counts from
    // 1.
    const std::vector<std::vector<double>> sectors{{10}, {5, 15}, {}};
    const BandRows rows = lap_band_rows(laps, sectors, 3);
    ASSERT_EQ(rows.laps.size(), 3u);
    EXPECT_EQ(rows.laps[0].text, "OUT");
    EXPECT_EQ(rows.laps[1].text, "1");
    EXPECT_EQ(rows.laps[2].text, "IN");
    ASSERT_EQ(rows.sectors.size(), 2u);  // a lap with one sector gives none
    EXPECT_EQ(rows.sectors[1].text, "S2");
    EXPECT_DOUBLE_EQ(rows.sectors[1].start, 15);
    EXPECT_DOUBLE_EQ(rows.sectors[1].end, 30);
    EXPECT_EQ(rows.sectors[1].index, 1u);
    // A missed split line: its two sectors get no band, the sector after them sits at the end.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> gaps{{10}, {nan, nan, 5}, {}};
    const BandRows missed = lap_band_rows(laps, gaps, 3);
    ASSERT_EQ(missed.sectors.size(), 1u);
    EXPECT_EQ(missed.sectors[0].text, "S3");
    // The index keeps counting the missed sectors, and the start comes from the lap's end: 30 − 5
    // = 25.
    EXPECT_EQ(missed.sectors[0].index, 2u);
    EXPECT_DOUBLE_EQ(missed.sectors[0].start, 25);
    EXPECT_DOUBLE_EQ(missed.sectors[0].end, 30);
}

TEST(TimeTraceMaxMin, StatsAreStableAndFollowTheCurves) {
    // A Unix-time channel: values near 1.7e9 spaced by 0.01 s; the naive Σv²/N − mean² loses
    // every digit of this spread.
    std::vector<double> unix(1001);
    for (std::size_t i = 0; i < unix.size(); ++i) unix[i] = 1.7e9 + 0.01 * double(i);
    SessionData s = session(ramp(1001, 0.01), {channel("unix", unix), channel("x", ramp(1001))});
    const PlotCurve c = bound_curve(s, 0);
    // With true the whole recording counts and the bounds 0 and 0 are not used; with false, as at
    // the end of this test, they select the samples.
    const auto st = curve_stats(s, c, true, 0, 0);
    ASSERT_TRUE(st);
    // The deviation of N evenly spaced values, divided by N and not N − 1: step × √((N² − 1) /
    // 12), here about 2.89.
    const double sd = 0.01 * std::sqrt((1001.0 * 1001.0 - 1.0) / 12.0);
    EXPECT_NEAR(st->sd, sd, 1e-6);
    EXPECT_NEAR(st->mean, 1.7e9 + 5.0, 1e-6);
    EXPECT_EQ(st->n, 1001u);

    PlotWindow w = new_plot_window(0, "t", {bound_curve(s, 1)}, YLayout{});
    const auto& rows1 = maxmin_rows(w, s, 0, 1);
    ASSERT_EQ(rows1.size(), 1u);
    // The view's end counts as inside: the sample at exactly 1.0 s holds the maximum 100.
    EXPECT_EQ(rows1[0].max, 100);
    EXPECT_EQ(rows1[0].max_t, 1.0);
    // A curve added while the view stays: the rows follow.
    w.curves.push_back(bound_curve(s, 0));
    EXPECT_EQ(maxmin_rows(w, s, 0, 1).size(), 2u);
    w.curves[0].hidden = true;
    EXPECT_EQ(maxmin_rows(w, s, 0, 1).size(), 1u);
    // No finite sample in the range: no row.
    EXPECT_FALSE(curve_stats(s, c, false, 50, 60));
}

TEST(TimeTraceMaxMin, CopyKeepsPointsRangeLabelFollowsLanguage) {
    CurveStats r;
    r.name = "speed [km/h]";
    r.min = -1.5;
    r.min_t = 2;
    r.max = 3;
    r.max_t = 4.25;
    r.mean = 1;
    r.mean_abs = 2;
    r.sd = 0.5;
    r.n = 7;
    Lang fr(0);
    // Copied numbers keep the decimal point in French too, while the headings follow the language.
    // Values get six decimals and times three.
    EXPECT_EQ(maxmin_copy_text(std::vector{r}),
              "Canal\tMin\tMin X\tMax\tMax X\tMoy\tMoy |x|\tσ\tN\n"
              "speed [km/h]\t-1.500000\t2.000\t3.000000\t4.250\t1.000000\t2.000000\t0.500000\t7\n");
    EXPECT_EQ(maxmin_range_label(-1, 2.5), "T1 = −1,000 s    T2 = 2,500 s");
    LANG.store(1);
    // No rows still give the heading line.
    EXPECT_EQ(maxmin_copy_text({}), "Channel\tMin\tMin X\tMax\tMax X\tAvg\tAvg |x|\tσ\tN\n");
}

TEST(TimeTraceGoto, NumbersOnlyAndClamped) {
    struct Case {
        const char* text;
        bool moved;
        double cursor;
    };
    // Comma, exponent and typographic minus are read, and the result is held within 0 to 100. Text
    // such as nan or inf is refused although number parsers commonly accept it, and the cursor
    // then stays at 50.
    for (const Case& c :
         {Case{"12,5", true, 12.5}, Case{"1e9", true, 100.0}, Case{"−3", true, 0.0},
          Case{"abc", false, 50.0}, Case{"nan", false, 50.0}, Case{"inf", false, 50.0}}) {
        SCOPED_TRACE(c.text);
        double cursor = 50.0;
        EXPECT_EQ(apply_goto(c.text, {0.0, 100.0}, cursor), c.moved);
        EXPECT_DOUBLE_EQ(cursor, c.cursor);
    }
}

TEST(TimeTraceExtent, OverrideSessionAndDistanceTable) {
    SessionData s = session(ramp(11, 1.0, 5.0), {channel("distance", ramp(11, 10.0))});
    PlotWindow w = new_plot_window(0, "t", {}, YLayout{});
    EXPECT_EQ(data_extent(w, s, {}), (std::pair{5.0, 15.0}));
    w.trace.extent_override = std::pair{7.0, 9.0};
    EXPECT_EQ(data_extent(w, s, {}), (std::pair{7.0, 9.0}));
    w.trace.extent_override = std::pair{9.0, 7.0};  // reversed: ignored
    EXPECT_EQ(data_extent(w, s, {}), (std::pair{5.0, 15.0}));
    // An empty session still gets an extent with a width, 0 to 1.
    EXPECT_EQ(data_extent(w, SessionData{}, {}), (std::pair{0.0, 1.0}));
    const auto t = session_distance_table(s);
    ASSERT_TRUE(t);
    // 6.5 s is 1.5 s after the start at 5 s, and the distance grows by 10 each second.
    EXPECT_DOUBLE_EQ(interp_linear(t->t, t->d, 6.5), 15.0);
    s.channels[0].values.pop_back();  // a value count other than the time count
    EXPECT_FALSE(session_distance_table(s));
    // The flag decides while x_axis has its default; an axis set explicitly goes before it.
    w.x_dist = true;
    EXPECT_EQ(effective_x_axis(w), XAxis::Distance);
    w.x_axis = XAxis::Position;
    EXPECT_EQ(effective_x_axis(w), XAxis::Position);
}

TEST(TimeTraceCursor, MenuBarRangeNeverMakesTheCursorNaN) {
    std::vector<PlotWindow> live{new_plot_window(0, "t", {}, YLayout{})};
    double cursor = 3.0;
    // One NaN bound rejects the whole request: neither the cursor nor the history changes.
    set_time_windows_x_range(live, cursor, kNaN, 10.0);
    EXPECT_DOUBLE_EQ(cursor, 3.0);
    EXPECT_TRUE(live[0].undo.empty());
    set_time_windows_x_range(live, cursor, 1.0, 2.0);
    // The cursor at 3 lies outside 1 to 2 and moves to the start of the new range, not to its
    // nearer end.
    EXPECT_DOUBLE_EQ(cursor, 1.0);
    EXPECT_EQ(live[0].undo.size(), 1u);
    // A non-finite request settles on the extent.
    XRangeInputs in;
    in.request = std::pair{-std::numeric_limits<double>::infinity(), 5.0};
    in.xmin = 0;
    in.xmax = 9;
    // The finite bound 5 is dropped with the infinite one; the result is the full extent, not 0 to
    // 5.
    EXPECT_EQ(settle_x_range(in), (std::pair{0.0, 9.0}));
}
