// Chips: small rounded text buttons in four kinds, and the toggle chip that switches a bool.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gui/response.hpp"

enum class ChipKind : std::uint8_t { Selected = 0, Unselected = 1, Accent = 2, Plain = 3 };

// The text on one line in "Geist-Medium" at 12 points, in a rectangle 24 points wider and 12
// higher than the text, with corner radius 4, filled and bordered (1 point) as the kind says:
// Selected fill 26, border 23, text 23; Unselected no fill (colour 13 when hovered), text 20
// (19 when hovered); Accent fill and border 23 (24 when hovered), text 28; Plain no fill, text 22.
// Every kind but Plain senses clicks and shows the pointing hand while hovered; Plain senses
// hover only and never reports a click. Identified by the text.
platform::Response chip(std::string_view text, ChipKind kind);

// A Selected chip while `on`, else an Unselected one; a click (or activation from the keyboard)
// inverts `on`.
platform::Response toggle_chip(bool& on, std::string_view text);
