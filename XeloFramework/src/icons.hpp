// The program's named icons: 197 Lucide drawings embedded as SVG texts drawn in white, the
// image source of a name, and the icon widgets every window uses (the tinted 14 px icon, an
// icon-and-text row, a submenu entry with an icon).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "icon_entry.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/response.hpp"

// The icon drawn for names the set does not hold.
inline constexpr std::string_view FALLBACK_ICON = "circle-help";

// The SVG text of a name (exact, case-sensitive match), or none.
std::optional<std::string_view> icon_svg(std::string_view name);

// The image source of a name: the address "bytes://lucide/{name}.svg" with the SVG text as its
// bytes; none when the name is not in the set.
std::optional<platform::ImageSource> icon(std::string_view name);

// The image source of `name` (of "circle-help" when the name is unknown), made once and kept for
// the program's life: painting from it allocates nothing.
const platform::ImageSource& icon_source(std::string_view name);

// The icon of `name` (of "circle-help" when the name is unknown), tinted, at exactly
// size × size points. Show it with platform::add_image or paint it with platform::paint_image.
platform::Image icon_image(std::string_view name, platform::Color32 tint, float size);

// The standard 14 px icon in colour 20 of the current palette.
platform::Image tinted_icon(std::string_view name);

// The icon of `name` as an ImGui item of size × size points, tinted, drawn from its kept source:
// unlike add_image(icon_image(…)), which copies the source's address, it allocates nothing.
platform::Response add_icon(std::string_view name, platform::Color32 tint, float size = 14.0f);
// The icon of `name` painted into `min`–`max` of a draw list, from its kept source.
void paint_icon(ImDrawList* list, ImVec2 min, ImVec2 max, std::string_view name,
                platform::Color32 tint);

// A row of the icon at 14 × 14 points tinted with `colour`, then `text` as a label in the same
// colour; the response of the row.
platform::Response icon_label(std::string_view icon_name, platform::Color32 colour,
                              std::string_view text);

// The start of a submenu entry with an icon inside an open menu, as ImGui::BeginMenu: the icon
// (14 × 14 points, in `icon_colour`) and the label (colour 19); true while its popup is open,
// which the caller then ends with ImGui::EndMenu. `response`, when given, gets the entry's. A
// disabled entry is greyed and never opens.
bool begin_icon_menu(std::string_view icon_name, std::string_view label,
                     platform::Color32 icon_colour, platform::Response* response = nullptr,
                     bool enabled = true);

// A submenu entry inside an open menu: the icon (14 × 14 points, colour 21) and the label
// (colour 19); the submenu opens beside it when the pointer rests on it or on a click, and runs
// `content` in its own popup. A disabled entry is greyed and never opens. The response of the
// entry.
platform::Response icon_menu(std::string_view icon_name, std::string_view label,
                             const std::function<void()>& content, bool enabled = true);
