// The one draw path of every plot window kind, in the tiles and in the floating windows: the
// kind's draw operation (window_kinds.hpp) picks the drawing; a kind this binary does not draw
// leaves its space empty.
#pragma once

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "windows/plot_window.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws `window` over `body` and applies this frame's interaction; a kind that moves the cursor
// may change `cursor_time`.
void draw_plot_window(PlotWindow& window, const platform::Rect& body, const SessionData& session,
                      double& cursor_time, TimeWindowEnv& env);
