// The QXR metadata record: written form, and the readers of Meta, ChanMeta, ValEnc, TimeEnc and
// TimeSegment from text and from a parsed tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qxr/qxr.hpp"
#include "tests/support/qxr_test_helpers.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qxr_test;
using ::testing::HasSubstr;
using VK = ValEnc::Kind;
using TK = TimeEnc::Kind;

// The keys of a JSON object text, in order.
std::vector<std::string> keys_of(std::string_view text) {
    // A text that fails to parse, or that is not an object, gives an empty list, so a caller that
    // compares keys fails as well. Members are walked as stored, without sorting, which is what
    // makes an order check possible.
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << v.error();
    std::vector<std::string> keys;
    if (v.has_value() && v->is_object()) {
        for (const auto& m : v->as_object()) keys.push_back(m.key);
    }
    return keys;
}

// One recorded and one virtual channel, so that calibration, filter, formula and an own time base
// each have a value in one of the entries. epoch_hint_utc stays unset, so the written form also
// shows an absent number. The strings expected in WrittenFormAndRoundTrip are spelled from these
// values: a change here must be made there too.
Meta sample_meta() {
    Meta m;
    m.app_version = "0311";
    m.source = "a.csv";
    // Start, step and count of two runs: 0, 0.5 up to 4.5, then 6, 7, 8. That makes 13 instants,
    // while rpm, which shares them, has n = 10. Reading the text back succeeds, so the metadata
    // reader does not compare these counts.
    m.time = {TK::Segments, {{0, 0.5, 10}, {6, 1, 3}}};
    m.channels = {
        ChanMeta{
            .name = "rpm", .cal = ChannelCal{2, 1, "tr/min"}, .n = 10, .enc = {VK::U16, 0.5, 800}},
        ChanMeta{.name = "lat",
                 .is_virtual = true,
                 .filter = Filter::low_pass(2),
                 .formula = std::string("a+b"),
                 .n = 3,
                 .enc = {VK::F64},
                 .time = {TK::Array}}};
    m.laps = LapConfig{.manual = {3.5}};
    m.aliases = {AliasConfig{"acc_y", {{"ay", 9.81, 0}}}};
    m.epoch_utc = 1.7e9;
    m.video = VideoLien{.source = "ostrale", .file = "run1.mp4", .rec_time_s = 12.5};
    m.infos = Infos{.pilote = "Anne"};
    return m;
}

// Compares member by member with non-fatal checks, so a failure points at the member that differs
// and the rest are still compared. A member added to Meta needs its own line here, or its loss in
// a round trip would go unnoticed.
void expect_same_meta(const Meta& a, const Meta& b) {
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.app_version, b.app_version);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.laps, b.laps);
    EXPECT_EQ(a.aliases, b.aliases);
    EXPECT_EQ(a.epoch_utc, b.epoch_utc);
    EXPECT_EQ(a.epoch_hint_utc, b.epoch_hint_utc);
    EXPECT_EQ(a.video, b.video);
    EXPECT_EQ(a.infos, b.infos);
}

