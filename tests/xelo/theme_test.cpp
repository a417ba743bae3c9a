// Themes: names and labels, the palette of each theme, the visual style and text styles built
// from a palette, and when the theme is applied again.
#include "theme.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/style.hpp"
#include "tests/support_ui/headless_ui.hpp"

namespace {

using platform::Color32;
using platform::FontFamily;
using platform::FontId;
using platform::TextStyle;

// Sets LANG for the length of a block and puts the previous value back on exit, also when a
// failing ASSERT returns early. Labels depend on LANG, so a value left behind would change what
// later tests read.
struct LangScope {
    // The member initialiser runs before the constructor body, so saved holds the old language and
    // not the new one.
    explicit LangScope(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    ~LangScope() { LANG = saved; }
    std::uint8_t saved;
};

// The rows stand in the order of Theme::ALL, so a row's index is checked against both the position
// in ALL and the numeric value of the theme. Paper, for example, must be at index 1 and have the
// value 1.
TEST(Theme, NamesLabelsAndOlderNames) {
    const struct {
        Theme theme;
        const char* name;
        const char* fr;
        const char* en;
    } cases[] = {
        {Theme::System, "System", "Système", "System"},
        {Theme::Paper, "Paper", "Gravolinte Papier", "Gravolinte Paper"},
        {Theme::Night, "Night", "Gravolinte Nuit", "Gravolinte Night"},
        {Theme::Oscilloscope, "Oscilloscope", "Oscilloscope", "Oscilloscope"},
        {Theme::Lab, "Lab", "Laboratoire (papier millimétré)", "Lab (graph paper)"},
        {Theme::Draft, "Draft", "Brouillon (manuscrit)", "Draft (handwritten)"},
    };
    // ASSERT and not EXPECT: the loop below indexes ALL up to 5, so a shorter list has to end the
    // test here.
    ASSERT_EQ(Theme::ALL.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Theme::ALL[i], c.theme);
        EXPECT_EQ(static_cast<int>(c.theme.value), static_cast<int>(i));
        EXPECT_EQ(c.theme.name(), c.name);
        // from_name takes the untranslated name and not the label, so the result doesn't depend on
        // LANG.
        EXPECT_EQ(Theme::from_name(c.name), c.theme);
        {
            // The inner block ends before the English scope begins. That way the second LangScope
            // saves the original language instead of the 0 set here.
            LangScope fr(0);
            EXPECT_EQ(c.theme.label(), c.fr);
        }
        LangScope en(1);
        EXPECT_EQ(c.theme.label(), c.en);
    }
    // Two further names are still understood and map to Night and Paper. The match is exact:
    // "paper" in lower case gives nullopt, and so does a name that is not known.
    EXPECT_EQ(Theme::from_name("Dark"), Theme::Night);
    EXPECT_EQ(Theme::from_name("Light"), Theme::Paper);
    EXPECT_EQ(Theme::from_name("paper"), std::nullopt);
    EXPECT_EQ(Theme::from_name("Sombre"), std::nullopt);
    // Tests further down rely on these defaults. A plain Settings means Paper, hence PALETTES[0],
    // with filled buttons and a scale of 1.
    const Settings defaults;
    EXPECT_EQ(defaults.theme, Theme::Paper);
    EXPECT_EQ(defaults.font_size, 13.0f);
    EXPECT_FALSE(defaults.buttons);
    EXPECT_EQ(defaults.scale, 1.0f);
}

// System asks the desktop, while a named theme keeps its palette whatever the desktop says: Paper
// stays 0 on a dark desktop and Night stays 1 on a light one. A value outside the enum, here 9,
// ends at palette 4 like Draft.
TEST(Theme, PaletteOfEachTheme) {
    test_ui::HeadlessUi ui;
    const struct {
        Theme theme;
        // Three states: light, dark, or no answer from the desktop. No answer gives System the
        // light palette, 0.
        std::optional<bool> desktop_dark;
        std::uint8_t palette;
    } cases[] = {
        {Theme::System, std::nullopt, 0},
        {Theme::System, false, 0},
        {Theme::System, true, 1},
        {Theme::Paper, true, 0},
        {Theme::Night, false, 1},
        {Theme::Oscilloscope, {}, 2},
        {Theme::Lab, {}, 3},
        {Theme::Draft, {}, 4},
        {Theme(Theme::Value(9)), {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.theme.value));
        // The one HeadlessUi serves the whole table, so the desktop's answer is written for each
        // row. Otherwise the previous row's answer would still be in force.
        ui.system_theme().dark = c.desktop_dark;
        EXPECT_EQ(palette_for_theme(c.theme, ui.context()), c.palette);
    }
}

// Ties each visual to its palette slot, for each palette and with both button styles. Changing the
// meaning of a slot in theme::visuals therefore fails here, for the palettes in which the two
// slots differ in colour.
TEST(Theme, VisualsFromAPalette) {
    for (std::size_t i = 0; i < PALETTES.size(); ++i) {
        SCOPED_TRACE(i);
        const Palette& p = PALETTES[i];
        for (bool flat : {false, true}) {
            const platform::Visuals v = theme::visuals(p, flat);
            EXPECT_EQ(v.dark_mode, p.dark);
            EXPECT_EQ(v.weak_text_color, p[21]);
            EXPECT_EQ(v.text_edit_bg_color, p[11]);
            // With no global text colour set, the text colours checked below, which belong to the
            // widget states, can take effect.
            EXPECT_FALSE(v.override_text_color.has_value());
            const auto& w = v.widgets;
            EXPECT_EQ(w.noninteractive.bg_stroke.color, p[15]);
            EXPECT_EQ(w.noninteractive.bg_fill, p[8]);
            EXPECT_EQ(w.inactive.bg_stroke.color, p[16]);
            EXPECT_EQ(w.inactive.bg_stroke.width, 1.0f);
            // flat changes the resting fill alone. The border p[16] stays, and so does the hover
            // fill p[13], so a flat button still fills when the pointer is over it.
            EXPECT_EQ(w.inactive.bg_fill, flat ? Color32::transparent() : p[11]);
            EXPECT_EQ(w.inactive.weak_bg_fill, flat ? Color32::transparent() : p[11]);
            EXPECT_EQ(w.hovered.bg_stroke.color, p[17]);
            EXPECT_EQ(w.hovered.weak_bg_fill, p[13]);
            EXPECT_EQ(w.active.bg_stroke.color, p[23]);
            EXPECT_EQ(w.active.bg_fill, p[26]);
            // The open state is left out of the loop below because its text uses the accent slot
            // p[23], where the other four states use p[19].
            EXPECT_EQ(w.open.fg_stroke.color, p[23]);
            EXPECT_EQ(w.open.bg_fill, p[11]);
            for (const auto* s : {&w.noninteractive, &w.inactive, &w.hovered, &w.active}) {
                EXPECT_EQ(s->fg_stroke.color, p[19]);
                EXPECT_EQ(s->corner_radius, 4.0f);
                EXPECT_EQ(s->expansion, 0.0f);
            }
            EXPECT_EQ(v.selection.bg_fill, p[26]);
            EXPECT_EQ(v.selection.stroke.color, p[23]);
            EXPECT_EQ(v.hyperlink_color, p[23]);
            EXPECT_EQ(v.faint_bg_color, p[12]);
            // A palette with a painted paper has a non-zero paper_style, and its wells must be
            // transparent or they would cover the drawing. Text fields don't depend on this, as
            // text_edit_bg_color is p[11] in both cases.
            EXPECT_EQ(v.extreme_bg_color, p.paper_style == 0 ? p[11] : Color32::transparent());
            EXPECT_EQ(v.code_bg_color, p[11]);
            EXPECT_EQ(v.warn_fg_color, p[35]);
            EXPECT_EQ(v.error_fg_color, p[29]);
            EXPECT_EQ(v.window_corner_radius, 10.0f);
            // The extra parentheses are needed: without them the preprocessor would split the
            // braced value at its commas into several macro arguments.
            EXPECT_EQ(v.window_shadow, (platform::Shadow{{0, 20}, 50, 0, p[38]}));
            EXPECT_EQ(v.popup_shadow, (platform::Shadow{{0, 6}, 20, 0, p[38]}));
            EXPECT_EQ(v.window_fill, p[10]);
            EXPECT_EQ(v.window_stroke, (platform::Stroke{1.0f, p[16]}));
            EXPECT_EQ(v.menu_corner_radius, 6.0f);
            EXPECT_EQ(v.panel_fill, p[8]);
            EXPECT_FALSE(v.indent_has_left_vline);
            EXPECT_FALSE(v.striped);
            EXPECT_TRUE(v.slider_trailing_fill);
        }
    }
}

// text_styles derives the sizes from one base size f. Small is f - 2 but not below 9: 13 gives 11,
// while 10 would give 8 and is raised to 9. The limits on f itself are applied by theme::apply,
// not tested here.
TEST(Theme, TextStylesAndSpacing) {
    const FontFamily prop = FontFamily::proportional();
    const FontFamily semibold = FontFamily::named("Geist-SemiBold");
    const struct {
        float f;
        float small;
    } cases[] = {{13, 11}, {24, 22}, {9, 9}, {10, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        // Each case starts from a fresh stock style, so nothing written for the previous size can
        // make a check pass.
        platform::Style s = platform::Style::stock(false);
        // Read before text_styles runs, because that call must set the interactive height to 24
        // and leave the width as it was.
        const float min_width = s.spacing.interact_size.x;
        theme::text_styles(s, c.f);
        ASSERT_EQ(s.text_styles.size(), 6u);
        EXPECT_EQ(s.text_font(TextStyle::small()), (FontId{c.small, prop}));
        EXPECT_EQ(s.text_font(TextStyle::body()), (FontId{c.f, prop}));
        EXPECT_EQ(s.text_font(TextStyle::button()), (FontId{c.f, prop}));
        // Heading and monospace follow the base size: 13 gives 16 and 12. Monospace has no floor
        // of 9 as small has, so a base of 9 gives 8.
        EXPECT_EQ(s.text_font(TextStyle::heading()), (FontId{c.f + 3, semibold}));
        EXPECT_EQ(s.text_font(TextStyle::monospace()), (FontId{c.f - 1, FontFamily::monospace()}));
        // This style has a fixed size of 10 and does not follow the base size.
        EXPECT_EQ(s.text_font(TextStyle::named("micro")), (FontId{10, semibold}));
        const platform::Spacing& sp = s.spacing;
        EXPECT_EQ(sp.item_spacing.x, 8);
        EXPECT_EQ(sp.item_spacing.y, 6);
        EXPECT_EQ(sp.button_padding.x, 9);
        EXPECT_EQ(sp.button_padding.y, 4);
        EXPECT_EQ(sp.interact_size.y, 24);
        EXPECT_EQ(sp.interact_size.x, min_width);
        EXPECT_EQ(sp.window_margin, platform::Margin::same(10));
        EXPECT_EQ(sp.menu_margin, platform::Margin::same(6));
        EXPECT_EQ(sp.indent, 16);
        EXPECT_EQ(sp.slider_width, 120);
        EXPECT_EQ(sp.combo_width, 120);
        EXPECT_EQ(sp.scroll_bar_width, 8);
    }
}

TEST(Theme, FontDefinitions) {
    const platform::FontDefinitions d = theme::fonts();
    const struct {
        const char* name;
        // 0 means the size is not compared for that face; the presence and header checks below
        // still apply to it.
        std::size_t bytes;
    } faces[] = {
        {"Geist", 126048}, {"Geist-Medium", 127660}, {"Geist-SemiBold", 127872},
        {"GeistMono", 0},  {"GeistMono-Medium", 0},
    };
    for (const auto& f : faces) {
        SCOPED_TRACE(f.name);
        // The test must stop here when a face is absent, since at() on the next line would throw
        // for an unknown key.
        ASSERT_TRUE(d.font_data.count(f.name));
        const auto bytes = d.font_data.at(f.name);
        if (f.bytes) {
            EXPECT_EQ(bytes.size(), f.bytes);
        }
        // Guards the two indexed reads below against an empty or truncated face.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0);  // TrueType: version 1.0
        EXPECT_EQ(bytes[1], 1);
    }
    using Families = std::vector<std::string>;
    // The expected lists are built from the toolkit's own defaults instead of being spelled out,
    // so the test holds whichever faces those defaults contain.
    const platform::FontDefinitions base = platform::FontDefinitions::defaults();
    const Families prop = base.families.at(FontFamily::proportional());
    const Families mono = base.families.at(FontFamily::monospace());
    // Builds an expected family: the given face first, then the default list unchanged. Vectors
    // compare in order, so a Geist face appended at the end of its family would fail.
    auto then = [](std::string first, const Families& rest) {
        Families f{std::move(first)};
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    };
    EXPECT_EQ(d.families.at(FontFamily::proportional()), then("Geist", prop));
    EXPECT_EQ(d.families.at(FontFamily::monospace()), then("GeistMono", mono));
    // The named families need the default faces behind them too, or characters that Geist lacks
    // would have no fallback in headings. The two proportional weights fall back to the
    // proportional list and the monospace weight to the monospace one.
    EXPECT_EQ(d.families.at(FontFamily::named("Geist-Medium")), then("Geist-Medium", prop));
    EXPECT_EQ(d.families.at(FontFamily::named("Geist-SemiBold")), then("Geist-SemiBold", prop));
    EXPECT_EQ(d.families.at(FontFamily::named("GeistMono-Medium")), then("GeistMono-Medium", mono));
    // The toolkit's own faces stay, behind the Geist ones.
    for (const auto& [name, bytes] : base.font_data) EXPECT_TRUE(d.font_data.count(name));
}

// ---- applying ----

struct Themed : test_ui::HeadlessUi {
    // The theme's text styles refer to families such as Geist-SemiBold, so the fonts are loaded
    // before a test applies a theme and draws with them.
    Themed() { load_fonts(theme::fonts()); }
};

// ImGui keeps style colours as floats. Packing them back to 8 bits per channel allows an exact
// comparison with platform::to_imgui. Call it after a frame, because apply alone does not yet
// write ImGui's style.
ImU32 imgui_colour(ImGuiCol c) {
    return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[c]);
}

TEST(ThemeApply, SetsPaletteStylesZoomAndRecord) {
    Themed ui;
    // A new context has no record of an applied theme, and this is how a first application can be
    // told from a repeated one.
    EXPECT_FALSE(theme::applied(ui.context()).has_value());
    Settings s;
    s.theme = Theme::Oscilloscope;
    // Both values are beyond their limits: the text size 30 is drawn at 24 and the scale 3 becomes
    // a zoom of 2. The record must nevertheless keep 30 and 3.
    s.font_size = 30;
    s.scale = 3;
    theme::apply(ui.context(), s);
    EXPECT_EQ(palette_index, 2);
    EXPECT_EQ(platform::theme_preference(), platform::ThemePreference::Dark);
    EXPECT_EQ(platform::zoom_factor(), 2.0f);
    const auto a = theme::applied(ui.context());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->font_size, 30.0f);  // as given, not clamped
    EXPECT_EQ(a->scale, 3.0f);
    EXPECT_EQ(a->palette, 2);
    EXPECT_FALSE(a->buttons);
    // Both styles carry the palette's visuals and the clamped text sizes.
    for (const platform::Style* st : {&platform::dark_style(), &platform::light_style()}) {
        // The toolkit holds a dark and a light style and uses one of them by preference. Filling
        // both means that a switch between them can't bring back stock colours.
        EXPECT_EQ(st->visuals.window_fill, PALETTES[2][10]);
        EXPECT_EQ(st->text_font(TextStyle::body()).size, 24.0f);
        EXPECT_EQ(st->text_font(TextStyle::small()).size, 22.0f);
    }
    // The new style reaches ImGui during a frame, so the ImGui checks come after this one.
    ui.frame([] {});
    EXPECT_EQ(imgui_colour(ImGuiCol_WindowBg), platform::to_imgui(PALETTES[2][10]));
    EXPECT_EQ(imgui_colour(ImGuiCol_Text), platform::to_imgui(PALETTES[2][19]));
    EXPECT_EQ(ImGui::GetStyle().WindowRounding, 10.0f);
    // The size is read inside the frame, where ImGui has a current font. It is in points, so the
    // zoom of 2 does not turn 24 into 48.
    ui.frame([] { EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 24.0f); });

    s.theme = Theme::Lab;
    // Now the lower limits: 5 is raised to 9, small would then be 7 and is raised to 9 as well,
    // and the scale 0.2 becomes 0.5.
    s.font_size = 5;
    s.scale = 0.2f;
    theme::apply(ui.context(), s);
    EXPECT_EQ(platform::theme_preference(), platform::ThemePreference::Light);
    EXPECT_EQ(platform::zoom_factor(), 0.5f);
    EXPECT_EQ(platform::style().text_font(TextStyle::small()).size, 9.0f);
    EXPECT_EQ(platform::style().text_font(TextStyle::body()).size, 9.0f);
    // NaN is not clamped to either end of the range; it is applied as 1.
    s.scale = std::numeric_limits<float>::quiet_NaN();
    theme::apply(ui.context(), s);
    EXPECT_EQ(platform::zoom_factor(), 1.0f);
}

