/*
 * Draws a dimmed text centred in the space left in the current window, each line centred on its
 * own width, then claims that space in the layout.
 */
#include "plots/ui/drop_hint.hpp"

#include <imgui.h>

#include <algorithm>

void drop_channels_hint(std::string_view text) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float line_h = ImGui::GetTextLineHeightWithSpacing();
    // "a\nb" counts as two lines and an empty text as one.
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const float block_h = lines * line_h;
    // A block taller than the space starts at the top instead of above it.
    float y = origin.y + std::max(0.0f, (avail.y - block_h) * 0.5f);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    std::string_view rest = text;
    while (true) {
        const std::size_t cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        const char* begin = line.data();
        const char* end = begin + line.size();
        const float w = ImGui::CalcTextSize(begin, end).x;
        const float x = origin.x + std::max(0.0f, (avail.x - w) * 0.5f);
        draw->AddText(ImVec2(x, y), colour, begin, end);
        y += line_h;
        if (cut == std::string_view::npos) break;
        rest = rest.substr(cut + 1);
    }
    // Drawing through the draw list does not move the layout cursor, so this item reserves the
    // area.
    ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, block_h)));
}
