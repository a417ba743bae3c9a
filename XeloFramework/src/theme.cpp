/*
 * Holds the five colour palettes and turns the user's settings into the style of an ImGui context.
 * A theme is resolved to a palette index, from which visuals, text styles and the dark or light
 * preference are derived; apply installs them, sets the zoom and leaves a record in the context's
 * memory. ensure_applied compares that record with the settings and calls apply only when
 * something differs. The active index is also kept in `palette_index`, outside the record, so both
 * have to match. Functions that take a context make it current for their duration.
 */
#include "theme.hpp"

#include <algorithm>
#include <cmath>

#include "base/i18n.hpp"
#include "platform/gui/context_memory.hpp"
#include "platform/gui/dark_mode.hpp"
#include "platform/gui/repaint.hpp"

namespace xelo_res {
// Arrays declared without a length have no usable sizeof here, so each font comes with its size as
// a second symbol.
extern const unsigned char geist_regular[];
extern const std::size_t geist_regular_size;
extern const unsigned char geist_medium[];
extern const std::size_t geist_medium_size;
extern const unsigned char geist_semibold[];
extern const std::size_t geist_semibold_size;
extern const unsigned char geist_mono_regular[];
extern const std::size_t geist_mono_regular_size;
extern const unsigned char geist_mono_medium[];
extern const std::size_t geist_mono_medium_size;
}  // namespace xelo_res

using platform::Color32;
using platform::FontFamily;
using platform::FontId;
using platform::Stroke;
using platform::TextStyle;

namespace {

constexpr Color32 c(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color32::rgb(r, g, b);
}
// Expects channels already multiplied by alpha: the shadow 2, 3, 5, 26 is a dark colour at about
// 10 percent opacity (26 / 255).
constexpr Color32 c(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return Color32::premultiplied(r, g, b, a);
}

// Makes a context current for the length of a scope.
class ContextScope {
  public:
    // A null context leaves the current one in place; the destructor restores the earlier context
    // in both cases.
    explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) {
        if (ctx != nullptr) ImGui::SetCurrentContext(ctx);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    ImGuiContext* previous_;
};

// Float settings compare exactly; a NaN equals itself, so a stored NaN does not re-apply the
// theme in every frame.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

platform::MemoryId applied_id() {
    // The identifier is computed once and then reused, as ensure_applied asks for it at each call.
    static const platform::MemoryId ID = platform::memory_id(theme::APPLIED_ID);
    return ID;
}

}  // namespace

