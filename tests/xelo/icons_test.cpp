// The embedded icon set and the icon widgets.
#include "icons.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;

// What names the program draws is checked where they are named (the menus, the palette, the
// window kinds: menu_icons_test); here, that every drawing of the table is whole.
TEST(IconSet, HoldsTheNamedDrawingsSortedAndWhite) {
    ASSERT_FALSE(ICON_NAMES.empty());
    // Strict less-than on each neighbouring pair rejects a duplicate name as well as a misplaced
    // one. The loops below pass trivially on an empty table, which is why the assertion above
    // comes first.
    for (std::size_t i = 1; i < ICON_NAMES.size(); ++i) {
        EXPECT_LT(ICON_NAMES[i - 1].name, ICON_NAMES[i].name);
    }
    for (const IconEntry& e : ICON_NAMES) {
        SCOPED_TRACE(std::string(e.name));
        // These are literal text searches: the order of the attributes is free, but a lower-case
        // #ffffff or different quoting fails.
        EXPECT_NE(e.svg.find("viewBox=\"0 0 24 24\""), std::string_view::npos);
        EXPECT_NE(e.svg.find("stroke=\"#FFFFFF\""), std::string_view::npos);
        EXPECT_EQ(e.svg.find("currentColor"), std::string_view::npos);
        EXPECT_NE(e.svg.find("stroke-width=\"2\""), std::string_view::npos);
        EXPECT_NE(e.svg.find("stroke-linecap=\"round\""), std::string_view::npos);
        EXPECT_NE(e.svg.find("stroke-linejoin=\"round\""), std::string_view::npos);
        EXPECT_NE(e.svg.find("fill=\"none\""), std::string_view::npos);
    }
    for (const char* name : {"activity", "circle-help", "triangle-alert", "trash-2", "zoom-in",
                             "zoom-out", "sun-moon", "languages", "film", "key-round", "x"}) {
        // The name is streamed into the message because SCOPED_TRACE above covers only the table
        // loop.
        EXPECT_TRUE(icon_svg(name).has_value()) << name;
    }
}

// Where each drawing comes from, and which texts keep the licence comment.
TEST(IconSet, SourcesOfTheDrawings) {
    // Checked in both directions: a listed drawing that gains the comment fails, and so does an
    // unlisted one without it. Adding a drawing with no licence comment means adding its name
    // here.
    const std::set<std::string_view> without_comment = {
        "circle-dot", "crosshair", "move-horizontal", "move-up-right", "ruler"};
    const std::set<std::string_view> newer = {"undo-2", "shield-x", "history",
                                              "decimals-arrow-left", "decimals-arrow-right"};
    for (const IconEntry& e : ICON_NAMES) {
        SCOPED_TRACE(std::string(e.name));
        // rfind with position 0 can only match at the very start, so this is a starts-with test
        // that never scans the whole text.
        const bool commented = e.svg.rfind("<!-- @license lucide-static v", 0) == 0;
        EXPECT_EQ(commented, !without_comment.count(e.name));
        if (!commented) {
            EXPECT_EQ(e.svg.rfind("<svg", 0), 0u);
            // Without the comment there is no version to read, so the check below is skipped.
            continue;
        }
        const bool from_newer = e.svg.find("v1.41.0 - ISC") != std::string_view::npos;
        EXPECT_EQ(from_newer, newer.count(e.name) == 1);
    }
    // "unlock" is the open padlock, published as lock-open.
    const auto unlock = icon_svg("unlock");
    ASSERT_TRUE(unlock.has_value());
    EXPECT_NE(unlock->find("lucide-lock-open"), std::string_view::npos);
}

// A different case, a prefix, a trailing space and the empty name all miss, so lookup neither
// trims nor folds its argument.
TEST(IconSet, LookupIsExact) {
    EXPECT_FALSE(icon_svg("Trash-2").has_value());
    EXPECT_FALSE(icon_svg("trash").has_value());
    EXPECT_FALSE(icon_svg("trash-2 ").has_value());
    EXPECT_FALSE(icon_svg("").has_value());
    EXPECT_FALSE(icon("Trash-2").has_value());

    const auto src = icon("unlock");
    ASSERT_TRUE(src.has_value());
    // The address is built from the name asked for, not from the published name: it ends in
    // unlock.svg although the drawing is lock-open.
    EXPECT_EQ(src->uri, "bytes://lucide/unlock.svg");
    // The bytes are the stored text itself, not a copy.
    EXPECT_EQ(reinterpret_cast<const char*>(src->bytes.data()), icon_svg("unlock")->data());
    EXPECT_EQ(src->bytes.size(), icon_svg("unlock")->size());
}

