// The picture tool on the shared MoTeC sample with two X/Y windows from a workspace the test
// writes: Engine RPM against Ground Speed with a degree-1 fit, and G Force Lat against G Force Long
// as a density map.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shot_picture_support.hpp"
#include "theme.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;
using shot_test::curve;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

LayoutConfig two_xy_windows() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig fit;
    fit.title = "X/Y — #0";
    fit.kind = PlotKind::Xy;
    fit.y_layout = YLayout{YLayout::Overlay};
    fit.xy_x_curves.push_back(curve("Ground Speed", PALETTES[1][0]));
    fit.curves.push_back(curve("Engine RPM", PALETTES[1][1]));
    fit.curves.back().best_fit = 1;
    fit.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig smooth = fit;
    smooth.title = "X/Y — #1";
    smooth.xy_mode = XyMode::Smooth;
    smooth.xy_x_curves = {curve("G Force Long", PALETTES[1][0])};
    smooth.curves = {curve("G Force Lat", PALETTES[1][2])};
    smooth.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {fit, smooth};
    return layout;
}

}  // namespace

TEST(XyShotWindow, FitAndDensityOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    if (!fs::exists(kSample)) GTEST_SKIP() << "no shared MoTeC sample";
    shot_test::TempDir dir("xy_shot_test");
    fs::path out;
    const auto r = shot_test::shoot(SHOT_EXE, kSample, two_xy_windows(), dir.path, out);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    // The RPM cloud in its colour; the density map's cells blend its stops over the background.
    const platform::Color32 rpm = PALETTES[1][1];
    EXPECT_GT(shot_test::count_near(px, wdt, hgt, 0, wdt, {rpm.r, rpm.g, rpm.b}, 12), 500);
    int cells = 0;
    for (const std::array<int, 3> stop :
         {std::array<int, 3>{24, 42, 74}, {47, 182, 214}, {245, 166, 35}, {224, 58, 58}})
        cells += shot_test::count_near(px, wdt, hgt, 0, wdt, stop, 40);
    EXPECT_GT(cells, 2000);
    stbi_image_free(px);
}