// The order is fixed by palette_for_theme, which returns positions in this array. Each palette
// holds 48 colours, then its paper style (0 for Paper and Night, 1 to 3 for the others), then
// whether it is dark. Code elsewhere picks colours by number, so an entry must keep its role in
// all five. A sixth palette also means raising the limit of 4 tested in paint_paper_background and
// ensure_applied.
const std::array<Palette, 5> PALETTES = {{
    // Paper
    Palette{{{
                c(30, 58, 138),   c(19, 122, 78),   c(201, 138, 0),   c(59, 98, 196),    // 0..3
                c(158, 40, 32),   c(62, 136, 96),   c(58, 63, 78),    c(108, 139, 218),  // 4..7
                c(253, 252, 250), c(247, 245, 240), c(253, 252, 250), c(246, 247, 250),  // 8..11
                c(250, 251, 252), c(241, 243, 247), c(233, 236, 242), c(233, 236, 242),  // 12..15
                c(221, 225, 235), c(164, 170, 184), c(125, 131, 148), c(12, 14, 20),     // 16..19
                c(58, 63, 78),    c(90, 96, 114),   c(164, 170, 184), c(30, 58, 138),    // 20..23
                c(21, 46, 107),   c(59, 98, 196),   c(237, 241, 250), c(217, 225, 245),  // 24..27
                c(253, 252, 250), c(200, 50, 42),   c(251, 238, 236), c(248, 217, 214),  // 28..31
                c(255, 243, 241), c(19, 122, 78),   c(211, 235, 221), c(201, 138, 0),    // 32..35
                c(251, 243, 222), c(247, 231, 187), c(2, 3, 5, 26),   c(253, 252, 250),  // 36..39
                c(90, 96, 114),   c(12, 14, 20),    c(200, 50, 42),   c(201, 206, 218),  // 40..43
                c(233, 236, 242), c(164, 170, 184), c(15, 118, 60),   c(192, 40, 34),    // 44..47
            }},
            0,
            false},
    // Night
    Palette{{{
                c(108, 168, 255), c(83, 224, 138),  c(245, 194, 66),  c(90, 214, 232),   // 0..3
                c(255, 138, 130), c(185, 155, 245), c(198, 206, 224), c(255, 165, 90),   // 4..7
                c(12, 14, 20),    c(18, 20, 28),    c(12, 14, 20),    c(16, 18, 26),     // 8..11
                c(14, 16, 23),    c(23, 25, 35),    c(38, 42, 54),    c(23, 25, 35),     // 12..15
                c(30, 33, 43),    c(58, 63, 78),    c(90, 96, 114),   c(241, 243, 247),  // 16..19
                c(201, 206, 218), c(125, 131, 148), c(58, 63, 78),    c(91, 132, 232),   // 20..23
                c(115, 152, 238), c(108, 139, 218), c(22, 32, 58),    c(29, 44, 80),     // 24..27
                c(12, 14, 20),    c(232, 81, 71),   c(43, 23, 21),    c(79, 36, 32),     // 28..31
                c(255, 243, 241), c(63, 176, 124),  c(18, 41, 30),    c(229, 169, 59),   // 32..35
                c(42, 33, 19),    c(74, 58, 27),    c(0, 0, 0, 120),  c(12, 14, 20),     // 36..39
                c(164, 170, 184), c(233, 236, 242), c(218, 76, 67),   c(58, 63, 78),     // 40..43
                c(26, 29, 39),    c(58, 63, 78),    c(83, 224, 138),  c(255, 138, 130),  // 44..47
            }},
            0,
            true},
    // Oscilloscope
    Palette{{{
                c(61, 255, 110),  c(255, 225, 74),  c(74, 217, 255),  c(255, 106, 213),  // 0..3
                c(182, 255, 58),  c(255, 159, 69),  c(126, 232, 255), c(208, 255, 138),  // 4..7
                c(7, 17, 11),     c(11, 24, 16),    c(16, 34, 23),    c(4, 13, 8),       // 8..11
                c(9, 20, 9),      c(23, 48, 33),    c(31, 74, 48),    c(20, 51, 34),     // 12..15
                c(31, 81, 54),    c(47, 107, 72),   c(79, 158, 106),  c(188, 245, 201),  // 16..19
                c(143, 212, 162), c(92, 168, 118),  c(47, 92, 64),    c(47, 216, 102),   // 20..23
                c(90, 232, 135),  c(61, 255, 110),  c(16, 42, 26),    c(31, 81, 54),     // 24..27
                c(3, 20, 9),      c(255, 90, 74),   c(42, 16, 12),    c(90, 32, 24),     // 28..31
                c(3, 20, 9),      c(61, 255, 110),  c(16, 42, 26),    c(255, 210, 74),   // 32..35
                c(42, 36, 16),    c(90, 74, 24),    c(0, 0, 0, 140),  c(4, 13, 8),       // 36..39
                c(79, 158, 106),  c(200, 255, 212), c(255, 210, 74),  c(31, 107, 62),    // 40..43
                c(17, 58, 36),    c(26, 88, 51),    c(61, 255, 110),  c(255, 106, 90),   // 44..47
            }},
            1,
            true},
    // Lab
    Palette{{{
                c(18, 63, 140),   c(11, 111, 87),   c(156, 69, 8),    c(94, 54, 164),    // 0..3
                c(10, 100, 124),  c(39, 107, 39),   c(156, 36, 62),   c(96, 104, 16),    // 4..7
                c(237, 242, 234), c(227, 235, 225), c(251, 253, 248), c(245, 249, 243),  // 8..11
                c(243, 247, 241), c(219, 230, 218), c(205, 220, 208), c(205, 220, 208),  // 12..15
                c(169, 194, 175), c(125, 160, 134), c(125, 160, 134), c(27, 42, 30),     // 16..19
                c(58, 74, 61),    c(83, 99, 87),    c(169, 194, 175), c(26, 110, 82),    // 20..23
                c(18, 87, 63),    c(42, 138, 104),  c(215, 232, 223), c(181, 211, 195),  // 24..27
                c(255, 255, 255), c(176, 48, 31),   c(246, 225, 220), c(236, 194, 184),  // 28..31
                c(255, 255, 255), c(39, 107, 39),   c(220, 235, 217), c(156, 106, 8),    // 32..35
                c(246, 237, 214), c(234, 215, 168), c(2, 3, 5, 26),   c(252, 253, 248),  // 36..39
                c(83, 99, 87),    c(27, 42, 30),    c(176, 58, 0),    c(125, 160, 134),  // 40..43
                c(198, 220, 203), c(143, 176, 151), c(15, 118, 60),   c(192, 40, 34),    // 44..47
            }},
            2,
            false},
    // Draft
    Palette{{{
                c(44, 74, 122),   c(116, 70, 40),   c(68, 102, 54),   c(132, 54, 78),    // 0..3
                c(81, 76, 118),   c(57, 104, 114),  c(132, 102, 28),  c(102, 69, 116),   // 4..7
                c(239, 232, 216), c(231, 223, 203), c(249, 245, 234), c(251, 248, 239),  // 8..11
                c(244, 239, 226), c(225, 215, 190), c(216, 204, 178), c(216, 204, 178),  // 12..15
                c(184, 169, 139), c(154, 139, 110), c(176, 162, 136), c(36, 48, 63),     // 16..19
                c(74, 79, 88),    c(107, 98, 85),   c(184, 169, 139), c(63, 90, 143),    // 20..23
                c(47, 71, 119),   c(90, 116, 168),  c(221, 226, 239), c(195, 204, 226),  // 24..27
                c(249, 245, 234), c(184, 54, 40),   c(243, 220, 212), c(230, 185, 174),  // 28..31
                c(249, 245, 234), c(68, 102, 54),   c(224, 232, 212), c(132, 102, 28),   // 32..35
                c(242, 232, 204), c(224, 207, 156), c(2, 3, 5, 26),   c(247, 242, 230),  // 36..39
                c(107, 98, 85),   c(36, 48, 63),    c(184, 54, 40),   c(176, 162, 136),  // 40..43
                c(221, 210, 186), c(192, 179, 154), c(15, 118, 60),   c(192, 40, 34),    // 44..47
            }},
            3,
            false},
}};

