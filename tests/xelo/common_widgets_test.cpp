// The common widgets: dots, badges, tags, key chips, buttons, the search field, menu rows,
// headings and separators, drawn in a headless context and read back from the draw lists.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/input.hpp"
#include "widgets/paint.hpp"

namespace {

using platform::Response;

// Runs the widgets frame by frame in a headless ImGui context and checks the rectangles, texts,
// images and vertex colours that a frame leaves behind. Each test passes a body lambda to a Themed
// fixture and keeps the Response in captured variables, so what it reads afterwards comes from the
// last frame that ran the body. Expected colours are palette slots looked up in the active palette
// at the time of the call, so a lookup made before a theme change does not follow it. The language
// and the palette index are globals that outlive a test, which is why the fixture resets them.
ImU32 col(int n) { return platform::to_imgui(current_palette()[n]); }
float width(const Response& r) { return r.max.x - r.min.x; }
float height(const Response& r) { return r.max.y - r.min.y; }
ImVec2 centre(const Response& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// Whether the last frame painted a vertex of `colour` inside the rectangle (a fill or a line).
bool painted(ImU32 colour, ImVec2 min, ImVec2 max) {
    // ImGui offers draw data only once a frame has been rendered; before that the answer is false.
    const ImDrawData* d = ImGui::GetDrawData();
    if (d == nullptr) return false;
    for (int l = 0; l < d->CmdListsCount; ++l) {
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
            // The colour must match exactly, alpha included, while the position has one point of
            // slack: a rectangle from 10 to 20 accepts vertices from 9 to 21. Only vertices count,
            // so a large fill whose corners all lie outside the rectangle is not seen.
            if (v.col == colour && v.pos.x >= min.x - 1 && v.pos.x <= max.x + 1 &&
                v.pos.y >= min.y - 1 && v.pos.y <= max.y + 1) {
                return true;
            }
        }
    }
    return false;
}
bool painted(ImU32 colour, const Response& r) { return painted(colour, r.min, r.max); }

struct Themed : test_ui::HeadlessUi {
    Themed() {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    // Tests in one process share these globals. The card test ends with LANG at 1 and the badge
    // test ends on the second palette, and neither may leak into the next test.
    ~Themed() {
        LANG = 0;
        palette_index = 0;
    }
    // A frame's content: `body` in a window "essai".
    static std::function<void()> window(std::function<void()> body) {
        // The returned function owns its copy of `body`, but whatever `body` captured by reference
        // must still be alive when the frames run.
        return [body = std::move(body)] {
            // Position and size are forced on each frame, so fixed pointer positions such as (450,
            // 380) stay inside the window.
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({500, 400});
            ImGui::Begin("essai");
            body();
            ImGui::End();
        };
    }
    // Runs `body` in that window for `n` frames (fonts settle on the first).
    void in_window(int n, const std::function<void()>& body) { frames(n, window(body)); }
};

TEST(StatusDot, TenPointCellHoverOnly) {
    Themed ui;
    Response r;
    const platform::Color32 green = current_palette()[33];
    auto body = [&] { r = status_dot(green); };
    ui.in_window(2, body);
    EXPECT_FLOAT_EQ(width(r), 10.0f);
    EXPECT_FLOAT_EQ(height(r), 10.0f);
    EXPECT_TRUE(painted(platform::to_imgui(green), r));
    ui.mouse_move(centre(r));
    ui.in_window(2, body);
    EXPECT_TRUE(r.hovered);
    // The dot reacts to the pointer by hover alone; pressing it is not reported as a click.
    ui.click(centre(r), Themed::window(body));
    EXPECT_FALSE(r.clicked);
}

TEST(Badge, ToneColoursAndOptionalIcon) {
    Themed ui;
    Response plain, starred;
    auto body = [&] {
        plain = badge(BadgeTone::Accent, "", "RÉF");
        starred = badge(BadgeTone::Success, "star", "Meilleur");
    };
    ui.in_window(3, body);
    const test_ui::DrawnText* ref = ui.find_text("RÉF");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->color, col(23));
    EXPECT_NEAR(ref->size, 11.5f, 0.01f);
    EXPECT_TRUE(painted(col(26), plain));
    // The text starts 7 points inside the badge's left edge.
    EXPECT_NEAR(ref->pos.x - plain.min.x, 7.0f, 0.01f);
    // Only the second badge has a picture, tinted like its text.
    ASSERT_EQ(ui.images().size(), 1u);
    const test_ui::DrawnImage& star = ui.images()[0];
    EXPECT_EQ(star.tint, col(33));
    EXPECT_NEAR(star.max.x - star.min.x, 10.0f, 0.01f);
    EXPECT_GE(star.min.y, starred.min.y);
    const test_ui::DrawnText* best = ui.find_text("Meilleur");
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->color, col(33));
    // The icon is 10 points wide with a gap of 5: an icon from x = 7 to 17 puts the text at 22.
    EXPECT_NEAR(best->pos.x - star.max.x, 5.0f, 0.01f);
    EXPECT_TRUE(painted(col(34), starred));
    // The text size plus 2 points in all: 13.5 for this badge.
    EXPECT_NEAR(height(plain), 11.5f + 2.0f, 0.01f);

