// The picture tool with the decode details panel drawn over the shared GoPro video: the video is
// imported with its window, its decoder opens, and the panel changes the picture.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "decode_shot_test.XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(DecodePanelShot, OverAGoProVideo) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path video = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    TempDir dir;
    auto shoot = [&](const std::vector<std::string>& extra, const std::string& name) {
        return app_test::shoot_pixels(SHOT_EXE, video, extra, dir.path, name);
    };
    const std::vector<unsigned char> bare = shoot({}, "bare");
    const std::vector<unsigned char> panel = shoot({"--open", "decoding"}, "decoding");
    ASSERT_FALSE(bare.empty());
    ASSERT_EQ(panel.size(), bare.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < panel.size(); i += 4)
        differing +=
            panel[i] != bare[i] || panel[i + 1] != bare[i + 1] || panel[i + 2] != bare[i + 2];
    EXPECT_GT(differing, 5000u) << "the panel is drawn";
}

}  // namespace
