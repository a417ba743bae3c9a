#include "widgets/common.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.hpp"
#include "theme.hpp"
#include "widgets/paint.hpp"

using platform::Color32;
using platform::Rect;
using platform::Response;
using widgets::Margins;
using widgets::TextFont;

namespace {

constexpr float ICON_ROW = 14.0f;  // the icon of menu rows and menu buttons

// Top of an item of height `h` centred in a row of height `row_h` starting at `top`.
float centred(float top, float row_h, float h) { return std::floor(top + (row_h - h) * 0.5f); }

// A text with `spacing` points of extra space between its characters.
float spaced_width(const TextFont& f, std::string_view text, float spacing) {
    if (f.font == nullptr) return 0.0f;
    const float scale = f.size / f.font->FontSize;
    float w = 0.0f;
    int n = 0;
    for (char32_t c : CodePoints(text)) {
        w += f.font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
        ++n;
    }
    if (n > 1) w += spacing * static_cast<float>(n - 1);
    return IM_FLOOR(w + 0.95f);
}

void paint_spaced(ImDrawList* list, const TextFont& f, ImVec2 pos, Color32 colour,
                  std::string_view text, float spacing) {
    if (f.font == nullptr) return;
    const float scale = f.size / f.font->FontSize;
    const ImU32 col = widgets::scoped(colour);
    float x = pos.x;
    for (char32_t c : CodePoints(text)) {
        const ImWchar ch = static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD);
        f.font->RenderChar(list, f.size, {x, pos.y}, col, ch);
        x += f.font->GetCharAdvance(ch) * scale + spacing;
    }
}

// A framed row of hover-only content: lays out the frame and returns its rectangle.
struct Framed {
    Rect rect;
    Rect inner;
    bool hovered = false;
    bool visible = false;
};

Framed framed(ImVec2 content, const Margins& m) {
    Framed f;
    f.hovered =
        widgets::hover_only({content.x + m.width(), content.y + m.height()}, f.rect, f.visible);
    f.inner = {{f.rect.min.x + m.left, f.rect.min.y + m.top},
               {f.rect.max.x - m.right, f.rect.max.y - m.bottom}};
    return f;
}

enum class RowKind { Item, Check };

Response menu_row(RowKind kind, std::string_view icon_name, std::string_view label,
                  std::string_view shortcut, bool on) {
    const Palette& p = current_palette();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID seed =
        window->GetID(kind == RowKind::Item ? "xelo_menu_item" : "xelo_menu_check");
    const ImGuiID id = ImHashStr(label.data(), label.size(), seed);
    const bool disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    // The toolkit's record of the previous frame: the highlight follows the pointer a frame late.
    const bool was_hovered = !disabled && g.HoveredIdPreviousFrame == id;

    const TextFont body = TextFont::current();
    const TextFont mono = TextFont::of(widgets::mono_medium(11.0f));
    const ImVec2 label_size = widgets::measure(body, label);
    const ImVec2 last_size =
        kind == RowKind::Item ? widgets::measure(mono, shortcut) : ImVec2{ICON_ROW, ICON_ROW};
    const Margins m{6, 6, 3, 3};
    const float content_h = std::max({ICON_ROW, label_size.y, last_size.y});
    const float content_w = ICON_ROW + 10.0f + label_size.x + 24.0f + last_size.x;
    const bool sizing = widgets::sizing_pass();
    const ImVec2 layout{content_w + m.width(), content_h + m.height()};
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 size{sizing ? layout.x : std::max(layout.x, avail), layout.y};

    Rect r;
    bool visible = false;
    const widgets::Press press = widgets::clickable(id, layout, size, r, visible);
    if (!visible) return widgets::response(id, r, false, false);

    ImDrawList* list = window->DrawList;
    widgets::paint_frame(list, r, {was_hovered ? p[13] : Color32::transparent(), {}, 4.0f});
    const float top = r.min.y + m.top;
    float x = r.min.x + m.left;
    const Color32 icon_tint = kind == RowKind::Check && on ? p[23] : p[21];
    widgets::paint_icon(list, {x, centred(top, content_h, ICON_ROW)}, icon_name, icon_tint,
                        ICON_ROW);
    x += ICON_ROW + 10.0f;
    widgets::paint_text(list, body, {x, centred(top, content_h, label_size.y)}, p[19], label);
    const float last_x = sizing ? x + label_size.x + 24.0f : r.max.x - m.right - last_size.x;
    if (kind == RowKind::Item) {
        widgets::paint_text(list, mono, {last_x, centred(top, content_h, last_size.y)}, p[21],
                            shortcut);
    } else if (on) {
        widgets::paint_icon(list, {last_x, centred(top, content_h, ICON_ROW)}, "check", p[23],
                            ICON_ROW);
    }
    return widgets::response(id, r, press.hovered, press.pressed);
}

}  // namespace

