// The table pieces of the report windows.
#include "plot_window/report_cells.hpp"

#include <algorithm>
#include <cfloat>

#include "platform/gui/fonts.hpp"

namespace report_ui {

using platform::Align2;
using platform::Color32;
using platform::Rect;

namespace {
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
}  // namespace

ImFont* mono(float size) {
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}

void paint(ImDrawList* dl, ImVec2 pos, Align2 anchor, std::string_view text, float size,
           Color32 colour) {
    if (text.empty() || colour.a == 0) return;
    // The size is passed on explicitly for measuring and drawing, so the fallback font is drawn at
    // the requested size too.
    ImFont* f = mono(size);
    const ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Shift from the anchor to the text's top-left corner, per axis. A text 40 wide anchored at x
    // = 100 starts at 100 for Min, 80 for Center and 60 otherwise.
    auto off = [](platform::Align a, float e) {
        return a == platform::Align::Min ? 0.0f : a == platform::Align::Center ? -e * 0.5f : -e;
    };
    dl->AddText(f, size, {pos.x + off(anchor.x, s.x), pos.y + off(anchor.y, s.y)}, u32(colour),
                text.data(), text.data() + text.size());
}

void cell(float width, std::string_view text, Color32 colour, float size) {
    // The position is read before Dummy, which moves the layout cursor. The text goes straight to
    // the draw list, so it never widens the cell: a longer text spills evenly over both sides.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, kCellH});
    const ImVec2 centre{at.x + width * 0.5f, at.y + kCellH * 0.5f};
    if (size > 0.0f) {
        paint(ImGui::GetWindowDrawList(), centre, Align2::center_center(), text, size, colour);
    } else if (!text.empty()) {
        const ImVec2 s = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        ImGui::GetWindowDrawList()->AddText({centre.x - s.x * 0.5f, centre.y - s.y * 0.5f},
                                            u32(colour), text.data(), text.data() + text.size());
    }
    // This also follows the last cell of a row, so the caller has to start the next row itself.
    ImGui::SameLine();
}

bool begin_body(const char* id, const Rect& body, bool inset) {
    ImGui::SetCursorScreenPos(body.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, inset ? ImVec2{6.0f, 4.0f} : ImVec2{0, 0});
    // Sizes are held to at least 1 because ImGui reads a zero or negative child size as relative
    // to the space left. A child without a border ignores WindowPadding unless
    // AlwaysUseWindowPadding is set.
    const bool open =
        ImGui::BeginChild(id, {std::max(body.width(), 1.0f), std::max(body.height(), 1.0f)}, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              (inset ? ImGuiWindowFlags_AlwaysUseWindowPadding : 0));
    // BeginChild has taken the padding by now; popping it here keeps it from windows opened inside
    // the body.
    ImGui::PopStyleVar();
    return open;
}

}  // namespace report_ui
