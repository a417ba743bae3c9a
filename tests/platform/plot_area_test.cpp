// The plot area in a windowless context: markers stamped from one drawn copy match markers drawn
// one by one across the 16-bit index windows of a draw list; the free view's first showing fits
// the items, the wheel zooms both axes about the pointer, a primary drag pans both, a double click
// fits again, the y axis takes its width off the data area and labels its ticks, and a dashed
// line leaves its gaps in the picture where a solid one leaves none.
#include "platform/gui/plot_area.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/support_ui/draw_coverage.hpp"
#include "tests/support_ui/headless_ui.hpp"

namespace {

struct Geometry {
    std::vector<ImVec2> triangles;  // the vertices of every drawn triangle, in order
};

// The triangles a draw list holds, resolved through each command's vertex offset.
Geometry triangles_of(const ImDrawList* list) {
    Geometry g;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            const ImDrawIdx k = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
            g.triangles.push_back(list->VtxBuffer[static_cast<int>(cmd.VtxOffset + k)].pos);
        }
    }
    return g;
}

}  // namespace

TEST(DrawStamps, CopiesMatchShapesDrawnOneByOne) {
    test_ui::HeadlessUi ui{{800, 600}};
    struct Case {
        const char* name;
        std::size_t count;
    };
    // 20,000 anti-aliased circles pass several 65,536-vertex windows.
    for (const Case c : {Case{"one", 1}, Case{"few", 7}, Case{"many", 20000}}) {
        SCOPED_TRACE(c.name);
        std::vector<ImVec2> centres;
        for (std::size_t i = 0; i < c.count; ++i)
            centres.push_back(
                {10.0f + static_cast<float>(i % 700), 10.0f + static_cast<float>(i / 700)});
        Geometry stamped, drawn;
        auto circle = [](ImDrawList* list, ImVec2 p) {
            list->AddCircleFilled(p, 2.5f, IM_COL32(200, 100, 50, 255), 8);
        };
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("stamped", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int before = list->IdxBuffer.Size;
            platform::draw_stamps(list, centres, circle);
            EXPECT_GT(list->IdxBuffer.Size, before);
            stamped = triangles_of(list);
            ImGui::End();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("drawn", nullptr, ImGuiWindowFlags_NoDecoration);
            list = ImGui::GetWindowDrawList();
            for (const ImVec2 p : centres) circle(list, p);
            drawn = triangles_of(list);
            ImGui::End();
        });
        ASSERT_EQ(stamped.triangles.size(), drawn.triangles.size());
        for (std::size_t i = 0; i < drawn.triangles.size(); ++i) {
            ASSERT_NEAR(stamped.triangles[i].x, drawn.triangles[i].x, 1e-3f) << i;
            ASSERT_NEAR(stamped.triangles[i].y, drawn.triangles[i].y, 1e-3f) << i;
        }
    }
}

namespace {

using platform::PlotLimits;
using platform::PlotXY;

struct Seen {
    PlotLimits x, y;
    platform::Rect area;
};

class FreeView : public ::testing::Test {
  protected:
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 400});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            platform::PlotSetup setup;
            setup.free_view = true;
            platform::begin_plot("free", {{0, 0}, {600, 400}}, setup);
            platform::setup_y_axis([](double v, double, double, char* out, std::size_t cap) {
                std::snprintf(out, cap, "y%.0f", v);
            });
            if (refit) platform::request_fit();
            refit = false;
            platform::setup_finish();
            platform::plot_line(points, {});
            seen = {platform::plot_x_bounds(), platform::plot_y_bounds(),
                    platform::plot_data_area()};
            platform::end_plot();
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    test_ui::HeadlessUi ui{{600, 400}};
    std::vector<PlotXY> points{{10.0, -50.0}, {20.0, 0.0}, {30.0, 50.0}};
    bool refit = false;
    Seen seen;
};

