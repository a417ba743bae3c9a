/*
 * Builds a search row by laying separate items over one painted frame: background and icon go
 * straight to the draw list, then come the optional clear button and the borderless input. The
 * cursor is finally put back and a Dummy claims the whole row, so the layout advances by the frame
 * and not by its parts. The response describes the input, not the row.
 */
#include "widgets/input.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/paint.hpp"

TextFieldResponse text_field(std::string& text, std::string_view hint) {
    const Palette& p = current_palette();
    constexpr float ROW = 24.0f, ICON = 13.0f, GAP = 6.0f, MARGIN = 8.0f;
    constexpr float CLEAR_BUTTON = 20.0f, CLEAR_ROOM = 24.0f;

    ImGui::PushID("xelo_text_field");
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * MARGIN + ICON + GAP);
    const platform::Rect frame = platform::Rect::from_min_size(pos, {width, ROW});
    widgets::paint_frame(window->DrawList, frame, {p[11], {1.0f, p[16]}, 4.0f});

    const float top = pos.y;
    widgets::paint_icon(window->DrawList, {pos.x + MARGIN, std::floor(top + (ROW - ICON) * 0.5f)},
                        "search", p[21], ICON);
    const float input_x = pos.x + MARGIN + ICON + GAP;
    // For a width of 200 the input starts 27 points in and keeps 200 − 8 − 27 = 165, or 141 while
    // the clear button has its room.
    const float remaining = std::max(1.0f, frame.right() - MARGIN - input_x);
    // The layout of this frame follows the text it started with: the button shows in the frame
    // in which it empties the text and is gone from the next one.
    const bool had_text = !text.empty();

    bool cleared = false;
    if (had_text) {
        ImGui::SetCursorScreenPos(
            {frame.right() - MARGIN - CLEAR_BUTTON, std::floor(top + (ROW - CLEAR_BUTTON) * 0.5f)});
        if (icon_button("x", p[21]).clicked) {
            text.clear();
            cleared = true;
            // Focus goes to the next item submitted, so this call has to come before the input
            // below.
            ImGui::SetKeyboardFocusHere();
        }
    }

    ImGui::SetCursorScreenPos({input_x, top});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Pads the line to the row's height: a 14-point font gets 5 points above and below, 24 in all.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {2.0f, std::max(0.0f, (ROW - ImGui::GetFontSize()) * 0.5f)});
    ImGui::SetNextItemWidth(had_text ? std::max(1.0f, remaining - CLEAR_ROOM) : remaining);
    const std::string hint_text(hint);
    const bool edited = ImGui::InputTextWithHint("##input", hint_text.c_str(), &text);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();

    TextFieldResponse r;
    // This and IsItemActive read ImGui's last item, so both must stay ahead of the Dummy.
    static_cast<platform::Response&>(r) = platform::last_item_response();
    r.changed = edited || cleared;
    r.has_focus = ImGui::IsItemActive();

    // The frame as one item of the enclosing layout.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy({width, ROW});
    ImGui::PopID();
    return r;
}
