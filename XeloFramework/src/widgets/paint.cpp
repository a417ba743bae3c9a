#include "widgets/paint.hpp"

#include <imgui_internal.h>

#include <cfloat>
#include <deque>
#include <string>
#include <string_view>

#include "icons.hpp"

namespace widgets {

using platform::Color32;
using platform::FontFamily;
using platform::FontId;

namespace {

// The ids handed out, kept for the thread's life: an id holds its family's name as a string, and
// the widgets ask for theirs every frame. A deque keeps the references it gives; past 256 sizes a
// last slot is written over (its reference is good until the next call).
const FontId& kept_id(FontFamily::Kind kind, std::string_view name, float size) {
    thread_local std::deque<FontId> kept;
    for (const FontId& k : kept) {
        if (k.size == size && k.family.kind == kind && k.family.name == name) return k;
    }
    if (kept.size() < 256) return kept.emplace_back(FontId{size, FontFamily{kind, name}});
    thread_local FontId spare;
    spare.size = size;
    spare.family.kind = kind;
    spare.family.name = name;
    return spare;
}

}  // namespace

const FontId& mono_medium(float size) {
    return kept_id(FontFamily::Kind::Named, "GeistMono-Medium", size);
}
const FontId& geist_medium(float size) {
    return kept_id(FontFamily::Kind::Named, "Geist-Medium", size);
}
const FontId& geist_semibold(float size) {
    return kept_id(FontFamily::Kind::Named, "Geist-SemiBold", size);
}
const FontId& proportional(float size) { return kept_id(FontFamily::Kind::Proportional, {}, size); }

TextFont TextFont::of(const FontId& id) { return {platform::font(id), id.size}; }

TextFont TextFont::current() { return {ImGui::GetFont(), ImGui::GetFontSize()}; }

ImVec2 measure(const TextFont& f, std::string_view text) {
    if (f.font == nullptr) return {0.0f, f.size};
    const ImVec2 s =
        f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {IM_FLOOR(s.x + 0.95f), f.size};
}

float paint_text(ImDrawList* list, const TextFont& f, ImVec2 pos, Color32 colour,
                 std::string_view text) {
    if (f.font == nullptr || text.empty()) return 0.0f;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (colour.a != 0) list->AddText(f.font, f.size, pos, scoped(colour), begin, end);
    return measure(f, text).x;
}

ImU32 scoped(Color32 colour) { return ImGui::GetColorU32(platform::to_imgui(colour)); }

Color32 scoped_tint(Color32 colour) {
    const float alpha = ImGui::GetStyle().Alpha;
    if (alpha >= 1.0f) return colour;
    // Premultiplied channels scale together with the alpha.
    return colour.at_percent(alpha * 100.0f);
}

void paint_frame(ImDrawList* list, const platform::Rect& r, const FrameLook& look) {
    if (look.fill.a != 0) list->AddRectFilled(r.min, r.max, scoped(look.fill), look.radius);
    if (look.stroke.color.a != 0 && look.stroke.width > 0.0f) {
        // ImGui strokes a rectangle on the half-pixel line inside its edges.
        list->AddRect(r.min, r.max, scoped(look.stroke.color), look.radius, 0, look.stroke.width);
    }
}

void paint_icon(ImDrawList* list, ImVec2 min, std::string_view name, Color32 tint, float size) {
    platform::paint_image(list, min, {min.x + size, min.y + size}, icon_source(name),
                          scoped_tint(tint));
}

bool sizing_pass() {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    return w != nullptr && w->HiddenFramesCannotSkipItems > 0;
}

namespace {

ImRect place(ImVec2 layout_size, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    ImGui::ItemSize(layout_size);
    return ImRect(pos, {pos.x + size.x, pos.y + size.y});
}

}  // namespace

Press clickable(ImGuiID id, ImVec2 size, platform::Rect& rect, bool& visible, int flags) {
    return clickable(id, size, size, rect, visible, flags);
}

Press clickable(ImGuiID id, ImVec2 layout_size, ImVec2 size, platform::Rect& rect, bool& visible,
                int flags) {
    const ImRect bb = place(layout_size, size);
    rect = {bb.Min, bb.Max};
    Press p;
    // The toolkit keeps an item active only while its identity is asked for again each frame,
    // which GetID does and a hashed identity (a menu row's) does not: without this a press held
    // over more than one frame would be dropped before its release.
    if (id != 0) ImGui::KeepAliveID(id);
    visible = ImGui::ItemAdd(bb, id);
    if (!visible) return p;
    p.pressed = ImGui::ButtonBehavior(bb, id, &p.hovered, &p.held, flags);
    return p;
}

bool hover_only(ImVec2 size, platform::Rect& rect, bool& visible) {
    const ImRect bb = place(size, size);
    rect = {bb.Min, bb.Max};
    visible = ImGui::ItemAdd(bb, 0);
    return visible && ImGui::IsItemHovered();
}

void paint_button_frame(const platform::Rect& r, const Press& p) {
    const ImGuiCol col = p.held && p.hovered ? ImGuiCol_ButtonActive
                         : p.hovered         ? ImGuiCol_ButtonHovered
                                             : ImGuiCol_Button;
    ImGui::RenderNavHighlight(ImRect(r.min, r.max), ImGui::GetItemID());
    ImGui::RenderFrame(r.min, r.max, ImGui::GetColorU32(col), true,
                       ImGui::GetStyle().FrameRounding);
}

platform::Response response(ImGuiID id, const platform::Rect& r, bool hovered, bool clicked) {
    platform::Response out;
    out.id = id;
    out.min = r.min;
    out.max = r.max;
    out.hovered = hovered;
    out.clicked = clicked;
    return out;
}

}  // namespace widgets
