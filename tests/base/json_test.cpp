// Tests of the strict JSON layer: syntax errors with positions, numbers, floats, the writer, key
// order, the depth limit and the record readers' texts in text and tree mode.
#include "json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "i18n.hpp"

namespace {

using json::Array;
using json::Object;
using json::Type;
using json::Value;

// JSON texts are the reader's own words: the same in both languages.
template <class F>
void expect_error_in_both_languages(F call, const std::string& want) {
    // The callable runs inside the loop, after LANG has been set, so the error text is built anew
    // in each language; a Result made beforehand would check the same text twice.
    const auto saved = LANG.load();
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        SCOPED_TRACE(lang == 1 ? "english" : "french");
        const auto res = call();
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error(), want);
    }
    LANG = saved;
}

// ---------------------------------------------------------------------------------------------
// Syntax

struct SyntaxCase {
    const char* name;
    std::string text;
    std::string error;
};

// Lines and columns count from 1, and the column is where the reader found the error: in "[1 2]"
// the 2 is the fourth character, so column 4. At the end of the text it is the number of
// characters read on the last line. Empty text therefore gives column 0, and so does a text that
// ends in a line feed, with the line number one higher.
TEST(JsonParse, SyntaxErrorsWithPositions) {
    // Similar rows fail at different places. "nan" starts like null and fails at its second
    // letter, while "NaN" starts no value and fails at once. A leading surrogate needs another
    // escape right after it: followed by x it fails at that x, followed by the escape for 0041 it
    // fails once that escape has been read. A number out of range is reported at its last
    // character.
    const SyntaxCase cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"blank", "   ", "EOF while parsing a value at line 1 column 3"},
        {"open list", "[", "EOF while parsing a list at line 1 column 1"},
        {"list after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"list without comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"list trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"object after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"object without colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"object trailing comma", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"object without comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"number key", "{1:2}", "key must be a string at line 1 column 2"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"bad escape", "\"a\\x\"", "invalid escape at line 1 column 4"},
        {"bad hex escape", "\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"lone trailing surrogate", "\"\\uDC00\"",
         "lone leading surrogate in hex escape at line 1 column 7"},
        {"leading surrogate alone", "\"\\uD800x\"",
         "unexpected end of hex escape at line 1 column 8"},
        {"leading surrogate with a letter", "\"\\uD800\\u0041\"",
         "lone leading surrogate in hex escape at line 1 column 13"},
        {"raw tab in string", "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"bad UTF-8", "\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"UTF-8 surrogate", "\"a\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
        {"UTF-8 above U+10FFFF", "\"\xF4\x90\x80\x80\"",
         "invalid unicode code point at line 1 column 2"},
        {"overlong UTF-8", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"cut UTF-8", "\"\xE2\x82", "invalid unicode code point at line 1 column 2"},
        {"cut literal", "tru", "EOF while parsing a value at line 1 column 3"},
        {"bad literal", "trUe", "expected ident at line 1 column 3"},
        {"nan", "nan", "expected ident at line 1 column 2"},
        {"NaN", "NaN", "expected value at line 1 column 1"},
        {"Infinity", "-Infinity", "invalid number at line 1 column 2"},
        {"not a value", "x", "expected value at line 1 column 1"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"plus sign", "+1", "expected value at line 1 column 1"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"minus alone", "-", "invalid number at line 1 column 1"},
        {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
        {"point without digit", "1.e5", "invalid number at line 1 column 3"},
        {"exponent at end", "1e", "EOF while parsing a value at line 1 column 2"},
        {"exponent without digit", "1e+x", "invalid number at line 1 column 4"},
        {"too large", "1e400", "number out of range at line 1 column 5"},
        {"too large negative", "[-1e400]", "number out of range at line 1 column 7"},
        {"too many digits", std::string(400, '9') + ".0",
         "number out of range at line 1 column 402"},
        {"trailing characters", "1 2", "trailing characters at line 1 column 3"},
        {"trailing on a later line", "{}\n\n x", "trailing characters at line 3 column 2"},
        {"EOF after a line feed", "[\n1,\n", "EOF while parsing a value at line 3 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error_in_both_languages([&] { return json::parse(c.text); }, c.error);
    }
}

TEST(JsonParse, AcceptsWhiteSpaceAroundAndEscapes) {
    auto v = json::parse(
        " \t\r\n[ \"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e9\\ud83d\\ude00\", \"\\u0000\" ] \n");
    ASSERT_TRUE(v) << v.error();
    const Array& a = v->as_array();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
    // The escapes D83D and DE00 form one surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 is
    // 0x1F600, stored as the UTF-8 bytes F0 9F 98 80.
    EXPECT_EQ(a[1].as_string(), "\xC3\xA9\xF0\x9F\x98\x80");
    // The expected string has length one; a plain "\0" literal would compare as an empty string.
    EXPECT_EQ(a[2].as_string(), std::string(1, '\0'));
    auto utf8 = json::parse("\"é€😀\"");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->as_string(), "é€😀");
}

