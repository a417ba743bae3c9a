// The metadata viewer's model: the text form, short texts, child labels, the filter, the epoch
// dates and the loading of real files.
#include "qxr/qxr_meta_view.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/i18n.hpp"
#include "qxr/qxr.hpp"

namespace {

JsonNode parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << (v ? "" : v.error());
    return v ? *v : JsonNode{};
}

std::string text_form(std::string_view json_text) {
    std::string out;
    format_json_tree(parse(json_text), out, 0);
    return out;
}

// LANG is shared by the whole process, so a test that sets it must put it back. The destructor
// does that however the scope is left, the early return of a fatal assertion included.
struct LangGuard {
    std::uint8_t saved = LANG.load();
    ~LangGuard() { LANG.store(saved); }
};

TEST(QxrMetaView, TextFormIndentsTwoSpacesPerLevelWithoutFinalLineFeed) {
    // Members of the root are indented by two spaces and the elements of "a" by four; a closing
    // bracket goes back to the level of its container. The empty object stays on one line, and the
    // last item has no comma.
    EXPECT_EQ(text_form(R"({"a":[1,2],"b":{}})"),
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
    // The order of the text is kept (a sorted document would put channels first).
    EXPECT_EQ(text_form(R"({"format":1,"channels":[]})"),
              "{\n  \"format\": 1,\n  \"channels\": []\n}");
    // A key given twice is shown twice.
    EXPECT_EQ(text_form(R"({"k":1,"k":2})"), "{\n  \"k\": 1,\n  \"k\": 2\n}");
    EXPECT_EQ(text_form("[]"), "[]");
    EXPECT_EQ(text_form("\"x\""), "\"x\"");
}

TEST(QxrMetaView, ShortTexts) {
    // Containers show their size, not their content: [1,2,3] gives [3]. Numbers keep their kind,
    // so 800.0 is not cut to 800, and 18446744073709551615 (2^64 - 1), which a double cannot hold
    // exactly, comes out digit for digit.
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {"null", "null"},
        {"true", "true"},
        {"42", "42"},
        {"-7", "-7"},
        {"800.0", "800.0"},
        {"0.1", "0.1"},
        {"\"a\\\"b\"", "\"a\\\"b\""},
        {"[1,2,3]", "[3]"},
        {"{\"a\":1}", "{1}"},
        {"18446744073709551615", "18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_short_text(parse(c.json)), c.expected);
    }
}

TEST(QxrMetaView, ChildLabelsNameArrayElementsByTheirNameMember) {
    // One element for each rule: a text name extends the label, a missing name or a numeric one
    // leaves the bare index, and of two name members the first counts.
    const JsonNode tree = parse(
        R"({"channels":[{"name":"rpm"},{"unit":"km/h"},{"name":3},{"name":"speed","name":"x"}]})");
    const auto root = json_node_children(tree);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].first, "channels");
    const auto ch = json_node_children(*root[0].second);
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_EQ(ch[0].first, "0 \u00b7 rpm");
    EXPECT_EQ(ch[1].first, "1");
    EXPECT_EQ(ch[2].first, "2");
    EXPECT_EQ(ch[3].first, "3 \u00b7 speed");
    EXPECT_TRUE(json_node_children(parse("5")).empty());
}

TEST(QxrMetaView, FilterMatchesLabelsChildrenAndQuotedStrings) {
    const JsonNode tree =
        parse(R"({"channels":[{"name":"rpm","unit":"1/min"},{"name":"speed","formula":"2 * rpm"},)"
              R"({"name":"gps_lat"}],"epoch_utc":1.5})");
    const std::string f = normalised_meta_filter("  RPM ");
    EXPECT_EQ(f, "rpm");
    const auto root = json_node_children(tree);
    // The label channels does not contain rpm, so this match comes from the descendants: a parent
    // matches when something below it does.
    EXPECT_TRUE(json_node_matches(*root[0].second, root[0].first, f));
    const auto ch = json_node_children(*root[0].second);
    EXPECT_TRUE(json_node_matches(*ch[0].second, ch[0].first, f));  // by its label
    EXPECT_TRUE(json_node_matches(*ch[1].second, ch[1].first, f));  // by its formula
    EXPECT_FALSE(json_node_matches(*ch[2].second, ch[2].first, f));
    EXPECT_FALSE(json_node_matches(*root[1].second, root[1].first, f));
    // A string is compared with its quotation marks.
    EXPECT_TRUE(json_node_matches(*ch[2].second, ch[2].first, "\"gps"));
    // The formula "2 * rpm" contains rpm, but no quotation mark stands right before it.
    EXPECT_FALSE(json_node_matches(*ch[1].second, ch[1].first, "\"rpm"));
    EXPECT_EQ(normalised_meta_filter("\u00c9POQUE"), "\u00e9poque");
}