TEST_F(FreeView, FitsZoomsPansAndFitsAgain) {
    frames(2);
    EXPECT_DOUBLE_EQ(seen.x.lo, 10.0);
    EXPECT_DOUBLE_EQ(seen.x.hi, 30.0);
    EXPECT_NEAR(seen.y.lo, -55.0, 1e-9);
    EXPECT_NEAR(seen.y.hi, 55.0, 1e-9);
    // The y axis: its width off the data area, its labels drawn.
    EXPECT_FLOAT_EQ(seen.area.min.x, platform::kYAxisWidth);
    EXPECT_TRUE(ui.drew_text("y0"));
    // A wheel notch forward at the centre zooms in about it.
    const ImVec2 centre = seen.area.center();
    ui.mouse_move(centre);
    frame();
    ui.wheel(1.0f);
    frame();
    EXPECT_LT(seen.x.hi - seen.x.lo, 20.0 * 0.95);
    EXPECT_NEAR(0.5 * (seen.x.lo + seen.x.hi), 20.0, 0.2);
    // A drag to the right and down moves the view left and up.
    const PlotLimits x_before = seen.x, y_before = seen.y;
    ui.mouse_down(0);
    frame();
    ui.mouse_move({centre.x + 50.0f, centre.y + 40.0f});
    frame();
    ui.mouse_up(0);
    frame();
    EXPECT_LT(seen.x.lo, x_before.lo);
    EXPECT_GT(seen.y.lo, y_before.lo);
    // A double click fits again.
    for (int i = 0; i < 2; ++i) {
        ui.mouse_down(0);
        frame();
        ui.mouse_up(0);
        frame();
    }
    EXPECT_DOUBLE_EQ(seen.x.lo, 10.0);
    EXPECT_DOUBLE_EQ(seen.x.hi, 30.0);
    // Other items and a fit asked for: fitted once they have been drawn.
    points = {{0.0, 1.0}, {100.0, 2.0}};
    refit = true;
    frames(2);
    EXPECT_DOUBLE_EQ(seen.x.hi, 100.0);
    EXPECT_NEAR(seen.y.hi, 2.05, 1e-9);
}

TEST(PlotLine, ADashedLineHasItsGapsAndASolidOneNone) {
    // A rising curve in 201 points, drawn solid and dashed, read back as a picture.
    test_ui::HeadlessUi ui{{600, 400}};
    std::vector<PlotXY> points;
    for (int j = 0; j <= 200; ++j) {
        const double x = j / 20.0;
        points.push_back({x, x * x});
    }
    struct Case {
        const char* name;
        float dash;
        ImU32 colour;
    };
    for (const Case c : {Case{"solid", 0.0f, IM_COL32(40, 200, 80, 255)},
                         Case{"dashed", 8.0f, IM_COL32(30, 150, 60, 191)}}) {
        SCOPED_TRACE(c.name);
        std::vector<ImVec2> screen;
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 400});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            platform::begin_plot("dash", {{0, 0}, {600, 400}}, platform::PlotSetup{});
            platform::set_x_bounds(-1.0, 11.0);
            platform::set_y_bounds(-10.0, 110.0);
            platform::setup_finish();
            platform::plot_line(points, {c.colour, 2.0f, c.dash});
            for (const PlotXY& p : points)
                screen.push_back({platform::x_to_screen(p.x), platform::y_to_screen(p.y)});
            platform::end_plot();
            ImGui::End();
        });
        const test_ui::Coverage picture = test_ui::covered_by_colour(c.colour, 600, 400);
        const std::vector<float> gaps = test_ui::gaps_along(picture, screen);
        if (c.dash == 0.0f) {
            EXPECT_TRUE(gaps.empty()) << gaps.size() << " gaps along a solid line";
            continue;
        }
        // One space every two dash lengths, each a dash long less the pixel or two the walk
        // looks around itself on either side.
        float length = 0.0f, spaces = 0.0f;
        for (std::size_t j = 1; j < screen.size(); ++j)
            length += std::hypot(screen[j].x - screen[j - 1].x, screen[j].y - screen[j - 1].y);
        std::size_t long_gaps = 0;
        for (float g : gaps) {
            spaces += g;
            long_gaps += g >= 3.0f;
            EXPECT_LE(g, 8.5f);
        }
        EXPECT_GT(spaces, 0.15f * length);
        EXPECT_LT(spaces, 0.5f * length);
        EXPECT_GT(long_gaps, static_cast<std::size_t>(length / 16.0f * 0.6f));
        EXPECT_LT(gaps.size(), static_cast<std::size_t>(length / 16.0f) + 2);
    }
}

}  // namespace
