// The picture tool on the shared MoTeC sample, for windows a user reads and drives in narrow
// tiles: a numeric table and a lap report scrolled sideways keep each header over its column; a
// channel dropped on a window of fixed scale shows; the close control and the labels against a
// tile's right edge are drawn whole; the comparison panel stands at the side of the tiles.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "theme.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;
using app_test::curve_record;

namespace {

const fs::path kSample = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
constexpr int kW = 1200, kH = 800;

// Curve colours far from each other and from the theme's.
constexpr platform::Color32 kRed{230, 40, 40, 255};
constexpr platform::Color32 kGreen{40, 200, 60, 255};
constexpr platform::Color32 kBlue{60, 110, 240, 255};
constexpr platform::Color32 kYellow{230, 190, 20, 255};
constexpr platform::Color32 kPurple{170, 60, 220, 255};
constexpr platform::Color32 kCyan{30, 200, 210, 255};

WindowConfig window(std::string title, PlotKind kind, std::vector<CurveConfig> curves) {
    WindowConfig w;
    w.title = std::move(title);
    w.kind = kind;
    w.y_layout = YLayout{YLayout::SharedAuto};
    w.curves = std::move(curves);
    return w;
}

LayoutConfig one_tab(std::vector<WindowConfig> windows) {
    LayoutConfig layout;
    layout.tabs.push_back(TabConfig{});
    layout.tabs[0].windows = std::move(windows);
    return layout;
}

std::array<int, 3> rgb(platform::Color32 c) { return {c.r, c.g, c.b}; }

// Whether a pixel is ink of colour `c` over the dark paper of the tiles: a blend of the two at
// half strength or more (small text is antialiased: its glyphs seldom reach the full colour).
bool ink(const unsigned char* px, std::array<int, 3> c) {
    constexpr std::array<double, 3> kPaper{12.0, 14.0, 20.0};
    double dot = 0.0, norm = 0.0;
    for (int k = 0; k < 3; ++k) {
        dot += (px[k] - kPaper[k]) * (c[k] - kPaper[k]);
        norm += (c[k] - kPaper[k]) * (c[k] - kPaper[k]);
    }
    const double a = dot / norm;
    if (a < 0.45 || a > 1.2) return false;
    double off = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = px[k] - (kPaper[k] + a * (c[k] - kPaper[k]));
        off += d * d;
    }
    return off <= 30.0 * 30.0;
}

// The ink of colour `c` in the box [x0, x1) × [y0, y1): its pixel count, mean x and extent.
struct Blob {
    int count = 0;
    double mean_x = 0.0;
    int min_x = 1 << 30, max_x = -1;
    double middle() const { return 0.5 * (min_x + max_x); }
};
Blob blob(const app_test::Picture& p, std::array<int, 3> c, int x0, int x1, int y0, int y1) {
    Blob b;
    double sum = 0.0;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            if (!ink(p.rgba.data() + 4 * (y * p.width + x), c)) continue;
            ++b.count;
            sum += x;
            b.min_x = std::min(b.min_x, x);
            b.max_x = std::max(b.max_x, x);
        }
    if (b.count > 0) b.mean_x = sum / b.count;
    return b;
}

// The first row in [y0, y1) of the columns [x0, x1) holding ink of colour `c`.
std::optional<int> first_row(const app_test::Picture& p, std::array<int, 3> c, int x0, int x1,
                             int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        if (blob(p, c, x0, x1, y, y + 1).count > 0) return y;
    return std::nullopt;
}

// A line of text (a header, a row) is at most 16 pixels high.
constexpr int kLine = 16;

// The first `count` lines of text of colour `c` in the box, top down.
std::vector<Blob> lines_of(const app_test::Picture& p, std::array<int, 3> c, int x0, int x1,
                           int y0, int y1, int count) {
    std::vector<Blob> out;
    int y = y0;
    while (static_cast<int>(out.size()) < count) {
        const auto top = first_row(p, c, x0, x1, y, y1);
        if (!top) break;
        const Blob b = blob(p, c, x0, x1, *top, *top + kLine);
        // A few stray pixels of that colour (an edge's blend) make no line of text.
        if (b.count < 8) {
            y = *top + 1;
            continue;
        }
        out.push_back(b);
        y = *top + kLine;
    }
    return out;
}

bool skip_reason(std::string& why) {
    if (std::string(SHOT_EXE).empty()) why = "built without the benchmarks";
    else if (!fs::exists(kSample)) why = "no shared MoTeC sample";
    return !why.empty();
}

}  // namespace

