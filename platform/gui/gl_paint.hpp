// GL drawing inside an ImGui draw list: a paint step recorded in the list runs when the frame is
// rendered, on the rectangle it was given, clipped like the widgets around it, and the toolkit's
// own render state is set back after it.
#pragma once

#include <imgui.h>

namespace platform {

// Where a paint step draws, in framebuffer pixels with GL's origin at the bottom left: the
// rectangle given (the viewport) and its clip (the scissor), already set when the step runs.
struct GlPaintArea {
    int x = 0, y = 0, width = 0, height = 0;
    int clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
};

// A paint step: `user` is the pointer given to add_gl_paint; it must stay valid until the frame
// is rendered.
using GlPaintFn = void (*)(void* user, const GlPaintArea& area);

// Records `paint` into `list` for the screen rectangle [min, max] (points). When the frame is
// rendered the step runs with the viewport on that rectangle and the scissor on the list's
// current clip rectangle, then the toolkit resets its render state. Allocation-free once the
// frame's table has grown to the number of steps a frame uses.
void add_gl_paint(ImDrawList& list, ImVec2 min, ImVec2 max, GlPaintFn paint, void* user);

// The commands recorded between these two blend premultiplied colours (source factor one, the
// destination kept by one minus the source's alpha) instead of the toolkit's straight alpha; the
// end sets the toolkit's own render state back. For meshes whose vertex colours and texture are
// already multiplied by their alpha.
void begin_premultiplied_blend(ImDrawList& list);
void end_premultiplied_blend(ImDrawList& list);

// The viewport and scissor of one step, from the rectangle, the command's clip rectangle (both in
// points) and the draw data's display position, size and framebuffer scale. Pure: tested without
// a context.
GlPaintArea gl_paint_area(ImVec2 min, ImVec2 max, ImVec4 clip, ImVec2 display_pos,
                          ImVec2 display_size, ImVec2 framebuffer_scale);

}  // namespace platform