    // A theme change shows on the next frame: the colours come from the active palette.
    theme::apply(ui.context(), Settings{Theme::Night});
    ui.in_window(2, body);
    // The text is looked up again because `ref` describes a frame drawn before the theme change.
    EXPECT_EQ(ui.find_text("RÉF")->color, platform::to_imgui(PALETTES[1][23]));
    EXPECT_TRUE(painted(platform::to_imgui(PALETTES[1][26]), plain));
}

TEST(Card, UpperCaseMonospaceWithABorder) {
    Themed ui;
    Response r;
    auto body = [&] { r = card("écart réf"); };
    ui.in_window(3, body);
    // The search matches part of a drawn text: "ÉCART" finds the whole "ÉCART RÉF". The accented
    // letters must be raised too, which an ASCII-only conversion would leave as "é".
    const test_ui::DrawnText* t = ui.find_text("ÉCART");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "ÉCART RÉF");
    EXPECT_EQ(t->color, col(20));
    EXPECT_NEAR(t->size, 10.5f, 0.01f);
    EXPECT_NEAR(t->pos.x - r.min.x, 5.0f, 0.01f);
    EXPECT_TRUE(painted(col(16), r));
    EXPECT_NEAR(height(r), 10.5f + 2.0f, 0.01f);
    // Upper case must also hold in the other language; the fixture puts LANG back when the test
    // ends.
    LANG = 1;
    ui.in_window(1, [&] { r = card("delta"); });
    EXPECT_TRUE(ui.drew_text("DELTA"));
}

TEST(KeyHint, KeyInAccentDescriptionWeak) {
    Themed ui;
    Response r;
    ui.in_window(3, [&] { r = key_hint("Ctrl K", "palette"); });
    const test_ui::DrawnText* t = ui.find_text("Ctrl K");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, col(23));
    EXPECT_NEAR(t->size, 11.0f, 0.01f);
    // Key and description are one drawn text with several colours, so the description's colour is
    // read at its own offset within that text.
    const std::size_t at = t->text.find("palette");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(t->color_at(at), col(21));
    EXPECT_TRUE(painted(col(11), r));
    EXPECT_NEAR(t->pos.x - r.min.x, 7.0f, 0.01f);
}

