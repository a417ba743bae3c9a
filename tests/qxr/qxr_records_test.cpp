// The records the session file's metadata carries: lap-cut settings, channel aliases and the
// video link, written and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "session/aliases.hpp"
#include "laps/laps.hpp"
#include "tests/support/qxr_test_helpers.hpp"
#include "formats/video_link.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qxr_test;

// The record type cannot be deduced from the text, so callers name it. The result holds either the
// record or the error text that the tests compare through error_of.
template <class T>
Result<T> from_text(std::string_view text) {
    return json::from_text<T>(text);
}

// T is deduced from both the record and the serializer, so passing the writer of another record
// type does not compile. The string starts empty, so what comes back is the compact text of this
// one record.
template <class T>
std::string text_of(const T& record, void (*write)(const T&, std::string&, json::Style)) {
    std::string out;
    write(record, out, json::Style::Compact);
    return out;
}

// --- Lap-cut settings ---------------------------------------------------------------------------

TEST(QxrRecords, LapConfigWrittenForm) {
    // A default record still writes all five keys: unset trigger, gate and lap0 appear as null and
    // the empty cut list as []. The video link below differs, since it leaves several unset keys
    // out.
    EXPECT_EQ(text_of(LapConfig{}, serialize_lap_config),
              R"({"manual":[],"trigger":null,"gate":null,"min_lap_s":5.0,"lap0":null})");
    // Whole numbers such as 30 and 20 come out as 30.0 and 20.0, so the text shows them as
    // floating-point values.
    const LapConfig full{.manual = {1.5, 20.0},
                         .trigger = TriggerConfig{"beacon", 0.5, Edge::Both},
                         .gate = GateConfig{{45.5, 9.25}, {45.75, 9.5}},
                         .min_lap_s = 30,
                         .lap0 = Lap0Config{3, 20}};
    const std::string text = text_of(full, serialize_lap_config);
    EXPECT_EQ(
        text,
        R"({"manual":[1.5,20.0],"trigger":{"channel":"beacon","threshold":0.5,"edge":"Both"},)"
        R"("gate":{"a":[45.5,9.25],"b":[45.75,9.5]},"min_lap_s":30.0,)"
        R"("lap0":{"stop_kmh":3.0,"go_kmh":20.0}})");
    EXPECT_EQ(from_text<LapConfig>(text).value(), full);
    EXPECT_EQ(from_text<LapConfig>(text_of(LapConfig{}, serialize_lap_config)).value(),
              LapConfig{});

    // Non-finite numbers are written as null and read back as NaN.
    const LapConfig odd{
        .manual = {kNaN, kInf}, .gate = GateConfig{{-kInf, 1}, {2, 3}}, .min_lap_s = kNaN};
    // JSON has no NaN or infinity, so both become null and the sign is lost: the -kInf of the gate
    // cannot be told from NaN after reading. The checks below use isnan because NaN is unequal to
    // itself, which rules out comparing whole records as above.
    const std::string odd_text = text_of(odd, serialize_lap_config);
    EXPECT_EQ(odd_text,
              R"({"manual":[null,null],"trigger":null,"gate":{"a":[null,1.0],"b":[2.0,3.0]},)"
              R"("min_lap_s":null,"lap0":null})");
    auto back = from_text<LapConfig>(odd_text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(std::isnan(back->manual[0]) && std::isnan(back->manual[1]));
    EXPECT_TRUE(std::isnan(back->gate->a[0]));
    EXPECT_TRUE(std::isnan(back->min_lap_s));

    // Indented, for the workspace file: the same keys in the same order.
    std::string pretty;
    serialize_lap_config(full, pretty, json::Style::Pretty);
    // Comparing the parsed trees keeps whitespace out of the check, so the indentation can change
    // without a failure here.
    EXPECT_EQ(json::parse(pretty).value(), json::parse(text).value());
}

// Each row gives a text and the exact error expected from it. Columns count from 1 and point at
// the character where the problem was noticed: in {"trigger":["c"]} column 16 is the closing
// bracket, and a duplicate key is reported at the closing quote of its second name, before its
// value is read.
TEST(QxrRecords, LapConfigReading) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads
    };
    // A record may be an object or an array of its fields in order. An array may stop early only
    // if the fields left over have defaults: ["c",1] takes the default edge, ["c"] fails for want
    // of a threshold, and a fourth value is refused as trailing.
    const Case cases[] = {
        {"empty object", "{}", ""},
        {"empty array", "[]", ""},
        {"trigger null", R"({"trigger":null})", ""},
        {"edge missing", R"({"trigger":{"channel":"c","threshold":1}})", ""},
        {"edge lower case", R"({"trigger":{"channel":"c","threshold":1,"edge":"rising"}})",
         "unknown variant `rising`, expected one of `Rising`, `Falling`, `Both` at line 1 column "
         "55"},
        {"edge as object", R"({"trigger":{"channel":"c","threshold":1,"edge":{"Falling":null}}})",
         ""},
        {"trigger of two values", R"({"trigger":["c",1]})", ""},
        {"trigger of one value", R"({"trigger":["c"]})",
         "invalid length 1, expected struct TriggerConfig with 3 elements at line 1 column 16"},
        {"trigger of four values", R"({"trigger":["c",1,"Both",2]})",
         "trailing characters at line 1 column 26"},
        {"threshold missing", R"({"trigger":{"channel":"c"}})",
         "missing field `threshold` at line 1 column 26"},
        {"threshold string", R"({"trigger":{"channel":"c","threshold":"1"}})",
         "invalid type: string \"1\", expected f64 at line 1 column 41"},
        {"gate point of three", R"({"gate":{"a":[1,2,3],"b":[1,2]}})",
         "trailing characters at line 1 column 19"},
        {"gate point with a string", R"({"gate":{"a":[1,"x"],"b":[1,2]}})",
         "invalid type: string \"x\", expected f64 at line 1 column 19"},
        {"gate point short", R"({"gate":{"a":[1],"b":[1,2]}})",
         "invalid length 1, expected an array of length 2 at line 1 column 16"},
        {"gate without b", R"({"gate":{"a":[1,2]}})", "missing field `b` at line 1 column 19"},
        {"lap0 integer", R"({"lap0":{"stop_kmh":5,"go_kmh":20}})", ""},
        {"lap0 array short", R"({"lap0":[5]})",
         "invalid length 1, expected struct Lap0Config with 2 elements at line 1 column 11"},
        {"manual with a string", R"({"manual":[1,"2"]})",
         "invalid type: string \"2\", expected f64 at line 1 column 16"},
        {"manual null", R"({"manual":null})",
         "invalid type: null, expected a sequence at line 1 column 14"},
        {"duplicate key", R"({"min_lap_s":1,"min_lap_s":2})",
         "duplicate field `min_lap_s` at line 1 column 26"},
        {"unknown key", R"({"later":{"x":[1,2]},"min_lap_s":7})", ""},
        {"six values", R"([[],null,null,5,null,1])", "trailing characters at line 1 column 22"},
        {"not a record", R"("laps")",
         "invalid type: string \"laps\", expected struct LapConfig at line 1 column 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = from_text<LapConfig>(c.text);
        if (c.error.empty()) {
            // The message after << is evaluated only when the check fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            EXPECT_EQ(error_of(r), c.error);
        }
    }
    // The table proves only that these texts are accepted. The checks from here on pin the values
    // they give, including the defaults: a minimum lap of 5.0 and a Rising edge.
    EXPECT_EQ(from_text<LapConfig>("{}").value(), LapConfig{});
    EXPECT_EQ(from_text<LapConfig>("[]").value().min_lap_s, 5.0);
    EXPECT_EQ(from_text<LapConfig>(R"({"trigger":["c",1]})").value().trigger->edge, Edge::Rising);
    EXPECT_EQ(from_text<LapConfig>(R"({"lap0":{"stop_kmh":5,"go_kmh":20}})").value().lap0,
              (Lap0Config{5.0, 20.0}));
    // The unknown key must be skipped together with its nested object and array; otherwise the key
    // after it would not be read as 7.
    EXPECT_EQ(from_text<LapConfig>(R"({"later":{"x":[1,2]},"min_lap_s":7})").value().min_lap_s,
              7.0);

    // The same reading from a parsed tree, without positions.
    auto tree = json::parse(R"({"trigger":{"channel":"c"}})");
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(error_of(deserialize_lap_config(*tree, json::Reader(json::Mode::Tree))),
              "missing field `threshold`");
}

