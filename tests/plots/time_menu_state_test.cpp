// What the time-window menus and the shared curve and channel sub-menus do, without drawing: the
// layout bounds, the zoom entries and their history, the cursor settings, the areas, a curve's
// scale, placement and reference lines, calibration and filter edits, and the channel picker.
#include "plots/time_menu_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"
#include "tests/support/plot_test_support.hpp"
#include "tests/support/error_texts.hpp"

using plot_test::channel;
using plot_test::ramp;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SessionData two_channels() {
    // speed rises 0..100 over 0..10 s; temp sits between -5 and 20 with a NaN.
    std::vector<double> temp(11, 3.0);
    // The lowest and highest values are away from the ends and the NaN lies between them, so a
    // range of -5..20 requires a scan of the whole channel that skips the NaN.
    temp[2] = -5.0;
    temp[8] = 20.0;
    temp[5] = kNaN;
    return plot_test::session(ramp(11), {channel("speed", ramp(11, 10.0)), channel("temp", temp)});
}

// The list may name a channel twice, as in {0, 1, 0}; each entry becomes a curve with its own
// settings.
PlotWindow window_on(const SessionData& s, std::vector<std::size_t> channels) {
    std::vector<PlotCurve> curves;
    for (const std::size_t c : channels) {
        curves.push_back(new_curve(c, {10, 20, 30, 255}));
        // The layouts below are computed from the curves' stored ranges, so these must be filled
        // before the window is built.
        refresh_curve_values(curves.back(), s);
    }
    return new_plot_window(1, "t", std::move(curves), YLayout{});
}

}  // namespace

TEST(TimeMenus, FixedLayoutSpansEveryCurveOrZeroToOne) {
    const SessionData s = two_channels();
    PlotWindow empty = window_on(s, {});
    EXPECT_EQ(shared_fixed_layout(empty), (YLayout{YLayout::SharedFixed, 0.0, 1.0}));
    PlotWindow w = window_on(s, {0, 1});
    w.curves[0].hidden = true;  // hidden curves count too
    // speed gives 0..100 and temp -5..20. The upper limit of 100 comes from the hidden curve.
    EXPECT_EQ(shared_fixed_layout(w), (YLayout{YLayout::SharedFixed, -5.0, 100.0}));
}

