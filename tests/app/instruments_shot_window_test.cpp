// The picture tool on the shared MoTeC sample with the four instrument windows from a workspace
// the test writes: a G-G diagram of G Force Lat against G Force Long, bars of the throttle, the
// front brake pressure and the steering angle, and gauges and big digits of the engine speed,
// the ground speed and the gear.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"
#include "workspace/workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

using app_test::count_near;

constexpr std::array<std::uint8_t, 4> kDigits{250, 40, 200, 255};

WindowConfig window(const char* title, PlotKind kind, std::array<float, 4> rect,
                    std::initializer_list<const char*> channels) {
    WindowConfig w;
    w.title = title;
    w.kind = kind;
    w.rect = rect;
    std::size_t i = 0;
    for (const char* name : channels) {
        CurveConfig c;
        c.channel = name;
        const platform::Color32 col = PALETTES[1][i++ % 8];
        c.color = kind == PlotKind::Value ? kDigits
                                          : std::array<std::uint8_t, 4>{col.r, col.g, col.b, col.a};
        w.curves.push_back(c);
    }
    return w;
}

LayoutConfig instrument_windows() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    layout.tabs[0].windows = {
        window("G-G — #0", PlotKind::Gg, {0.0f, 0.0f, 0.5f, 0.5f}, {"G Force Lat", "G Force Long"}),
        window("Bargraph — #1", PlotKind::Bars, {0.5f, 0.0f, 0.5f, 0.5f},
               {"Throttle Pos", "Brake Pres Front", "Steered Angle"}),
        window("Gauges — #2", PlotKind::Gauge, {0.0f, 0.5f, 0.5f, 0.5f},
               {"Engine RPM", "Ground Speed", "Gear"}),
        window("Values — #3", PlotKind::Value, {0.5f, 0.5f, 0.5f, 0.5f},
               {"Engine RPM", "Ground Speed", "Gear"}),
    };
    return layout;
}

}  // namespace

TEST(InstrumentsShotWindow, FourInstrumentsOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    app_test::ShotDir dir("instruments_shot_test");
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(instrument_windows());
    const fs::path out = dir.path / "out.png";
    const auto r = test_ui::run_process({SHOT_EXE, kSample.string(), out.string(), "--workspace",
                                         ws.string(), "--size", "1600x1000"},
                                        {}, 60.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    const int n = wdt * hgt;
    // The big digits in their colour, the gauges' tracks and the G-G cloud in the second curve's
    // colour at half strength.
    EXPECT_GT(count_near(px, n, {kDigits[0], kDigits[1], kDigits[2]}, 30), 1000);
    const platform::Color32 track = PALETTES[1][43];
    EXPECT_GT(count_near(px, n, {track.r, track.g, track.b}, 10), 2000);
    stbi_image_free(px);
}
