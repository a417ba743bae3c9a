// The floating arrangement of the live plot windows: each window a movable, resizable toolkit
// window over the central area with its own title row (close, maximize, and auto-zoom for X/Y
// windows), placed from its relative rectangle, laid in a grid on request and snapped to edges.
#pragma once

#include <optional>

#include "workspace/floating.hpp"
#include "platform/gui/painter.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "session/data.hpp"
#include "windows/plot_window.hpp"
#include "workspace/ui/live_workspace.hpp"
#include "workspace/ui/window_actions.hpp"

// One floating plot window for this frame (none when its open flag is off): a toolkit window
// identified by "plot_window" and the window's identifier, 580 × 380 at first, taking its
// requested rectangle for this frame (then cleared) and a maximize request; its body is drawn for
// the session, the whole frame a drop target for channels (through `actions`). The result is its
// screen rectangle and whether the user is moving it.
struct FrameShown {
    FloatRect rect;
    bool moving = false;
};
std::optional<FrameShown> plot_window_frame(PlotWindow& window, const SessionData& session,
                                            double& cursor_time, const platform::Rect& area,
                                            TimeWindowEnv& env, const DataWindowActions& actions);

// The per-frame floating step for every live window of `ws` over `session`: placements taken
// and laid out, the windows drawn (the cursor's moves and the dropped channels through
// `actions`), then snapped and their relative rectangles recorded; closed windows stay marked
// closed for the time windows' frame step to remove.
void draw_floating_windows(Workspace& ws, const SessionData& session, const platform::Rect& area,
                           TimeWindowEnv& env, const DataWindowActions& actions);