// The zoom factor is handed over only when the scale changed since the last apply, so a zoom
// set meanwhile by other means stays.
TEST(ThemeApply, ZoomOnlyWhenTheScaleChanged) {
    Themed ui;
    Settings s;
    s.scale = 1.25f;
    theme::apply(ui.context(), s);
    EXPECT_EQ(platform::zoom_factor(), 1.25f);
    platform::set_zoom_factor(1.75f);
    // A change of theme makes this a real application with new content, yet the scale still equals
    // the recorded 1.25, so the zoom of 1.75 is left alone.
    s.theme = Theme::Night;
    theme::apply(ui.context(), s);
    EXPECT_EQ(platform::zoom_factor(), 1.75f);
    // 1.5 differs from the recorded 1.25, so it is handed over and replaces the 1.75 set from
    // outside.
    s.scale = 1.5f;
    theme::apply(ui.context(), s);
    EXPECT_EQ(platform::zoom_factor(), 1.5f);
}

TEST(ThemeApply, FlatButtonsAndWells) {
    Themed ui;
    Settings s;
    s.buttons = true;
    theme::apply(ui.context(), s);
    ui.frame([] {});
    const Palette& p = PALETTES[0];
    // Only the alpha is compared, since a fully transparent fill shows nothing whatever its colour
    // channels are.
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Button].w, 0.0f);
    EXPECT_EQ(imgui_colour(ImGuiCol_ButtonHovered), platform::to_imgui(p[13]));
    EXPECT_EQ(imgui_colour(ImGuiCol_Border), platform::to_imgui(p[16]));
    EXPECT_EQ(ImGui::GetStyle().FrameBorderSize, 1.0f);
    EXPECT_EQ(imgui_colour(ImGuiCol_FrameBg), platform::to_imgui(p[11]));

    // Painted papers show through the wells; text fields keep colour 11 in every theme.
    for (Theme t : {Theme::Lab, Theme::Draft, Theme::Oscilloscope, Theme::Paper, Theme::Night}) {
        s.theme = t;
        theme::apply(ui.context(), s);
        // palette_index is written by apply, so the palette has to be looked up after that call.
        const Palette& pal = PALETTES[palette_index];
        EXPECT_EQ(platform::style().visuals.extreme_bg_color.a, pal.paper_style == 0 ? 255 : 0);
        ui.frame([] {});
        EXPECT_EQ(imgui_colour(ImGuiCol_FrameBg), platform::to_imgui(pal[11]));
    }
}