TEST(IconImage, UnknownNamesShowTheQuestionMark) {
    const platform::Image known = icon_image("trash-2", Color32::rgb(1, 2, 3), 18);
    EXPECT_EQ(known.source.uri, "bytes://lucide/trash-2.svg");
    EXPECT_EQ(known.size.x, 18);
    EXPECT_EQ(known.size.y, 18);
    EXPECT_EQ(known.tint, Color32::rgb(1, 2, 3));
    // The capital T makes the exact lookup miss, so circle-help stands in, and the requested size
    // of 40 still applies to it.
    const platform::Image unknown = icon_image("Trash-2", Color32::rgb(1, 2, 3), 40);
    EXPECT_EQ(unknown.source.uri, "bytes://lucide/circle-help.svg");
    EXPECT_EQ(unknown.size.x, 40);

    // tinted_icon takes its colour from the global palette_index at the time of the call, so the
    // index is set before each one.
    for (std::uint8_t p = 0; p < 5; ++p) {
        palette_index = p;
        const platform::Image t = tinted_icon("Trash-2");
        EXPECT_EQ(t.source.uri, "bytes://lucide/circle-help.svg");
        EXPECT_EQ(t.size.x, 14);
        EXPECT_EQ(t.tint, PALETTES[p][20]);
    }
    // The index is shared by the whole test program, and the tests below compare against
    // PALETTES[0]. EXPECT failures in the loop don't return early, so this line is still reached.
    palette_index = 0;
}

// Every drawing of the set rasterises to a visible white picture.
TEST(IconImage, EveryIconRasterises) {
    for (const IconEntry& e : ICON_NAMES) {
        SCOPED_TRACE(std::string(e.name));
        const auto px = platform::rasterize_svg(icon(e.name)->bytes, 28, 28);
        ASSERT_TRUE(px.has_value());
        int opaque = 0;
        // Four bytes per pixel, alpha last: 28 × 28 gives 784 steps.
        for (std::size_t i = 0; i < px->rgba.size(); i += 4) {
            // Only pixels more than half opaque count, which leaves out the faint edges of the
            // strokes.
            if (px->rgba[i + 3] > 128) {
                ++opaque;
                EXPECT_EQ(px->rgba[i], 255);
                EXPECT_EQ(px->rgba[i + 1], 255);
                EXPECT_EQ(px->rgba[i + 2], 255);
            }
        }
        // A blank picture would give 0 here and pass the colour checks without running any of
        // them.
        EXPECT_GT(opaque, 10);
    }
}

// The base is constructed before this body runs, so context() is available when the theme is
// applied.
struct Themed : test_ui::HeadlessUi {
    Themed() {
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
};

TEST(IconImage, DrawnWithItsTintAtTheShownSize) {
    Themed ui;
    auto body = [] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("icones");
        platform::add_image(icon_image("triangle-alert", Color32::rgb(255, 0, 0), 14));
        platform::add_image(tinted_icon("nom-inconnu"));
        ImGui::End();
    };
    // Two images per frame over three frames, yet images() holds two: it reports the last frame
    // only, in drawing order.
    ui.frames(3, body);
    ASSERT_EQ(ui.images().size(), 2u);
    const test_ui::DrawnImage& red = ui.images()[0];
    EXPECT_EQ(red.tint, IM_COL32(255, 0, 0, 255));
    EXPECT_NEAR(red.max.x - red.min.x, 14.0f, 0.01f);
    EXPECT_NEAR(red.max.y - red.min.y, 14.0f, 0.01f);
    // The picture itself is white: the tint alone makes it red.
    const platform::RgbaPixels* px = ui.texture_pixels(red.texture);
    ASSERT_NE(px, nullptr);
    // The texture is as wide as the shown size, so the drawing is rasterised at 14 px rather than
    // scaled down from a larger one.
    EXPECT_EQ(px->width, 14);
    bool any = false;
    for (std::size_t i = 0; i < px->rgba.size(); i += 4) {
        // Colour has no visible effect at zero alpha. The flag then proves that at least one pixel
        // was really checked.
        if (px->rgba[i + 3] == 0) continue;
        any = true;
        EXPECT_EQ(px->rgba[i], 255);
        EXPECT_EQ(px->rgba[i + 1], 255);
        EXPECT_EQ(px->rgba[i + 2], 255);
    }
    EXPECT_TRUE(any);
    const test_ui::DrawnImage& fallback = ui.images()[1];
    EXPECT_EQ(fallback.tint, platform::to_imgui(PALETTES[0][20]));
    // Two pictures, rasterised once each however many frames show them.
    EXPECT_EQ(platform::image_rasterisations(), 2u);
}

