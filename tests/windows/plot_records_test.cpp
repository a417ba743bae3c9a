/*
 * Checks the JSON text of plot window records by writing values and reading them back, comparing
 * either the resulting value or the exact text. Whole windows go through write_window_config,
 * while curves, layouts and reference lines are also written or read on their own. Reading is
 * tested from two sides: forms accepted beyond what the writer produces, and refusals compared by
 * full message and column. Each test builds its own records and shares only constants with the
 * others, so no order between them is needed.
 */
#include "windows/plot_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/plot_records_test_support.hpp"
#include "tests/support/records_test_support.hpp"
#include "windows/window_kinds.hpp"

using plot_records_test::busy_window;
using plot_records_test::curve;
using records_test::expect_round_trip;
using records_test::read_error;
using records_test::read_text;

namespace {

// NaN compares unequal even to itself, so a record holding it can't be checked by comparing it
// with its copy; the non-finite test compares with the expected replacements instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlotRecords, WindowsRoundTripInBothLayouts) {
    WindowConfig plain;
    plain.title = "Temps";
    expect_round_trip(plain, write_window_config);
    expect_round_trip(busy_window(), write_window_config);
}

TEST(PlotRecords, EveryVariantOfEveryEnumerationRoundTrips) {
    // Each variant through a record key, so that the written name is the one read back.
    for (int k = 0; k < static_cast<int>(kWindowKindCount); ++k) {
        // One pass per window kind also steps through the smaller enumerations. The modulo keeps
        // each cast inside its enumeration: with k = 7, y_layout gets kind 7 % 6 = 1 and
        // value_mode 7 % 3 = 1. The largest divisor is 6, so at least six window kinds are needed
        // for the loop to reach every layout. A variant added to one of these enumerations is only
        // reached once its divisor is raised.
        WindowConfig w;
        w.kind = static_cast<PlotKind>(k);
        w.cursor_mode = static_cast<CursorMode>(k % 5);
        w.value_mode = static_cast<ValueMode>(k % 3);
        w.x_axis = static_cast<XAxis>(k % 3);
        w.seg_mode = static_cast<SegMode>(k % 3);
        w.xy_mode = static_cast<XyMode>(k % 3);
        w.xy_marker = static_cast<XyMarker>(k % 6);
        w.psd_window = static_cast<PsdWindow>(k % 3);
        w.trend_stat = static_cast<TrendStat>(k % 4);
        // Limits are supplied for every layout kind, although a kind such as Lanes is written as a
        // bare name without them.
        w.y_layout = YLayout{static_cast<YLayout::Kind>(k % 6), 0.0, 250.0};
        CurveConfig c = curve("x");
        c.y_mode = CurveYMode{static_cast<CurveYMode::Kind>(k % 3), -1.0, 1.0};
        c.ref_lines = {RefLine{static_cast<RefLine::Kind>(k % 4), 7.0}};
        w.curves = {c};
        SCOPED_TRACE(k);
        expect_round_trip(w, write_window_config);
    }
    // The window records built above set no button style, so this enumeration is read directly,
    // from its variant name put in quotes as a JSON string.
    for (const ButtonStyle s : {ButtonStyle::Filled, ButtonStyle::Hairline}) {
        auto back = read_text<ButtonStyle>("\"" + std::string(variant_name(s)) + "\"");
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
}

TEST(PlotRecords, CompactCurveOfTheDefaults) {
    // The comparison is on the exact text, so it fixes the key order as well as the values. An
    // unset best_fit is written as null rather than left out, and whole floats keep their decimal
    // point (0.0) while the integers area and x_axis do not.
    EXPECT_EQ(records_test::written(curve("speed"), write_curve_config, json::Style::Compact),
              R"({"channel":"speed","color":[255,0,0,255],"filter":"None","y_mode":"AutoFull",)"
              R"("hidden":false,"shift_x":0.0,"ref_lines":[],"area":0,"man_top":0.0,)"
              R"("man_bottom":1.0,"best_fit":null,"x_axis":0})");
}

TEST(PlotRecords, EnumerationValuesAsWritten) {
    std::string out;
    RecordWriter w(out, json::Style::Compact);
    // The values need an enclosing array to form one JSON text. Variants without data become bare
    // strings; those with data become an object whose single key is the variant name, holding
    // named limits for the fixed scales and a plain number for a custom line.
    w.begin_array();
    write_y_layout(w, YLayout{YLayout::SharedFixed, 0.0, 250.0});
    write_y_layout(w, YLayout{YLayout::Lanes});
    write_curve_y_mode(w, CurveYMode{CurveYMode::Fixed, -1.0, 2.0});
    write_ref_line(w, RefLine{RefLine::Custom, 12.5});
    write_ref_line(w, RefLine{RefLine::Min});
    w.end_array();
    EXPECT_EQ(out, R"([{"SharedFixed":{"min":0.0,"max":250.0}},"Lanes",)"
                   R"({"Fixed":{"min":-1.0,"max":2.0}},{"Custom":12.5},"Min"])");
}

TEST(PlotRecords, WindowReading) {
    // These are the three keys a window can't be read without. The braces are left off so that
    // each case can append further keys.
    const std::string required = R"("title":"T","y_layout":"Overlay","curves":[])";
    WindowConfig minimal;
    minimal.title = "T";
    WindowConfig with_nulls = minimal;
    WindowConfig step = minimal;
    step.step_ms = 10.0;
    // The case's text gives only step_ms, so the equality check also fixes 40 as the value
    // hist_bins takes when its key is absent.
    step.hist_bins = 40;
    struct Case {
        const char* name;
        std::string text;
        WindowConfig expected;
    };
    const Case cases[] = {
        {"absent keys take their defaults", "{" + required + "}", minimal},
        {"optional keys given as null",
         "{" + required +
             R"(,"seg_mode":null,"seg_step_m":null,"keep_pct":null,)"
             R"("corner_cfg":null,"rect":null})",
         with_nulls},
        {"an integer for a float key", "{" + required + R"(,"step_ms":10})", step},
        {"unknown keys skipped with their values",
         "{" + required + R"(,"extra":[{"a":[1,2,{"b":null}]}],"other":"x"})", minimal},
        {"array form, trailing values left out", R"(["T","Overlay",[]])", minimal},
        {"unit variant as an object holding null",
         R"({"title":"T","y_layout":{"Overlay":null},"curves":[]})", minimal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = read_text<WindowConfig>(c.text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.expected);
    }
    // An empty area list keeps the window's single default area (the restore adds it).
    auto empty_areas = read_text<WindowConfig>("{" + required + R"(,"area_heights":[]})");
    ASSERT_TRUE(empty_areas);
    EXPECT_TRUE(empty_areas->area_heights.empty());
    // Limits given max first and as integers.
    auto fixed = read_text<YLayout>(R"({"SharedFixed":{"max":10,"min":0,"skip":true}})");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(*fixed, (YLayout{YLayout::SharedFixed, 0.0, 10.0}));
    // Without keys the position decides: the first number is the minimum and the second the
    // maximum.
    auto as_array = read_text<CurveYMode>(R"({"Fixed":[1,2]})");
    ASSERT_TRUE(as_array);
    EXPECT_EQ(*as_array, (CurveYMode{CurveYMode::Fixed, 1.0, 2.0}));
    auto lines = read_text<std::vector<RefLine>>(R"(["Max",{"Custom":-3},"Avg"])");
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<RefLine>{RefLine{RefLine::Max}, RefLine{RefLine::Custom, -3.0},
                                            RefLine{RefLine::Avg}}));
}

