// The visual style of a context: colours by widget state, strokes, corner radii, shadows,
// spacing and named text styles, kept as a dark and a light style with a preference between
// them, and written into ImGui's own style whenever the active one changes. Also the context's
// zoom factor (points to pixels on top of the monitor's scale).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color.hpp"
#include "fonts.hpp"

namespace platform {

// How one state of the interactive widgets looks.
struct WidgetVisuals {
    Color32 bg_fill;       // fill of frames, sliders, check boxes
    Color32 weak_bg_fill;  // fill of buttons
    Stroke bg_stroke;      // border
    Stroke fg_stroke;      // text and marks
    float corner_radius = 0.0f;
    float expansion = 0.0f;  // how far the frame grows beyond the widget's rectangle
    bool operator==(const WidgetVisuals&) const = default;
};

struct WidgetStates {
    WidgetVisuals noninteractive;  // labels, separators, frames
    WidgetVisuals inactive;        // at rest
    WidgetVisuals hovered;
    WidgetVisuals active;  // pressed
    WidgetVisuals open;    // an open menu or combo box
    bool operator==(const WidgetStates&) const = default;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;
    bool operator==(const Selection&) const = default;
};

struct Visuals {
    bool dark_mode = true;
    std::optional<Color32> override_text_color;  // none: each widget state's foreground
    Color32 weak_text_color;
    WidgetStates widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;    // striped rows
    Color32 extreme_bg_color;  // plot areas and other wells
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    Color32 text_edit_bg_color;
    float window_corner_radius = 0.0f;
    Shadow window_shadow;
    Color32 window_fill;
    Stroke window_stroke;
    float menu_corner_radius = 0.0f;
    Color32 panel_fill;
    Shadow popup_shadow;
    bool indent_has_left_vline = true;  // the vertical line of collapsing sections
    bool striped = false;               // striped tables
    bool slider_trailing_fill = false;

    // The stock styles, taken from ImGui's own dark and light colours.
    static Visuals dark();
    static Visuals light();
    bool operator==(const Visuals&) const = default;
};

struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static Margin same(float m) { return {m, m, m, m}; }
    bool operator==(const Margin&) const = default;
};

struct Spacing {
    ImVec2 item_spacing{8, 4};
    ImVec2 button_padding{4, 3};
    ImVec2 interact_size{40, 18};  // the smallest size of an interactive widget
    Margin window_margin = Margin::same(8);
    Margin menu_margin = Margin::same(8);
    float indent = 21;
    float slider_width = 100;
    float combo_width = 100;
    float scroll_bar_width = 14;
    bool operator==(const Spacing& o) const {
        return item_spacing.x == o.item_spacing.x && item_spacing.y == o.item_spacing.y &&
               button_padding.x == o.button_padding.x && button_padding.y == o.button_padding.y &&
               interact_size.x == o.interact_size.x && interact_size.y == o.interact_size.y &&
               window_margin == o.window_margin && menu_margin == o.menu_margin &&
               indent == o.indent && slider_width == o.slider_width &&
               combo_width == o.combo_width && scroll_bar_width == o.scroll_bar_width;
    }
};

// A named role of text; each style maps its text styles to fonts.
struct TextStyle {
    enum class Kind : std::uint8_t { Small, Body, Monospace, Button, Heading, Named };
    Kind kind = Kind::Body;
    std::string name;  // for Named only

    static TextStyle small() { return {Kind::Small, {}}; }
    static TextStyle body() { return {Kind::Body, {}}; }
    static TextStyle monospace() { return {Kind::Monospace, {}}; }
    static TextStyle button() { return {Kind::Button, {}}; }
    static TextStyle heading() { return {Kind::Heading, {}}; }
    static TextStyle named(std::string_view n) { return {Kind::Named, std::string(n)}; }
    bool operator==(const TextStyle&) const = default;
};

struct Style {
    Visuals visuals;
    Spacing spacing;
    std::vector<std::pair<TextStyle, FontId>> text_styles;

    // The stock style: stock visuals, stock spacing, text styles on the proportional and
    // monospace families (Small 9, Body 12.5, Button 12.5, Heading 18, Monospace 12).
    static Style stock(bool dark);
    // The font of a text style; the Body font when the table lacks it.
    FontId text_font(const TextStyle& s) const;
    bool operator==(const Style&) const = default;
};

enum class ThemePreference : std::uint8_t { Dark, Light, System };

// The dark and the light style of the current context (stock until set).
const Style& dark_style();
const Style& light_style();
void set_dark_style(Style s);
void set_light_style(Style s);
// Which of the two is active; System follows the desktop's dark mode (dark_mode.hpp).
void set_theme_preference(ThemePreference p);
ThemePreference theme_preference();
// The active style of the current context.
const Style& style();
// Counts, for tests and benchmarks: how often the active style was written into ImGui.
std::uint64_t style_installs();

// The zoom factor of the current context, 1 by default: every point is drawn as zoom × the
// monitor's pixels per point. The window shell reads it each frame.
float zoom_factor();
void set_zoom_factor(float zoom);

// Between frames: writes the active style into ImGui when it changed (also after the System
// preference followed a change of the desktop's mode). Nothing is written for a context whose
// style was never set.
void prepare_style();

// Between frames, before ImGui::NewFrame, in the window shell and in headless contexts:
// prepare_style, then prepare_fonts (fonts.hpp). Returns true when the font atlas was rebuilt
// (its texture must be uploaded again).
bool prepare_frame(float pixels_per_point);

}  // namespace platform
