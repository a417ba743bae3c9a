// PDS calibration records: attribute lookup, the mathNode element reader, trees reduced to a line,
// record discovery and keys, agreement with a plain record-by-record reading, and inputs that
// would take quadratic time if records were searched naively.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "formats/pds.hpp"

namespace {

using Kind = PdsMathNode::Kind;

// Runs the map builder on a text. The text is handed over as raw bytes, so a case may hold invalid
// UTF-8 or zero bytes.
PdsCalibrationMap map_of(std::string_view text) {
    return build_pds_calibration_map(as_bytes(text));
}

std::string record(std::string_view attrs, std::string_view body) {
    return rfmt("<PcodeRecord {}>{}</PcodeRecord>", attrs, body);
}
// The operator attribute is written even when it is empty, and the element always has a separate
// closing tag. That is how a constant with content, as opposed to a self-closing one, is made
// below.
std::string node(std::string_view type, std::string_view op, std::string_view children) {
    return rfmt("<mathNode xsi:type=\"{}\" mathOperator=\"{}\">{}</mathNode>", type, op, children);
}
// The value goes in as given, so cases can pass spaces, letters or "inf" to see how the reader
// takes them.
std::string constant(std::string_view value) {
    return rfmt("<mathNode xsi:type=\"ConstNode\" value=\"{}\"/>", value);
}
const std::string kInput = "<mathNode xsi:type=\"ChannelNode\" channel=\"x\"/>";

// The record-by-record reading, decoding each record and searching it from its start.
PdsCalibrationMap plain_map(std::string_view text) {
    // This reading is slow but simple enough to check by eye, and the builder must give the same
    // map. Records may nest or share a closing tag, because each opening tag starts a record of
    // its own.
    PdsCalibrationMap map;
    constexpr std::string_view open = "<PcodeRecord", close = "</PcodeRecord>";
    for (std::size_t s = 0; s + open.size() <= text.size();) {
        if (text.compare(s, open.size(), open) != 0) {
            ++s;
            continue;
        }
        const std::size_t start = s;
        // The scan goes on right behind the opening tag, not behind the record just read. Jumping
        // to the end of the record would lose the records that start inside it.
        s += open.size();
        if (text.size() - start < close.size()) continue;
        const std::size_t c = text.find(close, start);
        if (c == std::string_view::npos) continue;
        const std::size_t end = c + close.size();
        // The length counts both tags. A record that is too long is dropped alone; a later opening
        // tag before the same closing tag may still be near enough.
        if (end - start > 200000) continue;
        // Each record is decoded separately, from its own first byte, and bytes that are not valid
        // UTF-8 become U+FFFD, in keys too.
        const std::string rec = from_utf8_lossy(text.substr(start, end - start));
        PdsCalibration cal;
        // Attributes are searched in the whole record, not just in its opening tag. An outer
        // record without a name therefore finds the name of a record nested in it.
        const auto type = xml_attribute_value(rec, "dataType");
        // The order has to follow the values of PdsSampleType, since the index is cast to it. An
        // unknown or missing type changes nothing and leaves the default, UInt16.
        const std::string_view names[] = {"Byte", "Int16", "UInt16", "Int32", "UInt32", "Single"};
        for (std::size_t i = 0; i < 6; ++i) {
            if (type == names[i]) cal.type = static_cast<PdsSampleType>(i);
        }
        if (const std::size_t m = rec.find("<mathNode"); m != std::string::npos) {
            auto tree = parse_pds_math_node(rec, m, 0);
            if (tree && pds_math_tree_supported(tree->first)) {
                // Two evaluations describe a line: the value at 0 is the offset and the rise from
                // 0 to 1 the scale. For 0.5x + 10 these are 10 and 10.5, so scale 0.5 and offset
                // 10.
                const double f0 = eval_pds_math_tree(tree->first, 0.0);
                const double f1 = eval_pds_math_tree(tree->first, 1.0);
                // A constant such as inf or nan makes an end of the line unusable. The record then
                // keeps scale 1 and offset 0 but still enters the map.
                if (std::isfinite(f0) && std::isfinite(f1)) {
                    cal.offset = f0;
                    cal.scale = f1 - f0;
                }
            }
        }
        for (const char* attr : {"keyInputTag", "name"}) {
            // An earlier record keeps its key, because try_emplace does not overwrite. Both
            // attributes of one record lead to the same calibration.
            if (auto v = xml_attribute_value(rec, attr)) map.try_emplace(std::string(*v), cal);
        }
    }
    return map;
}

// Equal sizes plus each wanted key being found means that the key sets are the same. Numbers are
// compared exactly, as both readings should reach them by the same arithmetic.
void expect_same_map(const PdsCalibrationMap& got, const PdsCalibrationMap& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, w] : want) {
        SCOPED_TRACE(key);
        auto it = got.find(key);
        // Stops before the iterator is used. It leaves only this helper, so callers that loop have
        // to look for the failure themselves.
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->second.scale, w.scale);
        EXPECT_EQ(it->second.offset, w.offset);
        EXPECT_EQ(it->second.type, w.type);
    }
}