// --- Aliases ------------------------------------------------------------------------------------

TEST(QxrRecords, Aliases) {
    const AliasConfig a{"gps_lat", {{"GPS_Lat", 1e-7, 0}, {"lat", 1, 0.5}}};
    const std::string text = text_of(a, serialize_alias_config);
    EXPECT_EQ(
        text,
        R"({"target":"gps_lat","candidates":[{"channel":"GPS_Lat","scale":1e-7,"offset":0.0},)"
        R"({"channel":"lat","scale":1.0,"offset":0.5}]})");
    EXPECT_EQ(from_text<AliasConfig>(text).value(), a);
    // An alias without candidates writes an empty array. A null in that place would be refused on
    // reading, as the table below shows.
    EXPECT_EQ(text_of(AliasConfig{"acc_x"}, serialize_alias_config),
              R"({"target":"acc_x","candidates":[]})");

    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Checks after the loop pick rows 1 and 4 by index, so a new row belongs at the end. The
    // target is the one required field of an alias and the channel that of a candidate; a null
    // list is refused although a missing one is accepted.
    const Case cases[] = {
        {"target only", R"({"target":"t"})", ""},
        {"candidate channel only", R"({"target":"t","candidates":[{"channel":"c"}]})", ""},
        {"candidates null", R"({"target":"t","candidates":null})",
         "invalid type: null, expected a sequence at line 1 column 31"},
        {"no target", R"({"candidates":[]})", "missing field `target` at line 1 column 17"},
        {"candidate array", R"({"target":"t","candidates":[["c",2]]})", ""},
        {"candidate array empty", R"({"target":"t","candidates":[[]]})",
         "invalid length 0, expected struct AliasCandidate with 3 elements at line 1 column 30"},
        {"candidate scale string", R"({"target":"t","candidates":[{"channel":"c","scale":"2"}]})",
         "invalid type: string \"2\", expected f64 at line 1 column 54"},
        {"empty target", R"({"target":""})", ""},
        {"array form", R"(["t"])", ""},
        {"array too long", R"(["t",[],1])", "trailing characters at line 1 column 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = from_text<AliasConfig>(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            EXPECT_EQ(error_of(r), c.error);
        }
    }
    const AliasCandidate only = from_text<AliasConfig>(cases[1].text).value().candidates[0];
    // The omitted scale and offset read as 1 and 0, the identity. In the array form of the next
    // check, only the offset is left to its default.
    EXPECT_EQ(only, (AliasCandidate{"c", 1.0, 0.0}));
    EXPECT_EQ(from_text<AliasConfig>(cases[4].text).value().candidates[0],
              (AliasCandidate{"c", 2.0, 0.0}));

    // NaN and infinities come back as NaN.
    const std::string odd = text_of(AliasConfig{"t", {{"c", kInf, kNaN}}}, serialize_alias_config);
    auto back = from_text<AliasConfig>(odd);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(std::isnan(back->candidates[0].scale) && std::isnan(back->candidates[0].offset));
}