TEST(TimeMenus, ZoomEntriesAndTheirHistory) {
    const SessionData s = two_channels();
    PlotWindow w = window_on(s, {0});
    // In about a cursor right of the view: the view's right edge is the anchor.
    ASSERT_TRUE(zoom_menu_action(w, ZoomEntry::In, {2.0, 4.0}, {0.0, 10.0}, 9.0));
    ASSERT_TRUE(w.range_request);
    EXPECT_DOUBLE_EQ(w.range_request->first, 4.0 - 2.0 * 0.6);
    EXPECT_DOUBLE_EQ(w.range_request->second, 4.0);
    // Out near the start is cut at the extent's low end instead of shifting.
    ASSERT_TRUE(zoom_menu_action(w, ZoomEntry::Out, {0.2, 2.2}, {0.0, 10.0}, 1.0));
    EXPECT_DOUBLE_EQ(w.range_request->first, 0.0);
    EXPECT_NEAR(w.range_request->second, 1.0 + 1.2 / 0.6, 1e-12);
    ASSERT_TRUE(zoom_menu_action(w, ZoomEntry::All, {1.0, 2.0}, {0.0, 10.0}, 1.0));
    EXPECT_EQ(*w.range_request, (std::pair{0.0, 10.0}));
    // Each zoom stores the view that was passed in, not the range it asks for, so the last entry
    // is 1..2 and not 0..10.
    ASSERT_EQ(w.undo.size(), 3u);
    EXPECT_EQ(w.undo.back(), (std::pair{1.0, 2.0}));
    // Undo takes the last range back and keeps the current one for redo.
    ASSERT_TRUE(zoom_menu_action(w, ZoomEntry::Undo, {0.0, 10.0}, {0.0, 10.0}, 1.0));
    EXPECT_EQ(*w.range_request, (std::pair{1.0, 2.0}));
    ASSERT_EQ(w.redo.size(), 1u);
    ASSERT_TRUE(zoom_menu_action(w, ZoomEntry::Redo, {1.0, 2.0}, {0.0, 10.0}, 1.0));
    EXPECT_EQ(*w.range_request, (std::pair{0.0, 10.0}));
    // The single redo entry was used by the call before. With nothing left the action reports
    // false, and a caller must not expect a new range.
    EXPECT_FALSE(zoom_menu_action(w, ZoomEntry::Redo, {1.0, 2.0}, {0.0, 10.0}, 1.0));
    // A zoom empties redo; 60 steps keep the last 50 ranges.
    for (int i = 0; i < 60; ++i)
        zoom_menu_action(w, ZoomEntry::In, {0.0, 100.0 - i}, {0.0, 100.0}, 50.0);
    EXPECT_TRUE(w.redo.empty());
    ASSERT_EQ(w.undo.size(), 50u);
    // Step i stores 0..100 - i. Steps 0 to 9 are dropped, so the oldest entry left is from step
    // 10, 0..90, and the newest from step 59, 0..41.
    EXPECT_EQ(w.undo.front(), (std::pair{0.0, 90.0}));
    EXPECT_EQ(w.undo.back(), (std::pair{0.0, 41.0}));
    PlotWindow fresh = window_on(s, {});
    EXPECT_FALSE(zoom_menu_action(fresh, ZoomEntry::Undo, {0.0, 1.0}, {0.0, 1.0}, 0.5));
    // A refused undo must leave the request empty, or the window would move to a range nobody
    // chose.
    EXPECT_FALSE(fresh.range_request);
}

TEST(TimeMenus, RemovedCurveLeavesTheOthersTheirSettings) {
    const SessionData s = two_channels();
    PlotWindow w = window_on(s, {0, 1, 0});
    w.curves[2].hidden = true;
    w.curves[2].shift_x = 0.25;
    // The removal is passed as a request and cleared once taken, so that it cannot remove a second
    // curve later.
    std::optional<std::size_t> request = 1;
    take_curve_removal(w, request);
    EXPECT_FALSE(request);
    ASSERT_EQ(w.curves.size(), 2u);
    // The old curve 2 has moved to index 1 with its hidden flag and its shift. Settings kept by
    // position would have gone to the wrong curve.
    EXPECT_EQ(w.curves[1].channel, 0u);
    EXPECT_TRUE(w.curves[1].hidden);
    EXPECT_DOUBLE_EQ(w.curves[1].shift_x, 0.25);
    request = 7;  // past the end
    take_curve_removal(w, request);
    EXPECT_EQ(w.curves.size(), 2u);
}

