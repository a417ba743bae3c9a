// Drawing helpers shared by the framework's widgets: colours as ImGui draws them in the current
// scope (dimmed inside a disabled region), texts in a given face and size, framed rectangles,
// button frames, and the sizing pass of a menu.
#pragma once

#include <imgui.h>

#include <string_view>

#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/response.hpp"

namespace widgets {

// The embedded faces the widgets write with, at a size in points.
// Kept between calls (asking for one every frame allocates nothing).
const platform::FontId& mono_medium(float size);     // "GeistMono-Medium"
const platform::FontId& geist_medium(float size);    // "Geist-Medium"
const platform::FontId& geist_semibold(float size);  // "Geist-SemiBold"
const platform::FontId& proportional(float size);    // the style's proportional family

// A face of the atlas at the size it is drawn.
struct TextFont {
    ImFont* font = nullptr;
    float size = 13.0f;

    // The font of `id` (the nearest size the atlas holds until the next rebuild adds it).
    static TextFont of(const platform::FontId& id);
    // ImGui's current font at its current size (the style's body text unless a font is pushed).
    static TextFont current();
};

// The size of `text` on one line: its width rounded up to the next whole point as ImGui does,
// and the line height.
ImVec2 measure(const TextFont& font, std::string_view text);
// Paints `text` with the top-left corner of its line at `pos`; returns its width.
float paint_text(ImDrawList* list, const TextFont& font, ImVec2 pos, platform::Color32 colour,
                 std::string_view text);

// A colour as ImGui draws it in the current scope: straight alpha, times the style's alpha (so
// a disabled region dims it).
ImU32 scoped(platform::Color32 colour);
// The same for a picture's tint.
platform::Color32 scoped_tint(platform::Color32 colour);

// The inner margins of a frame, whole points.
struct Margins {
    float left = 0, right = 0, top = 0, bottom = 0;
    float width() const { return left + right; }
    float height() const { return top + bottom; }
};

// A frame: optional fill, optional border (drawn inside the rectangle), corner radius.
struct FrameLook {
    platform::Color32 fill = platform::Color32::transparent();
    platform::Stroke stroke{};
    float radius = 0.0f;
};
void paint_frame(ImDrawList* list, const platform::Rect& rect, const FrameLook& look);

// Paints an icon of the embedded set (an unknown name shows "circle-help") at size × size points
// with its top-left corner at `min`, tinted (dimmed with the scope).
void paint_icon(ImDrawList* list, ImVec2 min, std::string_view name, platform::Color32 tint,
                float size);

// Whether the current window is measuring its content without showing it (the first frame of
// a menu or popup, which sizes itself from what its items ask for).
bool sizing_pass();

// The result of a clickable rectangle.
struct Press {
    bool hovered = false;
    bool held = false;
    bool pressed = false;  // clicked (pressed and released over it), or activated by keyboard
};

// Lays out `size` at the cursor as one item of identity `id` and runs ImGui's button logic on it
// (`flags`: ImGuiButtonFlags_*). `visible` is set false when the item is clipped away (then
// nothing needs painting). The item's rectangle is written to `rect`. `id` may be any hash: it
// is kept alive here, so a press held over several frames clicks on its release.
Press clickable(ImGuiID id, ImVec2 size, platform::Rect& rect, bool& visible, int flags = 0);
// The same, with the layout told `layout_size` (what an auto-sized window measures) while the
// item covers `size`.
Press clickable(ImGuiID id, ImVec2 layout_size, ImVec2 size, platform::Rect& rect, bool& visible,
                int flags = 0);

// Lays out `size` at the cursor as one item that only senses the pointer: whether it is hovered.
bool hover_only(ImVec2 size, platform::Rect& rect, bool& visible);

// Paints the toolkit's button frame over the last item in the state `press` (the style's button
// fill and border, its frame rounding).
void paint_button_frame(const platform::Rect& rect, const Press& press);

// A widget response from its parts.
platform::Response response(ImGuiID id, const platform::Rect& rect, bool hovered, bool clicked);

}  // namespace widgets
