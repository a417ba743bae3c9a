/*
 * Checks the JSON file of view angles kept beside a video: its path, the texts accepted or refused
 * on reading, and the exact text written. The reading tests put raw text at the path
 * view_file_path gives and load it through load_view_sidecar, while the round trip goes through
 * save_view_sidecar first. Reading is all or nothing: a refused file gives no value, not part of
 * its views.
 */
#include "video_window/video_view_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>

#include "base/files.hpp"

namespace fs = std::filesystem;

namespace {

// Removed when the scope ends, so a test that leaves early through ASSERT still cleans up.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "viewfile_test_XXXXXX").string();
        // mkdtemp overwrites the six X in place, hence the writable string copy.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error_code remove_all reports failure instead of throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path video() const { return path / "GS010042.360"; }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the test loads it.
    void write_views(const std::string& text) const {
        std::ofstream(view_file_path(video()), std::ios::binary) << text;
    }
};

// The suffix goes after the extension, so videos that differ only by extension get separate files.
TEST(ViewFile, Path) {
    EXPECT_EQ(view_file_path("/clips/GS010042.360"), fs::path("/clips/GS010042.360.ostrale.json"));
    EXPECT_EQ(view_file_path("GX010123.MP4"), fs::path("GX010123.MP4.ostrale.json"));
    EXPECT_EQ(view_file_path("/clips/"), fs::path("/clips/.ostrale.json"));
}

TEST(ViewFile, Reading) {
    // Views and mount are compared only where read is true. Objects may have their keys in any
    // order, arrays go by position, and a missing mount reads as 0.
    const struct {
        const char* text;
        bool read;
        std::vector<ViewAngles> views;
        float mount;
    } cases[] = {
        {R"({"vues":[{"lacet":0,"tangage":0,"champ":100},{"lacet":90,"tangage":-10,"champ":120}],)"
         R"("montage_deg":180})",
         true,
         {{0, 0, 100}, {90, -10, 120}},
         180},
        // Stored values come back as written; the window clamps them.
        {R"({"vues":[{"champ":1000,"tangage":120,"lacet":725}]})", true, {{725, 120, 1000}}, 0},
        {R"([[[1,2,3]],90])", true, {{1, 2, 3}}, 90},
        {R"([[[1,2,3]]])", true, {{1, 2, 3}}, 0},
        {R"({"vues":[{"lacet":1,"tangage":2,"champ":3}],"autre":true}  )", true, {{1, 2, 3}}, 0},
        {R"({"vues":[{"lacet":0,"tangage":0}],"montage_deg":90})", false, {}, 0},
        {R"({"vues":[],"montage_deg":90})", false, {}, 0},
        {R"({"montage_deg":90})", false, {}, 0},
        {R"({"vues":[{"lacet":1,"tangage":2,"champ":3}],"vues":[]})", false, {}, 0},
        {R"({"vues":[{"lacet":1,"tangage":2,"champ":3}]} x)", false, {}, 0},
        {R"({"vues":[[1,2]]})", false, {}, 0},
        {R"({"vues":[{"lacet":"a","tangage":2,"champ":3}]})", false, {}, 0},
        // An angle past the f32 range would read as infinite and be written back as another.
        {R"([[[1.5,12.25,4.4e38]],79])", false, {}, 0},
        {R"([[[1,2,3]],90,1])", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        dir.write_views(c.text);
        auto got = load_view_sidecar(dir.video());
        ASSERT_EQ(got.has_value(), c.read);
        if (!got) continue;
        EXPECT_EQ(got->views, c.views);
        EXPECT_EQ(got->mount_deg, c.mount);
    }
}

TEST(ViewFile, MissingAndOversizedFilesReadAsNone) {
    TempDir dir;
    EXPECT_FALSE(load_view_sidecar(dir.video()));
    // A valid file padded past the bound with white space is not read at all.
    dir.write_views(R"({"vues":[{"lacet":1,"tangage":2,"champ":3}]})" +
                    std::string(kViewFileMaxBytes, ' '));
    // White space after the JSON is accepted in the Reading cases, so only the size can cause this
    // refusal.
    EXPECT_FALSE(load_view_sidecar(dir.video()));
}

TEST(ViewFile, WrittenTextAndRoundTrip) {
    TempDir dir;
    ASSERT_TRUE(save_view_sidecar(dir.video(), {{0, 0, 100}, {-90.5f, 12, 80}}, 270));
    auto text = read_text_file(view_file_path(dir.video()));
    ASSERT_TRUE(text);
    // Compared byte for byte: whole numbers keep their ".0" and no newline ends the file.
    EXPECT_EQ(*text,
              "{\n"
              "  \"vues\": [\n"
              "    {\n"
              "      \"lacet\": 0.0,\n"
              "      \"tangage\": 0.0,\n"
              "      \"champ\": 100.0\n"
              "    },\n"
              "    {\n"
              "      \"lacet\": -90.5,\n"
              "      \"tangage\": 12.0,\n"
              "      \"champ\": 80.0\n"
              "    }\n"
              "  ],\n"
              "  \"montage_deg\": 270.0\n"
              "}");
    auto back = load_view_sidecar(dir.video());
    ASSERT_TRUE(back);
    // Exact equality holds because -90.5 and the whole numbers have exact float values.
    EXPECT_EQ(back->views, (std::vector<ViewAngles>{{0, 0, 100}, {-90.5f, 12, 80}}));
    EXPECT_EQ(back->mount_deg, 270.0f);
}

TEST(ViewFile, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(save_view_sidecar("/nonexistent-folder-for-tests/v.360", {{0, 0, 100}}, 0));
}

}  // namespace