// --- Video link ---------------------------------------------------------------------------------

TEST(QxrRecords, VideoLink) {
    // spherical has three states: false is written here because it was set, while an unset one
    // leaves no key at all. The camera and folder, not given here, are left out as well.
    const VideoLien own{
        .source = "ostrale", .file = "run1.mp4", .rec_time_s = 12.5, .spherical = false};
    EXPECT_EQ(text_of(own, serialize_video_lien),
              R"({"source":"ostrale","file":"run1.mp4","rec_time_s":12.5,"spherical":false})");
    // 1.7e9 is written out as 1700000000.0, while the 1e-7 of an alias keeps its exponent. The
    // single backslash of the folder is doubled in the JSON text.
    const VideoLien full{.source = "pelmar",
                         .camera = "front",
                         .folder = "D:\\v",
                         .file = "a.mp4",
                         .rec_time_s = 1,
                         .start_utc = 1.7e9,
                         .model = "HERO",
                         .firmware = "1.0",
                         .spherical = true};
    const std::string text = text_of(full, serialize_video_lien);
    EXPECT_EQ(text, R"({"source":"pelmar","camera":"front","folder":"D:\\v","file":"a.mp4",)"
                    R"("rec_time_s":1.0,"start_utc":1700000000.0,"model":"HERO","firmware":"1.0",)"
                    R"("spherical":true})");
    EXPECT_EQ(from_text<VideoLien>(text).value(), full);
    EXPECT_EQ(text_of(VideoLien{.file = "x"}, serialize_video_lien),
              R"({"source":"","file":"x","rec_time_s":null})");
    // A start_utc that is set but infinite writes its key with null, whereas the unset one in the
    // check above writes no key. rec_time_s is written as null in both.
    EXPECT_EQ(text_of(VideoLien{.rec_time_s = kNaN, .start_utc = kInf}, serialize_video_lien),
              R"({"source":"","file":"","rec_time_s":null,"start_utc":null})");

    const VideoLien file_only{.file = "run1.mp4"};
    EXPECT_EQ(from_text<VideoLien>(R"({"file":"run1.mp4"})").value(), file_only);
    // Null reads as unset for the optional number and flag, and the unknown key x is skipped, so
    // the result equals a record that holds just the file name.
    EXPECT_EQ(
        from_text<VideoLien>(R"({"file":"run1.mp4","rec_time_s":null,"spherical":null,"x":[1]})")
            .value(),
        file_only);
    // The array form fills the fields in their declared order; those after the fifth value keep
    // their defaults.
    EXPECT_EQ(
        from_text<VideoLien>(R"(["s","c","f","run1.mp4",2.5])").value(),
        (VideoLien{
            .source = "s", .camera = "c", .folder = "f", .file = "run1.mp4", .rec_time_s = 2.5}));
    EXPECT_EQ(error_of(from_text<VideoLien>(R"({"file":"a","file":"b"})")),
              "duplicate field `file` at line 1 column 18");
    // Null is refused for the camera although rec_time_s and spherical accept it, so a writer must
    // leave the key out instead.
    EXPECT_EQ(error_of(from_text<VideoLien>(R"({"camera":null})")),
              "invalid type: null, expected a string at line 1 column 14");
    EXPECT_EQ(error_of(from_text<VideoLien>("5")),
              "invalid type: integer `5`, expected struct VideoLien at line 1 column 1");
    // Elements are converted in order, so the wrong type of the first one is reported before the
    // excess length can be noticed.
    EXPECT_EQ(error_of(from_text<VideoLien>(R"([1,2,3,4,5,6,7,8,9,10])")),
              "invalid type: integer `1`, expected a string at line 1 column 2");

    // In a session file: a broken link makes the whole metadata unreadable.
    const auto file =
        Crafted{meta_json(R"({"Segments":[]})", "", R"(,"video":{"file":"a","file":"b"})")}.bytes();
    // The last argument asks for a prefix match, so the position that follows the field name is
    // left open.
    expect_texts([&] { return error_of(read_qxr(file, "x")); }, "Méta QXR : duplicate field `file`",
                 "QXR metadata: duplicate field `file`", true);
}

}  // namespace
