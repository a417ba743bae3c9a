// A painter over an ImGui draw list: the shapes the program draws with, in points and in the
// program's colours (alpha premultiplied), and text in a given font and colour.
#pragma once

#include <imgui.h>

#include <string_view>

#include "color.hpp"
#include "fonts.hpp"

namespace platform {

struct Rect {
    ImVec2 min{0, 0}, max{0, 0};

    static Rect from_min_size(ImVec2 min, ImVec2 size) {
        return {min, {min.x + size.x, min.y + size.y}};
    }
    float left() const { return min.x; }
    float top() const { return min.y; }
    float right() const { return max.x; }
    float bottom() const { return max.y; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    bool contains(ImVec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
};

// Where a text is placed relative to its anchor point, per axis.
enum class Align : std::uint8_t { Min, Center, Max };
struct Align2 {
    Align x = Align::Min, y = Align::Min;
    static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
    static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
    static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
    static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
};

class Painter {
  public:
    // Paints into `list` (a window's, or the background or foreground list).
    explicit Painter(ImDrawList* list) : list_(list) {}
    // The current window's draw list.
    static Painter window() { return Painter(ImGui::GetWindowDrawList()); }

    ImDrawList* draw_list() const { return list_; }

    // A straight segment; ImGui centres a line of width 1 at whole coordinates on the pixel
    // row or column that starts there, so whole-point lines stay sharp.
    void line_segment(ImVec2 a, ImVec2 b, const Stroke& stroke) const {
        if (stroke.color.a == 0 || !(stroke.width > 0.0f)) return;
        list_->AddLine(a, b, to_imgui(stroke.color), stroke.width);
    }
    void rect_filled(const Rect& r, float corner_radius, Color32 fill) const {
        if (fill.a == 0) return;
        list_->AddRectFilled(r.min, r.max, to_imgui(fill), corner_radius);
    }
    // The border of a rectangle, drawn inside its edges.
    void rect_stroke(const Rect& r, float corner_radius, const Stroke& stroke) const;
    // A soft shadow: translucent layers spreading out from the rectangle.
    void shadow(const Rect& r, float corner_radius, const Shadow& shadow) const;

    // Paints `text` in `font` with its anchor at `pos`; returns the text's rectangle.
    Rect text(ImVec2 pos, Align2 anchor, std::string_view text, const FontId& font,
              Color32 color) const;

  private:
    ImDrawList* list_;
};

// The size of `text` laid out on one line in `font`, points.
ImVec2 text_size(std::string_view text, const FontId& font);

}  // namespace platform