TEST(JsonParse, PositionsAreTheEndsOfValuesAndKeys) {
    // In the second line of this text the key "ab" fills columns 3 to 6 and the list columns 9 to
    // 16, with "x" in 13 to 15. That gives 6 for the key, 15 for the inner string and 16 for the
    // list. The outer object ends at the brace alone on the fourth line.
    auto v = json::parse("{\n  \"ab\": [1, \"x\"],\n  \"c\": {}\n}");
    ASSERT_TRUE(v);
    const Object& o = v->as_object();
    EXPECT_EQ(v->pos().line, 4u);
    EXPECT_EQ(v->pos().column, 1u);
    EXPECT_EQ(o[0].key_pos.line, 2u);
    EXPECT_EQ(o[0].key_pos.column, 6u);
    EXPECT_EQ(o[0].value.pos().column, 16u);
    EXPECT_EQ(o[0].value.as_array()[1].pos().column, 15u);
    EXPECT_EQ(o[1].value.pos().line, 3u);
    EXPECT_EQ(o[1].value.pos().column, 9u);
    EXPECT_FALSE(Value(1).pos().known());
}

TEST(JsonParse, DuplicateKeysKeptOrRefused) {
    const std::string text = "{\"a\":1,\"b\":{\"c\":1,\"c\":2}}";
    auto kept = json::parse(text);
    ASSERT_TRUE(kept);
    const Value* b = kept->find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->as_object().size(), 2u);
    // Kept duplicates stay side by side in the object, and find gives the first of them: 1, not 2.
    EXPECT_EQ(b->find("c")->as_int(), 1);

    json::ParseOptions refuse;
    // Refusal reaches nested objects as well, and the error points at the closing quote of the
    // repeated key: the second "c" fills columns 19 to 21.
    refuse.duplicates = json::Duplicates::Refuse;
    expect_error_in_both_languages([&] { return json::parse(text, refuse); },
                                   "duplicate field `c` at line 1 column 21");

    // A large object: the first repeat in text order is named.
    std::string big = "{";
    for (int i = 0; i < 40; ++i) {
        // Index 30 repeats k7, index 33 repeats k5 and index 35 repeats k7 again. A check that
        // sorts the keys would meet k5 before k7, yet the error must name k7, whose repeat comes
        // first in the text.
        const int key = i == 30 ? 7 : i == 33 ? 5 : i == 35 ? 7 : i;
        big += (i ? ",\"k" : "\"k") + std::to_string(key) + "\":0";
    }
    big += "}";
    auto res = json::parse(big, refuse);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().rfind("duplicate field `k7` at line 1 column ", 0), 0u) << res.error();
    EXPECT_TRUE(json::parse(big));
}