void hover_tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

Response status_dot(Color32 colour) {
    Rect r;
    bool visible = false;
    const bool hovered = widgets::hover_only({10.0f, 10.0f}, r, visible);
    if (visible) {
        ImGui::GetWindowDrawList()->AddCircleFilled(r.center(), 4.0f, widgets::scoped(colour), 16);
    }
    return widgets::response(0, r, hovered, false);
}

Response badge(BadgeTone tone, std::string_view icon_name, std::string_view text) {
    const Palette& p = current_palette();
    static constexpr int TEXT[] = {21, 23, 33, 35, 29};
    static constexpr int FILL[] = {11, 26, 34, 36, 30};
    const auto t = static_cast<std::size_t>(tone) < std::size(TEXT) ? static_cast<int>(tone) : 0;
    const Color32 ink = p[TEXT[t]];
    const TextFont f = TextFont::of(widgets::proportional(11.5f));
    const ImVec2 ts = widgets::measure(f, text);
    const bool has_icon = !icon_name.empty();
    const float icon_w = has_icon ? 10.0f + 5.0f : 0.0f;
    const ImVec2 content{icon_w + ts.x, std::max(has_icon ? 10.0f : 0.0f, ts.y)};
    const Framed fr = framed(content, {7, 7, 1, 1});
    if (fr.visible) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        widgets::paint_frame(list, fr.rect, {p[FILL[t]], {}, 9.0f});
        float x = fr.inner.min.x;
        if (has_icon) {
            widgets::paint_icon(list, {x, centred(fr.inner.min.y, content.y, 10.0f)}, icon_name,
                                ink, 10.0f);
            x += icon_w;
        }
        widgets::paint_text(list, f, {x, centred(fr.inner.min.y, content.y, ts.y)}, ink, text);
    }
    return widgets::response(0, fr.rect, fr.hovered, false);
}

Response card(std::string_view text) {
    const Palette& p = current_palette();
    const std::string upper = to_upper(text);
    const TextFont f = TextFont::of(widgets::mono_medium(10.5f));
    constexpr float LETTER_SPACING = 0.4f;
    const ImVec2 content{spaced_width(f, upper, LETTER_SPACING), f.size};
    const Framed fr = framed(content, {5, 5, 1, 1});
    if (fr.visible) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        widgets::paint_frame(list, fr.rect, {Color32::transparent(), {1.0f, p[16]}, 4.0f});
        paint_spaced(list, f, fr.inner.min, p[20], upper, LETTER_SPACING);
    }
    return widgets::response(0, fr.rect, fr.hovered, false);
}

Response key_hint(std::string_view key, std::string_view description) {
    const Palette& p = current_palette();
    const TextFont f = TextFont::of(widgets::mono_medium(11.0f));
    const ImVec2 ks = widgets::measure(f, key);
    const ImVec2 ds = widgets::measure(f, description);
    const ImVec2 content{ks.x + 5.0f + ds.x, std::max(ks.y, ds.y)};
    const Framed fr = framed(content, {7, 7, 1, 1});
    if (fr.visible) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        widgets::paint_frame(list, fr.rect, {p[11], {}, 4.0f});
        const float top = fr.inner.min.y;
        widgets::paint_text(list, f, {fr.inner.min.x, centred(top, content.y, ks.y)}, p[23], key);
        widgets::paint_text(list, f, {fr.inner.min.x + ks.x + 5.0f, centred(top, content.y, ds.y)},
                            p[21], description);
    }
    return widgets::response(0, fr.rect, fr.hovered, false);
}

