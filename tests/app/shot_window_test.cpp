// The picture tool on the shared MoTeC sample: a time window of three areas with its curves, the
// cursor chip and the readouts is drawn and saved; a workspace file in the user's profile folder
// is neither used nor changed; on the shared circuit log, written as QXR with its finish line, the
// flying lap and the next compared on a distance axis; a file that is not a recording gives exit 1
// and its error text; each shell dialog opened with --open draws over the sample.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qxr/qxr.hpp"
#include "tests/support/circuit_log.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"
#include "formats/video_telemetry.hpp"
#include "vorl-vbo/vbo.hpp"
#include "workspace/workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kSample = test_fixtures::path("motec/Sample1.ld");
const fs::path kVbo = circuit_log::path();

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
    SKIP_WITHOUT_FIXTURE(kSample);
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
    SKIP_WITHOUT_FIXTURE(kSample);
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

using circuit_log::finish_line;

TEST(ShotWindow, CircuitLogLapsComparedOnDistance) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kVbo);
    TempDir dir;
    // The log as the video import reads it, saved as QXR with its finish line.
    const auto log = read_vbo_file(kVbo);
    ASSERT_TRUE(log.has_value());
    ASSERT_FALSE(log->gates.empty());
    auto source = open_telemetry_source(kVbo);
    ASSERT_TRUE(source) << source.error();
    LapConfig cuts;
    cuts.gate = finish_line(log->gates.front());
    const fs::path qxr = dir.path / "run04.qxr";
    ASSERT_TRUE(write_qxr(qxr, source->session, cuts, {}, std::nullopt, std::nullopt));

    // One time window on a distance axis: speed and engine speed, one lane each.
    WindowConfig w;
    w.title = "Graphe temporel — #0";
    w.y_layout = YLayout{YLayout::Lanes};
    w.kind = PlotKind::Time;
    w.x_axis = XAxis::Distance;
    w.x_dist = true;
    for (const char* name : {"gps_speed_kmh", "engine_speed"}) {
        CurveConfig c;
        c.channel = name;
        const platform::Color32 col = PALETTES[1][w.curves.size() + 5];
        c.color = {col.r, col.g, col.b, col.a};
        w.curves.push_back(c);
    }
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    layout.tabs[0].windows.push_back(w);
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(layout);

    // Laps 1 (the flying lap) and 2 of the cut [0, 135.0, 250.0, 381.7, end].
    const fs::path out = dir.path / "out.png";
    const auto r = test_ui::run_process({SHOT_EXE, qxr.string(), out.string(), "--workspace",
                                         ws.string(), "--size", "1200x800", "--compare", "1,2"},
                                        {}, 60.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int wdt = 0, hgt = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &wdt, &hgt, &ch, 4);
    ASSERT_NE(px, nullptr);
    // Both laps draw in the colours they were ticked with (series colours 0 and 1); the curves'
    // own colours draw nothing in comparison.
    EXPECT_GT(count_near(px, wdt * hgt, PALETTES[1][0]), 300);
    EXPECT_GT(count_near(px, wdt * hgt, PALETTES[1][1]), 300);
    EXPECT_LT(count_near(px, wdt * hgt, PALETTES[1][5]), 50);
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

TEST(ShotWindow, EachShellDialogOpensOverTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    TempDir dir;
    auto shoot = [&](const std::vector<std::string>& extra, const std::string& name) {
        const fs::path out = dir.path / (name + ".png");
        std::vector<std::string> argv{SHOT_EXE, kSample.string(), out.string(), "--size",
                                      "1000x700"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto r = test_ui::run_process(argv, {}, 60.0);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        int w = 0, h = 0, ch = 0;
        unsigned char* px = stbi_load(out.string().c_str(), &w, &h, &ch, 4);
        std::vector<unsigned char> pixels;
        if (px) pixels.assign(px, px + 4 * w * h);
        stbi_image_free(px);
        return pixels;
    };
    const std::vector<unsigned char> bare = shoot({}, "bare");
    ASSERT_FALSE(bare.empty());
    for (const char* window : {"about", "close-session", "vehicle", "aliases", "glossary",
                               "proposal", "chip", "rover"}) {
        SCOPED_TRACE(window);
        const std::vector<unsigned char> shown = shoot({"--open", window}, window);
        ASSERT_EQ(shown.size(), bare.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shown.size(); i += 4)
            differing += shown[i] != bare[i] || shown[i + 1] != bare[i + 1] ||
                         shown[i + 2] != bare[i + 2];
        // The progress chip is one row high.
        EXPECT_GT(differing, std::string_view(window) == "chip" ? 1000u : 5000u)
            << "the window is drawn";
    }
    const auto bad = test_ui::run_process(
        {SHOT_EXE, kSample.string(), (dir.path / "x.png").string(), "--open", "nope"}, {}, 60.0);
    EXPECT_NE(bad.exit_code, 0);
}