TEST(IconButtons, SizesTintsAndClicks) {
    Themed ui;
    Response small, menu_button;
    const platform::Color32 red = current_palette()[29];
    auto body = [&] {
        small = icon_button("trash-2", red);
        menu_button = icon_menu_button("book-open", "Documentation");
    };
    ui.in_window(3, body);
    EXPECT_FLOAT_EQ(width(small), 20.0f);
    EXPECT_FLOAT_EQ(height(small), 20.0f);
    EXPECT_GE(height(menu_button), 26.0f);
    // Images are listed in drawing order: the bare icon button first, then the one with a label.
    ASSERT_EQ(ui.images().size(), 2u);
    EXPECT_EQ(ui.images()[0].tint, platform::to_imgui(red));
    EXPECT_NEAR(ui.images()[0].max.x - ui.images()[0].min.x, 13.0f, 0.01f);
    EXPECT_EQ(ui.images()[1].tint, col(19));
    EXPECT_NEAR(ui.images()[1].max.x - ui.images()[1].min.x, 14.0f, 0.01f);
    EXPECT_EQ(ui.find_text("Documentation")->color, col(19));

    int clicks = 0;
    const auto count = Themed::window([&] {
        body();
        // Adds up over every frame that the click runs, so a total of 1 means exactly one frame
        // reported it. Both buttons feed the same count, which also shows that a click on one does
        // not reach the other.
        clicks += small.clicked + menu_button.clicked;
    });
    ui.click(centre(small), count);
    EXPECT_EQ(clicks, 1);
    ui.click(centre(menu_button), count);
    EXPECT_EQ(clicks, 2);

    // Without an icon the button holds the label alone.
    ui.in_window(2, [&] { menu_button = icon_menu_button("", "Aide"); });
    EXPECT_TRUE(ui.images().empty());
    EXPECT_TRUE(ui.drew_text("Aide"));
}

TEST(TextField, ClearButtonFollowsTheText) {
    Themed ui;
    std::string text;
    TextFieldResponse r;
    auto body = [&] { r = text_field(text, "Rechercher un canal…"); };
    ui.in_window(3, body);
    EXPECT_TRUE(ui.drew_text("Rechercher un canal…"));
    ASSERT_EQ(ui.images().size(), 1u);  // the search icon only
    EXPECT_EQ(ui.images()[0].tint, col(21));
    EXPECT_NEAR(ui.images()[0].max.x - ui.images()[0].min.x, 13.0f, 0.01f);
    // Width of the input while empty, the reference for the two widths checked later.
    const float full = width(r);
    // The response covers the input alone. The painted frame also surrounds the search icon, hence
    // the search area reaching 40 points to the left and 10 to the right.
    EXPECT_TRUE(painted(col(11), {r.min.x - 40, r.min.y - 2}, {r.max.x + 10, r.max.y + 2}));

    // Typing: the input changes and, from the next frame, leaves room for the clear button.
    ui.click(centre(r), Themed::window(body));
    EXPECT_TRUE(r.has_focus);
    ui.type_text("r");
    ui.in_window(1, body);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(text, "r");
    ui.in_window(1, body);
    // `changed` holds only for the frame of the edit and falls back on the next one, even though
    // the text stays.
    EXPECT_FALSE(r.changed);
    ASSERT_EQ(ui.images().size(), 2u);
    // The clear button takes 24 points from the input, and the input gets them back once the text
    // is empty.
    EXPECT_NEAR(width(r), full - 24.0f, 0.01f);
    const test_ui::DrawnImage& x = ui.images()[1];
    EXPECT_EQ(x.tint, col(21));
    EXPECT_LE(x.max.x, r.max.x + 24.0f);

    // The clear button empties the text and gives the focus back to the input.
    bool changed_on_click = false;
    ui.click({(x.min.x + x.max.x) / 2, (x.min.y + x.max.y) / 2}, Themed::window([&] {
                 body();
                 // Collected with |= because each frame overwrites `r`, and the frame that empties
                 // the text need not be the last one of the click.
                 changed_on_click |= r.changed;
             }));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(changed_on_click);
    ui.in_window(3, body);
    EXPECT_TRUE(r.has_focus);
    EXPECT_EQ(ui.images().size(), 1u);
    EXPECT_NEAR(width(r), full, 0.01f);
    // Typed without another click, so the text arrives only if the focus really went back to the
    // input.
    ui.type_text("gps");
    ui.in_window(1, body);
    EXPECT_EQ(text, "gps");
}

