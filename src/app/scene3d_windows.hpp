// The shell's side of the 3D windows: each run once a frame at the shared cursor, shifted by the
// comparison's alignment, with what it asks of the application (the key window, the file
// dialogs, the status message).
#pragma once

#include "scene3d/ui/view3d_window.hpp"
#include "scene3d/ui/render3d_window.hpp"

class App;

// Runs `show` with the shared cursor on the active session's timeline (the cursor plus the
// comparison's alignment shift); a time it moved becomes the cursor again, less the shift. Both 3D
// windows go through it.
void with_shifted_cursor(App& app, void (*show)(App& app, double& t));
// Once a frame: the key copied in, the window on the active session at the shared cursor (shifted
// by the comparison's alignment), the cursor written back, and the key window asked for when the
// key button was clicked.
void scene3d_window_frame(App& app);

// Once a frame from the update: the window at the shared cursor shifted by the comparison's
// alignment (with_shifted_cursor), a moved time written back through the application's setter,
// and the processor-path notice said once in the status bar.
void splat_window_frame(App& app);
