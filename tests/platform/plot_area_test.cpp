// Markers stamped from one drawn copy match markers drawn one by one, across the 16-bit index
// windows of a draw list.
#include "platform/gui/plot_area.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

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