TEST(JsonParse, DepthLimit) {
    // The default limit allows 128 open containers, so the 129th bracket is refused where it
    // stands. The text is much deeper than that, so a reader that recursed without a limit would
    // go down 100000 levels.
    expect_error_in_both_languages([] { return json::parse(std::string(100000, '[')); },
                                   "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // Each level takes five characters, so the 129th brace stands at column 128 * 5 + 1 = 641.
    expect_error_in_both_languages([&] { return json::parse(objects); },
                                   "recursion limit exceeded at line 1 column 641");
    EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')));
    EXPECT_FALSE(json::parse(std::string(129, '[') + std::string(129, ']')));

    json::ParseOptions two;
    two.max_depth = 2;
    EXPECT_TRUE(json::parse("[{}]", two));
    expect_error_in_both_languages([&] { return json::parse("[{\"a\":[]}]", two); },
                                   "recursion limit exceeded at line 1 column 7");
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(JsonNumbers, IntegersStayApartFromFloats) {
    struct Case {
        const char* text;
        Type type;
        double value;
    };
    // A number without point or exponent is an Int when it fits a signed 64-bit integer, a UInt
    // from 2^63 to 2^64 - 1, and a Float beyond either end. A point or an exponent makes it a
    // Float even when the value is whole, as in "1e2". "1e-400" underflows to 0.0 and is accepted,
    // although "1e400" is an error.
    const Case cases[] = {
        {"0", Type::Int, 0},
        {"-0", Type::Int, 0},
        {"42", Type::Int, 42},
        {"-17", Type::Int, -17},
        {"9223372036854775807", Type::Int, 9223372036854775807.0},
        {"-9223372036854775808", Type::Int, -9223372036854775808.0},
        {"9223372036854775808", Type::UInt, 9223372036854775808.0},
        {"18446744073709551615", Type::UInt, 18446744073709551615.0},
        {"18446744073709551616", Type::Float, 18446744073709551616.0},
        {"-9223372036854775809", Type::Float, -9223372036854775809.0},
        {"-9999999999999999999", Type::Float, -9999999999999999999.0},
        {"99999999999999999999", Type::Float, 99999999999999999999.0},
        {"-18446744073709551615", Type::Float, -18446744073709551615.0},
        {"1.0", Type::Float, 1.0},
        {"1e2", Type::Float, 100.0},
        {"1E+2", Type::Float, 100.0},
        {"25e-1", Type::Float, 2.5},
        {"-0.0", Type::Float, -0.0},
        {"1e-400", Type::Float, 0.0},
        {"0.30000000000000004441", Type::Float, 0.30000000000000004},
        {"123456789012345678901234567890", Type::Float, 1.2345678901234568e29},
        {"1.7976931348623157e308", Type::Float, DBL_MAX},
        {"4.9e-324", Type::Float, 5e-324},
        {"2.2250738585072014e-308", Type::Float, 2.2250738585072014e-308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(v->type(), c.type);
        // The bits are compared because 0.0 == -0.0 holds: "-0" is the integer 0 and must give a
        // positive zero, "-0.0" a negative one.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_double()),
                  std::bit_cast<std::uint64_t>(c.value));
    }
    // as_double cannot show these limits exactly, since 9223372036854775807 rounds to 2^63 as a
    // double, so the integer accessors are checked on their own.
    auto big = json::parse("[9223372036854775807, -9223372036854775808, 18446744073709551615]");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->as_array()[0].as_int(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(big->as_array()[1].as_int(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(big->as_array()[2].as_uint(), std::numeric_limits<std::uint64_t>::max());

    EXPECT_EQ(json::write(Value(5)), "5");
    // A whole float keeps its ".0", so that the text reads back as a Float and not as an Int.
    EXPECT_EQ(json::write(Value(5.0)), "5.0");
    EXPECT_EQ(json::write(Value(std::numeric_limits<std::uint64_t>::max())),
              "18446744073709551615");
    // The stored type follows the value, not the C++ type of the argument: an unsigned 7 fits a
    // signed integer and becomes an Int. That is why the 5 made from an int equals the 5 made from
    // a std::uint64_t below, while 5.0 stays different.
    EXPECT_EQ(Value(std::uint64_t{7}).type(), Type::Int);
    EXPECT_FALSE(Value(5) == Value(5.0));
    EXPECT_TRUE(Value(5) == Value(std::uint64_t{5}));
}

// Decimal texts read through the quick path and through the general one agree with
// std::from_chars, bit for bit.
TEST(JsonNumbers, ReadsDecimalsExactly) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // Builds a valid number from random parts: up to 19 digits without needless leading zeros,
        // perhaps a point, an exponent from -30 to 29 and a sign. The digits 00725, for example,
        // become "725", then "7.25" with the point at index 1, then "7.25e-3" and "-7.25e-3".
        const int digits = 1 + static_cast<int>(rng() % 19);
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
        while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
        if (rng() % 2) text.insert(1 + rng() % text.size(), ".");
        // The point may have been inserted at the very end, and JSON wants a digit after it.
        if (text.back() == '.') text += '5';
        if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
        // Keeps the text a Float. A bare "-0" would read as the integer 0 and lose the sign that
        // std::from_chars keeps, so the bits would differ.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        if (rng() % 2) text.insert(0, "-");
        double want = 0;
        std::from_chars(text.data(), text.data() + text.size(), want);
        auto v = json::parse(text);
        ASSERT_TRUE(v) << text << ": " << v.error();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v->as_double()), std::bit_cast<std::uint64_t>(want))
            << text;
    }
}

TEST(JsonFloats, ShortestRoundTripF64) {
    struct Case {
        double value;
        const char* text;
    };
    // The text has the fewest digits that read back as the same double. Plain notation covers 1e-5
    // up to just below 1e16, always with a decimal point; outside that range an exponent is used,
    // so 1e15 is written out and 1e16 is not. The last row shows the double and not the writer
    // rounding: 2^53 + 1 has no double of its own, and the literal already holds 9007199254740992.
    const Case cases[] = {
        {0.1, "0.1"},
        {1e-7, "1e-7"},
        {1e20, "1e20"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e308"},
        {-DBL_MAX, "-1.7976931348623157e308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.0, "1.0"},
        {800.0, "800.0"},
        {-2.5, "-2.5"},
        {0.30000000000000004, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.2345e-10, "1.2345e-10"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        json::write_f64(out, c.value);
        EXPECT_EQ(out, c.text);
        auto back = json::parse(out);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->type(), Type::Float);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->as_double()),
                  std::bit_cast<std::uint64_t>(c.value));
    }
    // JSON has no notation for NaN or the infinities, so they become null and do not come back as
    // floats.
    for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        std::string out;
        json::write_f64(out, d);
        EXPECT_EQ(out, "null");
        EXPECT_EQ(json::write(Value(d)), "null");
    }
    EXPECT_EQ(json::write(Array{Value(std::nan("")), Value(1.0)}), "[null,1.0]");

    // Random doubles of every magnitude read back bit for bit.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Random bits instead of a random value bring up tiny, huge and subnormal numbers as well.
        // About one pattern in 2048 has all eleven exponent bits set, which means an infinity or a
        // NaN, and is skipped.
        const double d = std::bit_cast<double>(rng());
        if (!std::isfinite(d)) continue;
        std::string out;
        json::write_f64(out, d);
        auto back = json::parse(out);
        ASSERT_TRUE(back) << out;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back->as_double()), std::bit_cast<std::uint64_t>(d))
            << out;
    }
}

