// The recording's read helpers and the JSON forms of ChannelCal and Infos.
#include "session/data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Records are built with designated initializers, leaving the other fields at their defaults;
// g++ 12 warns about that under -Wextra.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Channels
// -------------------------------------------------------------------------------------

TEST(Channel, TimeBaseAndPairing) {
    // A channel either follows the session's time base or brings its own, and the paired length is
    // the shorter of that time base and the values.
    SessionData s;
    s.time = {0, 1, 2, 3};
    // Five values meet the session's four stamps, so four pairs remain and the fifth value has no
    // time.
    Channel common{.name = "a", .values = {1, 2, 3, 4, 5}};
    Channel own{.name = "b", .values = {1, 2, 3}, .time = std::vector<double>{0, 0.5}};
    // Comparing addresses, not contents, shows that channel_time refers to the existing storage; a
    // copy would hold equal stamps at another address.
    EXPECT_EQ(channel_time(s, common).data(), s.time.data());
    EXPECT_EQ(paired_length(s, common), 4u);
    EXPECT_EQ(channel_time(s, own).data(), own.time->data());
    EXPECT_EQ(paired_length(s, own), 2u);  // own time shorter than its values

    // An empty session is valid.
    const SessionData empty;
    // With neither stamps nor values the length is zero, so a loop over the pairs simply does not
    // run.
    EXPECT_EQ(paired_length(empty, Channel{}), 0u);
}

TEST(Channel, DisplayedValueAndUnit) {
    // Without a calibration the value is shown as stored and the unit is empty.
    Channel c{.name = "p", .values = {1.5, kNaN}};
    EXPECT_EQ(displayed_value(c, 1.5), 1.5);
    EXPECT_EQ(channel_unit(c), "");
    EXPECT_EQ(displayed_values(c)[0], 1.5);

    c.cal = ChannelCal{2.0, 1.0, "bar"};
    // The scale applies before the offset: 1.5 * 2 + 1 = 4. The other order would give (1.5 + 1) *
    // 2 = 5.
    EXPECT_EQ(displayed_value(c, 1.5), 4.0);
    EXPECT_EQ(channel_unit(c), "bar");
    const auto shown = displayed_values(c);
    EXPECT_EQ(shown[0], 4.0);
    // A missing sample stays NaN at its own index, so the displayed values keep lining up with the
    // time base.
    EXPECT_TRUE(std::isnan(shown[1]));
    EXPECT_EQ(c.values[0], 1.5);  // stored values untouched
}

TEST(Channel, LabelText) {
    Channel c{.name = "gear_txt", .labels = std::vector<std::string>{"A", "B", "C"}};
    struct Case {
        double value;
        std::string_view want;
    };
    // The value is cut toward zero to get the index: 2.999 gives 2 and "C", and -0.5 gives 0 and
    // "A", while -1 and 3 lie outside the three labels. The huge values matter because converting
    // a double that does not fit the integer type is undefined in C++: 9.3e18 is past the signed
    // 64-bit range, and 1.8e19 fits unsigned 64 bits but not signed. The range therefore has to be
    // checked before the conversion.
    const Case cases[] = {
        {0, "A"},   {2.7, "C"}, {2.999, "C"}, {-0.5, "A"}, {-1, ""},     {3, ""},      {5, ""},
        {kNaN, ""}, {kInf, ""}, {-kInf, ""},  {1e300, ""}, {-1e300, ""}, {9.3e18, ""}, {1.8e19, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(label_text(c, k.value), k.want);
    }
    EXPECT_EQ(label_text(Channel{}, 0), "");  // not a text channel
}

// --- ChannelCal JSON
// ------------------------------------------------------------------------------

TEST(ChannelCalJson, Writes) {
    std::string out;
    // Whole numbers keep their ".0" in the text. An empty unit is still written, unlike the empty
    // fields of Infos, which are left out.
    channel_cal_to_json(ChannelCal{2.0, 0.5, "bar"}, out);
    EXPECT_EQ(out, R"({"scale":2.0,"offset":0.5,"unit":"bar"})");
    out.clear();
    channel_cal_to_json(ChannelCal{1.0, -3.0, ""}, out);
    EXPECT_EQ(out, R"({"scale":1.0,"offset":-3.0,"unit":""})");
    // The tree of a calibration keeps the order scale, offset, unit, so both ways of writing give
    // the same text.
    EXPECT_EQ(json::write(channel_cal_to_value(ChannelCal{1.0, -3.0, ""})), out);
    out.clear();
    // A NaN scale is written as null because JSON has no NaN, and the quote inside the unit must
    // be escaped or it would end the string early.
    channel_cal_to_json(ChannelCal{kNaN, 0, "a\"b"}, out);
    EXPECT_EQ(out, R"({"scale":null,"offset":0.0,"unit":"a\"b"})");
}

