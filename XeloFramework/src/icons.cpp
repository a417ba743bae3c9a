/*
 * Finds embedded icons by name and draws them as images, items, labelled rows and submenu entries.
 * The drawing functions go through icon_source, which keeps one image source per table entry and
 * replaces an unknown name with the fallback icon, whereas icon_svg and icon report an unknown
 * name as none. The submenu entry lets ImGui lay out its row, then paints the icon over the blank
 * icon column using ImGui's internal window state.
 */
#include "icons.hpp"

#include <imgui_internal.h>

#include <string>
#include <vector>

#include "platform/gui/fonts.hpp"
#include "theme.hpp"

namespace {

// Scans the table and returns a pointer into it, not to a copy; icon_source relies on that to work
// out the entry's position.
const IconEntry* find_icon(std::string_view name) {
    for (const IconEntry& e : ICON_NAMES) {
        if (e.name.size() == name.size() && e.name == name) return &e;
    }
    return nullptr;
}

// The span refers to the text's own bytes and owns nothing.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

platform::ImageSource source_of(const IconEntry& e) {
    std::string uri = "bytes://lucide/";
    uri.append(e.name);
    uri += ".svg";
    return {std::move(uri), bytes_of(e.svg)};
}

const IconEntry& icon_or_fallback(std::string_view name) {
    if (const IconEntry* e = find_icon(name)) return *e;
    // FALLBACK_ICON must be in the table, since the result is dereferenced without a test.
    return *find_icon(FALLBACK_ICON);
}

}  // namespace

const platform::ImageSource& icon_source(std::string_view name) {
    // Made once, in the table's order: an icon drawn every frame builds no address text.
    static const std::vector<platform::ImageSource> sources = [] {
        std::vector<platform::ImageSource> out;
        out.reserve(ICON_NAMES.size());
        for (const IconEntry& e : ICON_NAMES) out.push_back(source_of(e));
        return out;
    }();
    // The distance from the start of the table is the index, which works because `sources` has the
    // same order: the table's third entry gives 2.
    return sources[static_cast<std::size_t>(&icon_or_fallback(name) - ICON_NAMES.data())];
}

std::optional<std::string_view> icon_svg(std::string_view name) {
    const IconEntry* e = find_icon(name);
    return e ? std::optional<std::string_view>(e->svg) : std::nullopt;
}

std::optional<platform::ImageSource> icon(std::string_view name) {
    const IconEntry* e = find_icon(name);
    return e ? std::optional<platform::ImageSource>(source_of(*e)) : std::nullopt;
}

platform::Image icon_image(std::string_view name, platform::Color32 tint, float size) {
    return {icon_source(name), {size, size}, tint};
}

platform::Image tinted_icon(std::string_view name) {
    return icon_image(name, current_palette()[20], 14.0f);
}

platform::Response add_icon(std::string_view name, platform::Color32 tint, float size) {
    return platform::add_image(icon_source(name), {size, size}, tint);
}

void paint_icon(ImDrawList* list, ImVec2 min, ImVec2 max, std::string_view name,
                platform::Color32 tint) {
    platform::paint_image(list, min, max, icon_source(name), tint);
}

platform::Response icon_label(std::string_view icon_name, platform::Color32 colour,
                              std::string_view text) {
    // The group turns icon and text into one item, so the response read after EndGroup covers the
    // whole row.
    ImGui::BeginGroup();
    add_icon(icon_name, colour, 14.0f);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(colour));
    // The end pointer is needed because a string_view need not be nul-terminated.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    return platform::last_item_response();
}

bool begin_icon_menu(std::string_view icon_name, std::string_view label,
                     platform::Color32 icon_colour, platform::Response* response, bool enabled) {
    const Palette& p = current_palette();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // Position and baseline are read first because BeginMenuEx moves the cursor past the entry.
    const ImVec2 pos = parent->DC.CursorPos;
    const float text_offset = parent->DC.CurrLineTextBaseOffset;
    // ImGui takes the label nul-terminated: copied into a buffer kept between calls.
    thread_local std::string label_text;
    label_text.assign(label);

    platform::Response r;
    r.id = parent->GetID(label_text.c_str());
    // Asked before the submenu may become the current window.
    const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {6.0f, 3.0f});
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(p[19]));
    // The icon column holds a blank character, 16 points wide, over which the 14-point icon is
    // drawn: with the menu's 8 points of item spacing the label starts 10 points after the icon.
    const bool open = ImGui::BeginMenuEx(label_text.c_str(), platform::ICON_SLOT_UTF8, enabled);
    // Popped before returning, so the colour and padding apply to the entry and not to the content
    // the caller draws in the submenu.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    r.min = pos;
    // Uses the saved `parent`, as an open submenu is now the current window. The entry reaches to
    // the right edge of the work area and is as high as the line just laid out.
    r.max = {parent->WorkRect.Max.x, pos.y + parent->DC.PrevLineSize.y};
    // The last argument turns off clipping to the current window, which may be the submenu;
    // `window_hovered` makes up for it.
    r.hovered = window_hovered && ImGui::IsMouseHoveringRect(r.min, r.max, false);
    // True in the frame the button goes down, not when it is released.
    r.clicked = enabled && r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);

    constexpr float size = 14.0f;
    const ImVec2 icon_min{pos.x + parent->DC.MenuColumns.OffsetIcon,
                          pos.y + text_offset + (g.FontSize - size) * 0.5f};
    // Goes to the parent's draw list after the entry, so the icon lies above its highlight.
    // Disabled icons fade like the label: a DisabledAlpha of 0.6 gives 60 percent.
    platform::paint_image(parent->DrawList, icon_min, {icon_min.x + size, icon_min.y + size},
                          icon_source(icon_name),
                          enabled ? icon_colour
                                  : icon_colour.at_percent(100.0f * ImGui::GetStyle().DisabledAlpha));
    if (response) *response = r;
    return open;
}

platform::Response icon_menu(std::string_view icon_name, std::string_view label,
                             const std::function<void()>& content, bool enabled) {
    platform::Response r;
    if (begin_icon_menu(icon_name, label, current_palette()[21], &r, enabled)) {
        // Calling an empty std::function would throw, so an entry without content opens an empty
        // submenu.
        if (content) content();
        ImGui::EndMenu();
    }
    return r;
}