TEST(TimeMenus, HorizontalAxisChoiceAndSelection) {
    struct Case {
        const char* name;
        XAxis axis;
        bool x_dist;
        XAxis selected;
    };
    // x_dist takes precedence over the Time axis, so the third row selects Distance although the
    // axis field says Time.
    const Case cases[] = {
        {"time", XAxis::Time, false, XAxis::Time},
        {"distance", XAxis::Distance, true, XAxis::Distance},
        {"older file: time with x_dist", XAxis::Time, true, XAxis::Distance},
        {"position", XAxis::Position, false, XAxis::Position},
    };
    PlotWindow w = new_plot_window(1, "t", {}, YLayout{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.x_axis = c.axis;
        w.x_dist = c.x_dist;
        // Testing all three axes shows that exactly one is marked as selected in each case.
        for (XAxis a : {XAxis::Time, XAxis::Distance, XAxis::Position})
            EXPECT_EQ(x_axis_selected(w, a), a == c.selected);
    }
    SessionData with_distance = two_channels();
    with_distance.channels.push_back(channel("distance", ramp(11, 50.0)));
    // Set beforehand so that choosing Position has something to clear. A leftover flag would make
    // a later Time axis read as Distance.
    w.x_dist = true;
    choose_x_axis(w, XAxis::Position, with_distance);
    EXPECT_FALSE(w.x_dist);
    choose_x_axis(w, XAxis::Distance, with_distance);
    EXPECT_TRUE(w.x_dist);
    EXPECT_EQ(w.x_axis, XAxis::Distance);
    choose_x_axis(w, XAxis::Time, with_distance);
    EXPECT_FALSE(w.x_dist);
    EXPECT_FALSE(w.status_request) << "a session with a distance table shows every axis";
}

// Distance or Position on a session without a distance table: the choice stands and the status
// bar says how to get a distance; Time needs none.
TEST(TimeMenus, AxisWithoutDistanceSaysSo) {
    const SessionData session = two_channels();
    for (const XAxis axis : {XAxis::Distance, XAxis::Position}) {
        PlotWindow w = new_plot_window(1, "t", {}, YLayout{});
        test_texts::expect_texts(
            [&] {
                choose_x_axis(w, axis, session);
                // The requests are taken from a copy of the window, so the cleared request is
                // checked on the copy. The window itself is captured by reference and its axis is
                // read after the lambda has run.
                std::vector<PlotWindow> windows{w};
                const WindowRequests r = take_window_requests(windows);
                EXPECT_FALSE(windows[0].status_request) << "taken once";
                // Any number of texts other than one gives an empty string, which matches neither
                // expected sentence and so fails the test.
                return r.status_texts.size() == 1 ? r.status_texts[0] : std::string();
            },
            "Pas de canal de vitesse : créez un alias « speed » (Canaux → Alias de canaux…).",
            "No speed channel: create a “speed” alias (Channels → Channel aliases…).");
        EXPECT_EQ(w.x_axis, axis);
        EXPECT_EQ(w.x_dist, axis == XAxis::Distance);
    }
    PlotWindow w = new_plot_window(1, "t", {}, YLayout{});
    choose_x_axis(w, XAxis::Time, session);
    EXPECT_FALSE(w.status_request);
}

TEST(TimeMenus, GoToDatumAndReference) {
    PlotWindow w = new_plot_window(1, "t", {}, YLayout{});
    const std::uint8_t saved = LANG.load();
    LANG = 0;
    open_goto_at(w, -1.23456);
    EXPECT_TRUE(w.trace.goto_open);
    // The Go to field starts with three decimals in the notation of the current language, so
    // -1.23456 becomes 1,235 with the typographic minus.
    EXPECT_EQ(w.trace.goto_text, "−1,235");
    LANG = 1;
    open_goto_at(w, 2.5);
    EXPECT_EQ(w.trace.goto_text, "2.500");
    LANG = saved;
    w.trace.placing_reference = true;
    // Setting the datum also ends the placing mode; otherwise the next click could still be taken
    // as a placement.
    set_datum(w, 4.0);
    EXPECT_EQ(w.trace.reference_time, 4.0);
    EXPECT_FALSE(w.trace.placing_reference);
    w.trace.placing_reference = true;
    remove_reference(w);
    EXPECT_FALSE(w.trace.reference_time);
    EXPECT_FALSE(w.trace.placing_reference);
}

TEST(TimeMenus, Areas) {
    std::vector<float> h{1.0f, 3.0f};
    add_area(h);
    // The new area gets the mean of the existing heights, (1 + 3) / 2 = 2, and the others keep
    // theirs.
    EXPECT_EQ(h, (std::vector<float>{1.0f, 3.0f, 2.0f}));
    std::vector<float> small{0.02f, 0.04f};
    add_area(small);
    // The mean would be 0.03, so the lower limit of 0.1 applies.
    EXPECT_FLOAT_EQ(small.back(), 0.1f);
    std::vector<float> ten(10, 1.0f);
    add_area(ten);
    // Ten areas is the limit: a further call changes nothing and raises no error.
    EXPECT_EQ(ten.size(), 10u);

    const SessionData s = two_channels();
    PlotWindow w = window_on(s, {0, 1, 0});
    w.curves[0].area = 0;
    w.curves[1].area = 1;
    w.curves[2].area = 2;
    // h still has the three areas from above. The curve in area 2 moves to area 1, because an
    // index past the last area would point at nothing.
    remove_last_area(h, w.curves);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(w.curves[0].area, 0u);
    EXPECT_EQ(w.curves[1].area, 1u);
    EXPECT_EQ(w.curves[2].area, 1u);
    std::vector<float> one{2.0f};
    remove_last_area(one, w.curves);
    // The last remaining area cannot be removed, so a window keeps at least one.
    EXPECT_EQ(one.size(), 1u);
    equalize_areas(h);
    EXPECT_EQ(h, (std::vector<float>{1.0f, 1.0f}));

    test_texts::expect_texts([] { return areas_label(2); }, "2 zone(s) — séparateurs déplaçables",
                             "2 area(s) — draggable dividers");
}

TEST(TimeMenus, CurveFixedScaleTakesTheVisibleRange) {
    const SessionData s = two_channels();
    PlotWindow w = window_on(s, {0});
    // speed is ten times the time, so 2..5 s gives the fixed bounds 20..50.
    EXPECT_EQ(curve_fixed_mode(w.curves[0], s, 2.0, 5.0),
              (CurveYMode{CurveYMode::Fixed, 20.0, 50.0}));
    // Auto (all) keeps the whole recording.
    EXPECT_EQ(curve_y_range(w.curves[0], s, 2.0, 5.0), (std::pair{0.0, 100.0}));
}

TEST(TimeMenus, ManualPlacementKeepsTwoPercentBetweenTopAndBottom) {
    struct Case {
        const char* name;
        double top, bottom;
        float want_top, want_bottom;
    };
    // Inputs are percentages and the stored values are fractions. The top is limited first, to
    // 0..98, and the bottom is then at least the top plus 2: 50 and 20 become 0.50 and 0.52, and
    // 100 and 100 become 0.98 and 1.
    const Case cases[] = {
        {"plain", 10.0, 60.0, 0.10f, 0.60f},
        {"bottom below top", 50.0, 20.0, 0.50f, 0.52f},
        {"top at 100", 100.0, 100.0, 0.98f, 1.0f},
        {"negative top", -5.0, 2.0, 0.0f, 0.02f},
    };
    PlotCurve c = new_curve(0, {0, 0, 0, 255});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        set_manual_placement(c, k.top, k.bottom);
        EXPECT_FLOAT_EQ(c.man_top, k.want_top);
        EXPECT_FLOAT_EQ(c.man_bottom, k.want_bottom);
    }
}