TEST(MenuRows, HighlightFollowsThePointerOneFrameLate) {
    Themed ui;
    Response row;
    auto body = [&] {
        row = menu_item("folder-open", "Ouvrir…", "Ctrl O");
        menu_item("save", "Enregistrer", "Ctrl S");
    };
    ui.in_window(3, body);
    EXPECT_FALSE(painted(col(13), row));
    const test_ui::DrawnText* label = ui.find_text("Ouvrir…");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->color, col(19));
    const test_ui::DrawnText* shortcut = ui.find_text("Ctrl O");
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->color, col(21));
    EXPECT_NEAR(shortcut->size, 11.0f, 0.01f);
    ASSERT_GE(ui.images().size(), 1u);
    EXPECT_EQ(ui.images()[0].tint, col(21));
    // The label starts 10 points after the icon's right edge.
    EXPECT_NEAR(label->pos.x - ui.images()[0].max.x, 10.0f, 0.01f);
    // The row spans the window; the shortcut stands at its right end.
    EXPECT_NEAR(row.max.x, ImGui::FindWindowByName("essai")->WorkRect.Max.x, 0.01f);

    ui.mouse_move(centre(row));
    ui.in_window(1, body);
    EXPECT_TRUE(row.hovered);
    // For this one frame the two disagree: the response already says hovered, while the fill still
    // follows the frame before.
    EXPECT_FALSE(painted(col(13), row));
    ui.in_window(1, body);
    EXPECT_TRUE(painted(col(13), row));
    // Inside the window but below both rows. The fill lingers for one frame here too, then goes.
    ui.mouse_move({450, 380});
    ui.in_window(1, body);
    EXPECT_TRUE(painted(col(13), row));
    ui.in_window(1, body);
    EXPECT_FALSE(painted(col(13), row));

    int clicks = 0;
    ui.click(centre(row), Themed::window([&] {
                 body();
                 clicks += row.clicked;
             }));
    EXPECT_EQ(clicks, 1);
}

TEST(MenuRows, SizingPassThenTheMenusWidth) {
    Themed ui;
    std::vector<float> short_widths, long_widths;
    std::vector<bool> sizing;
    Response short_row, long_row;
    widgets::TextFont body_font;
    // TextFont::current() is read while the window is being built, so it is the font that the row
    // labels use; the expected widths below are measured with it.
    auto body = [&] {
        body_font = widgets::TextFont::current();
        // The first frames bring the shortcut's face into the atlas.
        if (ImGui::GetFrameCount() < 3) menu_item("copy", "Copier", "Ctrl C");
        // Opened once, on frame 3. The popup then stays open by itself for the remaining frames.
        if (ImGui::GetFrameCount() == 3) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            // ImGui keeps a new auto-sized popup hidden while it measures the content. This
            // counter is above zero on such a frame, which tells the sizing pass from the visible
            // ones.
            sizing.push_back(ImGui::GetCurrentWindow()->HiddenFramesCannotSkipItems > 0);
            short_row = menu_item("copy", "Copier", "Ctrl C");
            long_row = menu_item("clipboard", "Coller les valeurs de la session", "Ctrl Maj V");
            short_widths.push_back(width(short_row));
            long_widths.push_back(width(long_row));
            ImGui::EndPopup();
        }
    };
    ui.in_window(8, body);
    // At least three popup frames are needed so that the first can be the sizing pass and the last
    // a settled one.
    ASSERT_GE(short_widths.size(), 3u);
    ASSERT_TRUE(sizing.front());
    ASSERT_FALSE(sizing.back());
    const widgets::TextFont mono = widgets::TextFont::of(widgets::mono_medium(11.0f));
    auto content = [&](const char* label, const char* shortcut) {
        // Left padding 6, icon 14, gap 10, label, gap 24, shortcut, right padding 6: 60 points
        // plus the two texts. A label of 40 and a shortcut of 36 would give 136.
        return 6.0f + 14.0f + 10.0f + widgets::measure(body_font, label).x + 24.0f +
               widgets::measure(mono, shortcut).x + 6.0f;
    };
    // While the menu measures itself, each row is as wide as its content with 24 points before
    // the shortcut; then every row spans the menu, as wide as its widest row.
    EXPECT_NEAR(short_widths.front(), content("Copier", "Ctrl C"), 0.01f);
    EXPECT_NEAR(long_widths.front(), content("Coller les valeurs de la session", "Ctrl Maj V"),
                0.01f);
    EXPECT_NEAR(short_widths.back(), long_widths.back(), 0.01f);
    // The settled menu is exactly as wide as the long row was in the sizing pass, so the rows do
    // not keep growing from one frame to the next.
    EXPECT_NEAR(long_widths.back(), long_widths.front(), 0.01f);
    const test_ui::DrawnText* shortcut = ui.find_text("Ctrl C");
    ASSERT_NE(shortcut, nullptr);
    // The shortcut ends 6 points before the row's right edge. The wider tolerance admits a text
    // position rounded to a whole pixel.
    EXPECT_NEAR(shortcut->pos.x + widgets::measure(mono, "Ctrl C").x, short_row.max.x - 6.0f, 0.6f);
}