// ---- Attributes and tags ---------------------------------------------------------------------

TEST(PdsXml, AttributeValue) {
    struct Case {
        const char* name;
        std::string_view text, attr;
        // An attribute that is absent or has no closing quote gives no value, which is different
        // from an attribute that is present and empty.
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"plain", R"(<a name="Speed" x="1">)", "name", "Speed"},
        {"empty value", R"(name="")", "name", ""},
        {"first occurrence", R"(name="a" name="b")", "name", "a"},
        {"no boundary check", R"(filename="f.pds" name="b")", "name", "f.pds"},
        {"no closing quote", R"(name="abc)", "name", std::nullopt},
        {"missing", R"(other="1")", "name", std::nullopt},
        {"single quotes are not read", "name='a'", "name", std::nullopt},
        {"space before =", R"(name ="a")", "name", std::nullopt},
        {"entities kept", R"(name="a&amp;b")", "name", "a&amp;b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xml_attribute_value(c.text, c.attr), c.want);
    }
    // Gives the position of the first closing bracket, 2 here, and nothing when the tag is cut.
    EXPECT_EQ(find_tag_close("ab>c>"), 2u);
    EXPECT_EQ(find_tag_close("abc"), std::nullopt);
}

TEST(PdsXml, ElementReader) {
    // Position after the element and the node kind.
    struct Case {
        const char* name;
        std::string text;
        // An element that can be read but not computed is still a node, of kind Unsupported, with
        // an end position. Nothing is returned only when no whole element could be read, as with a
        // cut tag.
        std::optional<Kind> kind;  // none: nothing read
        // Zero stands for the end of the text, which most cases reach; the comparison at the
        // bottom replaces it with the text's size.
        std::size_t end = 0;
    };
    const std::string neg = node("UnaryNode", "neg", kInput);
    const Case cases[] = {
        {"input", kInput + "tail", Kind::Input, kInput.size()},
        {"const", constant("4") + "<", Kind::Const, constant("4").size()},
        {"leading text skipped", "abc " + kInput, Kind::Input, 4 + kInput.size()},
        {"self-closing with spaces", "<mathNode xsi:type=\"ChannelNode\" / \n>", Kind::Input},
        {"self-closing with a no-break space", "<m xsi:type=\"ChannelNode\"/\u00A0>", Kind::Input},
        {"unknown self-closing", "<mathNode xsi:type=\"Function\"/>", Kind::Unsupported},
        {"neg", neg, Kind::Neg, neg.size()},
        {"any element name", "<x xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + kInput + "</y>",
         Kind::Neg},
        {"text between children", node("BinaryNode", "minus", kInput + " junk " + constant("1")),
         Kind::Minus, 0},
        {"closing tag first", "</mathNode>", std::nullopt},
        {"no element", "just text", std::nullopt},
        {"cut tag", "<mathNode xsi:type=\"ChannelNode\"", std::nullopt},
        {"cut closing tag",
         "<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + kInput + "</mathNode",
         std::nullopt},
        {"content running to the end",
         "<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + kInput, Kind::Neg},
        {"wrong child count", node("BinaryNode", "plus", kInput), Kind::Unsupported, 0},
        {"const with content", node("ConstNode", "", ""), Kind::Unsupported, 0},
    };
    // Two cases lie close together: content that runs to the end of the text without a closing tag
    // is accepted, while a closing tag that has begun but lacks its bracket is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_pds_math_node(c.text, 0, 0);
        ASSERT_EQ(r.has_value(), c.kind.has_value());
        // Cases that expect nothing have no kind or position to compare.
        if (!r) continue;
        EXPECT_EQ(r->first.kind, *c.kind);
        EXPECT_EQ(r->second, c.end ? c.end : c.text.size());
    }
}

