// The title-bar buttons.
#include "plots/ui/title_buttons.hpp"

#include <imgui.h>

#include <algorithm>

#include "platform/gui/style.hpp"

float title_button_side(float interact_height) { return std::clamp(interact_height, 16.0f, 22.0f); }

TitleButton title_button(const char* id) {
    const platform::Style& style = platform::style();
    const float side = title_button_side(style.spacing.interact_size.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The item queries below all refer to ImGui's last item, so submit nothing else before they
    // are read.
    const bool released = ImGui::InvisibleButton(id, {side, side});
    TitleButton out;
    out.response = platform::last_item_response();
    // Takes the button's own return value, true on release over it, in place of the response's
    // click.
    out.response.clicked = released;

    const platform::WidgetStates& w = style.visuals.widgets;
    const bool active = ImGui::IsItemActive() || ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();
    // Pressed or focused wins over hovered, so a focused button keeps the active stroke with the
    // pointer elsewhere.
    const platform::WidgetVisuals& v = active ? w.active : hovered ? w.hovered : w.inactive;
    const platform::Rect square{at, {at.x + side, at.y + side}};
    const platform::Painter painter(ImGui::GetWindowDrawList());
    // Held under the pointer, the square gets the active fill; focus alone paints none.
    if (hovered) painter.rect_filled(square, v.corner_radius, v.weak_bg_fill);

    out.stroke = v.fg_stroke;
    // A side of 20 gives an inset of 6, leaving an 8 by 8 icon.
    const float inset = side * 0.3f;
    out.icon = {{square.min.x + inset, square.min.y + inset},
                {square.max.x - inset, square.max.y - inset}};
    return out;
}

platform::Response title_close_button() {
    // Called before any line is drawn, so the X lies over the hover background.
    const TitleButton b = title_button("##close");
    const platform::Painter painter(ImGui::GetWindowDrawList());
    const platform::Rect& r = b.icon;
    painter.line_segment(r.min, r.max, b.stroke);
    painter.line_segment({r.max.x, r.min.y}, {r.min.x, r.max.y}, b.stroke);
    return b.response;
}

platform::Response title_maximize_button() {
    const TitleButton b = title_button("##maximize");
    const platform::Painter painter(ImGui::GetWindowDrawList());
    const platform::Rect& r = b.icon;
    const ImVec2 tl = r.min, tr{r.max.x, r.min.y}, br = r.max, bl{r.min.x, r.max.y};
    // Each line starts where the last ended, closing the outline at the top-left.
    painter.line_segment(tl, tr, b.stroke);
    painter.line_segment(tr, br, b.stroke);
    painter.line_segment(br, bl, b.stroke);
    painter.line_segment(bl, tl, b.stroke);
    return b.response;
}
