// The picture tool on the shared MoTeC sample with the lap report, the session summary and the
// lap trend from a workspace the test writes (curves Ground Speed and Engine RPM): once on a QXR
// copy cut where the logger's running lap time restarts (five laps), once on the .ld file itself
// (no laps: the whole-file row). The pictures are kept in the build folder
// (lap_reports_screenshots/).
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/app_test_support.hpp"
#include "tests/app/shot_window_support.hpp"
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
using app_test::curve_record;

std::array<int, 3> rgb(platform::Color32 c) { return {c.r, c.g, c.b}; }

LayoutConfig three_report_windows() {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    WindowConfig report;
    report.title = "Lap report — #0";
    report.kind = PlotKind::LapReport;
    report.curves = {curve_record("Ground Speed", PALETTES[0][0]),
                     curve_record("Engine RPM", PALETTES[0][1])};
    report.rect = std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.4f};
    WindowConfig summary;
    summary.title = "Session summary — #1";
    summary.kind = PlotKind::SessionStats;
    summary.rect = std::array<float, 4>{0.0f, 0.4f, 0.4f, 0.6f};
    WindowConfig trend = report;
    trend.title = "Trend — #2";
    trend.kind = PlotKind::Trend;
    trend.rect = std::array<float, 4>{0.4f, 0.4f, 0.6f, 0.6f};
    layout.tabs[0].windows = {report, summary, trend};
    return layout;
}

struct Shot {
    std::string error;
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Shot shoot(const fs::path& file, const fs::path& workspace, const fs::path& out) {
    Shot s;
    const auto r = test_ui::run_process({SHOT_EXE, file.string(), out.string(), "--workspace",
                                         workspace.string(), "--size", "1600x1000"},
                                        {}, 60.0);
    if (!r.started || r.exit_code != 0) {
        s.error = "shot failed: " + r.err;
        return s;
    }
    int ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &s.width, &s.height, &ch, 4);
    if (!px) {
        s.error = "unreadable picture";
        return s;
    }
    s.rgba.assign(px, px + 4 * s.width * s.height);
    stbi_image_free(px);
    return s;
}

TEST(LapReportsShotWindow, ReportsOfTheMotecSample) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kSample);
    app_test::Folder dir;
    const fs::path ws = dir.path() / "w.json";
    std::ofstream(ws) << serialize_layout(three_report_windows());
    const fs::path qxr = dir.path() / "Sample1.qxr";
    const auto written =
        app_test::write_motec_qxr_copy(kSample, qxr, {159.31, 222.99, 288.18, 351.94});
    ASSERT_TRUE(written) << written.error();
    const fs::path shots = app_test::build_folder() / "lap_reports_screenshots";
    fs::create_directories(shots);

    const struct {
        const char* name;
        fs::path file;
        int accent_min;  // the best lap's and best sectors' highlights, the hovered lap
    } cases[] = {{"laps.png", qxr, 40}, {"whole_file.png", kSample, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Shot s = shoot(c.file, ws, shots / c.name);
        ASSERT_TRUE(s.error.empty()) << s.error;
        const int n = s.width * s.height;
        // Both curves' colours: the report's headers and cells, the trend's lines and dots.
        EXPECT_GT(count_near(s.rgba.data(), n, rgb(PALETTES[0][0]), 30), 40);
        EXPECT_GT(count_near(s.rgba.data(), n, rgb(PALETTES[0][1]), 30), 40);
        EXPECT_GE(count_near(s.rgba.data(), n, rgb(PALETTES[0][42]), 30), c.accent_min);
    }
}

}  // namespace