void paint_paper_background(std::uint8_t palette, const platform::Painter& painter,
                            const platform::Rect& rect) {
    // An index above 4 falls back to Paper instead of reading past the array.
    const Palette& p = PALETTES[palette > 4 ? 0 : palette];
    // The sheet colour goes down first, since the lines are drawn over it.
    painter.rect_filled(rect, 0.0f, p[39]);
    ImDrawList* list = painter.draw_list();
    // Painted straight into the draw list: a 4K graph paper is over a thousand lines a frame.
    Color32 last_colour = Color32::transparent();
    ImU32 last = 0;
    paper_lines(p, rect, [&](ImVec2 a, ImVec2 b, Color32 colour) {
        // The converted colour is kept while consecutive lines share it, so the conversion runs
        // about once per run of equal colours. Zero marks that nothing has been converted yet,
        // which makes the first line convert.
        if (!(colour == last_colour) || last == 0) {
            last_colour = colour;
            last = platform::to_imgui(colour);
        }
        list->AddLine(a, b, last, 1.0f);
    });
}

// ---- themes ----

std::string_view Theme::label() const {
    // The text is chosen at each call, so a change of language shows the next time a label is
    // drawn. Theme::name, not this label, is what identifies a theme in files.
    switch (value) {
        case System:
            return tr("Système", "System");
        case Paper:
            return tr("Gravolinte Papier", "Gravolinte Paper");
        case Night:
            return tr("Gravolinte Nuit", "Gravolinte Night");
        case Oscilloscope:
            return tr("Oscilloscope", "Oscilloscope");
        case Lab:
            return tr("Laboratoire (papier millimétré)", "Lab (graph paper)");
        case Draft:
            return tr("Brouillon (manuscrit)", "Draft (handwritten)");
    }
    // Reached only by a value outside the enumeration, which gets an empty label.
    return {};
}

