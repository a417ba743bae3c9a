// The geometry of a floating data window's frame (the plot windows and the map): the rectangle
// its maximize control asks for, and the frame's margins in the current style.
#pragma once

#include "platform/gui/painter.hpp"
#include "plots/window_frame_records.hpp"

// The rectangle a maximize request asks for: the area's top-left corner and its size less the
// window frame's margins (`margins.x` left + right, `margins.y` top + bottom), at least 60 × 30.
RequestedRect maximized_rect(const platform::Rect& area, FrameMargins margins);

// The window frame's margins of the current style.
FrameMargins frame_margins();
