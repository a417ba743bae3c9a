// The small widgets that give every window of the program one look: the status dot, toned badges,
// framed tags and key chips, icon buttons, menu rows with an icon, a label and a shortcut or a
// check mark, headings and separators. Each draws at the cursor of the current ImGui window and
// reads its colours from the active palette when it draws; none keeps state of its own.
//
// A response's `clicked` is the toolkit's click: the primary button pressed and released over
// the widget (or the widget activated from the keyboard). Widgets that take a text or an icon
// name as their identity need PushID when one window shows two of the same.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gui/color.hpp"
#include "platform/gui/response.hpp"

// The tone of a badge: its text and fill colours (palette colours 21/11, 23/26, 33/34, 35/36,
// 29/30).
enum class BadgeTone : std::uint8_t {
    Neutral = 0,
    Accent = 1,
    Success = 2,
    Warning = 3,
    Danger = 4
};

// The hover text of the last item: shown while it is hovered, greyed or not, wrapped at thirty
// font sizes.
void hover_tooltip(std::string_view text);

// A filled circle of radius 4 in `colour`, centred in a 10 × 10 cell; the cell senses hover only.
platform::Response status_dot(platform::Color32 colour);

// A rounded badge (radius 9, margins 7, 7, 1, 1) in the tone's fill, holding the icon (10 × 10,
// when `icon_name` is not empty) and the text at 11.5 points, 5 points apart, both in the tone's
// text colour. Senses hover only.
platform::Response badge(BadgeTone tone, std::string_view icon_name, std::string_view text);

// A tag: a 1-point border in colour 16 (radius 4, margins 5, 5, 1, 1) around the text in upper
// case, "GeistMono-Medium" at 10.5 points in colour 20, letters 0.4 points apart. Senses hover.
platform::Response card(std::string_view text);

// A key chip filled with colour 11 (radius 4, margins 7, 7, 1, 1): the key text in colour 23
// and the description in colour 21, both "GeistMono-Medium" at 11 points, 5 points apart.
platform::Response key_hint(std::string_view key, std::string_view description);

// A button of at least 20 × 20 points holding only the icon at 13 × 13 points in `tint`;
// identified by the icon name.
platform::Response icon_button(std::string_view icon_name, platform::Color32 tint);

// A button at least 26 points high holding the icon (14 × 14, colour 19, when `icon_name` is not
// empty) and the label in colour 19; identified by the label.
platform::Response icon_menu_button(std::string_view icon_name, std::string_view label);

// A menu row: the icon (14 × 14, colour 21), the label (colour 19) and the shortcut text
// ("GeistMono-Medium", 11 points, colour 21) at the right end of the row, 10 points apart, in a
// frame of radius 4 with margins 6, 6, 3, 3 that is filled with colour 13 while the pointer was
// on the row in the previous frame. The row spans the available width, except in a menu's sizing
// pass where it is as wide as its content with 24 points before the shortcut. Identified by
// "xelo_menu_item" and the label. The row neither closes the menu nor changes anything: the
// caller acts on `clicked`.
platform::Response menu_item(std::string_view icon_name, std::string_view label,
                             std::string_view shortcut);

// A menu row for a setting: as menu_item, with the icon in colour 23 when `on` (else 21) and, in
// place of the shortcut, the icon "check" in colour 23 when `on` or 14 points of space. Identified
// by "xelo_menu_check" and the label. The caller flips its setting on `clicked`.
platform::Response menu_check(std::string_view icon_name, std::string_view label, bool on);

// A menu_item drawn in a disabled region when `enabled` is false: dimmed, and it ignores the
// pointer.
platform::Response menu_item_enabled(bool enabled, std::string_view icon_name,
                                     std::string_view label, std::string_view shortcut);

// A label in the style's weak text colour (colour 21).
void section_title(std::string_view text);

// A label in "Geist-SemiBold" at 14 points, colour 19.
platform::Response section_heading(std::string_view text);

// 4 points of space, a 1 × 18 bar in colour 16, 4 points of space, as one item.
void vertical_separator();

// 6 points of space, a 1-point line in colour 15 across the available width, 6 points of space,
// as one item.
void horizontal_separator();