TEST(MenuRows, CheckRowShowsTheSetting) {
    Themed ui;
    bool on = false;
    Response row;
    auto body = [&] {
        row = menu_check("grid-3x3", "Grille", on);
        // The caller flips the setting after the row has been drawn, so the new state shows on the
        // following frame; hence the extra frame before the check mark is counted.
        if (row.clicked) on = !on;
    };
    ui.in_window(3, body);
    ASSERT_EQ(ui.images().size(), 1u);  // no check mark, only 14 points of space
    EXPECT_EQ(ui.images()[0].tint, col(21));
    ui.click(centre(row), Themed::window(body));
    EXPECT_TRUE(on);
    ui.in_window(1, body);
    ASSERT_EQ(ui.images().size(), 2u);
    // When on, both the row's icon and the check mark take colour 23; when off, the icon alone is
    // drawn in colour 21.
    EXPECT_EQ(ui.images()[0].tint, col(23));
    EXPECT_EQ(ui.images()[1].tint, col(23));
    EXPECT_NEAR(ui.images()[1].max.x, row.max.x - 6.0f, 0.01f);
    // The two kinds of row are told apart by their identity even with one label.
    Response item;
    ui.in_window(2, [&] {
        row = menu_check("grid-3x3", "Grille", on);
        item = menu_item("grid-3x3", "Grille", "");
    });
    // Two items with one id would share their hover and press state in ImGui, so the kind of row
    // has to be part of the id.
    EXPECT_NE(row.id, item.id);
    // ImGui uses 0 for "no id".
    EXPECT_NE(row.id, 0u);
}

TEST(MenuRows, DisabledRowsAreDimmedAndIgnoreClicks) {
    Themed ui;
    Response row;
    int clicks = 0;
    auto body = [&] {
        row = menu_item_enabled(false, "zoom-out", "Réduire", "Ctrl \u2212");
        clicks += row.clicked;
    };
    ui.in_window(3, body);
    const test_ui::DrawnText* label = ui.find_text("Réduire");
    ASSERT_NE(label, nullptr);
    // 153 is 60 % of 255: text and icon are dimmed through their alpha.
    EXPECT_EQ((label->color >> IM_COL32_A_SHIFT) & 0xFF, 153u);
    EXPECT_EQ((ui.images()[0].tint >> IM_COL32_A_SHIFT) & 0xFF, 153u);
    ui.mouse_move(centre(row));
    ui.in_window(3, body);
    // Three frames pass with the pointer on the row, more than the one frame by which the
    // highlight lags, so a missing fill is not just a late one.
    EXPECT_FALSE(row.hovered);
    EXPECT_FALSE(painted(col(13), row));
    ui.click(centre(row), Themed::window(body));
    EXPECT_EQ(clicks, 0);
    // Enabled, the same row answers.
    ui.click(centre(row), Themed::window([&] {
                 // `row` is not assigned here: the click aims at the rectangle of the disabled
                 // row, and the enabled one stands in the same place as the first item of the
                 // window.
                 clicks += menu_item_enabled(true, "zoom-out", "Réduire", "").clicked;
             }));
    EXPECT_EQ(clicks, 1);
}