TEST(ChannelCalJson, Reads) {
    struct Case {
        std::string_view text;
        ChannelCal want;
    };
    // Unit is the one field that may be left out, in the object and, being last, in the array:
    // [2.0,0.5] gives an empty unit. The unknown key "gain" is skipped together with its nested
    // list.
    const Case cases[] = {
        {R"({"scale":2.0,"offset":0.5,"unit":""})", {2.0, 0.5, ""}},
        {R"({"offset":1,"scale":2})", {2.0, 1.0, ""}},
        {R"({"scale":1,"offset":0,"gain":[1,2],"unit":"m"})", {1.0, 0.0, "m"}},
        {R"([2.0,0.5,"bar"])", {2.0, 0.5, "bar"}},
        {R"([2.0,0.5])", {2.0, 0.5, ""}},
        {R"({"scale":-1e-3,"offset":1e3,"unit":"°C"})", {-1e-3, 1e3, "°C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto cal = channel_cal_from_json(c.text);
        ASSERT_TRUE(cal) << cal.error();
        EXPECT_EQ(*cal, c.want);
        // The same input goes through the second path, parsed first and then read from the tree;
        // both paths must give the same calibration.
        auto tree = json::parse(c.text);
        ASSERT_TRUE(tree);
        auto from_tree = channel_cal_from_value(*tree);
        ASSERT_TRUE(from_tree) << from_tree.error();
        EXPECT_EQ(*from_tree, c.want);
    }
    // Round trip.
    std::string out;
    // 0.1 has no exact binary form, so this equality holds only if enough digits are written to
    // read back the very same double.
    const ChannelCal cal{0.1, -7.25, "km/h"};
    channel_cal_to_json(cal, out);
    EXPECT_EQ(channel_cal_from_json(out).value(), cal);
}

TEST(ChannelCalJson, Refusals) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A unit may be absent but not null, and a repeated key is refused instead of letting the last
    // one win. For arrays the accepted lengths are two and three: one element lacks the offset,
    // and a fourth is reported as trailing characters.
    const Case cases[] = {
        {R"({"scale":1.5})", "missing field `offset`"},
        {R"({"offset":1.5})", "missing field `scale`"},
        {R"({"scale":1,"offset":0,"unit":null})", "invalid type: null, expected a string"},
        {R"({"scale":"1","offset":0})", "invalid type: string \"1\", expected f64"},
        {R"({"scale":1,"offset":0,"scale":2})", "duplicate field `scale`"},
        {R"([2.0])", "invalid length 1, expected struct ChannelCal with 3 elements"},
        {R"([])", "invalid length 0, expected struct ChannelCal with 3 elements"},
        {R"([2.0,0.5,"bar",1])", "trailing characters"},
        {R"("cal")", "invalid type: string \"cal\", expected struct ChannelCal"},
        {"null", "invalid type: null, expected struct ChannelCal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto cal = channel_cal_from_json(c.text);
        ASSERT_FALSE(cal);
        EXPECT_THAT(cal.error(), HasSubstr(c.error));
        // Reading from text adds the position to the message. The column is not pinned, so the
        // cases hold just the stable part of the wording.
        EXPECT_THAT(cal.error(), HasSubstr(" at line 1 column "));
    }
}

// An optional calibration can be null or absent and ends up empty in both cases; otherwise it is
// read as a plain ChannelCal, array form included.
TEST(ChannelCalJson, OptionalFormTakesNull) {
    struct Holder {
        std::optional<ChannelCal> cal;
    };
    const std::array<json::Field<Holder>, 1> fields{json::field("cal", &Holder::cal)};
    for (std::string_view text : {R"({"cal":null})", R"({})"}) {
        auto tree = json::parse(text);
        ASSERT_TRUE(tree);
        Holder h;
        if (text != "{}") h.cal = ChannelCal{};  // null clears a value held before
        ASSERT_TRUE(json::read_record<Holder>(*tree, h, "struct Holder", fields,
                                              json::Reader(json::Mode::Tree)));
        EXPECT_FALSE(h.cal) << text;
    }
    // The array form works through the optional too: 3 is the scale, 4 the offset, and the missing
    // third element leaves the unit empty.
    auto tree = json::parse(R"({"cal":[3,4]})");
    Holder h;
    ASSERT_TRUE(json::read_record<Holder>(*tree, h, "struct Holder", fields,
                                          json::Reader(json::Mode::Tree)));
    EXPECT_EQ(h.cal, (ChannelCal{3, 4, ""}));
}

// --- Infos JSON
// -----------------------------------------------------------------------------------

std::string infos_text(const Infos& infos) {
    // The buffer must start empty, because session_info_to_json adds to the end of what it is
    // given.
    std::string out;
    session_info_to_json(infos, out);
    return out;
}

TEST(InfosJson, Writes) {
    // Two expected texts are needed since the key order differs: the direct writer follows the
    // order of the struct, which puts "autres" last, while the tree gives alphabetical order,
    // which puts it first. Empty fields are left out of both.
    struct Case {
        const char* name;
        Infos infos;
        std::string_view text;   // session_info_to_json
        std::string_view value;  // session_info_to_value, written
    };
    const Case cases[] = {
        {"empty block", {}, "{}", "{}"},
        {"only the date",
         {.date = "21/12 vers 14h"},
         R"({"date":"21/12 vers 14h"})",
         R"({"date":"21/12 vers 14h"})"},
        {"driver, car, one free field",
         {.pilote = "Ana", .voiture = "GT4", .autres = {{"pneus", "slick"}}},
         R"({"pilote":"Ana","voiture":"GT4","autres":[{"nom":"pneus","valeur":"slick"}]})",
         R"({"autres":[{"nom":"pneus","valeur":"slick"}],"pilote":"Ana","voiture":"GT4"})"},
        {"every field",
         {"p", "c", "v", "s", "e", "d", "m", {{"", ""}, {"x", "1"}, {"x", "2"}}},
         R"({"pilote":"p","circuit":"c","voiture":"v","session":"s","evenement":"e","date":"d",)"
         R"("commentaire":"m","autres":[{"nom":"","valeur":""},{"nom":"x","valeur":"1"},)"
         R"({"nom":"x","valeur":"2"}]})",
         R"({"autres":[{"nom":"","valeur":""},{"nom":"x","valeur":"1"},{"nom":"x","valeur":"2"}],)"
         R"("circuit":"c","commentaire":"m","date":"d","evenement":"e","pilote":"p",)"
         R"("session":"s","voiture":"v"})"},
        {"escapes",
         {.commentaire = "a\"b\\c\nd\x01é"},
         R"({"commentaire":"a\"b\\c\nd\u0001é"})",
         R"({"commentaire":"a\"b\\c\nd\u0001é"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infos_text(c.infos), c.text);
        EXPECT_EQ(json::write(session_info_to_value(c.infos)), c.value);
        // Leaving out empty fields loses nothing, because an absent key reads back as an empty
        // one; both paths must return the record that was written.
        auto back = session_info_from_json(c.text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.infos);
        auto back_tree = session_info_from_value(session_info_to_value(c.infos));
        ASSERT_TRUE(back_tree) << back_tree.error();
        EXPECT_EQ(*back_tree, c.infos);
    }
    // The bracket already in the buffer must stay in front, which lets a caller build a larger
    // text around the record. The result is an unfinished array on purpose.
    std::string appended = "[";
    session_info_to_json(Infos{.pilote = "x"}, appended);
    EXPECT_EQ(appended, R"([{"pilote":"x"})");
}

