/*
 * Turns outlines, soft shadows and anchored text into ImGui draw list commands. Shadows are
 * stacked from plain filled rectangles, and text is measured first so that its anchor can be
 * turned into a top-left corner. Drawing that could not be seen is dropped before it reaches the
 * list.
 */
#include "painter.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The shift from the anchor to the text's start on one axis: an extent of 40 gives 0, -20 or -40.
float offset_for(Align a, float extent) {
    switch (a) {
        case Align::Min:
            return 0.0f;
        case Align::Center:
            return -extent * 0.5f;
        case Align::Max:
            return -extent;
    }
    return 0.0f;
}

}  // namespace

void Painter::rect_stroke(const Rect& r, float corner_radius, const Stroke& stroke) const {
    // Written as a negated comparison so that a NaN width is rejected too.
    if (stroke.color.a == 0 || !(stroke.width > 0.0f)) return;
    list_->AddRect(r.min, r.max, to_imgui(stroke.color), corner_radius, 0, stroke.width);
}

void Painter::shadow(const Rect& r, float corner_radius, const Shadow& s) const {
    if (s.color.a == 0) return;
    const Rect base{{r.min.x + s.offset.x - s.spread, r.min.y + s.offset.y - s.spread},
                    {r.max.x + s.offset.x + s.spread, r.max.y + s.offset.y + s.spread}};
    if (!(s.blur > 0.0f)) {
        rect_filled(base, corner_radius, s.color);
        return;
    }
    // Translucent layers from half the blur outside the edge to half the blur inside it: they
    // add up to about the shadow's colour in the middle and fade out across the blur.
    const int layers = std::clamp(static_cast<int>(s.blur / 4.0f), 3, 12);
    const Color32 layer_color = s.color.at_percent(100.0f / static_cast<float>(layers));
    for (int i = 0; i < layers; ++i) {
        // With blur 20 there are 5 layers at 20 percent each, growing by 8, 4, 0, -4 and -8.
        const float grow = s.blur * (0.5f - (i + 0.5f) / static_cast<float>(layers));
        const Rect layer{{base.min.x - grow, base.min.y - grow},
                         {base.max.x + grow, base.max.y + grow}};
        // Inner layers shrink, so a small rectangle can turn inside out: a width of 10 with grow
        // -8 gives -6.
        if (layer.width() <= 0.0f || layer.height() <= 0.0f) continue;
        rect_filled(layer, std::max(0.0f, corner_radius + grow), layer_color);
    }
}

Rect Painter::text(ImVec2 pos, Align2 anchor, std::string_view text, const FontId& font_id,
                   Color32 color) const {
    ImFont* f = font(font_id);
    if (f == nullptr) return {pos, pos};
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 size = f->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, begin, end);
    const ImVec2 at{pos.x + offset_for(anchor.x, size.x), pos.y + offset_for(anchor.y, size.y)};
    // Only the drawing is skipped; the caller still gets the measured rectangle.
    if (color.a != 0 && !text.empty()) {
        list_->AddText(f, font_id.size, at, to_imgui(color), begin, end);
    }
    return Rect::from_min_size(at, size);
}

// Measures as Painter::text does, so layouts based on it agree with what is painted.
ImVec2 text_size(std::string_view text, const FontId& font_id) {
    ImFont* f = font(font_id);
    if (f == nullptr) return {0, 0};
    return f->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace platform
