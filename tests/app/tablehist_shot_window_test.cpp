// The picture tool on the shared MoTeC sample with a numeric table (Ground Speed, Engine RPM and
// Gear at 10 Hz) and a histogram (Ground Speed and Engine RPM) from a workspace the test writes.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "theme.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;
using app_test::count_near_columns;
using app_test::curve_record;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

LayoutConfig table_and_histogram() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig table;
    table.title = "Table numérique — #0";
    table.kind = PlotKind::Table;
    table.y_layout = YLayout{YLayout::Overlay};
    table.table_hz = 10.0;
    table.curves = {curve_record("Ground Speed", PALETTES[1][0]), curve_record("Engine RPM", PALETTES[1][1]),
                    curve_record("Gear", PALETTES[1][2])};
    table.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig hist = table;
    hist.title = "Histogramme — #1";
    hist.kind = PlotKind::Histogram;
    hist.curves = {curve_record("Ground Speed", PALETTES[1][0]), curve_record("Engine RPM", PALETTES[1][1])};
    hist.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {table, hist};
    return layout;
}

}  // namespace

TEST(TableHistShotWindow, TableAndHistogramOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    const app_test::Picture pic = app_test::shoot_picture(
        SHOT_EXE, kSample, table_and_histogram(), "1600x1000", "tablehist_shot_test");
    ASSERT_TRUE(pic.error.empty()) << pic.error;
    const int w = pic.width, h = pic.height;
    const unsigned char* px = pic.rgba.data();
    // The histogram's bars: the curve colours at 85 % over the paper (read at the right edge
    // of the first band, above its short bars), on the right half only.
    const unsigned char* paper = px + 4 * ((h * 3 / 10) * w + (w - 5));
    for (const platform::Color32 c : {PALETTES[1][0], PALETTES[1][1]}) {
        auto blend = [](int v, int p) {
            return static_cast<int>(std::lround(0.85 * v + 0.15 * p));
        };
        const std::array<int, 3> bar{blend(c.r, paper[0]), blend(c.g, paper[1]),
                                     blend(c.b, paper[2])};
        EXPECT_GT(count_near_columns(px, w, h, w / 2, w, bar, 8), 20000) << int(c.r) << "," << int(c.g);
        EXPECT_LT(count_near_columns(px, w, h, 0, w / 2, bar, 8), 2000);
    }
    // The table's rows: their times in palette colour 40 and values in the curves' colours,
    // on the left half.
    const platform::Color32 times = PALETTES[1][40];
    EXPECT_GT(count_near_columns(px, w, h, 0, w / 2, {times.r, times.g, times.b}, 30), 300);
}
