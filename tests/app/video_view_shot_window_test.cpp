// The picture tool with the shared GoPro video in a tile pane: the video is imported, its view
// decodes and shows the picture under its transport bar; then the same recording compared with
// itself, two lanes in the view.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION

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

// Pixels brighter than the dark theme ever paints widely (sky and wall of the video).
std::size_t bright_pixels(const std::vector<unsigned char>& px) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
        n += px[i] + px[i + 1] + px[i + 2] > 450;
    return n;
}

}  // namespace

TEST(VideoViewShot, FlatGoProVideoInAPane) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path video = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    app_test::ShotDir dir("video_view_shot_test");
    ASSERT_FALSE(dir.path.empty());
    auto shoot = [&](const std::vector<std::string>& extra, const std::string& name) {
        return app_test::shoot_pixels(SHOT_EXE, video, extra, dir.path, name);
    };
    const std::vector<unsigned char> bare = shoot({}, "bare");
    const std::vector<unsigned char> view = shoot({"--open", "video"}, "video");
    ASSERT_FALSE(bare.empty());
    ASSERT_EQ(view.size(), bare.size());
    // The pane is about 780 × 600 points; the 16:9 picture fills most of its width.
    EXPECT_GT(bright_pixels(view), bright_pixels(bare) + 40000u);
}

TEST(VideoViewShot, TwoComparedLanesInTheWholeWindow) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path video = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    app_test::ShotDir dir("video_lanes_shot_test");
    ASSERT_FALSE(dir.path.empty());
    auto shoot = [&](const std::vector<std::string>& extra, const std::string& name) {
        return app_test::shoot_pixels(SHOT_EXE, video, extra, dir.path, name);
    };
    const std::vector<unsigned char> bare = shoot({}, "bare");
    const std::vector<unsigned char> lanes = shoot({"--open", "lanes"}, "lanes");
    ASSERT_FALSE(bare.empty());
    ASSERT_EQ(lanes.size(), bare.size());
    // Two smaller pictures of the same video, one per compared lane, under the bar.
    EXPECT_GT(bright_pixels(lanes), bright_pixels(bare) + 20000u);
}
