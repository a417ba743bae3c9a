/*
 * Checks that channel records survive a write and a read, that their writers give the text of the
 * matching value tree, and that bad input is refused with a fixed message. Round trips pass a
 * record and its writer function to expect_round_trip, while the reading tests start from literal
 * JSON in object or array form. The glossary also goes through serialize_glossary and
 * deserialize_glossary as a whole list. The tests share no state, so their order does not matter.
 */
#include "session/channel_records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/records_test_support.hpp"

using records_test::expect_round_trip;
using records_test::read_error_text;
using records_test::read_text;

namespace {

TEST(ChannelRecords, RoundTripInBothLayouts) {
    expect_round_trip(ChannelCalConfig{"oil_p", 0.5, -1.25, "bar"}, write_channel_cal_config);
    expect_round_trip(ChannelFilterConfig{"speed", Filter::low_pass(2.0)},
                      write_channel_filter_config);
    expect_round_trip(ChannelFilterConfig{"rpm", Filter::moving_average(150.0)},
                      write_channel_filter_config);
    // Without parameters the filter takes another JSON shape, a plain string instead of an object,
    // so it needs its own round trip.
    expect_round_trip(ChannelFilterConfig{"x", Filter::none()}, write_channel_filter_config);
    expect_round_trip(VirtualChannelConfig{"power", "rpm * torque / 9549"},
                      write_virtual_channel_config);
    // The line break must be escaped inside a JSON string, and the accented letters must come back
    // byte for byte for the records to compare equal.
    expect_round_trip(GlossaryEntry{"tps", "Ouverture papillon, %\n(0 = fermé)"},
                      write_glossary_entry);
    expect_round_trip(
        AliasConfig{"speed",
                    {AliasCandidate{"gps_speed_kmh", 1.0, 0.0}, AliasCandidate{"v_ms", 3.6, 0.0}}},
        write_alias_config);
}

// The alias record is written member by member; its text is the tree alias_config_to_value
// makes, in both layouts, a number that is not finite included.
TEST(ChannelRecords, TheAliasWriterWritesTheTreesText) {
    // The NaN scale is why this test compares texts: NaN is unequal to itself, so a record holding
    // it could not be checked by reading it back and comparing. The empty candidate list covers
    // the layout of an empty array inside a record.
    const AliasConfig aliases[] = {
        {"speed", {}},
        {"speed",
         {AliasCandidate{"gps_speed_kmh", 1.0, 0.0}, AliasCandidate{"v_ms", 3.6, -0.5}}},
        {"odd", {AliasCandidate{"x", std::numeric_limits<double>::quiet_NaN(), 1e300}}},
    };
    for (const AliasConfig& a : aliases) {
        SCOPED_TRACE(a.target);
        for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
            std::string by_members, by_tree;
            RecordWriter m(by_members, style);
            write_alias_config(m, a);
            RecordWriter t(by_tree, style);
            // Both texts come from a RecordWriter in the same style, so a difference can only come
            // from the member order or from how a value is written.
            t.tree(alias_config_to_value(a));
            EXPECT_EQ(by_members, by_tree);
        }
    }
}

TEST(ChannelRecords, TheFilterWriterWritesTheTreesText) {
    // One filter of each kind, since the kinds differ in shape: a plain string for none, and an
    // object holding a parameter object for the two others.
    for (const Filter& f : {Filter::none(), Filter::low_pass(2.5), Filter::moving_average(150.0)}) {
        for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
            std::string by_members;
            RecordWriter w(by_members, style);
            write_filter(w, f);
            EXPECT_EQ(by_members, json::write(filter_to_value(f), style));
        }
    }
}

