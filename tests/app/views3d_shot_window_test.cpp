// The picture tool on the shared MoTeC sample with a workspace the test writes: an XYZ cloud of
// G Force Lat, G Force Long and Ground Speed, and a time window of Ground Speed, Engine RPM and
// Throttle Pos in its 3D view.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <array>
#include <string>
#include <vector>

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

LayoutConfig cloud_and_planes() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig cloud;
    cloud.title = "XYZ 3D — #0";
    cloud.kind = PlotKind::Xyz;
    cloud.xy_x_curves.push_back(curve_record("G Force Lat", PALETTES[1][0]));
    cloud.curves.push_back(curve_record("G Force Long", PALETTES[1][1]));
    cloud.curves.push_back(curve_record("Ground Speed", PALETTES[1][2]));
    cloud.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig planes;
    planes.title = "Graphe temporel — #1";
    planes.kind = PlotKind::Time;
    planes.fx3d = true;
    planes.curves = {curve_record("Ground Speed", PALETTES[1][3]), curve_record("Engine RPM", PALETTES[1][4]),
                     curve_record("Throttle Pos", PALETTES[1][5])};
    planes.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {cloud, planes};
    return layout;
}

}  // namespace

TEST(Views3dShotWindow, CloudAndPlanesOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    app_test::ShotDir dir("views3d_shot_test");
    const auto r = app_test::shoot(SHOT_EXE, kSample, cloud_and_planes(), dir);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load((dir.path / "out.png").string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    // The cloud's points in the colour map's three bright stops, blended at alpha 190 over the
    // paper (read in an empty corner of the XYZ window), in the left half; the front plane's
    // curve (Ground Speed, the first visible) in its colour, in the right half.
    const unsigned char* paper = px + 4 * ((hgt * 15 / 100) * wdt + wdt * 30 / 100);
    std::vector<std::array<int, 3>> blended;
    for (const std::array<int, 3> stop :
         {std::array<int, 3>{47, 182, 214}, {245, 166, 35}, {224, 58, 58}}) {
        std::array<int, 3> b{};
        for (int k = 0; k < 3; ++k)
            b[static_cast<std::size_t>(k)] =
                (stop[static_cast<std::size_t>(k)] * 190 + paper[k] * 65 + 127) / 255;
        blended.push_back(b);
    }
    int left_stops = 0;
    const platform::Color32 front = PALETTES[1][3];
    int front_px = 0;
    for (int y = 0; y < hgt; ++y) {
        for (int x = 0; x < wdt; ++x) {
            const unsigned char* p = px + 4 * (y * wdt + x);
            if (x < wdt / 2) {
                int near_stop = 0;
                for (const auto& b : blended) near_stop += count_near(p, 1, b, 24);
                left_stops += near_stop > 0;
            } else {
                front_px += count_near(p, 1, {front.r, front.g, front.b}, 12);
            }
        }
    }
    EXPECT_GT(left_stops, 1000);
    EXPECT_GT(front_px, 300);
    stbi_image_free(px);
}
