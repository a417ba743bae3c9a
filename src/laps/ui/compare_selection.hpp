// A ticked entry of comparison mode, as the lap strip and the comparison panel draw it.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/gui/color.hpp"

// One ticked entry of the comparison: a compared file (none: the open file), a lap (none: the
// whole file), a time offset and a colour fixed when it was ticked.
struct CompareSelection {
    std::optional<std::size_t> file;
    std::optional<std::size_t> lap;
    double offset_s = 0.0;
    platform::Color32 colour;
};