TEST(TimeMenus, ReferenceLines) {
    // The Min line appears twice on purpose: switching it off removes both copies, and switching
    // it on again adds one at the end.
    std::vector<RefLine> lines{{RefLine::Min}, {RefLine::Max}, {RefLine::Min}};
    toggle_ref_line(lines, RefLine::Min);
    EXPECT_EQ(lines, (std::vector<RefLine>{{RefLine::Max}}));
    toggle_ref_line(lines, RefLine::Min);
    EXPECT_EQ(lines, (std::vector<RefLine>{{RefLine::Max}, {RefLine::Min}}));

    EXPECT_FALSE(custom_ref(lines).present);
    // The position argument is 0, but a newly checked line goes to the end, at index 2. The
    // position matters when unchecking, so it is taken from custom_ref first.
    set_custom_ref_checked(lines, true, 0, 7.5);
    const CustomRef r = custom_ref(lines);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.pos, 2u);
    EXPECT_DOUBLE_EQ(r.value, 7.5);
    set_custom_ref_value(lines, -2.0);
    EXPECT_DOUBLE_EQ(lines[2].value, -2.0);
    set_custom_ref_checked(lines, false, r.pos, 0.0);
    EXPECT_EQ(lines, (std::vector<RefLine>{{RefLine::Max}, {RefLine::Min}}));
}

