// Room kept in the toolkit's draw lists between frames: a list the frame filled past three
// quarters of its storage is given twice what it holds, so that a drawing whose size moves with
// what it shows (a number taking a sign or a digit, a line getting longer while the cursor plays,
// the readouts under the pointer) grows no list in the frames that follow, until it draws half as
// much again as the frame that set its room.
#pragma once

namespace platform {

// Over every window's draw list of the current context and its viewports' background and
// foreground lists; call once a frame, after the windows have drawn and before rendering.
void keep_draw_list_room();

}  // namespace platform