TEST(JsonFloats, ShortestRoundTripF32) {
    struct Case {
        float value;
        const char* text;
    };
    // The digits only have to single out the float: 0.1f gives "0.1", where the same value widened
    // to double would need 0.10000000149011612. The limits of plain notation differ from those for
    // double: 1e12f is written out and 1e13f is not, while 1e-6f is still plain and 1e-7f has an
    // exponent.
    const Case cases[] = {
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {1e-7f, "1e-7"},
        {1e-6f, "0.000001"},
        {1e20f, "1e20"},
        {1e-45f, "1e-45"},
        {FLT_MAX, "3.4028235e38"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {-12.375f, "-12.375"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        json::write_f32(out, c.value);
        EXPECT_EQ(out, c.text);
        // A Value made from a float remembers that, so write gives the same short text as
        // write_f32.
        EXPECT_EQ(json::write(Value(c.value)), c.text);
        auto back = json::parse(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(back->as_double())),
                  std::bit_cast<std::uint32_t>(c.value));
    }
    std::string out;
    json::write_f32(out, std::nanf(""));
    EXPECT_EQ(out, "null");
    EXPECT_TRUE(Value(0.1f).is_f32());
    EXPECT_FALSE(Value(0.1).is_f32());
    EXPECT_TRUE(Value(0.5f) == Value(0.5));
}

// ---------------------------------------------------------------------------------------------
// Writer and key order

TEST(JsonWrite, CompactAndPrettyText) {
    const Value v = json::object({
        {"name", "x"},
        {"list", Array{Value(1), Value(2.5), Value(Array{})}},
        {"obj", Value(Object{})},
        {"nested", json::object({{"a", nullptr}, {"b", true}})},
    });
    EXPECT_EQ(json::write(v),
              R"({"name":"x","list":[1,2.5,[]],"obj":{},"nested":{"a":null,"b":true}})");
    // Each level is indented by two spaces, empty containers close on the line they open, and no
    // line feed follows the last brace.
    EXPECT_EQ(json::write(v, json::Style::Pretty),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    []\n"
              "  ],\n"
              "  \"obj\": {},\n"
              "  \"nested\": {\n"
              "    \"a\": null,\n"
              "    \"b\": true\n"
              "  }\n"
              "}");
    std::string appended = "x=";
    json::write(appended, Value(Array{}), json::Style::Pretty);
    EXPECT_EQ(appended, "x=[]");
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        auto back = json::parse(json::write(v, style));
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == v);
    }
}

TEST(JsonWrite, StringEscapes) {
    // The NUL is added as a char, because a std::string made from a literal ends at the first NUL
    // in it.
    const std::string s = std::string("a\"b\\c/\n\t\b\f\r\x01\x1f\x7f \xC3\xA9") + '\0';
    std::string out;
    json::write_string(out, s);
    // Control characters with a short escape use it, and the others take four lower-case hex
    // digits. The slash, the byte 7F and the UTF-8 pair C3 A9 go through as they are.
    EXPECT_EQ(out, "\"a\\\"b\\\\c/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f \xC3\xA9\\u0000\"");
    auto back = json::parse(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->as_string(), s);
}

TEST(JsonWrite, SortedAndOrderKeepingTrees) {
    const std::string text =
        "{\"b\":1,\"a\":{\"d\":1,\"c\":2},\"B\":0,\"\xC3\xA9\":1,\"a\":3,\"list\":[{\"z\":0,\"y\":"
        "0}]}";
    auto kept = json::parse(text);
    ASSERT_TRUE(kept);
    EXPECT_EQ(json::write(*kept), text);

    // Keys are ordered by their bytes: B (hex 42) comes before a (hex 61), and the accented key
    // comes last because it starts with C3. The two entries named "a" both stay, in the order of
    // the text, and objects inside a list are sorted too.
    const std::string sorted =
        "{\"B\":0,\"a\":{\"c\":2,\"d\":1},\"a\":3,\"b\":1,\"list\":[{\"y\":0,\"z\":0}],"
        "\"\xC3\xA9\":1}";
    json::ParseOptions opt;
    opt.sort_keys = true;
    auto at_parse = json::parse(text, opt);
    ASSERT_TRUE(at_parse);
    EXPECT_EQ(json::write(*at_parse), sorted);
    json::sort_keys(*kept);
    EXPECT_EQ(json::write(*kept), sorted);

    // Past the small-object path: still stable and in byte order.
    Value big = Value(Object{});
    // Each of the 20 keys goes in twice, the larger value first: k3 gets 23 and later 3. A stable
    // sort keeps that order, so of two neighbours with the same key the first must hold the larger
    // value.
    for (int i = 39; i >= 0; --i)
        big.as_object().push_back({"k" + std::to_string(i % 20), Value(i), {}});
    json::sort_keys(big);
    const Object& o = big.as_object();
    for (std::size_t i = 1; i < o.size(); ++i) {
        ASSERT_LE(o[i - 1].key, o[i].key);
        if (o[i - 1].key == o[i].key) {
            EXPECT_GT(o[i - 1].value.as_int(), o[i].value.as_int());
        }
    }
}

TEST(JsonValue, BuildFindSetAndCompare) {
    Value v = json::object({{"a", 1}, {"b", "x"}});
    // set replaces the value of an existing key in its place, and adds a new key at the end.
    v.set("a", 2);
    v.set("c", Array{});
    v.find("c")->push(nullptr);
    EXPECT_EQ(json::write(v), R"({"a":2,"b":"x","c":[null]})");
    EXPECT_EQ(v.find("zz"), nullptr);
    EXPECT_EQ(Value(3).find("a"), nullptr);
    // Unlike the == of double, two NaN values are equal here, so a tree that holds one can equal
    // its own copy. Key order counts, however: the same pairs in another order make a different
    // object.
    EXPECT_TRUE(Value(std::nan("")) == Value(std::nan("")));
    EXPECT_FALSE(json::object({{"a", 1}, {"b", 2}}) == json::object({{"b", 2}, {"a", 1}}));
    const Value copy = v;
    EXPECT_TRUE(copy == v);
}

