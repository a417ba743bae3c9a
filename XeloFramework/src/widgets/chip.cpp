/*
 * Draws a chip as one ImGui item and reports what happened to it. chip measures the text, claims a
 * rectangle for it, then asks look for the colours, which depend on the hover state just sensed.
 * toggle_chip builds on chip and changes the caller's bool after drawing.
 */
#include "widgets/chip.hpp"

#include <imgui_internal.h>

#include <cmath>

#include "theme.hpp"
#include "widgets/paint.hpp"

using platform::Color32;

namespace {

struct ChipLook {
    Color32 fill, border, text;
};

ChipLook look(ChipKind kind, bool hovered) {
    const Palette& p = current_palette();
    const Color32 none = Color32::transparent();
    switch (kind) {
        case ChipKind::Selected:
            return {p[26], p[23], p[23]};
        case ChipKind::Unselected:
            return hovered ? ChipLook{p[13], none, p[19]} : ChipLook{none, none, p[20]};
        case ChipKind::Accent:
            return hovered ? ChipLook{p[24], p[24], p[28]} : ChipLook{p[23], p[23], p[28]};
        case ChipKind::Plain:
            break;
    }
    // Plain leaves the switch and ends here, the same look whether hovered or not.
    return {none, none, p[22]};
}

}  // namespace

platform::Response chip(std::string_view text, ChipKind kind) {
    const widgets::TextFont f = widgets::TextFont::of(widgets::geist_medium(12.0f));
    const ImVec2 ts = widgets::measure(f, text);
    const ImVec2 size{ts.x + 24.0f, ts.y + 12.0f};
    // The text is hashed in the window's current ID scope, so two chips with equal text there
    // share an identity.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(text.data(), text.data() + text.size());
    platform::Rect r;
    bool visible = false;
    bool hovered = false, clicked = false;
    if (kind == ChipKind::Plain) {
        hovered = widgets::hover_only(size, r, visible);
    } else {
        const widgets::Press press = widgets::clickable(id, size, r, visible);
        hovered = press.hovered;
        clicked = press.pressed;
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Only painting depends on visibility; the layout space is claimed and the response returned
    // either way.
    if (visible) {
        const ChipLook l = look(kind, hovered);
        ImDrawList* list = ImGui::GetWindowDrawList();
        widgets::paint_frame(list, r, {l.fill, {1.0f, l.border}, 4.0f});
        const ImVec2 c = r.center();
        widgets::paint_text(list, f, {std::floor(c.x - ts.x * 0.5f), std::floor(c.y - ts.y * 0.5f)},
                            l.text, text);
    }
    return widgets::response(kind == ChipKind::Plain ? 0 : id, r, hovered, clicked);
}

platform::Response toggle_chip(bool& on, std::string_view text) {
    const platform::Response r = chip(text, on ? ChipKind::Selected : ChipKind::Unselected);
    // The chip was painted with the old value, so the new look appears on the next frame.
    if (r.clicked) on = !on;
    return r;
}
