// The picture tool with a delta report (cut at the corners) and a corner report from a
// workspace the test writes: on a QXR of the synthetic two-bend circuit written here (three
// laps), where both tables show their accent-coloured segment and corner labels, and on the
// shared MoTeC sample, which has no GPS and shows both hints instead.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "qxr/qxr.hpp"
#include "tests/app/shot_picture_support.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/circuit_laps.hpp"
#include "tests/support/fixtures.hpp"
#include "theme.hpp"
#include "workspace/workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";

LayoutConfig two_reports() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig delta;
    delta.title = "Delta report — #0";
    delta.kind = PlotKind::DeltaReport;
    delta.seg_mode = SegMode::Corners;
    delta.rect = std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.5f};
    WindowConfig corner;
    corner.title = "Corner report — #1";
    corner.kind = PlotKind::CornerReport;
    corner.rect = std::array<float, 4>{0.0f, 0.5f, 1.0f, 0.5f};
    layout.tabs[0].windows = {delta, corner};
    return layout;
}

// The pixels near the accent colour in the tool's picture of `file`, or -1 when it failed; the
// picture is kept in the build folder as distance_reports_screenshots/`name`.
int accent_pixels(const fs::path& file, const app_test::ShotDir& dir, const char* name) {
    const auto r = app_test::shoot(SHOT_EXE, file, two_reports(), dir);
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.err;
    if (!r.started || r.exit_code != 0) return -1;
    const fs::path shots = app_test::build_folder() / "distance_reports_screenshots";
    std::error_code ec;
    fs::create_directories(shots, ec);
    fs::copy_file(dir.path / "out.png", shots / name, fs::copy_options::overwrite_existing, ec);
    int w = 0, h = 0, ch = 0;
    unsigned char* px = stbi_load((dir.path / "out.png").string().c_str(), &w, &h, &ch, 4);
    EXPECT_NE(px, nullptr);
    if (!px) return -1;
    const platform::Color32 a = PALETTES[0][42];
    const int n = app_test::count_near(px, w * h, {a.r, a.g, a.b}, 30);
    stbi_image_free(px);
    return n;
}

TEST(DistanceReportsShotWindow, CircuitTablesAndMotecHints) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    app_test::ShotDir dir("distance_reports");
    ASSERT_FALSE(dir.path.empty());
    const auto circuit = circuit_laps::circuit();
    LapConfig cuts;
    cuts.manual = {circuit.laps[1].start, circuit.laps[2].start};
    const fs::path qxr = dir.path / "circuit.qxr";
    const auto written = write_qxr(qxr, circuit.session, cuts, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(written) << written.error();
    const int with_gps = accent_pixels(qxr, dir, "circuit.png");
    EXPECT_GT(with_gps, 40);
    SKIP_WITHOUT_FIXTURE(kSample);
    const int without = accent_pixels(kSample, dir, "motec.png");
    EXPECT_GE(without, 0);
    EXPECT_LT(without, with_gps);
}

}  // namespace