TEST(InfosJson, Reads) {
    struct Case {
        const char* name;
        std::string_view text;
        Infos want;
    };
    // Keys are case-sensitive, so "Pilote" counts as unknown and is skipped. A null is fine under
    // an unknown key, while "pilote":null is refused below. No field is required: an array may
    // hold from zero to eight elements, filled in by position, and a free field lacking "nom" or
    // "valeur" gets an empty string for it.
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"key case differs: skipped", R"({"Pilote":"x"})", {}},
        {"unknown keys skipped",
         R"({"meteo":{"ciel":[1,null]},"circuit":"Dijon","x":null})",
         {.circuit = "Dijon"}},
        {"any order", R"({"date":"d","pilote":"p"})", {.pilote = "p", .date = "d"}},
        {"free field with only nom", R"({"autres":[{"nom":"n"}]})", {.autres = {{"n", ""}}}},
        {"free field as array", R"({"autres":[["n","v"]]})", {.autres = {{"n", "v"}}}},
        {"free field unknown key", R"({"autres":[{"valeur":"v","k":1}]})", {.autres = {{"", "v"}}}},
        {"array of two strings", R"(["p","c"])", {.pilote = "p", .circuit = "c"}},
        {"array of eight",
         R"(["1","2","3","4","5","6","7",[{"nom":"a","valeur":"b"}]])",
         {"1", "2", "3", "4", "5", "6", "7", {{"a", "b"}}}},
        {"empty array", "[]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto infos = session_info_from_json(c.text);
        ASSERT_TRUE(infos) << infos.error();
        EXPECT_EQ(*infos, c.want);
        auto tree = json::parse(c.text);
        ASSERT_TRUE(tree);
        auto from_tree = session_info_from_value(*tree);
        ASSERT_TRUE(from_tree) << from_tree.error();
        EXPECT_EQ(*from_tree, c.want);
    }
}

