// The status message joining rule and the path rules of the open and save roads.
#include "session/statut.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

namespace {

// The two fields of the application object that the rule works on.
struct FakeApp {
    // An absent message differs from an empty one: the next append starts afresh when it is absent
    // and joins when it is present.
    std::optional<std::string> status_message;
    bool status_is_error = false;
};

TEST(StatusMessage, JoinsWithAMiddleDotAndOrsTheFlags) {
    FakeApp app;
    append_status_message(app, "A", false);
    EXPECT_EQ(app.status_message, "A");
    EXPECT_FALSE(app.status_is_error);
    append_status_message(app, "B", true);
    // The bytes C2 B7 are the middle dot in UTF-8, with one space on each side.
    EXPECT_EQ(app.status_message, "A \xC2\xB7 B");
    EXPECT_TRUE(app.status_is_error);
    append_status_message(app, "C", false);
    EXPECT_EQ(app.status_message, "A \xC2\xB7 B \xC2\xB7 C");
    // Appending "C" without an error leaves the flag up, because the joined text still contains
    // the failed "B".
    EXPECT_TRUE(app.status_is_error);
}

TEST(StatusMessage, ADismissedErrorDoesNotFlagTheNextMessage) {
    FakeApp app;
    append_status_message(app, "failed", true);
    app.status_message.reset();  // the user clicked it away; the flag stays behind
    append_status_message(app, "fine", false);
    EXPECT_EQ(app.status_message, "fine");
    // With no message left to join, the new message brings its own flag instead of being combined
    // with the old one.
    EXPECT_FALSE(app.status_is_error);
}

TEST(StatusMessage, WarningsJoinedTheSameWay) {
    // An empty list gives no text at all rather than an empty string.
    EXPECT_EQ(join_status_texts({}), std::nullopt);
    const std::vector<std::string> one{"w1"};
    EXPECT_EQ(join_status_texts(one), "w1");
    const std::vector<std::string> three{"w1", "w2", "w3"};
    EXPECT_EQ(join_status_texts(three), "w1 \xC2\xB7 w2 \xC2\xB7 w3");
}

TEST(PathRules, Extension) {
    struct Case {
        const char* path;
        std::optional<std::string> want;
    };
    // A dot at the start of the name begins no extension, so ".qxr" has none, while "run." has an
    // empty one, which differs from none. A trailing "/" or "/." is skipped, so "dir/run.csv/"
    // still gives "csv". An extension that is not valid UTF-8 counts as none.
    const Case cases[] = {
        {"data.CSV", "csv"},
        {"RUN.QXR", "qxr"},
        {"dir/run.Qxr", "qxr"},
        {"archive.tar.gz", "gz"},
        {"run.qxr2", "qxr2"},
        {".hidden", std::nullopt},
        {".qxr", std::nullopt},
        {"run", std::nullopt},
        {"run.", ""},
        {"dir.d/run", std::nullopt},
        {"dir/run.csv/", "csv"},
        {"dir/run.csv/.", "csv"},
        {"dir/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"caf\xC3\xA9.\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // only A-Z are lowered
        {"bad.\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_extension(c.path), c.want);
    }
    EXPECT_TRUE(has_extension("x/Run.CSV", "csv"));
    // The whole extension has to match; "qxr" being the start of "qxr2" is not enough.
    EXPECT_FALSE(has_extension("x/run.qxr2", "qxr"));
}

TEST(PathRules, Folder) {
    struct Case {
        const char* path;
        std::optional<fs::path> want;
    };
    // The last component is dropped by its text alone, so "data/.." gives "data". A bare name
    // gives an empty path, whereas the root and the empty path have no folder at all.
    const Case cases[] = {
        {"/data/run.csv", fs::path("/data")},
        {"data/run.csv", fs::path("data")},
        {"run.csv", fs::path()},
        {"/run.csv", fs::path("/")},
        {"data/..", fs::path("data")},
        {"data/sub/", fs::path("data")},
        {".", fs::path()},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_folder(c.path), c.want);
    }
}

TEST(PathRules, TextAndTolerantComparison) {
    // The invalid byte FF becomes the replacement character U+FFFD. The literals are split because
    // a "b" directly after \xFF would be read as another hex digit.
    EXPECT_EQ(path_text(fs::path(std::string("a\xFF"
                                             "b"))),
              "a\xEF\xBF\xBD"
              "b");
    struct Case {
        const char* a;
        const char* b;
        bool want;
    };
    // ASCII case and the two kinds of slash are ignored. Nothing else is normalised: "\.\", a
    // doubled separator or a trailing one makes the paths differ.
    const Case cases[] = {
        {"C:/Data/Run.MP4", "c:\\data\\run.mp4", true},
        {"/data/run.csv", "/DATA/RUN.CSV", true},
        {"C:\\data\\run.mp4", "C:\\data\\.\\run.mp4", false},
        {"C:\\data\\run.mp4", "C:\\data\\run.mp4\\", false},
        {"C:\\data\\run.mp4", "C:\\data\\\\run.mp4", false},
        {"/d/\xC3\xA9t\xC3\xA9.csv", "/d/\xC3\x89T\xC3\x89.csv", false},  // é is not ASCII
        {"/d/\xC3\xA9t\xC3\xA9.csv", "/d/\xC3\xA9T\xC3\xA9.csv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(paths_equal(c.a, c.b), c.want);
    }
}

}  // namespace
