/*
 * Keeps a dark and a light style per context and writes the active one into ImGui's own style. The
 * setters and getters share one StyleState held in the context's memory; the style and preference
 * setters only change that record and mark it dirty. The work happens in prepare_style, which
 * prepare_frame runs between frames: it picks the active style, converts it with to_imgui_style
 * and hands the style's fonts on before prepare_fonts runs. The stock styles go the other way,
 * built by reading ImGui's own colours into Visuals.
 */
#include "style.hpp"

#include <algorithm>
#include <cmath>

#include "context_memory.hpp"
#include "dark_mode.hpp"

namespace platform {

namespace {

// Fills a local ImGuiStyle rather than the live one, so building a stock style neither reads nor
// disturbs what the context shows now. Fields that are not assigned here, such as the two shadows,
// keep the defaults of Visuals.
Visuals stock_visuals(bool dark) {
    ImGuiStyle s;
    if (dark) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    auto c = [&s](ImGuiCol i) { return from_imgui_vec4(s.Colors[i]); };
    Visuals v;
    v.dark_mode = dark;
    v.weak_text_color = c(ImGuiCol_TextDisabled);
    const Stroke text{1.0f, c(ImGuiCol_Text)};
    // Shared by the four interactive states, so in the stock styles they differ by fill and not by
    // border; the non-interactive state takes the separator colour with a width of 1 instead.
    const Stroke border{s.FrameBorderSize, c(ImGuiCol_Border)};
    v.widgets.noninteractive = {c(ImGuiCol_WindowBg),
                                c(ImGuiCol_WindowBg),
                                {1.0f, c(ImGuiCol_Separator)},
                                text,
                                s.FrameRounding,
                                0.0f};
    v.widgets.inactive = {
        c(ImGuiCol_FrameBg), c(ImGuiCol_Button), border, text, s.FrameRounding, 0.0f};
    v.widgets.hovered = {
        c(ImGuiCol_FrameBgHovered), c(ImGuiCol_ButtonHovered), border, text, s.FrameRounding, 0.0f};
    v.widgets.active = {
        c(ImGuiCol_FrameBgActive), c(ImGuiCol_ButtonActive), border, text, s.FrameRounding, 0.0f};
    v.widgets.open = {c(ImGuiCol_Header), c(ImGuiCol_Header), border, text, s.FrameRounding, 0.0f};
    v.selection = {c(ImGuiCol_TextSelectedBg), {1.0f, c(ImGuiCol_NavHighlight)}};
    // ImGui's colour table is not used for the link, well, warning and error colours; they are
    // fixed here for each mode.
    v.hyperlink_color = dark ? Color32::rgb(90, 170, 255) : Color32::rgb(0, 102, 204);
    v.faint_bg_color = c(ImGuiCol_TableRowBgAlt);
    v.extreme_bg_color = dark ? Color32::rgb(10, 10, 10) : Color32::rgb(255, 255, 255);
    v.code_bg_color = c(ImGuiCol_FrameBg);
    v.warn_fg_color = dark ? Color32::rgb(255, 143, 0) : Color32::rgb(255, 100, 0);
    v.error_fg_color = dark ? Color32::rgb(255, 0, 0) : Color32::rgb(255, 0, 0);
    v.text_edit_bg_color = c(ImGuiCol_FrameBg);
    v.window_corner_radius = s.WindowRounding;
    v.window_fill = c(ImGuiCol_WindowBg);
    v.window_stroke = {s.WindowBorderSize, c(ImGuiCol_Border)};
    v.menu_corner_radius = s.PopupRounding;
    v.panel_fill = c(ImGuiCol_WindowBg);
    return v;
}

// The style record of one context. The first write depends on touched, and later ones on dirty or
// on a change of the active mode.
struct StyleState {
    Style dark = Style::stock(true);
    Style light = Style::stock(false);
    ThemePreference preference = ThemePreference::Dark;
    float zoom = 1.0f;
    bool touched = false;  // a style or preference was set: ImGui's style is ours to write
    bool dirty = true;
    // The starting value has no effect, since dirty is true until the first write and that write
    // sets this field.
    bool written_dark = true;  // which style was written last
    std::uint64_t installs = 0;
};

// The record is made on first use in a context, so the getters also work before anything was set
// and then give the stock values. The id is computed once and kept for later calls.
StyleState& state() {
    static const MemoryId ID = memory_id("platform::style");
    return context_memory().get_or_insert_with<StyleState>(ID, [] { return StyleState{}; });
}

// Works out the mode afresh on each call instead of caching it, which is how a change of the
// desktop's mode is noticed under System.
bool active_is_dark(const StyleState& st) {
    switch (st.preference) {
        case ThemePreference::Dark:
            return true;
        case ThemePreference::Light:
            return false;
        case ThemePreference::System:
            // When the desktop's mode cannot be told, System means light, although a context's
            // default preference is dark.
            return system_dark_mode().value_or(false);
    }
    return true;
}

// Builds a whole ImGuiStyle from scratch, starting from ImGui's defaults, so nothing from an
// earlier install leaks into the next. The caller assigns the result over the live style, which
// also replaces any value changed there directly.
ImGuiStyle to_imgui_style(const Style& style) {
    const Visuals& v = style.visuals;
    const WidgetStates& w = v.widgets;
    ImGuiStyle s;
    // ImGui has more colour slots than are set below, the plot colours for instance; these keep
    // the stock colour of the matching mode.
    if (v.dark_mode) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    auto set = [&s](ImGuiCol i, Color32 c) { s.Colors[i] = to_imgui_vec4(c); };
    const Color32 none = Color32::transparent();

    set(ImGuiCol_Text, v.override_text_color.value_or(w.noninteractive.fg_stroke.color));
    set(ImGuiCol_TextDisabled, v.weak_text_color);
    set(ImGuiCol_WindowBg, v.window_fill);
    set(ImGuiCol_ChildBg, none);
    set(ImGuiCol_PopupBg, v.window_fill);
    set(ImGuiCol_Border, v.window_stroke.color);
    set(ImGuiCol_BorderShadow, none);
    set(ImGuiCol_FrameBg, v.text_edit_bg_color);
    set(ImGuiCol_FrameBgHovered, w.hovered.bg_fill);
    set(ImGuiCol_FrameBgActive, w.active.bg_fill);
    set(ImGuiCol_TitleBg, v.panel_fill);
    set(ImGuiCol_TitleBgActive, v.panel_fill);
    set(ImGuiCol_TitleBgCollapsed, v.panel_fill);
    set(ImGuiCol_MenuBarBg, v.panel_fill);
    set(ImGuiCol_ScrollbarBg, none);
    set(ImGuiCol_ScrollbarGrab, w.inactive.bg_stroke.color);
    set(ImGuiCol_ScrollbarGrabHovered, w.hovered.bg_stroke.color);
    set(ImGuiCol_ScrollbarGrabActive, w.active.bg_stroke.color);
    set(ImGuiCol_CheckMark, v.selection.stroke.color);
    set(ImGuiCol_SliderGrab, w.hovered.bg_stroke.color);
    set(ImGuiCol_SliderGrabActive, v.selection.stroke.color);
    set(ImGuiCol_Button, w.inactive.weak_bg_fill);
    set(ImGuiCol_ButtonHovered, w.hovered.weak_bg_fill);
    set(ImGuiCol_ButtonActive, w.active.weak_bg_fill);
    set(ImGuiCol_Header, v.selection.bg_fill);
    set(ImGuiCol_HeaderHovered, w.hovered.bg_fill);
    set(ImGuiCol_HeaderActive, w.active.bg_fill);
    set(ImGuiCol_Separator, w.noninteractive.bg_stroke.color);
    set(ImGuiCol_SeparatorHovered, w.hovered.bg_stroke.color);
    set(ImGuiCol_SeparatorActive, w.active.bg_stroke.color);
    set(ImGuiCol_ResizeGrip, none);
    set(ImGuiCol_ResizeGripHovered, w.hovered.bg_stroke.color);
    set(ImGuiCol_ResizeGripActive, w.active.bg_stroke.color);
    set(ImGuiCol_Tab, w.inactive.bg_fill);
    set(ImGuiCol_TabHovered, w.hovered.bg_fill);
    set(ImGuiCol_TabActive, v.selection.bg_fill);
    set(ImGuiCol_TabUnfocused, v.panel_fill);
    set(ImGuiCol_TabUnfocusedActive, v.window_fill);
    set(ImGuiCol_TableHeaderBg, v.panel_fill);
    set(ImGuiCol_TableBorderStrong, v.window_stroke.color);
    set(ImGuiCol_TableBorderLight, w.noninteractive.bg_stroke.color);
    set(ImGuiCol_TableRowBg, none);
    set(ImGuiCol_TableRowBgAlt, v.striped ? v.faint_bg_color : none);
    set(ImGuiCol_TextSelectedBg, v.selection.bg_fill);
    set(ImGuiCol_DragDropTarget, v.selection.stroke.color);
    set(ImGuiCol_NavHighlight, v.selection.stroke.color);

    // ImGui holds one rounding and one border size per kind of item, not per state, so the
    // inactive state speaks for frames, grabs and tabs. A radius or border width set only on
    // hovered or active does not reach ImGui through here.
    s.WindowRounding = v.window_corner_radius;
    s.ChildRounding = w.noninteractive.corner_radius;
    s.FrameRounding = w.inactive.corner_radius;
    s.PopupRounding = v.menu_corner_radius;
    s.GrabRounding = w.inactive.corner_radius;
    s.TabRounding = w.inactive.corner_radius;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    s.ChildBorderSize = w.noninteractive.bg_stroke.width;
    s.FrameBorderSize = w.inactive.bg_stroke.width;

    const Spacing& sp = style.spacing;
    // With the stock values, (18 - 12.5) / 2 = 2.75 is below the padding of 3, so 3 stays and a
    // line is 18.5 high. With a body of 10 the result is 4, and 10 + 2 × 4 gives exactly the
    // minimum of 18.
    const float body = style.text_font(TextStyle::body()).size;
    s.ItemSpacing = sp.item_spacing;
    // ImGui sizes its widgets from the text and the padding: the padding grows so that a
    // widget of one line of body text is at least as high as the interactive minimum.
    s.FramePadding = {sp.button_padding.x,
                      std::max(sp.button_padding.y, (sp.interact_size.y - body) / 2)};
    // ImGui applies one padding to both sides of an axis, so only the left and top margins are
    // passed on.
    s.WindowPadding = {sp.window_margin.left, sp.window_margin.top};
    s.IndentSpacing = sp.indent;
    s.ScrollbarSize = sp.scroll_bar_width;
    // The left operand is ImGui's default from the fresh style, not the value of the last install,
    // so repeated installs do not make the grab creep upwards.
    s.GrabMinSize = std::max(s.GrabMinSize, sp.scroll_bar_width);
    return s;
}

void touch(StyleState& st) {
    st.touched = true;
    st.dirty = true;
}

}  // namespace

Visuals Visuals::dark() { return stock_visuals(true); }
Visuals Visuals::light() { return stock_visuals(false); }

Style Style::stock(bool dark) {
    Style s;
    s.visuals = stock_visuals(dark);
    const FontFamily prop = FontFamily::proportional();
    s.text_styles = {
        {TextStyle::small(), {9.0f, prop}},
        {TextStyle::body(), {12.5f, prop}},
        {TextStyle::button(), {12.5f, prop}},
        {TextStyle::heading(), {18.0f, prop}},
        {TextStyle::monospace(), {12.0f, FontFamily::monospace()}},
    };
    return s;
}

// One pass serves both the match and the fallback. Equality includes the name, so two Named styles
// match only when their names agree. Without a match the last Body entry is used, and a table
// without one, an empty table included, gives 12.5 proportional.
FontId Style::text_font(const TextStyle& s) const {
    const FontId* body = nullptr;
    for (const auto& [style, id] : text_styles) {
        if (style == s) return id;
        if (style.kind == TextStyle::Kind::Body) body = &id;
    }
    return body ? *body : FontId{12.5f, FontFamily::proportional()};
}

const Style& dark_style() { return state().dark; }
const Style& light_style() { return state().light; }

void set_dark_style(Style s) {
    StyleState& st = state();
    st.dark = std::move(s);
    touch(st);
}

void set_light_style(Style s) {
    StyleState& st = state();
    st.light = std::move(s);
    touch(st);
}

void set_theme_preference(ThemePreference p) {
    StyleState& st = state();
    // A repeated call with the same value, as from a settings panel every frame, must not cause a
    // rewrite. The touched test lets the first call through even when it asks for Dark, the
    // default; otherwise such a context would never get its style written.
    if (st.touched && st.preference == p) return;
    st.preference = p;
    touch(st);
}

ThemePreference theme_preference() { return state().preference; }

const Style& style() {
    const StyleState& st = state();
    return active_is_dark(st) ? st.dark : st.light;
}

std::uint64_t style_installs() { return state().installs; }

float zoom_factor() { return state().zoom; }

void set_zoom_factor(float zoom) {
    // Zero, negative, infinite and NaN factors become 1, since points are multiplied by this
    // value. The style is not marked dirty, as the zoom is no part of what is written into ImGui.
    state().zoom = zoom > 0.0f && std::isfinite(zoom) ? zoom : 1.0f;
}

void prepare_style() {
    StyleState& st = state();
    if (!st.touched) return;
    const bool dark = active_is_dark(st);
    // Setting the style that is not active also marks the record dirty and so leads to one rewrite
    // of the active one. The second test catches System switching mode without any setter having
    // run.
    if (!st.dirty && dark == st.written_dark) return;
    const Style& s = dark ? st.dark : st.light;
    ImGui::GetStyle() = to_imgui_style(s);
    std::vector<FontId> fonts;
    fonts.reserve(s.text_styles.size());
    // One font per text style, repeats included: the stock body and button entries are the same
    // font and both are passed.
    for (const auto& [text_style, id] : s.text_styles) fonts.push_back(id);
    set_style_fonts(fonts);
    set_default_font(s.text_font(TextStyle::body()));
    st.written_dark = dark;
    st.dirty = false;
    ++st.installs;
}

bool prepare_frame(float pixels_per_point) {
    // The style goes first because it may register new fonts and a new default, which should be in
    // place when prepare_fonts runs for the same frame.
    prepare_style();
    return prepare_fonts(pixels_per_point);
}

}  // namespace platform
