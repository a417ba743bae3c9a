// The picture tool on the shared GoPro video with the studio window open on its default layout
// and the speed dial selected: the selection's outline and handle are drawn in the accent colour
// over the canvas, whose video element shows the video's picture and whose dial the studio
// painter draws; the session has no laps.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/app/app_test_support.hpp"
#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

TEST(StudioShotWindow, DefaultLayoutWithTheDialSelected) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path video = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    app_test::ShotDir dir("studio_shot");
    ASSERT_FALSE(dir.path.empty());
    const std::vector<unsigned char> px =
        app_test::shoot_pixels(SHOT_EXE, video, {"--open", "studio_video"}, dir.path, "studio");
    ASSERT_EQ(px.size(), 1000u * 700u * 4u);
    const fs::path shots = app_test::build_folder() / "studio_screenshots";
    std::error_code ec;
    fs::create_directories(shots, ec);
    fs::copy_file(dir.path / "studio.png", shots / "studio_video.png",
                  fs::copy_options::overwrite_existing, ec);
    // The selection outline (2 points round a dial of a fifth of the canvas width) and its
    // handle, in colour 42 of the palette in use.
    int accent = 0;
    for (const Palette& p : PALETTES) {
        accent = std::max(
            accent, app_test::count_near(px.data(), 1000 * 700, {p[42].r, p[42].g, p[42].b}, 12));
    }
    EXPECT_GT(accent, 300);
    // The video element shows a picture: the canvas is not its plain dark fill.
    const int dark_fill = app_test::count_near(px.data(), 1000 * 700, {18, 18, 18}, 2);
    EXPECT_LT(dark_fill, 1000 * 700 / 4);
    // The studio painter drew the dial: its needle and value marks are in the painter's accent
    // orange, which neither the video nor the window's frame holds.
    const int needle = app_test::count_near(px.data(), 1000 * 700, {255, 86, 40}, 10);
    EXPECT_GT(needle, 40);
}
