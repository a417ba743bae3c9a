// One entry of the embedded icon table (the table is generated at build time by
// tools/make_icon_table from the lucide-static packages).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct IconEntry {
    std::string_view name;
    std::string_view svg;
};

inline constexpr std::size_t ICON_COUNT = 197;

// The icons, sorted by name in ascending byte order; each SVG text is a 24 × 24 view box drawn
// with a white stroke, 2 units wide, with round caps and joins, and no fill.
extern const std::array<IconEntry, ICON_COUNT> ICON_NAMES;