TEST(PdsXml, TreesReduceToALine) {
    struct Case {
        const char* name;
        std::string tree;
        double scale, offset;
    };
    // Wraps a tree in the given number of negations to probe the depth limit. An odd number turns
    // the sign and an even number gives the inner tree back.
    auto nested_negs = [](int levels, const std::string& inner) {
        std::string t = inner;
        for (int i = 0; i < levels; ++i) t = node("UnaryNode", "neg", t);
        return t;
    };
    // The added 3 makes the fallback visible. With 63 negations the result is -x - 3; 64 would
    // give x + 3 if they were read, so offset 0 shows that the tree was refused.
    const std::string x_plus_3 = node("BinaryNode", "plus", kInput + constant("3"));
    const Case cases[] = {
        {"plus of mult",
         node("BinaryNode", "plus",
              node("BinaryNode", "mult", kInput + constant("0.5")) + constant("10")),
         0.5, 10},
        {"minus", node("BinaryNode", "minus", constant("1") + kInput), -1, 1},
        {"input times input", node("BinaryNode", "mult", kInput + kInput), 1, 0},
        {"neg with two children", node("UnaryNode", "neg", kInput + kInput), 1, 0},
        {"capital Plus", node("BinaryNode", "Plus", kInput + constant("2")), 1, 0},
        {"division", node("BinaryNode", "div", kInput + constant("2")), 1, 0},
        {"const with spaces", node("BinaryNode", "plus", kInput + constant(" 2.5 ")), 1, 2.5},
        {"const of letters", node("BinaryNode", "plus", kInput + constant("abc")), 1, 0},
        {"const without value",
         node("BinaryNode", "plus", kInput + "<mathNode xsi:type=\"ConstNode\"/>"), 1, 0},
        {"const in exponent form", node("BinaryNode", "mult", kInput + constant("1e-3")), 1e-3, 0},
        {"infinite const", node("BinaryNode", "plus", kInput + constant("inf")), 1, 0},
        {"NaN const", node("BinaryNode", "plus", kInput + constant("nan")), 1, 0},
        {"deepest readable level", nested_negs(63, x_plus_3), -1, -3},
        {"one level too deep", nested_negs(64, x_plus_3), 1, 0},
        {"far too deep", nested_negs(200, kInput), 1, 0},
        {"a constant alone", constant("7"), 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = map_of(record(R"(name="k")", c.tree));
        // The key must be there even when its tree is refused, and the lookups below would throw
        // without it.
        ASSERT_EQ(map.size(), 1u);
        // The scale is a difference of two computed values, so the comparison allows for rounding.
        EXPECT_DOUBLE_EQ(map.at("k").scale, c.scale);
        EXPECT_DOUBLE_EQ(map.at("k").offset, c.offset);
    }
}

// ---- Records and keys -------------------------------------------------------------------------

TEST(PdsXml, RecordsAndKeys) {
    // Twice the input, so a record that used this tree shows scale 2 and one without a usable tree
    // scale 1.
    const std::string line = node("BinaryNode", "mult", kInput + constant("2"));
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, PdsCalibration>> want;
    };
    using T = PdsSampleType;
    // In the last case both records end at the same closing tag. The outer one has no tree of its
    // own and takes the first mathNode inside it, hence scale 2, while its type Byte is not passed
    // to the inner one. The split literal keeps the letter b out of the hexadecimal escape before
    // it.
    const Case cases[] = {
        {"both keys",
         record(R"(keyInputTag="K" name="N" dataType="Int32")", line),
         {{"K", {2, 0, T::Int32}}, {"N", {2, 0, T::Int32}}}},
        {"no dataType", record(R"(name="N")", line), {{"N", {2, 0, T::UInt16}}}},
        {"unknown dataType",
         record(R"(name="N" dataType="Double")", line),
         {{"N", {2, 0, T::UInt16}}}},
        {"every type",
         record(R"(name="a" dataType="Byte")", "") + record(R"(name="b" dataType="Int16")", "") +
             record(R"(name="c" dataType="UInt32")", "") +
             record(R"(name="d" dataType="Single")", ""),
         {{"a", {1, 0, T::Byte}},
          {"b", {1, 0, T::Int16}},
          {"c", {1, 0, T::UInt32}},
          {"d", {1, 0, T::Single}}}},
        {"no mathNode",
         record(R"(name="N" dataType="Int16")", "<other/>"),
         {{"N", {1, 0, T::Int16}}}},
        {"first record wins",
         record(R"(name="N" dataType="Byte")", line) + record(R"(name="N")", ""),
         {{"N", {2, 0, T::Byte}}}},
        {"value not trimmed", record(R"(name=" N ")", ""), {{" N ", {1, 0, T::UInt16}}}},
        {"without keys", record(R"(dataType="Byte")", line), {}},
        {"cut record", "<PcodeRecord name=\"N\">" + line, {}},
        {"closing tag only", "</PcodeRecord>", {}},
        {"invalid UTF-8 in a key",
         record("name=\"a\xFF"
                "b\"",
                ""),
         {{"a\uFFFDb", {1, 0, T::UInt16}}}},
        {"an outer record without keys takes the inner one's",
         "<PcodeRecord>" + record(R"(name="inner")", ""),
         {{"inner", {1, 0, T::UInt16}}}},
        {"records sharing a closing tag: the first holds the outer key",
         "<PcodeRecord name=\"outer\" dataType=\"Byte\">" + record(R"(name="inner")", line),
         {{"outer", {2, 0, T::Byte}}, {"inner", {2, 0, T::UInt16}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = map_of(c.text);
        PdsCalibrationMap want(c.want.begin(), c.want.end());
        expect_same_map(map, want);
        // The plain reading has to meet the same hand-written results, which is what entitles the
        // random comparison further down to use it as the reference.
        expect_same_map(plain_map(c.text), want);
    }
}

TEST(PdsXml, RecordLengthLimit) {
    // The record runs from "<PcodeRecord" to the end of "</PcodeRecord>".
    const std::string head = R"(<PcodeRecord name="N">)";
    const std::string tail = "</PcodeRecord>";
    for (std::size_t length : {std::size_t{200000}, std::size_t{200001}}) {
        SCOPED_TRACE(length);
        // Blanks fill the record up to the wanted length, tags included, so 200000 is the longest
        // that is read and one more byte loses it.
        const std::string text = head + std::string(length - head.size() - tail.size(), ' ') + tail;
        ASSERT_EQ(text.size(), length);
        EXPECT_EQ(map_of(text).size(), length == 200000 ? 1u : 0u);
    }
}

// ---- Agreement and linear time ------------------------------------------------------------------

TEST(PdsXml, AgreesWithThePlainReading) {
    // The pieces are fragments on purpose: attributes without an end, lone brackets and elements
    // that never close. The bytes C3 and A9 form one character only when they meet, so chance
    // decides whether they decode.
    const std::string pieces[] = {
        "<PcodeRecord",
        "</PcodeRecord>",
        " name=\"A\"",
        " name=\"B",
        " keyInputTag=\"K\"",
        " keyInputTag=\"",
        "\"",
        " dataType=\"Int32\"",
        " dataType=\"Single\"",
        constant("2"),
        constant("-1.5"),
        "<mathNode xsi:type=\"BinaryNode\" mathOperator=\"plus\">",
        "<mathNode xsi:type=\"BinaryNode\" mathOperator=\"mult\">",
        "<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">",
        kInput,
        "</mathNode>",
        "\xFF",
        "\xC3",
        "\xA9",
        ">",
        "<",
        " ",
        "x",
        "name=\"C\"",
        "</",
    };
    // A fixed seed gives the same texts in each run, and the remainder is used instead of a
    // standard distribution, whose results differ between libraries.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(text);
        expect_same_map(map_of(text), plain_map(text));
        // One failing text is enough, and the trace prints it whole. The helper's assertion cannot
        // end this loop, hence the question to the framework.
        if (testing::Test::HasFailure()) break;
    }
}

TEST(PdsXml, LargeFilesAreSearchedWhole) {
    // Large texts are searched in 8 MiB slices: records on either side of a slice boundary and
    // one whose opening tag straddles it are all found.
    constexpr std::size_t slice = std::size_t{8} << 20;
    std::string text(3 * slice, '\0');
    // The first record ends well before the first boundary. The second has 5 of the 12 bytes of
    // its opening tag before it and 7 after. The third starts one byte past the second boundary.
    const std::pair<std::size_t, std::string> at[] = {
        {slice - 200, record(R"(name="before")", "")},
        {slice - 5, record(R"(name="across")", "")},
        {2 * slice + 1, record(R"(name="after")", "")},
    };
    // Replacing as many bytes as the record has keeps the total length and the other positions as
    // they are.
    for (const auto& [pos, rec] : at) text.replace(pos, rec.size(), rec);
    const auto map = map_of(text);
    EXPECT_EQ(map.size(), 3u);
    for (const char* key : {"before", "across", "after"}) EXPECT_TRUE(map.contains(key)) << key;
}

TEST(PdsXml, ManyOpeningTagsStayLinear) {
    // 8 MB of opening tags without a closing one.
    std::string text;
    // Looking for the closing tag anew from each of the 700000 openings would cross the text again
    // and again. No time is measured; a quadratic search would show as a run that hardly ends.
    for (int i = 0; i < 700000; ++i) text += "<PcodeRecord";
    EXPECT_TRUE(map_of(text).empty());

    // Many records sharing one closing tag, each with its own key and a tree: the records
    // within 200000 bytes of the closing tag are read, the others are too long.
    const std::string tree = node("BinaryNode", "plus", kInput + constant("1"));
    std::string nested;
    const int count = 20000;
    for (int i = 0; i < count; ++i) nested += rfmt("<PcodeRecord name=\"k{}\">{}", i, tree);
    nested += "</PcodeRecord>";
    const auto map = map_of(nested);
    EXPECT_FALSE(map.empty());
    // A record takes about 178 bytes, so only some 1120 openings lie near enough to the closing
    // tag. The last one always does, which the next checks rely on.
    EXPECT_LT(map.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(map.contains(rfmt("k{}", count - 1)));
    EXPECT_EQ(map.at(rfmt("k{}", count - 1)).offset, 1.0);

    // A smaller nest checked against the plain reading.
    std::string small;
    // At about 175 bytes each, all 600 records stay within the length limit. The 50 names come
    // round twelve times, so the rule that the first record wins is compared as well.
    for (int i = 0; i < 600; ++i) small += rfmt("<PcodeRecord name=\"k{}\">{}", i % 50, tree);
    small += "</PcodeRecord>";
    expect_same_map(map_of(small), plain_map(small));
}

}  // namespace
