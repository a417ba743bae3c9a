// The hint an empty window shows in place of its drawing: a dimmed text, every line centred
// horizontally, the block centred vertically in what is left of the window's content area.
#pragma once

#include <string_view>

// Draws `text` (lines split on '\n') and moves the layout cursor past the area. Allocates
// nothing, so an empty window's steady frames stay free.
void drop_channels_hint(std::string_view text);