// Copies are deep; a part of a tree may be assigned over the tree that holds it.
TEST(JsonValue, CopyMoveAndAssignFromInside) {
    const Value all = Array{Value(),
                            Value(true),
                            Value(-3),
                            Value(std::uint64_t{1} << 63),
                            Value(2.5),
                            Value(0.5f),
                            Value("a string longer than sixteen"),
                            json::object({{"k", Array{Value(1)}}})};
    Value copy = all;
    EXPECT_TRUE(copy == all);
    // Element 7 is the object. The list inside it must belong to the copy alone, so pushing to it
    // may not change the original.
    copy.as_array()[7].find("k")->push(2);
    EXPECT_FALSE(copy == all);
    EXPECT_EQ(
        json::write(all),
        R"([null,true,-3,9223372036854775808,2.5,0.5,"a string longer than sixteen",{"k":[1]}])");

    Value v = all;
    // The source lies inside the tree being replaced, so the assignment has to secure it before it
    // lets the old content go; freeing first would read destroyed memory.
    v = v.as_array()[7];  // copy from inside
    EXPECT_EQ(json::write(v), R"({"k":[1]})");
    v = std::move(v.as_object()[0].value);  // move from inside
    EXPECT_EQ(json::write(v), "[1]");
    Value w = all;
    Value& same = w;
    w = std::move(same);
    w = same;
    EXPECT_TRUE(w == all);
    Value s = "text";
    s = Value(4.0f);
    EXPECT_TRUE(s.is_f32());
    s = all.as_array()[6];
    EXPECT_EQ(s.as_string(), "a string longer than sixteen");
}

// ---------------------------------------------------------------------------------------------
// Record readers

TEST(JsonRead, DescribeAndOneOf) {
    EXPECT_EQ(json::describe(Value()), "null");
    EXPECT_EQ(json::describe(Value(true)), "boolean `true`");
    EXPECT_EQ(json::describe(Value(false)), "boolean `false`");
    EXPECT_EQ(json::describe(Value(-5)), "integer `-5`");
    EXPECT_EQ(json::describe(Value(std::numeric_limits<std::uint64_t>::max())),
              "integer `18446744073709551615`");
    EXPECT_EQ(json::describe(Value(1.0)), "floating point `1.0`");
    EXPECT_EQ(json::describe(Value(1e20)), "floating point `1e20`");
    // The description names NaN, where the writer would put null, so an error text shows what was
    // really found.
    EXPECT_EQ(json::describe(Value(std::nan(""))), "floating point `NaN`");
    // Strings are escaped differently here than by the writer: the byte 01 appears with its number
    // in braces instead of four digits.
    EXPECT_EQ(json::describe(Value("a\"b\n\x01")), "string \"a\\\"b\\n\\u{1}\"");
    EXPECT_EQ(json::describe(Value(Array{})), "sequence");
    EXPECT_EQ(json::describe(Value(Object{})), "map");
    const std::string_view names[] = {"A", "B", "C"};
    EXPECT_EQ(json::one_of(std::span(names, 1)), "`A`");
    EXPECT_EQ(json::one_of(std::span(names, 2)), "`A` or `B`");
    EXPECT_EQ(json::one_of(names), "one of `A`, `B`, `C`");
}

TEST(JsonRead, PrimitiveRanges) {
    const json::Reader tree(json::Mode::Tree);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::vector<double> list;
    const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        Result<void> res;
        const char* error;
    };
    // The reads run in row order while the table is built, and rows of one type share an output
    // variable. The checks after the loop therefore see the last read of each: u64 from "u64 max",
    // i64 from "i64 min", d from "f64 integer" and f from "f32 at its largest". A double accepts
    // an integer, but an integer refuses a float.
    const Case cases[] = {
        {"u8 256", read_value(Value(256), u8, tree), "invalid value: integer `256`, expected u8"},
        {"u16 -1", read_value(Value(-1), u16, tree), "invalid value: integer `-1`, expected u16"},
        {"u64 -1", read_value(Value(-1), u64, tree), "invalid value: integer `-1`, expected u64"},
        {"i32 low", read_value(Value(-2147483649LL), i32, tree),
         "invalid value: integer `-2147483649`, expected i32"},
        {"i64 high", read_value(Value(std::uint64_t{1} << 63), i64, tree),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"i64 float", read_value(Value(2.5), i64, tree),
         "invalid type: floating point `2.5`, expected i64"},
        {"f32 string", read_value(Value("x"), f, tree), "invalid type: string \"x\", expected f32"},
        // A view angle of 4.4e38 read as infinity was written back as the default angle.
        {"f32 past its range", read_value(Value(4.4e38), f, tree),
         "invalid value: floating point `4.4e38`, expected a finite f32"},
        {"f32 at its largest", read_value(Value(3.4e38), f, tree), ""},
        {"f64 bool", read_value(Value(true), d, tree),
         "invalid type: boolean `true`, expected f64"},
        {"f64 null", read_value(Value(), d, tree), "invalid type: null, expected f64"},
        {"list map", read_value(Value(Object{}), list, tree),
         "invalid type: map, expected a sequence"},
        {"u64 max", read_value(Value(u64_max), u64, tree), ""},
        {"i64 min", read_value(Value(std::numeric_limits<std::int64_t>::min()), i64, tree), ""},
        {"f64 integer", read_value(Value(3), d, tree), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.res.error(), c.error);
        EXPECT_EQ(c.res.has_value(), std::string_view(c.error).empty());
    }
    EXPECT_EQ(u64, u64_max);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(f, 3.4e38f);
}

}  // namespace