TEST(PlotRecords, WindowRefusals) {
    const std::string required = R"("title":"T","y_layout":"Overlay","curves":[])";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Columns count from 1 and show where the reader gave up. A missing key is only certain at the
    // closing brace: `{"title":"T","curves":[]}` has 25 characters, hence column 25. A duplicate
    // is reported at the end of the second key, before its value: 45 characters up to the end of
    // `curves`, 12 for the first `kind` pair and 7 for the comma and repeated key give 64.
    // Changing the shared required text shifts the columns of every case built on it.
    const Case cases[] = {
        {"missing y_layout", R"({"title":"T","curves":[]})",
         "missing field `y_layout` at line 1 column 25"},
        {"duplicate key", "{" + required + R"(,"kind":"Xy","kind":"Xy"})",
         "duplicate field `kind` at line 1 column 64"},
        {"integer key given a float", "{" + required + R"(,"hist_bins":40.0})",
         "invalid type: floating point `40.0`, expected u64 at line 1 column 62"},
        {"null for a plain float", "{" + required + R"(,"step_ms":null})",
         "invalid type: null, expected f64 at line 1 column 60"},
        {"lower-case variant", R"({"title":"T","y_layout":"lanes","curves":[]})",
         "unknown variant `lanes`, expected one of `SharedAuto`, `SharedAutoVisible`, "
         "`SharedFixed`, `Overlay`, `Lanes`, `Manual` at line 1 column 31"},
        {"upper-case variant", R"({"title":"T","y_layout":"LANES","curves":[]})",
         "unknown variant `LANES`, expected one of `SharedAuto`, `SharedAutoVisible`, "
         "`SharedFixed`, `Overlay`, `Lanes`, `Manual` at line 1 column 31"},
        {"variant with data as a bare string",
         R"({"title":"T","y_layout":"SharedFixed","curves":[]})",
         "invalid type: unit variant, expected struct variant at line 1 column 37"},
        {"min alone", R"({"title":"T","y_layout":{"SharedFixed":{"min":0}},"curves":[]})",
         "missing field `max` at line 1 column 48"},
        {"enum object with two keys",
         R"({"title":"T","y_layout":{"Overlay":null,"Lanes":null},"curves":[]})",
         "invalid value: map, expected map with a single key at line 1 column 53"},
        {"array form ending before the required values", R"(["T","Overlay"])",
         "invalid length 2, expected struct WindowConfig with 52 elements at line 1 column 15"},
        {"rect of three numbers", "{" + required + R"(,"rect":[0.1,0.1,0.4]})",
         "invalid length 3, expected an array of length 4 at line 1 column 66"},
        {"colour above 255",
         R"({"title":"T","y_layout":"Overlay","curves":[{"channel":"a","color":[256,0,0,255],)"
         R"("filter":"None"}]})",
         "invalid value: integer `256`, expected u8 at line 1 column 71"},
        {"colour of three values",
         R"({"title":"T","y_layout":"Overlay","curves":[{"channel":"a","color":[1,2,3],)"
         R"("filter":"None"}]})",
         "invalid length 3, expected an array of length 4 at line 1 column 74"},
        {"curve without filter",
         R"({"title":"T","y_layout":"Overlay","curves":[{"channel":"a","color":[1,2,3,4]}]})",
         "missing field `filter` at line 1 column 77"},
        {"custom line as a bare string",
         R"({"title":"T","y_layout":"Overlay","curves":[{"channel":"a","color":[1,2,3,4],)"
         R"("filter":"None","ref_lines":["Custom"]}]})",
         "invalid type: unit variant, expected newtype variant at line 1 column 114"},
        {"trailing text", "{" + required + "} x", "trailing characters at line 1 column 48"},
        {"trailing comma", "{" + required + ",}", "trailing comma at line 1 column 47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error<WindowConfig>(c.text), c.error);
    }
}

TEST(PlotRecords, NonFiniteValuesNeverMakeAnUnreadableText) {
    // The busy window must hold at least one curve, since curves[0] is altered below.
    WindowConfig w = busy_window();
    // JSON has no literal for NaN or infinity, and the reader refuses null for a plain float such
    // as step_ms. The replacement therefore has to happen while writing, or the whole window would
    // be lost on reading.
    w.step_ms = kNaN;
    w.gg_max = kInf;
    w.fx3d_yaw = std::numeric_limits<float>::quiet_NaN();
    w.rect = std::array<float, 4>{0.1f, std::numeric_limits<float>::infinity(), 0.2f, 0.2f};
    w.area_heights = {1.0f, std::numeric_limits<float>::quiet_NaN()};
    w.seg_step_m = kNaN;
    w.y_layout = YLayout{YLayout::SharedFixed, kNaN, kInf};
    w.curves[0].shift_x = -kInf;
    w.curves[0].ref_lines = {RefLine{RefLine::Custom, kNaN}, RefLine{RefLine::Min}};
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        const std::string text = records_test::written(w, write_window_config, style);
        auto back = read_text<WindowConfig>(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        const WindowConfig d;
        // Plain fields fall back to the value of a default record.
        EXPECT_EQ(back->step_ms, d.step_ms);
        EXPECT_EQ(back->gg_max, d.gg_max);
        EXPECT_EQ(back->fx3d_yaw, d.fx3d_yaw);
        // One infinite number discards the whole rectangle, because a rect of fewer than four
        // numbers can't be read.
        EXPECT_FALSE(back->rect);
        // A bad height is replaced by 1.0 in its place, not removed, so the number of areas stays
        // the same and the curves' area indices still fit.
        EXPECT_EQ(back->area_heights, (std::vector<float>{1.0f, 1.0f}));
        EXPECT_FALSE(back->seg_step_m);
        EXPECT_EQ(back->y_layout, (YLayout{YLayout::SharedFixed, 0.0, 1.0}));
        EXPECT_EQ(back->curves[0].shift_x, 0.0);
        // A custom line has no meaning without its value, so it is dropped and the Min line moves
        // up to the front.
        EXPECT_EQ(back->curves[0].ref_lines, std::vector<RefLine>{RefLine{RefLine::Min}});
    }
}

}  // namespace
