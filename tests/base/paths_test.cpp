// The path rules of the open and save roads.
#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The result has three states: an extension in lower case, an empty one for a name ending in a
// dot, and nullopt for no extension. The last row shows that an extension that is not valid UTF-8
// counts as none.
TEST(PathRules, Extension) {
    struct Case {
        const char* path;
        std::optional<std::string> want;
    };
    // The last name in the path decides, after a trailing "/" or "/." is ignored. A leading dot
    // alone starts no extension.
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
    // The extension is compared whole, not as a prefix.
    EXPECT_FALSE(has_extension("x/run.qxr2", "qxr"));
}

TEST(PathRules, Folder) {
    struct Case {
        const char* path;
        std::optional<fs::path> want;
    };
    // The last component is cut from the text without resolving it, so "data/.." gives "data". A
    // bare name gives an empty path, which differs from nullopt, given where there is no last name
    // to cut.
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
    // The literal is split because a "b" right after \xFF would be read as another hexadecimal
    // digit. The invalid byte comes out as U+FFFD.
    EXPECT_EQ(path_text(fs::path(std::string("a\xFF"
                                             "b"))),
              "a\xEF\xBF\xBD"
              "b");
    struct Case {
        const char* a;
        const char* b;
        bool want;
    };
    // Either slash matches the other and ASCII letters match in any case, but nothing is
    // normalised: a "." part, a doubled separator or a trailing one makes the paths differ.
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