// A small record with the shapes the program's records use: a required integer, defaults,
// optionals, an enum with a struct variant, an enum with a newtype variant holding tuples.
namespace sample {

struct Scale {
    double scale = 0;
    double offset = 0;
};
// Neither field has a default, so both must be present. Their order matters too: in array form the
// elements fill the fields by position, so [0.5,800] sets scale to 0.5 and offset to 800.
const json::Field<Scale> kScaleFields[] = {
    json::field("scale", &Scale::scale),
    json::field("offset", &Scale::offset),
};

// The order must match the variants table in read_value, because the index found there is cast to
// this enum. Swapping two names in one place alone would read F32 as F64 without an error.
enum class EncKind { U8, F32, F64 };
struct Enc {
    EncKind kind = EncKind::F64;
    Scale scale;
};
Result<void> read_value(const json::Value& v, Enc& out, const json::Reader& r) {
    // Built on each call, since the U8 handler captures out by reference and fills out.scale from
    // the payload. A null handler makes a unit variant, which may be written as "F32" or as
    // {"F32":null}. The last member is the wording for what was expected when a bare string names
    // a variant that needs a payload.
    const json::Variant variants[] = {
        {"U8",
         [&](const json::Value& p, const json::Reader& rr) {
             return json::read_record(p, out.scale, "struct variant Enc::U8", kScaleFields, rr);
         },
         "struct variant"},
        {"F32", nullptr, {}},
        {"F64", nullptr, {}},
    };
    auto i = json::read_enum(v, "Enc", variants, r);
    if (!i) return fail(i.error());
    out.kind = static_cast<EncKind>(*i);
    return ok();
}

struct Segment {
    double t0 = 0;
    double dt = 0;
    std::uint32_t n = 0;
};
Result<void> read_value(const json::Value& v, Segment& out, const json::Reader& r) {
    // The array order is t0, dt, n, so [0,1,5] gives n = 5. Unlike the variants tables, this one
    // captures nothing from the call, so a single static copy will do.
    static const json::Field<Segment> fields[] = {
        json::field("t0", &Segment::t0),
        json::field("dt", &Segment::dt),
        json::field("n", &Segment::n),
    };
    // A tuple is read from an array alone: an object is refused although the fields have names,
    // and two or four elements are errors as well.
    return json::read_tuple(v, out, "a tuple of size 3", fields, r);
}

// The variant index is cast to this enum as well, so the names must keep the order of the table
// below.
enum class TimeKind { Shared, Segments };
struct Time {
    TimeKind kind = TimeKind::Shared;
    std::vector<Segment> segments;
};
Result<void> read_value(const json::Value& v, Time& out, const json::Reader& r) {
    const json::Variant variants[] = {
        {"Shared", nullptr, {}},
        {"Segments",
         [&](const json::Value& p, const json::Reader& rr) {
             // The payload is a list whose elements go through the Segment overload above. That
             // overload stands in the namespace of its type, where argument-dependent lookup finds
             // it from the json code.
             return json::read_value(p, out.segments, rr);
         },
         "newtype variant"},
    };
    auto i = json::read_enum(v, "Time", variants, r);
    if (!i) return fail(i.error());
    out.kind = static_cast<TimeKind>(*i);
    return ok();
}

struct Rec {
    std::uint32_t format = 0;         // required
    std::string source = "none";      // default
    std::optional<double> epoch;      // optional
    Enc enc;                          // required
    Time time;                        // required
    bool flag = false;                // default
    std::optional<std::string> note;  // optional
};
Result<void> read_value(const json::Value& v, Rec& out, const json::Reader& r) {
    // The third argument lets a field keep its initial value when it is missing; a std::optional
    // may be missing without it. The order is that of the array form, which may stop after the
    // last required field: [1,"s",null,"F32","Shared"] leaves flag and note alone. "[1]" fails
    // with length 3, because source and epoch can be absent and enc, at index 3, is the first that
    // cannot.
    static const json::Field<Rec> fields[] = {
        json::field("format", &Rec::format), json::field("source", &Rec::source, true),
        json::field("epoch", &Rec::epoch),   json::field("enc", &Rec::enc),
        json::field("time", &Rec::time),     json::field("flag", &Rec::flag, true),
        json::field("note", &Rec::note),
    };
    return json::read_record(v, out, "struct Rec", fields, r);
}

}  // namespace sample