// Resting widgets are at least 24 points high.
TEST(ThemeApply, WidgetsAreAtLeastTheInteractiveHeight) {
    Themed ui;
    theme::apply(ui.context(), Settings{});
    float height = 0;
    // The height is overwritten in each frame, so the value checked comes from the third one, when
    // the layout has settled.
    ui.frames(3, [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("boutons");
        ImGui::Button("Appliquer");
        height = ImGui::GetItemRectSize().y;
        ImGui::End();
    });
    // The default 13-point text with a padding of 4 above and below would come to 21, so a height
    // of 24 must come from the minimum. The point of slack above leaves room for rounding.
    EXPECT_GE(height, 24.0f);
    EXPECT_LE(height, 25.0f);
}

// ---- re-applying ----

struct Counts {
    // Running totals of the toolkit. Only the difference between two readings means anything,
    // because earlier tests in the same process have already moved them.
    std::uint64_t styles, fonts, images;
    static Counts now() {
        return {platform::style_installs(), platform::font_rebuilds(),
                platform::image_rasterisations()};
    }
};

TEST(EnsureApplied, OnlyWhenSomethingChanged) {
    Themed ui;
    Settings s;
    theme::apply(ui.context(), s);
    // This frame writes the style of the apply above. Without it that write would fall into the
    // counted frames, and the check for no further install would fail.
    ui.frame([] {});
    const Counts start = Counts::now();
    ui.frames(5, [&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(platform::style_installs(), start.styles);
    EXPECT_EQ(platform::font_rebuilds(), start.fonts);

    const struct {
        const char* what;
        // The changes add up on one Settings, so the order of the rows matters. The last row goes
        // from 40 to 50, and both are drawn at 24.
        void (*change)(Settings&);
        // Fonts depend on the size at which they are drawn, so text size and scale rebuild them
        // while colours and flat buttons do not. Going from 40 to 50 still installs a style, since
        // the record holds sizes as given, but the drawn size stays the same and no font is
        // rebuilt.
        bool fonts_rebuilt;
    } changes[] = {
        {"theme", [](Settings& x) { x.theme = Theme::Draft; }, false},
        {"flat buttons", [](Settings& x) { x.buttons = true; }, false},
        {"font size", [](Settings& x) { x.font_size = 15; }, true},
        {"scale", [](Settings& x) { x.scale = 1.5f; }, true},
        {"font size beyond the clamp", [](Settings& x) { x.font_size = 40; }, true},
        {"another size beyond the clamp", [](Settings& x) { x.font_size = 50; }, false},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change(s);
        const Counts before = Counts::now();
        // Several frames per change, so that an application repeated in each frame would show as
        // more than one install.
        ui.frames(4, [&] { theme::ensure_applied(ui.context(), s); });
        EXPECT_EQ(platform::style_installs(), before.styles + 1);
        EXPECT_EQ(platform::font_rebuilds(), before.fonts + (c.fonts_rebuilt ? 1 : 0));
    }
    // A non-finite scale is applied once, not in every frame.
    s.scale = std::numeric_limits<float>::quiet_NaN();
    // NaN is not equal to itself, so a plain comparison with the recorded scale would find a
    // change in each frame. Of the four frames here, one may install a style.
    const Counts before = Counts::now();
    ui.frames(4, [&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(platform::style_installs(), before.styles + 1);
}

TEST(EnsureApplied, SystemThemeFollowsTheDesktop) {
    Themed ui;
    Settings s;
    s.theme = Theme::System;
    ui.system_theme().dark = false;
    theme::apply(ui.context(), s);
    EXPECT_EQ(palette_index, 0);
    // Read before the first frame, while the style of the apply above is still waiting to be
    // written. That is why the count rises by one although nothing changes in the three frames
    // below.
    const std::uint64_t installs = platform::style_installs();
    ui.frames(3, [&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(platform::style_installs(), installs + 1);  // the first apply, written once

    ui.system_theme().dark = true;
    // No setting changes here. ensure_applied has to ask the desktop again and compare the
    // resulting palette with the one in use, and the index moves within this same frame.
    ui.frame([&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(palette_index, 1);
    ui.frames(3, [&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(platform::style_installs(), installs + 2);
    EXPECT_EQ(imgui_colour(ImGuiCol_WindowBg), platform::to_imgui(PALETTES[1][10]));

    // The desktop falling silent counts as light.
    ui.system_theme().dark.reset();
    ui.frames(2, [&] { theme::ensure_applied(ui.context(), s); });
    EXPECT_EQ(palette_index, 0);
}

// Something else moved the palette index: the next frame puts it back.
TEST(EnsureApplied, RepairsAPaletteIndexChangedElsewhere) {
    Themed ui;
    Settings s;
    s.theme = Theme::Lab;
    theme::apply(ui.context(), s);
    palette_index = 9;  // read as 0, which is not Lab's
    // Settings and desktop are unchanged, so the index is the one difference that can trigger the
    // repair. No frame is run: the index must be right as soon as the call returns.
    theme::ensure_applied(ui.context(), s);
    EXPECT_EQ(palette_index, 3);
}

}  // namespace
