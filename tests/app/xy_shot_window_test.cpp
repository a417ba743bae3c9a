// The picture tool on the shared MoTeC sample with two X/Y windows from a workspace the test
// writes: Engine RPM against Ground Speed with a degree-1 fit, and G Force Lat against G Force Long
// as a density map.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <array>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "theme.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace {

using app_test::count_near;
using app_test::curve_record;

const std::filesystem::path kSample =
    std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

LayoutConfig two_xy_windows() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig fit;
    fit.title = "X/Y — #0";
    fit.kind = PlotKind::Xy;
    fit.y_layout = YLayout{YLayout::Overlay};
    fit.xy_x_curves.push_back(curve_record("Ground Speed", PALETTES[1][0]));
    fit.curves.push_back(curve_record("Engine RPM", PALETTES[1][1]));
    fit.curves.back().best_fit = 1;
    fit.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig smooth = fit;
    smooth.title = "X/Y — #1";
    smooth.xy_mode = XyMode::Smooth;
    smooth.xy_x_curves = {curve_record("G Force Long", PALETTES[1][0])};
    smooth.curves = {curve_record("G Force Lat", PALETTES[1][2])};
    smooth.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {fit, smooth};
    return layout;
}

}  // namespace

TEST(XyShotWindow, FitAndDensityOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    const app_test::Picture pic =
        app_test::shoot_picture(SHOT_EXE, kSample, two_xy_windows(), "1600x1000", "xy_shot_test");
    ASSERT_TRUE(pic.error.empty()) << pic.error;
    // The RPM cloud in its colour; the density map's cells blend its stops over the background.
    const platform::Color32 rpm = PALETTES[1][1];
    EXPECT_GT(pic.count_near({rpm.r, rpm.g, rpm.b}, 12), 500);
    int cells = 0;
    for (const std::array<int, 3> stop :
         {std::array<int, 3>{24, 42, 74}, {47, 182, 214}, {245, 166, 35}, {224, 58, 58}})
        cells += pic.count_near(stop, 40);
    EXPECT_GT(cells, 2000);
}