namespace {

struct RecordCase {
    const char* name;
    std::string text;
    std::string text_error;  // empty: reads
    std::string tree_error;  // "=": the text error without its position
};

std::string without_position(const std::string& s) {
    // The search runs from the end, so the same words inside a quoted value would stay and just
    // the position is cut.
    const auto at = s.rfind(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
}

TEST(JsonRead, RecordTextsInTextAndTreeMode) {
    const char* enc_names = "one of `U8`, `F32`, `F64`";
    // A wrong value is reported at its last character, a missing field at the closing brace and a
    // duplicate at the end of the repeated key. In {"format":1.0 the number fills columns 11 to
    // 13, hence column 13. The two modes differ on arrays that are too long: the text reader stops
    // at the first element too many, while the tree reader knows the whole length and names it, as
    // in "invalid length 8".
    const RecordCase cases[] = {
        {"least object", R"({"format":1,"enc":"F32","time":"Shared"})", "", ""},
        {"unknown keys skipped",
         R"({"x":{"y":[1,{"z":null}]},"format":1,"enc":"F64","time":"Shared","zz":"s","x":2})", "",
         ""},
        {"missing field", R"({"enc":"F32","time":"Shared"})",
         "missing field `format` at line 1 column 29", "="},
        {"missing field in a payload", R"({"format":1,"enc":{"U8":{"scale":0.5}},"time":"Shared"})",
         "missing field `offset` at line 1 column 37", "="},
        {"duplicate field", R"({"format":1,"format":2,"enc":"F32","time":"Shared"})",
         "duplicate field `format` at line 1 column 20", "="},
        {"duplicate before its value is read",
         R"({"format":1,"enc":"F32","format":"x","time":"Shared"})",
         "duplicate field `format` at line 1 column 32", "="},
        {"u32 written as a float", R"({"format":1.0,"enc":"F32","time":"Shared"})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 13", "="},
        {"u32 negative", R"({"format":-1,"enc":"F32","time":"Shared"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 12", "="},
        {"u32 too large", R"({"format":4294967296,"enc":"F32","time":"Shared"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 20", "="},
        {"null where not optional", R"({"format":null,"enc":"F32","time":"Shared"})",
         "invalid type: null, expected u32 at line 1 column 14", "="},
        {"string wanted", R"({"format":1,"source":5,"enc":"F32","time":"Shared"})",
         "invalid type: integer `5`, expected a string at line 1 column 22", "="},
        {"boolean wanted", R"({"format":1,"flag":"yes","enc":"F32","time":"Shared"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 24", "="},
        {"f64 wanted", R"({"format":1,"epoch":[],"enc":"F32","time":"Shared"})",
         "invalid type: sequence, expected f64 at line 1 column 22", "="},
        {"record wanted", "5", "invalid type: integer `5`, expected struct Rec at line 1 column 1",
         "="},
        {"record wanted, string", R"("x")",
         "invalid type: string \"x\", expected struct Rec at line 1 column 3", "="},
        {"array form", R"([1,"s",null,"F32","Shared"])", "", ""},
        {"array form, all values",
         R"([1,"s",2.5,{"U8":[0.5,800]},{"Segments":[[0,1,5]]},true,"n"])", "", ""},
        {"array form too short", "[1]",
         "invalid length 3, expected struct Rec with 7 elements at line 1 column 3", "="},
        {"array form empty", "[]",
         "invalid length 0, expected struct Rec with 7 elements at line 1 column 2", "="},
        {"array form too long", R"([1,"s",null,"F32","Shared",true,null,0])",
         "trailing characters at line 1 column 38",
         "invalid length 8, expected fewer elements in array"},
        {"unit variant as object", R"({"format":1,"enc":{"F32":null},"time":{"Shared":null}})", "",
         ""},
        {"struct variant as string", R"({"format":1,"enc":"U8","time":"Shared"})",
         "invalid type: unit variant, expected struct variant at line 1 column 22", "="},
        {"newtype variant as string", R"({"format":1,"enc":"F32","time":"Segments"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 41", "="},
        {"unknown variant", R"({"format":1,"enc":"f32","time":"Shared"})",
         std::string("unknown variant `f32`, expected ") + enc_names + " at line 1 column 23", "="},
        {"unknown variant as key", R"({"format":1,"enc":"F32","time":{"Fixed":1}})",
         "unknown variant `Fixed`, expected `Shared` or `Segments` at line 1 column 39", "="},
        {"enum object with two keys",
         R"({"format":1,"enc":{"U8":null,"F32":null},"time":"Shared"})",
         "invalid value: map, expected map with a single key at line 1 column 40", "="},
        {"enum object without key", R"({"format":1,"enc":{},"time":"Shared"})",
         "invalid value: map, expected map with a single key at line 1 column 20", "="},
        {"enum neither string nor object", R"({"format":1,"enc":5,"time":"Shared"})",
         "invalid type: integer `5`, expected enum Enc at line 1 column 19",
         "invalid type: integer `5`, expected string or map"},
        {"unit variant with a value", R"({"format":1,"enc":{"F32":1},"time":"Shared"})",
         "invalid type: integer `1`, expected unit at line 1 column 26", "="},
        {"struct variant payload of the wrong type",
         R"({"format":1,"enc":{"U8":5},"time":"Shared"})",
         "invalid type: integer `5`, expected struct variant Enc::U8 at line 1 column 25", "="},
        {"payload array too short", R"({"format":1,"enc":{"U8":[0.5]},"time":"Shared"})",
         "invalid length 1, expected struct variant Enc::U8 with 2 elements at line 1 column 29",
         "="},
        {"segment too short", R"({"format":1,"enc":"F32","time":{"Segments":[[0,1]]}})",
         "invalid length 2, expected a tuple of size 3 at line 1 column 49", "="},
        {"segment too long", R"({"format":1,"enc":"F32","time":{"Segments":[[0,1,5,6]]}})",
         "trailing characters at line 1 column 52",
         "invalid length 4, expected fewer elements in array"},
        {"segment count as float", R"({"format":1,"enc":"F32","time":{"Segments":[[0,1,5.0]]}})",
         "invalid type: floating point `5.0`, expected u32 at line 1 column 52", "="},
        {"segments not a list", R"({"format":1,"enc":"F32","time":{"Segments":{}}})",
         "invalid type: map, expected a sequence at line 1 column 45", "="},
        {"segment as object", R"({"format":1,"enc":"F32","time":{"Segments":[{}]}})",
         "invalid type: map, expected a tuple of size 3 at line 1 column 46", "="},
        {"error on a later line", "{\n  \"format\": 1.5,\n  \"enc\": \"F32\"\n}",
         "invalid type: floating point `1.5`, expected u32 at line 2 column 15", "="},
        {"trailing characters after the record", R"({"format":1,"enc":"F32","time":"Shared"} x)",
         "trailing characters at line 1 column 42", ""},
        {"syntax error", R"({"format":1,"enc":"F32",)",
         "EOF while parsing a value at line 1 column 24", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text_error.empty()) {
            auto rec = json::from_text<sample::Rec>(c.text);
            EXPECT_TRUE(rec) << rec.error();
        } else {
            expect_error_in_both_languages([&] { return json::from_text<sample::Rec>(c.text); },
                                           c.text_error);
        }
        // The default options keep duplicate keys, so a "duplicate field" error in tree mode comes
        // from the record reader and not from the parser.
        auto tree = json::parse(c.text);
        if (!tree) {
            EXPECT_TRUE(c.tree_error.empty());  // a syntax error: nothing to read in tree mode
            continue;
        }
        const std::string want =
            c.tree_error == "=" ? without_position(c.text_error) : c.tree_error;
        // The values of this tree still carry their positions, yet from_tree leaves them out of
        // its error texts, which is why "=" cuts the position off.
        auto rec = json::from_tree<sample::Rec>(*tree);
        EXPECT_EQ(rec.error(), want);
        EXPECT_EQ(rec.has_value(), want.empty());
    }
}

TEST(JsonRead, RecordValuesAndDefaults) {
    auto least = json::from_text<sample::Rec>(R"({"format":2,"enc":"F32","time":"Shared"})");
    ASSERT_TRUE(least) << least.error();
    EXPECT_EQ(least->format, 2u);
    EXPECT_EQ(least->source, "none");
    EXPECT_FALSE(least->epoch);
    EXPECT_EQ(least->enc.kind, sample::EncKind::F32);
    EXPECT_FALSE(least->flag);
    EXPECT_FALSE(least->note);

    // Shuffled keys, null optionals, integers read as floats, the payload as an array.
    auto full = json::from_text<sample::Rec>(
        R"({"note":null,"time":{"Segments":[[0,1,5],[10.5,0.25,3]]},"epoch":1700000000,)"
        R"("enc":{"U8":[0.5,800]},"flag":true,"format":1,"source":"s"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->epoch, 1700000000.0);
    EXPECT_EQ(full->enc.kind, sample::EncKind::U8);
    EXPECT_EQ(full->enc.scale.scale, 0.5);
    EXPECT_EQ(full->enc.scale.offset, 800.0);
    EXPECT_EQ(full->time.kind, sample::TimeKind::Segments);
    ASSERT_EQ(full->time.segments.size(), 2u);
    EXPECT_EQ(full->time.segments[0].dt, 1.0);
    EXPECT_EQ(full->time.segments[0].n, 5u);
    EXPECT_EQ(full->time.segments[1].t0, 10.5);
    EXPECT_TRUE(full->flag);
    EXPECT_FALSE(full->note);

    // The array stops after time, so flag keeps its default. A unit variant may be an object
    // holding null, and an empty list still selects Segments.
    auto array = json::from_text<sample::Rec>(R"([1,"s",null,{"F64":null},{"Segments":[]}])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->source, "s");
    EXPECT_EQ(array->enc.kind, sample::EncKind::F64);
    EXPECT_EQ(array->time.kind, sample::TimeKind::Segments);
    EXPECT_TRUE(array->time.segments.empty());
    EXPECT_FALSE(array->flag);

    // Each element is read for itself, so the object form and the array form can stand in one
    // list.
    auto list = json::from_text<std::vector<sample::Rec>>(
        R"([{"format":1,"enc":"F32","time":"Shared"},[3,"x",null,"F64","Shared"]])");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].format, 3u);

    auto any = json::from_text<Value>(" [1, {\"a\": 2}] ");
    ASSERT_TRUE(any);
    EXPECT_EQ(json::write(*any), R"([1,{"a":2}])");
}

}  // namespace