// A person holds the button for a tenth of a second, over several frames: the row of an open menu
// still answers on the release, once, however many frames the press lasted.
TEST(MenuRows, PressHeldOverFramesClicksOnRelease) {
    for (const int held_frames : {1, 2, 3, 6}) {
        SCOPED_TRACE(testing::Message() << held_frames << " frames held");
        // A new context for each duration, so each round starts with the menu closed and the count
        // at zero.
        Themed ui;
        int clicks = 0;
        Response row;
        ImVec2 menu{};
        auto body = [&] {
            // ImGui wants the matching End call only when the Begin call returned true, for the
            // bar as for the menu, so leaving early here is correct.
            if (!ImGui::BeginMainMenuBar()) return;
            if (ImGui::BeginMenu("Fichier")) {
                row = menu_item("folder-open", "Ouvrir…", "");
                clicks += row.clicked;
                ImGui::EndMenu();
            }
            // Whether the menu is open or closed, the bar's last item at this point is the menu's
            // title, so this is the place to click to open it.
            menu = {(ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2};
            ImGui::EndMainMenuBar();
        };
        // The body runs without the "essai" window because the main menu bar brings its own.
        ui.frames(3, body);
        ui.click(menu, body);
        ui.frames(3, body);
        // `row` is filled only while the menu is open, so a rectangle without height means that it
        // stayed closed.
        ASSERT_GT(row.max.y, row.min.y) << "the menu did not open";
        ui.mouse_move(centre(row));
        ui.frames(2, body);
        ui.mouse_down();
        ui.frames(held_frames, body);
        // Checked while the button is still down, so neither the press nor any held frame may
        // count.
        EXPECT_EQ(clicks, 0) << "a row acts on its release";
        ui.mouse_up();
        // The count covers both frames after the release, so a click reported twice would give 2.
        ui.frames(2, body);
        EXPECT_EQ(clicks, 1);
    }
}
TEST(Headings, TitlesHeadingsAndSeparators) {
    Themed ui;
    Response heading;
    ImVec2 before_v, after_v, before_h, after_h;
    ui.in_window(3, [&] {
        section_title("Apparence");
        heading = section_heading("Canaux");
        before_v = ImGui::GetCursorScreenPos();
        vertical_separator();
        // With no spacing the cursor stands right at the end of the rule, so the difference in x
        // is the rule's own width.
        ImGui::SameLine(0.0f, 0.0f);
        after_v = ImGui::GetCursorScreenPos();
        // Ends the shared line, so the horizontal rule starts on a new one.
        ImGui::NewLine();
        before_h = ImGui::GetCursorScreenPos();
        horizontal_separator();
        after_h = ImGui::GetCursorScreenPos();
    });
    const test_ui::DrawnText* title = ui.find_text("Apparence");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->color, col(21));
    const test_ui::DrawnText* h = ui.find_text("Canaux");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->color, col(19));
    EXPECT_NEAR(h->size, 14.0f, 0.01f);
    // The heading's rectangle is as high as its text size, with no padding of its own.
    EXPECT_NEAR(height(heading), 14.0f, 0.01f);

    // The vertical rule: 4 points, a 1 × 18 bar in colour 16, 4 points.
    EXPECT_NEAR(after_v.x - before_v.x, 9.0f, 0.01f);
    EXPECT_TRUE(painted(col(16), {before_v.x + 4, before_v.y}, {before_v.x + 5, before_v.y + 18}));
    // The area ends 2 points after the start and the slack adds 1, so it reaches 3, just short of
    // the bar at 4. A bar drawn without its left margin would be caught.
    EXPECT_FALSE(
        painted(col(16), {before_v.x - 20, before_v.y}, {before_v.x + 2, before_v.y + 18}));
    // The horizontal rule: 6 points, a line in colour 15 across the width, 6 points.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // 6 + 1 + 6 makes 13; ImGui adds its own item spacing below.
    EXPECT_NEAR(after_h.y - before_h.y, 13.0f + spacing, 0.01f);
    // The line lies between 6 and 7 points below the start, under the upper margin.
    EXPECT_TRUE(painted(col(15), {before_h.x, before_h.y + 6}, {before_h.x + 400, before_h.y + 7}));
}

}  // namespace
