// Small buttons, hover texts and the job spinner windows of every folder share.
#include "widgets/buttons.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "icons.hpp"
#include "platform/gui/images.hpp"
#include "theme.hpp"

// The ImGui button is given only `id` and an explicit size; the icon and the label are painted
// over it afterwards, so the size must add up what they need. A 60 x 13 text with padding 4 x 3
// and inner spacing 4 gives 14 + 4 + 60 + 8 = 86 by 14 + 6 = 20.
bool icon_text_button(std::string_view icon, std::string_view label, const char* id) {
    const ImGuiStyle& st = ImGui::GetStyle();
    constexpr float kIcon = 14.0f;
    const ImVec2 size_text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 size{kIcon + st.ItemInnerSpacing.x + size_text.x + 2 * st.FramePadding.x,
                      std::max(kIcon, size_text.y) + 2 * st.FramePadding.y};
    const bool clicked = ImGui::Button(id, size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const float mid = min.y + size.y / 2;
    const ImVec2 icon_min{min.x + st.FramePadding.x, mid - kIcon / 2};
    platform::paint_image(ImGui::GetWindowDrawList(), icon_min,
                          {icon_min.x + kIcon, icon_min.y + kIcon}, icon_source(icon),
                          current_palette()[20]);
    ImGui::GetWindowDrawList()->AddText(
        {icon_min.x + kIcon + st.ItemInnerSpacing.x, mid - size_text.y / 2},
        ImGui::GetColorU32(ImGuiCol_Text), label.data(), label.data() + label.size());
    return clicked;
}

bool icon_text_button(std::string_view icon, const std::string& text) {
    // The identity "##" + text, built in a buffer kept between calls.
    thread_local std::string id;
    id.assign("##");
    id += text;
    return icon_text_button(icon, text, id.c_str());
}

// `selected` is a copy, so push and pop stay paired. Only the resting colour is replaced.
bool toggle_button(const std::string& label, bool selected) {
    if (selected)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label.c_str());
    if (selected) ImGui::PopStyleColor();
    return clicked;
}

void item_tooltip(std::string_view text) {
    // The precision bounds the read, as a string_view need not end in a null, and percent signs in
    // the text stay literal.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void job_spinner() {
    const float h = ImGui::GetFrameHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({h, h});
    const float r = h * 0.35f;
    const ImVec2 c{p.x + h / 2, p.y + h / 2};
    // Six radians a second is one turn in about 1.05 s. The wrap is done in double, before
    // narrowing, so the angle stays precise however long the program runs.
    const float a = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 6.283185307179586));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, a, a + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// ImGui hashes from "###" on: "Run (3)###run" and "Run (4)###run" are the same widget.
const char* labelled(std::string_view text, std::string_view id) {
    static std::string buf;
    buf.assign(text);
    buf.append("###");
    buf.append(id);
    return buf.c_str();
}