// Theme values are one ahead of palette indices because System has no palette of its own: Night is
// theme 2 but palette 1.
std::uint8_t palette_for_theme(Theme theme, ImGuiContext* context) {
    switch (theme.value) {
        case Theme::System: {
            ContextScope scope(context);
            // When the system does not report a mode, System means Paper.
            return platform::system_dark_mode().value_or(false) ? 1 : 0;
        }
        case Theme::Paper:
            return 0;
        case Theme::Night:
            return 1;
        case Theme::Oscilloscope:
            return 2;
        case Theme::Lab:
            return 3;
        // Draft and any value past it give 4, so the result lies in 0..4 and apply can index
        // PALETTES with it directly.
        default:
            return 4;
    }
}

namespace theme {

platform::FontDefinitions fonts() {
    platform::FontDefinitions d = platform::FontDefinitions::defaults();
    // These names link the font bytes to the family lists below; a list entry must be spelled
    // exactly like its key here.
    d.font_data["Geist"] = {xelo_res::geist_regular, xelo_res::geist_regular_size};
    d.font_data["Geist-Medium"] = {xelo_res::geist_medium, xelo_res::geist_medium_size};
    d.font_data["Geist-SemiBold"] = {xelo_res::geist_semibold, xelo_res::geist_semibold_size};
    d.font_data["GeistMono"] = {xelo_res::geist_mono_regular, xelo_res::geist_mono_regular_size};
    d.font_data["GeistMono-Medium"] = {xelo_res::geist_mono_medium,
                                       xelo_res::geist_mono_medium_size};
    // Copied before the two families are overwritten, because the lists of the medium and semibold
    // fonts start from the defaults as well. Read later, they would already contain Geist or
    // GeistMono.
    const std::vector<std::string> proportional = d.families[FontFamily::proportional()];
    const std::vector<std::string> monospace = d.families[FontFamily::monospace()];
    // Puts one font at the head of a list and leaves the default fonts behind it in their order.
    auto family = [](std::string first, const std::vector<std::string>& rest) {
        std::vector<std::string> list{std::move(first)};
        list.insert(list.end(), rest.begin(), rest.end());
        return list;
    };
    d.families[FontFamily::proportional()] = family("Geist", proportional);
    d.families[FontFamily::monospace()] = family("GeistMono", monospace);
    d.families[FontFamily::named("Geist-Medium")] = family("Geist-Medium", proportional);
    // The heading and "micro" text styles refer to this family by name, so renaming it means
    // changing text_styles too.
    d.families[FontFamily::named("Geist-SemiBold")] = family("Geist-SemiBold", proportional);
    d.families[FontFamily::named("GeistMono-Medium")] = family("GeistMono-Medium", monospace);
    return d;
}

platform::Visuals visuals(const Palette& p, bool flat_buttons) {
    // Starts from the toolkit's own dark or light visuals, so a field not set below keeps a value
    // that suits the palette's brightness.
    platform::Visuals v = p.dark ? platform::Visuals::dark() : platform::Visuals::light();
    // Border and foreground are given as palette indices, but the fill as a colour, because flat
    // buttons need a transparent fill that no palette entry provides.
    auto state = [&](int border, int fg, Color32 fill) {
        return platform::WidgetVisuals{fill, fill, Stroke{1.0f, p[border]}, Stroke{1.0f, p[fg]},
                                       4.0f, 0.0f};
    };
    v.weak_text_color = p[21];
    v.text_edit_bg_color = p[11];
    v.override_text_color.reset();
    v.widgets.noninteractive = state(15, 19, p[8]);
    // Flat buttons lose their fill only at rest; the hovered and active states below keep theirs,
    // so the pointer still gets a visible reaction.
    v.widgets.inactive = state(16, 19, flat_buttons ? Color32::transparent() : p[11]);
    v.widgets.hovered = state(17, 19, p[13]);
    v.widgets.active = state(23, 19, p[26]);
    v.widgets.open = state(23, 23, p[11]);
    v.selection = {p[26], Stroke{1.0f, p[23]}};
    v.hyperlink_color = p[23];
    v.faint_bg_color = p[12];
    // Palettes with a paper style other than 0 get no fill here, so that what is painted
    // underneath stays visible. Paper and Night use an opaque entry.
    v.extreme_bg_color = p.paper_style == 0 ? p[11] : Color32::transparent();
    v.code_bg_color = p[11];
    v.warn_fg_color = p[35];
    v.error_fg_color = p[29];
    v.window_corner_radius = 10.0f;
    // Entry 38 is the one translucent colour in each palette, stronger in the dark ones: alpha 120
    // and 140 against 26. The popup shadow uses it too.
    v.window_shadow = {{0.0f, 20.0f}, 50.0f, 0.0f, p[38]};
    v.window_fill = p[10];
    v.window_stroke = {1.0f, p[16]};
    v.menu_corner_radius = 6.0f;
    v.panel_fill = p[8];
    v.popup_shadow = {{0.0f, 6.0f}, 20.0f, 0.0f, p[38]};
    v.indent_has_left_vline = false;
    v.striped = false;
    v.slider_trailing_fill = true;
    return v;
}

// Sizes follow the body size `f`: at 13, small is 11, heading 16 and monospace 12. Small stops at
// 9, so with `f` at 9 it equals the body instead of dropping to 7. The "micro" style stays at 10
// whatever `f` is.
void text_styles(platform::Style& style, float f) {
    const FontFamily prop = FontFamily::proportional();
    const FontFamily semibold = FontFamily::named("Geist-SemiBold");
    // Replaces the whole map, so a text style missing from this list no longer exists in the
    // installed style.
    style.text_styles = {
        {TextStyle::small(), FontId{std::max(f - 2.0f, 9.0f), prop}},
        {TextStyle::body(), FontId{f, prop}},
        {TextStyle::button(), FontId{f, prop}},
        {TextStyle::heading(), FontId{f + 3.0f, semibold}},
        {TextStyle::monospace(), FontId{f - 1.0f, FontFamily::monospace()}},
        {TextStyle::named("micro"), FontId{10.0f, semibold}},
    };
    // These distances do not depend on the font size.
    platform::Spacing& s = style.spacing;
    s.item_spacing = {8.0f, 6.0f};
    s.button_padding = {9.0f, 4.0f};
    // The licence rows of the About window take their height from this value.
    s.interact_size.y = 24.0f;
    s.window_margin = platform::Margin::same(10.0f);
    s.menu_margin = platform::Margin::same(6.0f);
    s.indent = 16.0f;
    s.slider_width = 120.0f;
    s.combo_width = 120.0f;
    s.scroll_bar_width = 8.0f;
}

// Writes the same visuals and text styles into the dark and the light style, so the look does not
// depend on which one the context selects. Each starts from its own current style and keeps the
// fields that are not overwritten here.
void install_style(ImGuiContext* context, const platform::Visuals& v, float font_size) {
    ContextScope scope(context);
    platform::Style dark = platform::dark_style();
    dark.visuals = v;
    text_styles(dark, font_size);
    platform::set_dark_style(std::move(dark));
    platform::Style light = platform::light_style();
    light.visuals = v;
    text_styles(light, font_size);
    platform::set_light_style(std::move(light));
}

// Returns a copy, so the caller holds no pointer into memory that a later apply rewrites. None
// means that apply has not yet recorded a theme in this context.
std::optional<AppliedTheme> applied(ImGuiContext* context) {
    ContextScope scope(context);
    const AppliedTheme* a = platform::context_memory().get<AppliedTheme>(applied_id());
    return a ? std::optional<AppliedTheme>(*a) : std::nullopt;
}

// Does the full work at each call; code that runs every frame should go through ensure_applied,
// which skips it when nothing changed.
void apply(ImGuiContext* context, const Settings& settings) {
    ContextScope scope(context);
    const std::uint8_t index = palette_for_theme(settings.theme, context);
    // Updated together with the record stored below; ensure_applied treats a difference between
    // the two as a reason to apply again.
    palette_index = index;
    const platform::Visuals v = visuals(PALETTES[index], settings.buttons);
    // A size of 30 is applied as 24 and one of 6 as 9.
    const float font_size = std::clamp(settings.font_size, 9.0f, 24.0f);
    // Taken from the palette and not from the theme's name, so System follows the palette it
    // resolved to and Oscilloscope counts as dark.
    platform::set_theme_preference(PALETTES[index].dark ? platform::ThemePreference::Dark
                                                        : platform::ThemePreference::Light);
    install_style(context, v, font_size);

    platform::ContextMemory& memory = platform::context_memory();
    // Must be read before the insert at the end, which overwrites the record with the new values.
    const AppliedTheme* before = memory.get<AppliedTheme>(applied_id());
    // The zoom is set only at the first application or when the scale setting itself changed. A
    // change of colours or font size therefore leaves alone a zoom factor that was set by other
    // means.
    if (before == nullptr || !same(before->scale, settings.scale)) {
        // The finite test comes first because std::clamp would pass a NaN through. A scale of 3
        // becomes 2, 0.1 becomes 0.5, and infinity becomes 1, not 2.
        const float zoom =
            std::isfinite(settings.scale) ? std::clamp(settings.scale, 0.5f, 2.0f) : 1.0f;
        platform::set_zoom_factor(zoom);
    }
    // Stores the settings as given, not the clamped values. If a requested 30 were recorded as 24,
    // ensure_applied would see a difference at each call and apply the theme over and over.
    memory.insert(applied_id(),
                  AppliedTheme{settings.font_size, settings.scale, index, settings.buttons});
}

// Meant to be called repeatedly: when nothing changed it costs a lookup and a few comparisons.
void ensure_applied(ImGuiContext* context, const Settings& settings) {
    ContextScope scope(context);
    // Resolved anew at each call, so with the System theme a switch of the system's dark mode is
    // noticed although the settings stay the same.
    const std::uint8_t index = palette_for_theme(settings.theme, context);
    const AppliedTheme* a = platform::context_memory().get<AppliedTheme>(applied_id());
    // Reads an out-of-range index as Paper, the same rule as in paint_paper_background.
    const std::uint8_t active = palette_index > 4 ? 0 : palette_index;
    // A missing record means that this context was never set up. The last comparison catches a
    // `palette_index` changed elsewhere, for instance by apply running for another context with a
    // different theme.
    const bool up_to_date = a != nullptr && same(a->font_size, settings.font_size) &&
                            same(a->scale, settings.scale) && a->palette == index &&
                            a->buttons == settings.buttons && active == index;
    if (up_to_date) return;
    apply(context, settings);
    // Whatever was drawn earlier in this frame may still have the old look, so another frame is
    // requested.
    platform::request_repaint();
}

}  // namespace theme
