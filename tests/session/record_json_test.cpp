/*
 * Checks RecordWriter, which builds JSON text call by call, against json::write on an equal tree,
 * so that both lay out documents identically in compact and indented style. by_writer and as_tree
 * describe one document twice and must be changed together, with members in the same order. A
 * second part checks the reading of arrays of fixed length, whose errors depend on the reader's
 * mode.
 */
#include "session/record_json.hpp"

#include <gtest/gtest.h>

#include "tests/support/records_test_support.hpp"

namespace {

// Writes the same document with the record writer and as a tree, in one layout.
std::string by_writer(json::Style style) {
    std::string out;
    RecordWriter w(out, style);
    w.begin_object();
    w.key("a").f64(1.0);
    w.key("empty_list").begin_array().end_array();
    w.key("empty_object").begin_object().end_object();
    w.key("list").begin_array();
    // The tree side also uses 0.42f: the float and the double 0.42 are different numbers and could
    // be written with different digits.
    w.u64(1).string("deux\n").null().boolean(true).f32(0.42f);
    // Negative zero equals zero as a number, so only the comparison of texts can show a sign lost
    // on one side.
    w.begin_array().f64(-0.0).end_array();
    w.end_array();
    // Inserts a finished tree in the middle of the document, so its inner lines must be indented
    // from the current level, not from the margin.
    w.key("nested").tree(json::object(
        {{"x", json::Array{1, json::object({{"y", nullptr}})}}, {"z", json::Object{}}}));
    w.key("text").string("é\"\\");
    w.end_object();
    return out;
}

json::Value as_tree() {
    return json::object({
        {"a", 1.0},
        {"empty_list", json::Array{}},
        {"empty_object", json::Object{}},
        {"list", json::Array{1, "deux\n", nullptr, true, 0.42f, json::Array{-0.0}}},
        {"nested", json::object({{"x", json::Array{1, json::object({{"y", nullptr}})}},
                                 {"z", json::Object{}}})},
        {"text", "é\"\\"},
    });
}

TEST(RecordWriter, LaysOutAsTheTreeWriter) {
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        EXPECT_EQ(by_writer(style), json::write(as_tree(), style));
    }
    std::string out;
    RecordWriter w(out, json::Style::Pretty);
    w.tree(json::Array{1, 2});
    EXPECT_EQ(out, "[\n  1,\n  2\n]");
}

// Past the levels the writer holds in place, deeper ones still lay out as the tree writer.
TEST(RecordWriter, DeepNesting) {
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        std::string out;
        RecordWriter w(out, style);
        json::Value tree = json::Array{};
        // Each turn wraps the previous tree, giving 70 arrays around an empty one. The writer has
        // to open the same 70 levels from the outside in, write the empty array, then close them
        // all.
        for (int depth = 0; depth < 70; ++depth) tree = json::Array{1, std::move(tree)};
        for (int depth = 0; depth < 70; ++depth) w.begin_array().u64(1);
        w.begin_array().end_array();
        for (int depth = 0; depth < 70; ++depth) w.end_array();
        EXPECT_EQ(out, json::write(tree, style));
    }
}

TEST(RecordJson, FixedArrays) {
    const json::Reader text(json::Mode::Text);
    const json::Reader tree(json::Mode::Tree);
    std::array<float, 3> a{};
    EXPECT_TRUE(read_fixed_array(*json::parse("[1, 2.5, -3]"), a, text));
    EXPECT_EQ(a, (std::array<float, 3>{1.0f, 2.5f, -3.0f}));
    // In text mode a short array is reported at its closing bracket, column 6, and a long one at
    // the first extra element, the 4 in column 11. Tree mode gives the number of elements and no
    // position.
    EXPECT_EQ(read_fixed_array(*json::parse("[1, 2]"), a, text).error(),
              "invalid length 2, expected an array of length 3 at line 1 column 6");
    EXPECT_EQ(read_fixed_array(*json::parse("[1, 2, 3, 4]"), a, text).error(),
              "trailing characters at line 1 column 11");
    EXPECT_EQ(read_fixed_array(*json::parse("[1, 2, 3, 4]"), a, tree).error(),
              "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(read_fixed_array(*json::parse("{}"), a, tree).error(),
              "invalid type: map, expected an array of length 3");
    // The optional starts out filled, so the check shows that null clears an earlier value and
    // does not merely leave an empty one alone.
    std::optional<std::array<float, 3>> o = std::array<float, 3>{};
    EXPECT_TRUE(read_optional_fixed_array(*json::parse("null"), o, text));
    EXPECT_FALSE(o);
}

}  // namespace
