// Texts painted into a plot's draw list.
#include "views/ui/plot_paint.hpp"

#include <cfloat>

#include "platform/gui/fonts.hpp"

// Finds the monospace font for a size and paints text by an anchor point. paint_mono measures with
// the same font and size it paints with, so the offset fits the drawn text.
ImFont* mono_font(float size) {
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}

platform::Rect paint_mono(ImDrawList* dl, ImVec2 pos, platform::Align2 anchor,
                          std::string_view text, float size, platform::Color32 colour) {
    using platform::Align;
    ImFont* font = mono_font(size);
    const ImVec2 s =
        font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Distance from the anchor to the top-left corner: a text 40 wide at x = 100 starts at 100 for
    // Min, 80 for Center and 60 for Max.
    auto off = [](Align a, float e) {
        return a == Align::Min ? 0.0f : a == Align::Center ? -e * 0.5f : -e;
    };
    const ImVec2 at{pos.x + off(anchor.x, s.x), pos.y + off(anchor.y, s.y)};
    if (!text.empty() && colour.a != 0)
        dl->AddText(font, size, at, platform::to_imgui(colour), text.data(),
                    text.data() + text.size());
    return platform::Rect::from_min_size(at, s);
}