TEST(ChannelRecords, Reading) {
    // A missing unit reads as an empty string, whereas scale and offset are required, as the
    // refusals below show.
    auto cal = read_text<ChannelCalConfig>(R"({"channel":"a","scale":0.5,"offset":0})");
    ASSERT_TRUE(cal) << cal.error();
    EXPECT_EQ(*cal, (ChannelCalConfig{"a", 0.5, 0.0, ""}));
    // In array form the position decides the field: channel, scale, offset, unit. Reordering the
    // fields of the record would change what such input means.
    auto cal_array = read_text<ChannelCalConfig>(R"(["a",2,1,"V"])");
    ASSERT_TRUE(cal_array) << cal_array.error();
    EXPECT_EQ(*cal_array, (ChannelCalConfig{"a", 2.0, 1.0, "V"}));

    // The unknown key "x" is skipped, not refused.
    auto none = read_text<ChannelFilterConfig>(R"({"channel":"a","filter":"None","x":1})");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, (ChannelFilterConfig{"a", Filter::none()}));
    // Keys may come in any order, and the integer 2 is accepted where a floating-point number is
    // expected.
    auto low =
        read_text<ChannelFilterConfig>(R"({"filter":{"LowPass":{"cutoff_hz":2}},"channel":"a"})");
    ASSERT_TRUE(low) << low.error();
    EXPECT_EQ(*low, (ChannelFilterConfig{"a", Filter::low_pass(2.0)}));

    auto alias = read_text<AliasConfig>(R"({"target":"speed"})");
    ASSERT_TRUE(alias) << alias.error();
    EXPECT_TRUE(alias->candidates.empty());
    // A candidate may name just its channel: it then gets scale 1 and offset 0, which leave a
    // value as it is.
    auto candidate = read_text<AliasCandidate>(R"({"channel":"v"})");
    ASSERT_TRUE(candidate) << candidate.error();
    EXPECT_EQ(*candidate, (AliasCandidate{"v", 1.0, 0.0}));
}

TEST(ChannelRecords, Refusals) {
    // These messages are compared whole, so changing the wording in the reader breaks this test.
    EXPECT_EQ(read_error_text<ChannelCalConfig>(R"({"channel":"a","scale":0.5})"),
              "missing field `offset`");
    // A number in quotes is not converted; it is refused as a string.
    EXPECT_EQ(read_error_text<ChannelCalConfig>(R"({"channel":"a","scale":"2","offset":0})"),
              "invalid type: string \"2\", expected f64");
    EXPECT_EQ(
        read_error_text<ChannelCalConfig>(R"({"channel":"a","channel":"b","scale":1,"offset":0})"),
        "duplicate field `channel`");
    EXPECT_EQ(read_error_text<ChannelFilterConfig>(R"({"channel":"a"})"), "missing field `filter`");
    EXPECT_EQ(read_error_text<ChannelFilterConfig>(R"({"channel":"a","filter":"Median"})"),
              "unknown variant `Median`, expected one of `None`, `LowPass`, `MovingAverage`");
    EXPECT_EQ(read_error_text<VirtualChannelConfig>(R"({"channel":"a"})"),
              "missing field `formula`");
    EXPECT_EQ(read_error_text<GlossaryEntry>(R"({"channel":"a"})"), "missing field `description`");
    // The array form may not stop before a required field: description is the second element, so a
    // single element is too short.
    EXPECT_EQ(read_error_text<GlossaryEntry>(R"(["a"])"),
              "invalid length 1, expected struct GlossaryEntry with 2 elements");
}

TEST(ChannelRecords, GlossaryExport) {
    // An empty list stays on one line even though the export is otherwise indented.
    EXPECT_EQ(serialize_glossary({}), "[]");
    const std::vector<GlossaryEntry> entries{{"a", "premier"}, {"b", "second"}};
    const std::string text = serialize_glossary(entries);
    EXPECT_EQ(text,
              "[\n  {\n    \"channel\": \"a\",\n    \"description\": \"premier\"\n  },\n  {\n"
              "    \"channel\": \"b\",\n    \"description\": \"second\"\n  }\n]");
    auto back = deserialize_glossary(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, entries);
    // The second entry has no description, and that one bad entry makes the whole list fail
    // instead of being dropped.
    EXPECT_FALSE(deserialize_glossary(R"([{"channel":"a","description":"x"},{"channel":"b"}])"));
}

TEST(ChannelRecords, NonFiniteCalibrationIsWrittenAsTheIdentity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // JSON has no NaN. Here a NaN scale becomes 1.0 and a NaN offset 0.0, so value * 1 + 0 leaves
    // readings unchanged, and the unit is kept. ChannelCal on its own writes null for a NaN scale
    // instead.
    const std::string text = records_test::written(ChannelCalConfig{"a", nan, nan, "u"},
                                                   write_channel_cal_config, json::Style::Compact);
    EXPECT_EQ(text, R"({"channel":"a","scale":1.0,"offset":0.0,"unit":"u"})");
}

}  // namespace