TEST(InfosJson, Refusals) {
    struct Case {
        std::string_view text;
        std::string_view error;       // both modes
        // Left empty when both paths give the same wording. They differ on arrays that are too
        // long: the text path reports trailing characters, while the tree path gives the number of
        // elements.
        std::string_view tree_error;  // tree mode, when it differs
    };
    // In the nine-element case the eighth element, [], is the valid list of free fields, so the
    // failure comes from the ninth alone.
    const Case cases[] = {
        {R"({"pilote":"a","pilote":"b"})", "duplicate field `pilote`", ""},
        {R"({"pilote":null})", "invalid type: null, expected a string", ""},
        {R"({"pilote":3})", "invalid type: integer `3`, expected a string", ""},
        {R"({"autres":{}})", "invalid type: map, expected a sequence", ""},
        {R"({"autres":null})", "invalid type: null, expected a sequence", ""},
        {R"({"autres":["x"]})", "expected struct ChampLibre", ""},
        {R"({"autres":[{"nom":"a","nom":"b"}]})", "duplicate field `nom`", ""},
        {R"({"autres":[["a","b","c"]]})", "trailing characters",
         "invalid length 3, expected fewer elements in array"},
        {R"({"autres":[{"nom":1}]})", "invalid type: integer `1`, expected a string", ""},
        {R"(["1","2","3","4","5","6","7",[],"9"])", "trailing characters",
         "invalid length 9, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Infos", ""},
        {"null", "invalid type: null, expected struct Infos", ""},
        {"true", "expected struct Infos", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto infos = session_info_from_json(c.text);
        ASSERT_FALSE(infos);
        EXPECT_THAT(infos.error(), HasSubstr(c.error));
        EXPECT_THAT(infos.error(), HasSubstr(" at line 1 column "));

        auto tree = json::parse(c.text);
        if (!tree) continue;  // a duplicate key may be refused by the parser itself
        // The tree was parsed from text, yet errors of session_info_from_value must carry no
        // position, which the last check of this loop makes sure of.
        auto from_tree = session_info_from_value(*tree);
        ASSERT_FALSE(from_tree);
        EXPECT_THAT(from_tree.error(), HasSubstr(c.tree_error.empty() ? c.error : c.tree_error));
        EXPECT_THAT(from_tree.error(), ::testing::Not(HasSubstr(" at line ")));
    }
}

}  // namespace