TEST(WindowsUiShotWindow, TablesAndLapReportsScrolledSidewaysKeepTheirHeadersOverTheColumns) {
    std::string why;
    if (skip_reason(why)) GTEST_SKIP() << why;
    // Six columns: wider than the tile, so that the rows scroll sideways.
    WindowConfig table = window(
        "Table", PlotKind::Table,
        {curve_record("Ground Speed", kRed), curve_record("Engine RPM", kGreen),
         curve_record("Gear", kBlue), curve_record("Throttle Pos", kYellow),
         curve_record("G Force Lat", kPurple), curve_record("G Force Long", kCyan)});
    table.table_hz = 10.0;
    const WindowConfig laps =
        window("Laps", PlotKind::LapReport,
               {curve_record("Ground Speed", kRed), curve_record("Engine RPM", kGreen)});
    const app_test::Picture pic = app_test::shoot_picture(
        SHOT_EXE, kSample, one_tab({table, laps}), "1200x800", "winui_scrolled_shot",
        {"--scroll-x", "400"});
    ASSERT_TRUE(pic.error.empty()) << pic.error;
    ASSERT_EQ(pic.width, kW);
    // Two tiles side by side right of the channel list: the table left, the report right.
    const int mid = (220 + kW) / 2;
    // The table, scrolled to its end: "Throttle Pos" over its values; the cursor row (the
    // first, at 0 s) in the curve's own colour, the others dimmer. (Blue would meet the focused
    // tile's outline.)
    const std::vector<Blob> throttle = lines_of(pic, rgb(kYellow), 226, mid - 4, 40, kH, 2);
    ASSERT_EQ(throttle.size(), 2u);
    EXPECT_NEAR(throttle[0].middle(), throttle[1].middle(), 6.0)
        << "the header scrolled with its column";
    // Scrolled: the last column, right of the view at first, has come in.
    EXPECT_GT(blob(pic, rgb(kCyan), 220, mid, 40, kH).count, 40);
    // The lap report, scrolled to its end: "Engine RPM" over its min, max and mean (85 % of the
    // colour), the middle of the three texts under the middle of the header.
    const std::vector<Blob> rpm = lines_of(pic, rgb(kGreen), mid + 4, kW - 4, 40, kH, 2);
    ASSERT_EQ(rpm.size(), 2u);
    EXPECT_NEAR(rpm[0].middle(), rpm[1].middle(), 8.0) << "the report's header scrolled too";
}

TEST(WindowsUiShotWindow, NarrowTilesShowADroppedChannelTheirEdgesAndTheComparisonPanel) {
    std::string why;
    if (skip_reason(why)) GTEST_SKIP() << why;
    // A window of fixed scale 0 … 244.6 (as a double-click opens Ground Speed), Engine RPM
    // dropped on it; a histogram beside it; comparison mode on.
    WindowConfig fixed = window("Fixe", PlotKind::Time, {curve_record("Ground Speed", kRed)});
    fixed.y_layout = YLayout{YLayout::SharedFixed, 0.0, 244.6};
    const WindowConfig hist =
        window("Hist", PlotKind::Histogram,
               {curve_record("Ground Speed", kRed), curve_record("Engine RPM", kGreen)});
    const app_test::Picture pic = app_test::shoot_picture(
        SHOT_EXE, kSample, one_tab({fixed, hist}), "1200x800", "winui_tiles_shot",
        {"--drop", "Engine RPM", "--compare", "0"});
    ASSERT_TRUE(pic.error.empty()) << pic.error;
    ASSERT_EQ(pic.width, kW);
    // The panel, 260 points wide against the right edge; the tiles end 4 points left of it.
    const int panel = kW - 260;
    const int right = panel - 4;
    const int mid = (220 + right) / 2;
    // The dropped channel is drawn in the first tile, in the second series colour.
    const platform::Color32 dropped = PALETTES[1][1];
    EXPECT_GT(blob(pic, rgb(dropped), 220, mid, 40, kH).count, 1500);
    // The histogram's share label ends 6 points left of the tile's edge: its last glyph drawn.
    const platform::Color32 label = PALETTES[1][40];
    const auto label_top = first_row(pic, rgb(label), right - 90, right - 6, 40, kH / 2);
    ASSERT_TRUE(label_top);
    EXPECT_GE(blob(pic, rgb(label), right - 14, right - 5, *label_top, *label_top + 14).count, 4);
    // The close control at the right end of each tile's header: its bright glyph is not covered.
    int bright = 0;
    for (int y = 30; y < 120; ++y)
        for (int x = right - 22; x < right - 5; ++x) {
            const unsigned char* px = pic.rgba.data() + 4 * (y * kW + x);
            bright += px[0] > 150 && px[1] > 150 && px[2] > 150;
        }
    EXPECT_GE(bright, 4);
    // The histogram's bars reach the tile's right side, and nothing of the tiles lies under the
    // panel, whose texts are drawn there.
    EXPECT_GT(blob(pic, rgb(kRed), right - 80, right, 40, kH).count, 30);
    EXPECT_EQ(blob(pic, rgb(kRed), panel + 2, kW, 40, kH).count, 0);
    int panel_text = 0;
    for (int y = 20; y < kH / 2; ++y)
        for (int x = panel + 10; x < kW - 10; ++x) {
            const unsigned char* px = pic.rgba.data() + 4 * (y * kW + x);
            panel_text += px[0] > 150 && px[1] > 150 && px[2] > 150;
        }
    EXPECT_GT(panel_text, 200);
}
