// The picture tool on the shared MoTeC sample with a PSD window (Susp Pos FL and Susp Pos RR) and
// a rainfall window (Susp Pos FL and Engine RPM) from a workspace the test writes.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"
#include "workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "psd_rainfall_shot_test.XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

int count_near(const unsigned char* px, int n, std::array<int, 3> c, int tolerance) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = px + 4 * i;
        if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
            std::abs(p[2] - c[2]) <= tolerance)
            ++count;
    }
    return count;
}

CurveConfig curve(const char* name, platform::Color32 col) {
    CurveConfig c;
    c.channel = name;
    c.color = {col.r, col.g, col.b, col.a};
    return c;
}

LayoutConfig psd_and_rainfall() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig psd;
    psd.title = "Analyse PSD — #0";
    psd.kind = PlotKind::Psd;
    psd.curves = {curve("Susp Pos FL", PALETTES[1][0]), curve("Susp Pos RR", PALETTES[1][1])};
    psd.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    WindowConfig rain;
    rain.title = "Rainfall — #1";
    rain.kind = PlotKind::Rainfall;
    rain.rain_follow = false;
    rain.curves = {curve("Susp Pos FL", PALETTES[1][0]), curve("Engine RPM", PALETTES[1][2])};
    rain.rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    layout.tabs[0].windows = {psd, rain};
    return layout;
}

}  // namespace

TEST(PsdRainfallShotWindow, SpectraAndSpectrogramsOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    if (!fs::exists(kSample)) GTEST_SKIP() << "no shared MoTeC sample";
    TempDir dir;
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(psd_and_rainfall());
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
    // Both spectra in their colours.
    for (const platform::Color32 c : {PALETTES[1][0], PALETTES[1][1]})
        EXPECT_GT(count_near(px, n, {c.r, c.g, c.b}, 12), 300) << int(c.r) << "," << int(c.g);
    // The spectrograms' cells blend the scale's stops over the bands' dark ground.
    int cells = 0;
    for (const std::array<int, 3> stop :
         {std::array<int, 3>{24, 42, 74}, {47, 182, 214}, {245, 166, 35}, {224, 58, 58}})
        cells += count_near(px, n, stop, 40);
    EXPECT_GT(cells, 20000);
    stbi_image_free(px);
}
