// Chips and the toggle chip: sizes, the colours of each kind and state, clicks and the cursor.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/chip.hpp"
#include "widgets/paint.hpp"

namespace {

using platform::Response;

// Colours are read from palette 0, so the expectations hold as long as default Settings select
// that palette.
ImU32 col(int n) { return platform::to_imgui(PALETTES[0][n]); }
ImVec2 centre(const Response& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// Looks through the vertices of the last rendered frame for one of exactly this colour in the
// rectangle, widened by a point on each side. One vertex is enough, so it cannot tell a fill from
// a border or a glyph; callers pick colours that settle the question.
bool painted(ImU32 colour, const Response& r) {
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; d != nullptr && l < d->CmdListsCount; ++l) {
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
            if (v.col == colour && v.pos.x >= r.min.x - 1 && v.pos.x <= r.max.x + 1 &&
                v.pos.y >= r.min.y - 1 && v.pos.y <= r.max.y + 1) {
                return true;
            }
        }
    }
    return false;
}

struct Themed : test_ui::HeadlessUi {
    Themed() {
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    // Wraps a body in a window of fixed place and size. The body is moved into the returned
    // closure, which can then be run for as many frames as needed.
    static std::function<void()> window(std::function<void()> body) {
        return [body = std::move(body)] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({500, 300});
            ImGui::Begin("puces");
            body();
            ImGui::End();
        };
    }
};

TEST(Chip, SizeIsTheTextPlusItsPadding) {
    Themed ui;
    Response r[4];
    widgets::TextFont font;
    ui.frames(3, Themed::window([&] {
                  font = widgets::TextFont::of(widgets::geist_medium(12.0f));
                  r[0] = chip("A→Z", ChipKind::Selected);
                  r[1] = chip("Tours", ChipKind::Unselected);
                  r[2] = chip("Appliquer", ChipKind::Accent);
                  r[3] = chip("lecture seule", ChipKind::Plain);
              }));
    const char* texts[] = {"A→Z", "Tours", "Appliquer", "lecture seule"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(texts[i]);
        const ImVec2 ts = widgets::measure(font, texts[i]);
        // The padding is 12 points left and right and 6 above and below: a text 30 points wide
        // gives a chip of 54.
        EXPECT_FLOAT_EQ(r[i].max.x - r[i].min.x, ts.x + 24.0f);
        EXPECT_FLOAT_EQ(r[i].max.y - r[i].min.y, ts.y + 12.0f);
        const test_ui::DrawnText* t = ui.find_text(texts[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->size, 12.0f, 0.01f);
        // The tolerance accepts a start rounded to the nearest whole pixel.
        EXPECT_NEAR(t->pos.x, r[i].min.x + 12.0f, 0.6f);
    }
    // At rest: the kinds' text, fill and border colours.
    EXPECT_EQ(ui.find_text("A→Z")->color, col(23));
    EXPECT_TRUE(painted(col(26), r[0]));
    EXPECT_EQ(ui.find_text("Tours")->color, col(20));
    // Colour 13 is the fill that appears under the pointer, so it must be absent at rest.
    EXPECT_FALSE(painted(col(13), r[1]));
    EXPECT_EQ(ui.find_text("Appliquer")->color, col(28));
    EXPECT_TRUE(painted(col(23), r[2]));
    EXPECT_EQ(ui.find_text("lecture seule")->color, col(22));
}

TEST(Chip, HoverChangesUnselectedAndAccent) {
    Themed ui;
    Response unselected, accent;
    const auto body = Themed::window([&] {
        unselected = chip("Tours", ChipKind::Unselected);
        accent = chip("Appliquer", ChipKind::Accent);
    });
    ui.frames(3, body);
    // The rectangle comes from the response stored by the last frame, so the body has to run
    // before the pointer can be placed.
    ui.mouse_move(centre(unselected));
    ui.frames(2, body);
    EXPECT_TRUE(unselected.hovered);
    EXPECT_EQ(ui.find_text("Tours")->color, col(19));
    EXPECT_TRUE(painted(col(13), unselected));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    ui.mouse_move(centre(accent));
    ui.frames(2, body);
    EXPECT_TRUE(painted(col(24), accent));
    // The hover fill replaces the resting one; were it laid over it, colour 23 would still be
    // found.
    EXPECT_FALSE(painted(col(23), accent));
}

TEST(Chip, PlainNeverClicksAndKeepsTheCursor) {
    Themed ui;
    Response plain;
    int clicks = 0;
    const auto body = Themed::window([&] {
        plain = chip("lecture seule", ChipKind::Plain);
        // Added up over the frames, because a click shows in the response of one frame and r would
        // be overwritten by the next.
        clicks += plain.clicked;
    });
    ui.frames(3, body);
    ui.mouse_move(centre(plain));
    ui.frames(2, body);
    EXPECT_TRUE(plain.hovered);
    // Plain still reports the hover, but unlike the other kinds it does not ask for the hand
    // cursor.
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
    ui.click(centre(plain), body);
    EXPECT_EQ(clicks, 0);
}

TEST(ToggleChip, ClickSwitchesTheBoolAndTheKind) {
    Themed ui;
    bool on = false;
    Response r;
    const auto body = Themed::window([&] { r = toggle_chip(on, "A→Z"); });
    ui.frames(3, body);
    EXPECT_EQ(ui.find_text("A→Z")->color, col(20));
    ui.click(centre(r), body);
    EXPECT_TRUE(on);
    // The pointer leaves the chip before colours are read, since a hovered chip has its own:
    // unselected text is 19 under the pointer and 20 at rest.
    ui.mouse_move({450, 250});
    ui.frame(body);
    EXPECT_EQ(ui.find_text("A→Z")->color, col(23));
    EXPECT_TRUE(painted(col(26), r));
    // The text is the same in both states, so the stored rectangle still gives the right place to
    // click.
    ui.click(centre(r), body);
    EXPECT_FALSE(on);
    ui.mouse_move({450, 250});
    ui.frame(body);
    EXPECT_EQ(ui.find_text("A→Z")->color, col(20));
}

}  // namespace
