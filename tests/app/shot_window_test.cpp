// The picture tool on the shared MoTeC sample: a time window of three areas with its curves, the
// cursor chip and the readouts is drawn and saved; a workspace file in the user's profile folder
// is neither used nor changed; a file that is not a recording gives exit 1 and its error text.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"
#include "workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kSample = "/work/shared/fixtures/motec/Sample1.ld";

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "shot_test.XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Pixels within 12 of `c` in every channel.
int count_near(const unsigned char* px, int n, platform::Color32 c) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = px + 4 * i;
        if (std::abs(p[0] - c.r) <= 12 && std::abs(p[1] - c.g) <= 12 && std::abs(p[2] - c.b) <= 12)
            ++count;
    }
    return count;
}

// A workspace whose tab holds one time window of three curves, one area each.
LayoutConfig three_area_layout() {
    WindowConfig w;
    w.title = "Graphe temporel — #0";
    w.y_layout = YLayout{YLayout::Overlay};
    const PlotKind kind = PlotKind::Time;
    w.kind = kind;
    const char* names[3] = {"Air Temp Inlet", "Brake Temp FL", "Steered Angle"};
    for (std::uint64_t k = 0; k < 3; ++k) {
        CurveConfig c;
        c.channel = names[k];
        const platform::Color32 col = PALETTES[1][k];
        c.color = {col.r, col.g, col.b, col.a};
        c.area = k;
        w.curves.push_back(c);
    }
    w.area_heights = {1.0f, 1.0f, 1.0f};
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    layout.tabs[0].windows.push_back(w);
    return layout;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ShotWindow, ThreeAreasOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    if (!fs::exists(kSample)) GTEST_SKIP() << "no shared MoTeC sample";
    TempDir dir;
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(three_area_layout());

    const fs::path out = dir.path / "out.png";
    const auto r = test_ui::run_process({SHOT_EXE, kSample.string(), out.string(), "--workspace",
                                         ws.string(), "--size", "1200x800"},
                                        {}, 60.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(wdt, 1200);
    EXPECT_EQ(hgt, 800);
    // Each curve, the cursor chip (colour 42) and the area dividers (colour 43) show.
    for (int k = 0; k < 3; ++k) EXPECT_GT(count_near(px, wdt * hgt, PALETTES[1][k]), 150) << k;
    EXPECT_GT(count_near(px, wdt * hgt, PALETTES[1][42]), 300);
    EXPECT_GT(count_near(px, wdt * hgt, PALETTES[1][43]), 1000);
    stbi_image_free(px);
}

TEST(ShotWindow, TheUsersWorkspaceIsNeitherReadNorWritten) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    if (!fs::exists(kSample)) GTEST_SKIP() << "no shared MoTeC sample";
    TempDir home;
    const fs::path planted = home.path / ".pelmar_viewer_layout.json";
    const std::string text = serialize_layout(three_area_layout());
    std::ofstream(planted, std::ios::binary) << text;
    const fs::path out = home.path / "out.png";
    const auto r = test_ui::run_process(
        {SHOT_EXE, kSample.string(), out.string(), "--size", "1200x800"},
        {{"HOME", home.path.string()}, {"XDG_DATA_HOME", (home.path / "local").string()}}, 60.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_all(planted), text);
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path, ec), fs::directory_iterator()), 2)
        << "nothing else written into the profile folder";
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    // No time window: neither the planted curves nor the cursor chip are drawn.
    for (int k = 0; k < 3; ++k) EXPECT_LT(count_near(px, wdt * hgt, PALETTES[1][k]), 150) << k;
    EXPECT_LT(count_near(px, wdt * hgt, PALETTES[1][42]), 300);
    stbi_image_free(px);
}

TEST(ShotWindow, NotARecordingGivesItsError) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    TempDir dir;
    const fs::path bad = dir.path / "broken.ld";
    std::ofstream(bad) << "not a MoTeC log";
    const auto r =
        test_ui::run_process({SHOT_EXE, bad.string(), (dir.path / "o.png").string()}, {}, 60.0);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(dir.path / "o.png"));
}
