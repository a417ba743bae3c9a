// The picture tool on the shared MoTeC sample with a PSD window (Susp Pos FL and Susp Pos RR) and
// a rainfall window (Susp Pos FL and Engine RPM) from a workspace the test writes.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "theme.hpp"

namespace {

using app_test::curve_record;

const std::filesystem::path kSample = app_test::motec_sample();

LayoutConfig psd_and_rainfall() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig psd;
    psd.title = "Analyse PSD — #0";
    psd.kind = PlotKind::Psd;
    psd.curves = {curve_record("Susp Pos FL", PALETTES[1][0]),
                  curve_record("Susp Pos RR", PALETTES[1][1])};
    psd.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig rain;
    rain.title = "Rainfall — #1";
    rain.kind = PlotKind::Rainfall;
    rain.rain_follow = false;
    rain.curves = {curve_record("Susp Pos FL", PALETTES[1][0]),
                   curve_record("Engine RPM", PALETTES[1][2])};
    rain.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {psd, rain};
    return layout;
}

}  // namespace

TEST(PsdRainfallShotWindow, SpectraAndSpectrogramsOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    const app_test::Picture pic =
        app_test::shoot_picture(SHOT_EXE, kSample, psd_and_rainfall(), "1600x1000", "psd_rainfall_shot");
    ASSERT_TRUE(pic.error.empty()) << pic.error;
    // Both spectra in their colours.
    for (const platform::Color32 c : {PALETTES[1][0], PALETTES[1][1]})
        EXPECT_GT(pic.count_near({c.r, c.g, c.b}, 12), 300) << int(c.r) << "," << int(c.g);
    // The spectrograms' cells blend the scale's stops over the bands' dark ground.
    int cells = 0;
    for (const std::array<int, 3> stop :
         {std::array<int, 3>{24, 42, 74}, {47, 182, 214}, {245, 166, 35}, {224, 58, 58}})
        cells += pic.count_near(stop, 40);
    EXPECT_GT(cells, 20000);
}
