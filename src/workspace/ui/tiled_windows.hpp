// The tiles arrangement of the live plot windows: the active tab's tile tree (rebuilt as a grid
// whenever the set of panes changes), each pane with its header (title, close control) and body,
// keyboard focus between panes (Alt with the arrows), and maximising the focused one (Alt+Enter).
#pragma once

#include "platform/gui/painter.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "session/data.hpp"
#include "video_window/video_window_state.hpp"
#include "workspace/ui/live_workspace.hpp"
#include "workspace/ui/window_actions.hpp"

// Prepares the tree of `ws` for `session` (`video`: the video window whose views are panes, none
// without one), draws it in `area` of the current window, applies what the user did (tabs,
// splits, drops, closed panes) and moves the focus; closed windows are marked closed for the
// time windows' frame step to remove, closed video views go to `actions`.
void draw_tiled_windows(Workspace& ws, const SessionData& session, VideoWindow* video,
                        const platform::Rect& area, TimeWindowEnv& env,
                        const DataWindowActions& actions);
