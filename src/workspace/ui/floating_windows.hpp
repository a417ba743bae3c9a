// The floating arrangement of the live plot windows: each window a movable, resizable toolkit
// window over the central area with its own title row (close, maximize, and auto-zoom for X/Y
// windows), placed from its relative rectangle, laid in a grid on request and snapped to edges.
#pragma once

#include <optional>

#include "workspace/floating.hpp"
#include "platform/gui/painter.hpp"
#include "windows/plot_window.hpp"

class App;
struct TimeWindowEnv;

// One floating plot window for this frame (none when its open flag is off): a toolkit window
// identified by "plot_window" and the window's identifier, 580 × 380 at first, taking its
// requested rectangle for this frame (then cleared) and a maximize request; its body is drawn for
// the session. The result is its screen rectangle and whether the user is moving it.
struct FrameShown {
    FloatRect rect;
    bool moving = false;
};
std::optional<FrameShown> plot_window_frame(PlotWindow& window, const SessionData& session,
                                            double& cursor_time, const platform::Rect& area,
                                            TimeWindowEnv& env);

// The per-frame floating step for every live window: placements taken and laid out, the windows
// drawn, then snapped and their relative rectangles recorded; closed windows are removed.
void draw_floating_windows(App& app, const platform::Rect& area);