TEST(QxrMetaView, HeadersStartOpenOnlyAtTheRootWithFewerThanThirteenChildren) {
    // Depth first, then the number of children: 12 and 13 are the two sides of the limit, and at
    // depth 1 even two children do not open the header.
    EXPECT_TRUE(json_header_starts_open(0, 12));
    EXPECT_FALSE(json_header_starts_open(0, 13));
    EXPECT_FALSE(json_header_starts_open(0, 24));
    EXPECT_FALSE(json_header_starts_open(1, 2));
}

TEST(QxrMetaView, EpochDates) {
    // The label counts as well as the number: epoch_utc and even epochs get a date, start_utc gets
    // none. Milliseconds are rounded, not cut: .0004 gives .000 and .0005 gives .001. A negative
    // value counts back from 1970, so -0.5 is half a second before midnight. 1e300 lies far
    // outside the calendar and gives no date.
    struct Case {
        const char* label;
        const char* json;
        std::optional<std::string> expected;
    } cases[] = {
        {"epoch_utc", "1700000000.0004", "2023-11-14 22:13:20.000 UTC"},
        {"epoch_utc", "1700000000.0005", "2023-11-14 22:13:20.001 UTC"},
        {"epochs", "0", "1970-01-01 00:00:00.000 UTC"},
        {"epoch_utc", "-0.5", "1969-12-31 23:59:59.500 UTC"},
        {"epoch_hint_utc", "null", std::nullopt},
        {"start_utc", "1700000000", std::nullopt},
        {"epoch_utc", "\"1700000000\"", std::nullopt},
        {"epoch_utc", "1e300", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.json);
        EXPECT_EQ(json_epoch_date(c.label, parse(c.json)), c.expected);
    }
}

class QxrMetaLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "qxr_meta.XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and t holds the real
        // name afterwards.
        ASSERT_TRUE(mkdtemp(t.data()));
        dir_ = t;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    // As a member it is built before SetUp and destroyed after TearDown, so a test of this fixture
    // leaves the language as it found it.
    LangGuard lang_;
};

TEST_F(QxrMetaLoad, LoadsAWrittenFileAndKeepsFilterAndModeAcrossLoads) {
    SessionData s;
    s.time = std::vector<double>{0.0, 0.1, 0.2};
    Channel c;
    c.name = "rpm";
    c.values = {1000, 2000, 3000};
    s.channels.push_back(c);
    const auto path = dir_ / "run.qxr";
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt));
    QxrMetaView view;
    // Set before the load, because a load must leave the filter and the mode alone and replace
    // just the content.
    view.filter = "rpm";
    view.text_mode = true;
    load_qxr_meta_text(view, path);
    ASSERT_NE(view.loaded(), nullptr);
    EXPECT_TRUE(view.open);
    EXPECT_EQ(view.path, path);
    EXPECT_EQ(view.filter, "rpm");
    EXPECT_TRUE(view.text_mode);
    auto stored = read_qxr_meta(path);
    ASSERT_TRUE(stored);
    std::string expected;
    // The expected text is built from the metadata the file really stores, so the view has to show
    // that same text, indented from level 0.
    format_json_tree(parse(*stored), expected, 0);
    EXPECT_EQ(view.loaded()->text, expected);
    EXPECT_NE(view.loaded()->text.find("\"rpm\""), std::string::npos);
}

TEST_F(QxrMetaLoad, AFileThatIsNotQxrFailsWithItsPathKept) {
    const auto path = dir_ / "notes.qxr";
    std::ofstream(path) << "not a session file at all";
    QxrMetaView view;
    // Two failures in a row with different paths: the path checked below must be that of the
    // second.
    load_qxr_meta_text(view, dir_ / "run.qxr");  // missing
    ASSERT_NE(view.failed(), nullptr);
    load_qxr_meta_text(view, path);
    ASSERT_NE(view.failed(), nullptr);
    EXPECT_EQ(view.path, path);
    EXPECT_TRUE(view.open);
    EXPECT_EQ(view.loaded(), nullptr);
}

TEST_F(QxrMetaLoad, MalformedMetadataNamesTheReaderInBothLanguages) {
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        QxrMetaView view;
        // The object is complete; the x after it is what makes the text invalid.
        load_qxr_meta_from_text(view, "{\"a\":1} x");
        ASSERT_NE(view.failed(), nullptr);
        const std::string& m = view.failed()->message;
        EXPECT_TRUE(m.starts_with(lang ? "QXR metadata: " : "Méta QXR : ")) << m;
    }
}

}  // namespace