TEST(QxrMeta, WrittenFormAndRoundTrip) {
    const Meta m = sample_meta();
    std::string text;
    serialize_meta(m, text);
    // The order matters, as vectors compare element by element. epoch_hint_utc is unset in the
    // sample and yet has its key, unlike video and infos, which the bare record below leaves out.
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"format", "app_version", "source", "time",
                                                       "channels", "laps", "aliases", "epoch_utc",
                                                       "epoch_hint_utc", "video", "infos"}));
    // Start and step are written as floating point even when whole (6.0), the count as an integer
    // (10). The reader refuses a count such as 5.0, as EncodingForms shows.
    EXPECT_THAT(text, HasSubstr(R"("time":{"Segments":[[0.0,0.5,10],[6.0,1.0,3]]})"));
    // Unset parts of an entry are spelled out, not skipped: no filter is "None", no formula is
    // null, and a channel on the common time base is "Shared".
    EXPECT_THAT(text,
                HasSubstr(R"({"name":"rpm","is_virtual":false,"cal":{"scale":2.0,"offset":1.0,)"
                          R"("unit":"tr/min"},"filter":"None","formula":null,"n":10,)"
                          R"("enc":{"U16":{"scale":0.5,"offset":800.0}},"time":"Shared"})"));
    EXPECT_THAT(text, HasSubstr(R"("filter":{"LowPass":{"cutoff_hz":2.0}},"formula":"a+b","n":3,)"
                                R"("enc":"F64","time":"Array"})"));
    // Shows that the writer puts no spaces between tokens. This works as long as no string in
    // sample_meta contains a space.
    EXPECT_EQ(text.find(' '), std::string::npos);
    auto back = deserialize_meta(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    expect_same_meta(*back, m);

    // Without video and information block: nine keys, the last epoch_hint_utc.
    Meta bare = m;
    // Shows the two ways of being absent: video and infos lose their keys, while laps stays as
    // null and aliases as an empty array. JSON has no NaN or infinity, so both epochs are written
    // as null.
    bare.video.reset();
    bare.infos.reset();
    bare.laps.reset();
    bare.aliases.clear();
    bare.epoch_utc = kNaN;
    bare.epoch_hint_utc = kInf;
    text.clear();
    serialize_meta(bare, text);
    EXPECT_EQ(keys_of(text).size(), 9u);
    EXPECT_THAT(text, ::testing::EndsWith(
                          R"("laps":null,"aliases":[],"epoch_utc":null,"epoch_hint_utc":null})"));
    auto bare_back = deserialize_meta(text);
    ASSERT_TRUE(bare_back.has_value());
    // null reads back as unset, so a non-finite epoch does not survive the round trip. The members
    // are therefore checked one by one and not with expect_same_meta.
    EXPECT_FALSE(bare_back->epoch_utc);
    EXPECT_FALSE(bare_back->epoch_hint_utc);
    EXPECT_FALSE(bare_back->video);
    EXPECT_FALSE(bare_back->infos);
}

TEST(QxrMeta, ReadingRules) {
    const std::string chan = chan_json("a", 3);
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads
    };
    // For a rejected value the column is that of its last character: the -1 in {"format":-1 ends
    // at column 12, and the ten digits of 4294967296 (2^32, one past the u32 maximum) end 8
    // columns after the two characters of -1. The two-value array reports length 3 because source
    // may be left out, so time, the fourth value, is the first one missed. Several columns include
    // text made by meta_json and chan_json and shift when those helpers change. Later checks
    // address rows 0, 2, 14 and 15 by index, so new rows belong at the end.
    const Case cases[] = {
        {"keys shuffled, unknown keys",
         R"({"channels":[],"zz":{"x":[1,[2]]},"time":"Array","app_version":"v","extra":"s","format":7})",
         ""},
        {"no source", R"({"format":1,"app_version":"v","time":"Array","channels":[]})", ""},
        {"five-value array", R"([1,"0311","src",{"Segments":[]},[]])", ""},
        {"two-value array", R"([1,"0311"])",
         "invalid length 3, expected struct Meta with 11 elements at line 1 column 10"},
        {"twelve-value array", R"([1,"v","s","Array",[],null,[],null,null,null,null,1])",
         "trailing characters at line 1 column 51"},
        {"trailing text", meta_json("\"Array\"", "") + "x",
         "trailing characters at line 1 column 78"},
        {"trailing white space", meta_json("\"Array\"", "") + " \r\n\t ", ""},
        {"format 2", R"({"format":2,"app_version":"v","time":"Array","channels":[]})", ""},
        {"format negative", R"({"format":-1,"app_version":"v","time":"Array","channels":[]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"null source",
         R"({"format":1,"app_version":"v","source":null,"time":"Array","channels":[]})",
         "invalid type: null, expected a string at line 1 column 43"},
        {"missing channels", R"({"format":1,"app_version":"v","time":"Array"})",
         "missing field `channels` at line 1 column 45"},
        {"aliases null", meta_json("\"Array\"", "", R"(,"aliases":null)"),
         "invalid type: null, expected a sequence at line 1 column 91"},
        {"laps null", meta_json("\"Array\"", "", R"(,"laps":null,"video":null,"infos":null)"), ""},
        {"duplicate time",
         meta_json("\"Array\"", chan.substr(0, chan.size() - 1) + R"(,"time":"Array"})"),
         "duplicate field `time` at line 1 column 188"},
        {"channel keys left out",
         meta_json("\"Array\"",
                   R"({"name":"a","filter":"None","n":0,"enc":"F32","time":"Shared"})"),
         ""},
        {"unknown key in U8 payload",
         meta_json("\"Array\"",
                   chan_json("a", 1, R"({"U8":{"offset":1,"more":{"a":[]},"scale":2}})")),
         ""},
        {"n negative",
         meta_json("\"Array\"",
                   chan_json("a", 0).replace(chan_json("a", 0).find("\"n\":0"), 5, "\"n\":-1")),
         "invalid value: integer `-1`, expected u32 at line 1 column 154"},
        {"n too large",
         meta_json("\"Array\"", chan_json("a", 0).replace(chan_json("a", 0).find("\"n\":0"), 5,
                                                          "\"n\":4294967296")),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 162"},
        {"n as float",
         meta_json("\"Array\"",
                   chan_json("a", 0).replace(chan_json("a", 0).find("\"n\":0"), 5, "\"n\":1.0")),
         "invalid type: floating point `1.0`, expected u32 at line 1 column 155"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = deserialize_meta(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(m.has_value()) << m.error();
        } else {
            EXPECT_EQ(error_of(m), c.error);
        }
    }

    // Reading without an error is not enough for the lenient rows, so their results are looked at
    // too. Format 7 comes back as 7: the metadata reader reports the number and does not judge it.
    auto shuffled = deserialize_meta(cases[0].text);
    ASSERT_TRUE(shuffled.has_value());
    EXPECT_EQ(shuffled->format, 7u);
    EXPECT_EQ(shuffled->source, "");
    // An array gives the members in their written order and may stop early: the six after channels
    // take their defaults.
    auto five = deserialize_meta(cases[2].text);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->time, (TimeEnc{TK::Segments}));
    EXPECT_TRUE(five->channels.empty() && five->aliases.empty());
    EXPECT_FALSE(five->laps || five->epoch_utc || five->epoch_hint_utc || five->video ||
                 five->infos);
    auto left_out = deserialize_meta(cases[14].text);
    ASSERT_TRUE(left_out.has_value());
    EXPECT_EQ(left_out->channels[0], (ChanMeta{.name = "a", .n = 0, .enc = {VK::F32}}));
    auto payload = deserialize_meta(cases[15].text);
    ASSERT_TRUE(payload.has_value());
    // The payload is matched by name, not by place: offset 1 comes first in the text, yet scale is
    // 2 and offset is 1, and the unknown object between them is skipped whole.
    EXPECT_EQ(payload->channels[0].enc, (ValEnc{VK::U8, 2, 1}));
}