Response icon_button(std::string_view icon_name, Color32 tint) {
    constexpr float ICON = 13.0f;
    constexpr float SIZE = 20.0f;
    const ImGuiID id =
        ImGui::GetCurrentWindow()->GetID(icon_name.data(), icon_name.data() + icon_name.size());
    Rect r;
    bool visible = false;
    const widgets::Press press = widgets::clickable(id, {SIZE, SIZE}, r, visible);
    if (visible) {
        widgets::paint_button_frame(r, press);
        widgets::paint_icon(ImGui::GetWindowDrawList(),
                            {std::floor(r.min.x + (SIZE - ICON) * 0.5f),
                             std::floor(r.min.y + (SIZE - ICON) * 0.5f)},
                            icon_name, tint, ICON);
    }
    return widgets::response(id, r, press.hovered, press.pressed);
}

Response icon_menu_button(std::string_view icon_name, std::string_view label) {
    const Palette& p = current_palette();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label.data(), label.data() + label.size());
    const TextFont body = TextFont::current();
    const ImVec2 ls = widgets::measure(body, label);
    const bool has_icon = !icon_name.empty();
    constexpr float GAP = 6.0f;
    const float icon_w = has_icon ? ICON_ROW + GAP : 0.0f;
    const ImVec2 content{icon_w + ls.x, std::max(has_icon ? ICON_ROW : 0.0f, ls.y)};
    const ImVec2 size{content.x + 2.0f * style.FramePadding.x,
                      std::max(26.0f, content.y + 2.0f * style.FramePadding.y)};
    Rect r;
    bool visible = false;
    const widgets::Press press = widgets::clickable(id, size, r, visible);
    if (visible) {
        widgets::paint_button_frame(r, press);
        ImDrawList* list = ImGui::GetWindowDrawList();
        float x = r.min.x + style.FramePadding.x;
        if (has_icon) {
            widgets::paint_icon(list, {x, centred(r.min.y, size.y, ICON_ROW)}, icon_name, p[19],
                                ICON_ROW);
            x += icon_w;
        }
        widgets::paint_text(list, body, {x, centred(r.min.y, size.y, ls.y)}, p[19], label);
    }
    return widgets::response(id, r, press.hovered, press.pressed);
}

Response menu_item(std::string_view icon_name, std::string_view label, std::string_view shortcut) {
    return menu_row(RowKind::Item, icon_name, label, shortcut, false);
}

Response menu_check(std::string_view icon_name, std::string_view label, bool on) {
    return menu_row(RowKind::Check, icon_name, label, {}, on);
}

Response menu_item_enabled(bool enabled, std::string_view icon_name, std::string_view label,
                           std::string_view shortcut) {
    ImGui::BeginDisabled(!enabled);
    const Response r = menu_item(icon_name, label, shortcut);
    ImGui::EndDisabled();
    return r;
}

void section_title(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

Response section_heading(std::string_view text) {
    const TextFont f = TextFont::of(widgets::geist_semibold(14.0f));
    const ImVec2 ts = widgets::measure(f, text);
    Rect r;
    bool visible = false;
    const bool hovered = widgets::hover_only(ts, r, visible);
    if (visible) {
        widgets::paint_text(ImGui::GetWindowDrawList(), f, r.min, current_palette()[19], text);
    }
    return widgets::response(0, r, hovered, false);
}

void vertical_separator() {
    Rect r;
    bool visible = false;
    widgets::hover_only({9.0f, 18.0f}, r, visible);
    if (!visible) return;
    const Rect bar{{r.min.x + 4.0f, r.min.y}, {r.min.x + 5.0f, r.max.y}};
    widgets::paint_frame(ImGui::GetWindowDrawList(), bar, {current_palette()[16], {}, 0.0f});
}

void horizontal_separator() {
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    Rect r;
    bool visible = false;
    widgets::hover_only({width, 13.0f}, r, visible);
    if (!visible) return;
    const Rect line{{r.min.x, r.min.y + 6.0f}, {r.max.x, r.min.y + 7.0f}};
    widgets::paint_frame(ImGui::GetWindowDrawList(), line, {current_palette()[15], {}, 0.0f});
}