TEST(TimeMenus, CalibrationWorkingValuesAndEdits) {
    SessionData s = two_channels();
    s.channels[1].cal = ChannelCal{2.0, -1.0, "bar"};
    // An uncalibrated channel starts from slope 1 and offset 0, which leave the values as they
    // are, so an edit can change one field and keep the rest neutral.
    const CalWorking raw = cal_working(s, 0);
    EXPECT_FALSE(raw.calibrated);
    EXPECT_DOUBLE_EQ(raw.slope, 1.0);
    EXPECT_DOUBLE_EQ(raw.offset, 0.0);
    EXPECT_EQ(raw.unit, "");
    const CalWorking cal = cal_working(s, 1);
    EXPECT_TRUE(cal.calibrated);
    EXPECT_DOUBLE_EQ(cal.slope, 2.0);
    EXPECT_EQ(cal.unit, "bar");
    // Out of range: raw working values, and an edit for it changes nothing.
    EXPECT_FALSE(cal_working(s, 9).calibrated);
    EXPECT_FALSE(apply_channel_cal_edit(s, {9, ChannelCal{}}));

    // The typed values are a separate copy; the session changes when the edit is applied.
    CalWorking typed = raw;
    typed.slope = 2.5;
    typed.unit = "km/h";
    ASSERT_TRUE(apply_channel_cal_edit(s, cal_edit_of(0, typed)));
    EXPECT_EQ(s.channels[0].cal, (ChannelCal{2.5, 0.0, "km/h"}));
    EXPECT_TRUE(channel_calibrated(s, 0));
    // The curves then show the channel through it.
    PlotCurve c = new_curve(0, {0, 0, 0, 255});
    refresh_curve_values(c, s);
    // Sample 4 of speed is 40, and 40 * 2.5 = 100. The refresh above is needed because editing the
    // session does not by itself update a curve.
    EXPECT_DOUBLE_EQ(curve_values(c, s)[4], 100.0);
    // An edit without a value removes the calibration, which is different from setting slope 1 and
    // offset 0.
    ASSERT_TRUE(apply_channel_cal_edit(s, {0, std::nullopt}));
    EXPECT_FALSE(channel_calibrated(s, 0));
}

TEST(TimeMenus, FilterFieldsStartAndChannelFilterEdits) {
    // A field takes its start from the filter in use only when the kind matches. The moving
    // average's 40 must not show up as a low-pass setting, so that case starts at 5.
    EXPECT_DOUBLE_EQ(low_pass_field_start(Filter::none()), 5.0);
    EXPECT_DOUBLE_EQ(low_pass_field_start(Filter::low_pass(7.5)), 7.5);
    EXPECT_DOUBLE_EQ(low_pass_field_start(Filter::moving_average(40.0)), 5.0);
    EXPECT_DOUBLE_EQ(moving_average_field_start(Filter::none()), 100.0);
    EXPECT_DOUBLE_EQ(moving_average_field_start(Filter::moving_average(40.0)), 40.0);
    SessionData s = two_channels();
    EXPECT_TRUE(channel_filter(s, 5).is_none());
    ASSERT_TRUE(apply_channel_filter_edit(s, {1, Filter::low_pass(2.0)}));
    EXPECT_EQ(channel_filter(s, 1).kind, Filter::Kind::LowPass);
    // Reading the filter of a missing channel gives none, and editing it reports false without
    // changing the session.
    EXPECT_FALSE(apply_channel_filter_edit(s, {5, Filter::low_pass(2.0)}));
}