TEST(QxrMeta, EncodingForms) {
    struct Case {
        const char* name;
        std::string enc;   // value of `enc`
        std::string time;  // value of `time`
        std::string error;
    };
    // F32, F64, Shared and Array carry nothing and stand as a string or, as F64 shows, as an
    // object holding null. U8 needs scale and offset, by name or as an array in that order, and
    // Segments needs its list. An object stands for one variant, hence the single key. A segment
    // has exactly three values; its count must be written without a decimal point, while start and
    // step accept integers.
    const Case cases[] = {
        {"F64 string", R"("F64")", R"("Shared")", ""},
        {"F64 object", R"({"F64":null})", R"("Shared")", ""},
        {"U8 string", R"("U8")", R"("Shared")",
         "invalid type: unit variant, expected struct variant"},
        {"U8 array", R"({"U8":[0.5,800]})", R"("Shared")", ""},
        {"U8 without offset", R"({"U8":{"scale":0.5}})", R"("Shared")", "missing field `offset`"},
        {"U8 array too short", R"({"U8":[0.5]})", R"("Shared")",
         "invalid length 1, expected struct variant ValEnc::U8 with 2 elements"},
        {"two keys", R"({"U8":[1,0],"F32":null})", R"("Shared")",
         "invalid value: map, expected map with a single key"},
        {"unknown variant", R"("U12")", R"("Shared")",
         "unknown variant `U12`, expected one of `U8`, `U16`, `U32`, `F32`, `F64`"},
        {"case matters", R"("f64")", R"("Shared")",
         "unknown variant `f64`, expected one of `U8`, `U16`, `U32`, `F32`, `F64`"},
        {"Segments string", R"("F32")", R"("Segments")",
         "invalid type: unit variant, expected newtype variant"},
        {"Segments empty", R"("F32")", R"({"Segments":[]})", ""},
        {"segment of two", R"("F32")", R"({"Segments":[[0,1]]})",
         "invalid length 2, expected a tuple of size 3"},
        {"segment of four", R"("F32")", R"({"Segments":[[0,1,5,6]]})", "trailing characters"},
        {"segment integers", R"("F32")", R"({"Segments":[[0,1,0]]})", ""},
        {"segment count 5.0", R"("F32")", R"({"Segments":[[0,1,5.0]]})",
         "invalid type: floating point `5.0`, expected u32"},
        {"segment as object", R"("F32")", R"({"Segments":[{"t0":0}]})",
         "invalid type: map, expected a tuple of size 3"},
        {"time unknown", R"("F32")", R"("Other")",
         "unknown variant `Other`, expected one of `Shared`, `Segments`, `Array`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shortest entry around the two fragments. The keys it omits have defaults, so an
        // error comes from enc or time.
        const std::string text =
            R"({"name":"a","filter":"None","n":0,"enc":)" + c.enc + R"(,"time":)" + c.time + "}";
        auto m = deserialize_chan_meta(text);
        if (c.error.empty()) {
            EXPECT_TRUE(m.has_value()) << m.error();
        } else {
            // The prefix is compared, so that the line and column at the end of the message need
            // not be worked out for each row.
            EXPECT_THAT(error_of(m), ::testing::StartsWith(c.error));
        }
    }
    auto f64 = deserialize_chan_meta(
        R"({"name":"a","filter":"None","n":0,"enc":{"F64":null},"time":"Array"})");
    ASSERT_TRUE(f64.has_value());
    EXPECT_EQ(f64->enc, ValEnc{VK::F64});
    auto u8 = deserialize_chan_meta(
        R"({"name":"a","filter":"None","n":0,"enc":{"U8":[0.5,800]},"time":{"Segments":[[0,1,5]]}})");
    ASSERT_TRUE(u8.has_value());
    // In the array form the first number is scale and the second offset; the integer 800 is taken
    // as the floating point 800.0.
    EXPECT_EQ(u8->enc, (ValEnc{VK::U8, 0.5, 800.0}));
    EXPECT_EQ(u8->time, (TimeEnc{TK::Segments, {{0.0, 1.0, 5}}}));
}

TEST(QxrMeta, TreeForms) {
    const ChanMeta c{.name = "gps_rtk_lat",
                     .is_virtual = true,
                     .n = 4,
                     .enc = {VK::U16, 0.5, kNaN},
                     .time = {TK::Segments, {{0, 0.1, 4}}}};
    // The tree gives its members in key order (cal first, offset before scale), where
    // serialize_meta starts an entry with name. The NaN offset turns into null, which is why the
    // round trip below uses finite numbers.
    const json::Value v = chan_meta_to_value(c);
    EXPECT_EQ(
        json::write(v),
        R"({"cal":null,"enc":{"U16":{"offset":null,"scale":0.5}},"filter":"None","formula":null,)"
        R"("is_virtual":true,"n":4,"name":"gps_rtk_lat","time":{"Segments":[[0.0,0.1,4]]}})");

    const ChanMeta finite{.name = "x",
                          .cal = ChannelCal{1, 2, ""},
                          .filter = Filter::moving_average(50),
                          .formula = std::string("y"),
                          .n = 2,
                          .enc = {VK::U8, 1, 3}};
    auto from_tree = chan_meta_from_value(chan_meta_to_value(finite));
    ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
    EXPECT_EQ(*from_tree, finite);

    // Tree errors carry no position; an over-long array and a non-enum say so in their own words.
    auto tree = json::parse(R"([1,"v","s","Array",[],null,[],null,null,null,null,1])");
    ASSERT_TRUE(tree.has_value());
    // The text reader meets a twelfth value and stops with trailing characters; the tree reader
    // has the whole array at hand and can give its length.
    EXPECT_EQ(error_of(meta_from_value(*tree)),
              "invalid length 12, expected fewer elements in array");
    auto bad_enum = json::parse(R"({"format":1,"app_version":"v","time":5,"channels":[]})");
    ASSERT_TRUE(bad_enum.has_value());
    EXPECT_EQ(error_of(meta_from_value(*bad_enum)),
              "invalid type: integer `5`, expected string or map");
    auto bad_single = json::parse(R"({"format":1,"app_version":"v","time":{},"channels":[]})");
    ASSERT_TRUE(bad_single.has_value());
    // An object without a key gets the same words as the one with two keys in EncodingForms.
    EXPECT_EQ(error_of(meta_from_value(*bad_single)),
              "invalid value: map, expected map with a single key");
    auto meta_tree =
        json::parse(std::string(R"({"format":1,"app_version":"v","time":"Array","channels":[)") +
                    json::write(chan_meta_to_value(finite)) + "]}");
    ASSERT_TRUE(meta_tree.has_value());
    auto read = meta_from_value(*meta_tree);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->channels[0], finite);
}

}  // namespace
