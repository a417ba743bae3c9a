// The small square buttons of the data windows' own title bars: the common square and its two
// line icons (close: an X; maximize: a square). Callers add the hover texts and act on clicks.
#pragma once

#include "platform/gui/color.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/response.hpp"

struct TitleButton {
    platform::Response response;  // `clicked`: released over the button in this frame
    platform::Stroke stroke;      // the widget visuals' stroke for the button's state
    platform::Rect icon;          // the middle 40 % of the square
};

// The side of the square: the style's interaction height clamped to 16..22 points.
float title_button_side(float interact_height);

// Allocates a side × side square at the cursor, sensing clicks under the widget id `id` (unique
// within the title bar, e.g. "##close"); paints its background while the pointer is over it;
// draws no icon.
TitleButton title_button(const char* id);
// The square with an X: top-left to bottom-right, then top-right to bottom-left. Id "##close".
platform::Response title_close_button();
// The square with a square outline. Id "##maximize".
platform::Response title_maximize_button();