TEST(TimeMenus, PickerMatches) {
    auto named = [](std::vector<std::string> names) {
        std::vector<Channel> out;
        // The picker looks at names alone, so the channels need no values.
        for (auto& n : names) out.push_back(channel(std::move(n), {}));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> channels;
        std::string search;
        std::vector<std::size_t> want;
    };
    // "gps_speed" sorts before "speed_fl", hence the order 2, 1. An empty search matches every
    // channel. Case is folded for accented letters too, but the accent itself counts: "ÉC" finds
    // "Écart" and not "ecart".
    const Case cases[] = {
        {"trimmed, case folded, substring, by lower-cased name",
         {"rpm", "Speed_FL", "gps_speed", "brake"},
         " SPEED ",
         {2, 1}},
        {"equal lower-cased names keep session order", {"speed", "Speed", "abc"}, "", {2, 0, 1}},
        {"non-ASCII folding", {"Écart", "ecart"}, "ÉC", {0}},
        {"no match", {"rpm"}, "zz", {}},
        {"no channel", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channel_picker_matches(named(c.channels), c.search), c.want);
    }
}

TEST(TimeMenus, PickedCurveAndInstrumentRemoval) {
    const SessionData s = two_channels();
    PlotWindow w = window_on(s, {0});
    // The result refers to an element of w.curves, so it is read before the removals below, which
    // move or destroy the elements.
    PlotCurve& c = append_picked_curve(w.curves, s, 1, {1, 2, 3, 255});
    EXPECT_EQ(c.channel_name, "temp");
    EXPECT_EQ(c.value_range, (std::pair{-5.0, 20.0}));  // computed at once
    EXPECT_EQ(c.color, (Rgba{1, 2, 3, 255}));

    // An empty table stands in for computed statistics. An index past the end must leave it alone,
    // while a real removal must drop it, since it was made for the old set of curves.
    w.lap_stats.table.emplace();
    remove_instrument_curve(w, 5);
    EXPECT_EQ(w.curves.size(), 2u);
    EXPECT_TRUE(w.lap_stats.table);
    remove_instrument_curve(w, 0);
    ASSERT_EQ(w.curves.size(), 1u);
    EXPECT_EQ(w.curves[0].channel_name, "temp");
    EXPECT_FALSE(w.lap_stats.table);

    EXPECT_FLOAT_EQ(marker_radius_from_diameter(1.0), 0.5f);
    EXPECT_FLOAT_EQ(marker_radius_from_diameter(40.0), 20.0f);
    // Half of 0.2 would be 0.1, so the smallest radius of 0.5 applies.
    EXPECT_FLOAT_EQ(marker_radius_from_diameter(0.2), 0.5f);
}

TEST(TimeMenus, WindowRequestsAreTakenOnceAndCutsKeptAscending) {
    std::vector<PlotWindow> windows(3, new_plot_window(1, "t", {}, YLayout{}));
    windows[0].pending_cal = ChannelCalEdit{2, std::nullopt};
    windows[0].cut_request = 4.0;
    windows[2].cut_request = 1.5;
    WindowRequests r = take_window_requests(windows);
    EXPECT_EQ(r.calibrations, (std::vector<ChannelCalEdit>{{2, std::nullopt}}));
    // Cuts come out in window order, 4.0 before 1.5. Sorting is left to add_manual_cut.
    EXPECT_EQ(r.cuts, (std::vector<double>{4.0, 1.5}));
    EXPECT_FALSE(windows[0].pending_cal);
    EXPECT_FALSE(windows[0].cut_request);
    // Taking empties the windows' requests, so a second call finds nothing and no edit or cut is
    // applied twice.
    r = take_window_requests(windows);
    EXPECT_TRUE(r.calibrations.empty());
    EXPECT_TRUE(r.cuts.empty());

    std::vector<double> manual{1.0, 5.0};
    // Each cut goes in at its sorted place. An equal time is refused, and so is NaN, which has no
    // place in an ascending order.
    EXPECT_TRUE(add_manual_cut(manual, 3.0));
    EXPECT_FALSE(add_manual_cut(manual, 5.0));
    EXPECT_FALSE(add_manual_cut(manual, kNaN));
    EXPECT_TRUE(add_manual_cut(manual, 0.5));
    EXPECT_EQ(manual, (std::vector<double>{0.5, 1.0, 3.0, 5.0}));
}
