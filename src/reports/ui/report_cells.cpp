// The table pieces of the report windows.
#include "reports/ui/report_cells.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "platform/gui/fonts.hpp"

namespace report_ui {

using platform::Align2;
using platform::Color32;
using platform::Rect;

namespace {
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
}  // namespace

ImFont* mono(float size) {
    // The font lookup may give null; ImGui's current font then stands in, so the callers here can
    // use the result without a check.
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}

void paint(ImDrawList* dl, ImVec2 pos, Align2 anchor, std::string_view text, float size,
           Color32 colour) {
    if (text.empty() || colour.a == 0) return;
    ImFont* f = mono(size);
    // A string_view need not end in a NUL, so its end pointer is passed along, here for measuring
    // and below for drawing.
    const ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Shift from the anchor to the text's top or left edge: for a text 40 wide it is 0 for Min,
    // -20 for Center and -40 for the remaining case.
    auto off = [](platform::Align a, float e) {
        return a == platform::Align::Min ? 0.0f : a == platform::Align::Center ? -e * 0.5f : -e;
    };
    dl->AddText(f, size, {pos.x + off(anchor.x, s.x), pos.y + off(anchor.y, s.y)}, u32(colour),
                text.data(), text.data() + text.size());
}

float text_width(std::string_view text, float size) {
    ImFont* f = size > 0.0f ? mono(size) : ImGui::GetFont();
    const float px = size > 0.0f ? size : ImGui::GetFontSize();
    return f->CalcTextSizeA(px, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void paint_cell(ImDrawList* dl, float x, float y, float width, std::string_view text,
                Color32 colour, float size) {
    if (text.empty() || colour.a == 0) return;
    ImFont* f = size > 0.0f ? mono(size) : ImGui::GetFont();
    const float px = size > 0.0f ? size : ImGui::GetFontSize();
    auto measure = [&](std::string_view t) {
        return f->CalcTextSizeA(px, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
    };
    ImVec2 s = measure(text);
    // A text too wide for its box: as many whole characters as fit before the ellipsis. The
    // kept text's storage is reused from cell to cell (the UI thread draws every report).
    static std::string cut;
    if (s.x > width) {
        constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
        // Goes negative in a box narrower than the ellipsis; the loop then keeps no character and
        // the ellipsis stands alone.
        const float room = width - measure(kEllipsis).x;
        std::size_t keep = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        float used = 0.0f;
        while (p < end) {
            unsigned int c = 0;
            // Steps by whole UTF-8 characters: "é" adds two bytes to `keep` at once, so the cut
            // below cannot split it.
            const int n = ImTextCharFromUtf8(&c, p, end);
            if (n <= 0) break;
            const float adv = f->CalcTextSizeA(px, FLT_MAX, 0.0f, p, p + n).x;
            if (used + adv > room) break;
            used += adv;
            p += n;
            keep += static_cast<std::size_t>(n);
        }
        cut.assign(text.substr(0, keep));
        cut.append(kEllipsis);
        text = cut;
        s = measure(text);
    }
    // The centring offsets are rounded down to whole units: a 33 wide text in a 50 wide box starts
    // 8 in, not 8.5.
    dl->AddText(f, px,
                {x + std::floor((width - s.x) * 0.5f), y + std::floor((kCellH - s.y) * 0.5f)},
                u32(colour), text.data(), text.data() + text.size());
}

void cell(float width, std::string_view text, Color32 colour, float size) {
    // Read before Dummy, which reserves the cell and moves the cursor past it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, kCellH});
    paint_cell(ImGui::GetWindowDrawList(), at.x, at.y, width, text, colour, size);
    ImGui::SameLine();
}

float fit_columns(std::span<const float> natural, std::span<const float> least, float spacing,
                  float least_spacing, float available, std::vector<float>& out) {
    const std::size_t n = std::min(natural.size(), least.size());
    out.resize(n);
    float want = 0.0f, floor = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        want += std::max(natural[i], least[i]);
        floor += least[i];
    }
    const float gaps = static_cast<float>(n > 0 ? n - 1 : 0);
    const float room = available - spacing * gaps;
    float f = 1.0f;
    // With natural {100, 60}, least {40, 40}, spacing 10 and 130 available: want 160, floor 80,
    // room 120, so f = 40 / 80 = 0.5 and the widths are 70 and 50. The inner test avoids dividing
    // by zero when want equals floor.
    if (want > room) f = want > floor ? std::max(room - floor, 0.0f) / (want - floor) : 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float w = std::max(natural[i], least[i]);
        out[i] = least[i] + (w - least[i]) * f;
    }
    if (floor <= room || gaps == 0.0f) return spacing;
    // The columns stand at their least widths here, and the gaps share what remains: with the same
    // columns and 86 available, (86 - 80) / 1 = 6. The lower bound is capped at `spacing` because
    // std::clamp needs its bounds in order.
    return std::clamp((available - floor) / gaps, std::min(least_spacing, spacing), spacing);
}

bool begin_body(const char* id, const Rect& body, bool inset) {
    ImGui::SetCursorScreenPos(body.min);
    // BeginChild takes the padding in when it is called, so the style is popped straight after it
    // and does not reach the widgets inside. A child without a border ignores the padding unless
    // AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, inset ? ImVec2{6.0f, 4.0f} : ImVec2{0, 0});
    const bool open =
        ImGui::BeginChild(id, {std::max(body.width(), 1.0f), std::max(body.height(), 1.0f)}, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              (inset ? ImGuiWindowFlags_AlwaysUseWindowPadding : 0));
    ImGui::PopStyleVar();
    return open;
}

}  // namespace report_ui
