/*
 * Checks how a TabConfig is written to JSON and read back, and which malformed texts are refused
 * with which message. Round trips start from an empty tab and a filled one, while the reading and
 * refusal tests feed hand-written text through tables of cases. Together they fix the format's
 * rules: missing keys and nulls give defaults, unknown keys are skipped, and wrong types or
 * repeated keys are errors. Non-finite numbers are the one case where a written tab is expected to
 * come back changed.
 */
#include "workspace/tab_record.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/records_test_support.hpp"

using records_test::expect_round_trip;
using records_test::read_error_text;
using records_test::read_text;

namespace {

// Fills the tab with values unlike those of an empty one, such as map_car false, so that a field
// lost in writing or reading shows up as a difference. A field added to TabConfig needs a value
// here too, or its loss would go unnoticed.
TabConfig full_tab() {
    TabConfig t;
    t.name = "Essais";
    WindowConfig w;
    w.title = "Temps";
    w.corner_cfg = CornerConfig{100.0, 20.0, 10.0};
    t.windows = {w, w};
    t.map_open = true;
    t.map_rect = std::array<float, 4>{0.1f, 0.1f, 0.4f, 0.3f};
    t.map_lat = "lat";
    t.map_lng = "lon";
    t.map_gps_manual = true;
    t.map_car = false;
    t.map_slip = "slip";
    t.map_slip_sign = -1.0;
    t.map_color = "speed";
    t.map_color_auto = false;
    t.map_color_lo = 20.0;
    t.map_color_hi = 250.0;
    t.map_corners = true;
    t.map_corner_cfg = CornerConfig{150.0, 25.0, 25.0};
    t.map_background = MapBackground::Satellite;
    return t;
}

TEST(TabRecord, RoundTripsInBothLayouts) {
    expect_round_trip(TabConfig{}, write_tab_config);
    expect_round_trip(full_tab(), write_tab_config);
    // full_tab covers Satellite only; this loop takes each listed background through on an
    // otherwise default tab.
    for (const MapBackground b :
         {MapBackground::Plan, MapBackground::Satellite, MapBackground::Aucun}) {
        TabConfig t;
        t.map_background = b;
        expect_round_trip(t, write_tab_config);
    }
}

TEST(TabRecord, Reading) {
    TabConfig empty;
    TabConfig no_car;
    no_car.map_car = false;
    TabConfig placed;
    placed.map_rect = std::array<float, 4>{0.1f, 0.1f, 0.4f, 0.3f};
    TabConfig names_kept;
    names_kept.map_lat = "a";
    names_kept.map_lng = "b";
    struct Case {
        const char* name;
        const char* text;
        TabConfig expected;
    };
    // Each expected value is a default tab with at most a few fields changed, and whole tabs are
    // compared, so a key that disturbed another field would fail too. The array form is
    // positional: "", [] and false are name, windows and map_open, and the fields after the third
    // element keep their defaults.
    const Case cases[] = {
        {"empty object: no map, a car silhouette", "{}", empty},
        {"map_car false", R"({"map_car":false})", no_car},
        {"null and absence alike",
         R"({"map_background":null,"map_slip_sign":null,"map_rect":null})", empty},
        {"a placement", R"({"map_rect":[0.1,0.1,0.4,0.3]})", placed},
        {"channel names kept without the manual flag", R"({"map_lat":"a","map_lng":"b"})",
         names_kept},
        {"unknown keys skipped", R"({"zoom":{"a":[1,{"b":2}]}})", empty},
        {"array form", R"(["",[],false])", empty},
        {"background as an object holding null", R"({"map_background":{"Plan":null}})",
         [] {
             TabConfig t;
             t.map_background = MapBackground::Plan;
             return t;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = read_text<TabConfig>(c.text);
        // A text that cannot be read ends the whole test here, since the next line dereferences
        // the result; a mere mismatch lets the remaining cases run.
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.expected);
    }
}

TEST(TabRecord, Refusals) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are compared in full, so rewording one breaks this table. Null is accepted for the
    // whole of map_rect but not for one of its four numbers, and variant names are case-sensitive:
    // plan is not Plan. The long array fills all seventeen positions, so the final 1 is one
    // element too many.
    const Case cases[] = {
        {R"({"map_open":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"map_rect":[0.1,0.1,0.4]})", "invalid length 3, expected an array of length 4"},
        {R"({"map_rect":[0.1,null,0.4,0.3]})", "invalid type: null, expected f32"},
        {R"({"name":"a","name":"b"})", "duplicate field `name`"},
        {R"({"map_background":"plan"})",
         "unknown variant `plan`, expected one of `Plan`, `Satellite`, `Aucun`"},
        {R"(5)", "invalid type: integer `5`, expected struct TabConfig"},
        {R"(["",[],false,null,null,null,false,true,null,null,null,null,null,null,null,null,null,1])",
         "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error_text<TabConfig>(c.text), c.error);
    }
}

TEST(TabRecord, NonFiniteMapValuesReadBackAsUnset) {
    TabConfig t = full_tab();
    // One NaN among four numbers costs the whole rectangle, as a null inside the array would make
    // the text unreadable. The results are checked field by field because the tab read back is
    // meant to differ from t.
    t.map_rect = std::array<float, 4>{0.1f, std::numeric_limits<float>::quiet_NaN(), 0.4f, 0.3f};
    t.map_slip_sign = std::numeric_limits<double>::infinity();
    t.map_color_lo = std::numeric_limits<double>::quiet_NaN();
    auto back = read_text<TabConfig>(serialize_tab_config(t, json::Style::Pretty));
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->map_rect);
    EXPECT_FALSE(back->map_slip_sign);
    EXPECT_FALSE(back->map_color_lo);
    // The upper bound survives although the lower one was lost: the two are kept or dropped
    // independently.
    EXPECT_EQ(back->map_color_hi, 250.0);
}

}  // namespace
