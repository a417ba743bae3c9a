// The title-bar buttons: their side from the style, the icon rectangle, and the click on release.
#include "plots/ui/title_buttons.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support_ui/headless_ui.hpp"

namespace {

TEST(TitleButtons, SideFollowsTheInteractionHeightWithinBounds) {
    // A height of 12 is raised to the lower bound 16, 30 is cut to the upper bound 22, and 18
    // passes unchanged.
    const struct { float height, side; } cases[] = {{12, 16}, {30, 22}, {18, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_FLOAT_EQ(title_button_side(c.height), c.side);
    }
}

TEST(TitleButtons, IconRectangleAndClickOnRelease) {
    test_ui::HeadlessUi ui;
    TitleButton b;
    int clicks = 0;
    auto body = [&] {
        // Position and size are set again before each Begin, so the button stays where the first
        // frame put it and the centre computed from that frame still hits it.
        ImGui::SetNextWindowPos({10, 10});
        ImGui::SetNextWindowSize({200, 100});
        ImGui::Begin("bar");
        b = title_button("##test");
        if (b.response.clicked) ++clicks;
        ImGui::End();
    };
    ui.frame(body);
    const float side = b.response.max.x - b.response.min.x;
    EXPECT_GE(side, 16.0f);
    EXPECT_LE(side, 22.0f);
    // Margins of 0.3 on both sides of a 0.4 icon add up to the whole side: a side of 20 gives an
    // icon 8 wide, 6 from the edge.
    EXPECT_FLOAT_EQ(b.icon.width(), side * 0.4f);
    EXPECT_FLOAT_EQ(b.icon.min.x - b.response.min.x, side * 0.3f);
    EXPECT_FLOAT_EQ(b.response.max.y - b.icon.max.y, side * 0.3f);

    const ImVec2 centre{(b.response.min.x + b.response.max.x) / 2,
                        (b.response.min.y + b.response.max.y) / 2};
    ui.mouse_move(centre);
    ui.frame(body);
    ui.mouse_down();
    ui.frame(body);
    EXPECT_EQ(clicks, 0);  // pressed, not yet released
    ui.mouse_up();
    ui.frame(body);
    EXPECT_EQ(clicks, 1);
    // A frame with no new input: a click reported for more than the release frame would raise the
    // count to 2.
    ui.frame(body);
    EXPECT_EQ(clicks, 1);
}

// Plot and map windows put both buttons in one title bar: each sees its own clicks.
TEST(TitleButtons, CloseAndMaximizeInOneBarBothClick) {
    test_ui::HeadlessUi ui;
    platform::Response close, maximize;
    int closes = 0, maximizes = 0;
    auto body = [&] {
        ImGui::SetNextWindowPos({10, 10});
        ImGui::SetNextWindowSize({200, 100});
        ImGui::Begin("bar");
        maximize = title_maximize_button();
        ImGui::SameLine();
        close = title_close_button();
        if (close.clicked) ++closes;
        if (maximize.clicked) ++maximizes;
        ImGui::End();
    };
    // The first frame fills both responses; their rectangles are needed to aim the clicks below.
    ui.frame(body);
    auto centre = [](const platform::Response& r) {
        return ImVec2{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
    };
    ui.click(centre(close), body);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(maximizes, 0);
    ui.click(centre(maximize), body);
    // The counters run on across both clicks, so closes staying at 1 shows that the second click
    // reached maximize alone.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(maximizes, 1);
}

}  // namespace