TEST(IconLabel, IconThenTextInOneColour) {
    Themed ui;
    // Captured by reference and overwritten each frame, so after frames() it holds the response of
    // the last one.
    platform::Response r;
    const Color32 colour = PALETTES[0][29];
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("avertissement");
        r = icon_label("triangle-alert", colour, "Canal introuvable");
        ImGui::End();
    };
    ui.frames(3, body);
    ASSERT_EQ(ui.images().size(), 1u);
    const test_ui::DrawnImage& img = ui.images()[0];
    EXPECT_EQ(img.tint, platform::to_imgui(colour));
    const test_ui::DrawnText* t = ui.find_text("Canal introuvable");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, platform::to_imgui(colour));
    EXPECT_GT(t->pos.x, img.max.x);
    // The response spans both parts: it starts at the icon's left edge and reaches at least the
    // start of the text.
    EXPECT_NEAR(r.min.x, img.min.x, 0.01f);
    EXPECT_GE(r.max.x, t->pos.x);

    // Two pixels in from the left edge lies over the icon, so the hover check shows that the icon
    // counts as part of the label and not just the text.
    ui.mouse_move({r.min.x + 2, (r.min.y + r.max.y) / 2});
    ui.frames(2, body);
    EXPECT_TRUE(r.hovered);
}

TEST(IconMenu, SubmenuEntryWithIconOpensOnHover) {
    Themed ui;
    platform::Response entry;
    // Counts the runs of the content callback, which tells a closed submenu from an open one.
    int content_frames = 0;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        // BeginMenuBar returns false without this flag, and nothing inside would be drawn.
        ImGui::Begin("hote", nullptr, ImGuiWindowFlags_MenuBar);
        if (ImGui::BeginMenuBar()) {
            if (ImGui::BeginMenu("Affichage")) {
                entry = icon_menu("sun-moon", "Thème", [&] {
                    ++content_frames;
                    ImGui::MenuItem("Gravolinte Papier");
                });
                ImGui::EndMenu();
            }
            ImGui::EndMenuBar();
        }
        ImGui::End();
    };
    // Open the "Affichage" menu by clicking its title.
    ui.frames(2, body);
    const test_ui::DrawnText* title = ui.find_text("Affichage");
    ASSERT_NE(title, nullptr);
    ui.click({title->pos.x + 5, title->pos.y + 5}, body);
    ui.frames(2, body);
    ASSERT_TRUE(ui.drew_text("Thème"));
    // The outer menu is open at this point but the pointer is still on its title, so the content
    // must not have run yet.
    EXPECT_EQ(content_frames, 0);

    // The entry: icon in colour 21 at 14 × 14, then the label in colour 19 after it.
    const test_ui::DrawnText* label = ui.find_text("Thème");
    EXPECT_EQ(label->color, platform::to_imgui(PALETTES[0][19]));
    const test_ui::DrawnImage* icon_drawn = nullptr;
    // The icon is picked out by its tint; if no image has it, the pointer stays null and the
    // assertion below ends the test.
    for (const auto& img : ui.images()) {
        if (img.tint == platform::to_imgui(PALETTES[0][21])) icon_drawn = &img;
    }
    ASSERT_NE(icon_drawn, nullptr);
    EXPECT_NEAR(icon_drawn->max.x - icon_drawn->min.x, 14.0f, 0.01f);
    EXPECT_LT(icon_drawn->max.x, label->pos.x);
    // The gap is 10 px: an icon ending at x = 34 puts the label at 44, give or take half a pixel.
    EXPECT_NEAR(label->pos.x - icon_drawn->max.x, 10.0f, 0.5f);
    EXPECT_GE(entry.max.x, label->pos.x);

    // Resting the pointer on the entry opens the submenu, which runs the content.
    ui.mouse_move({label->pos.x + 4, label->pos.y + 4});
    ui.frames(4, body);
    EXPECT_TRUE(entry.hovered);
    // The counter shows that the content ran, and the text check shows that the submenu is still
    // open in the last frame.
    EXPECT_GT(content_frames, 0);
    EXPECT_TRUE(ui.drew_text("Gravolinte Papier"));
}

}  // namespace
