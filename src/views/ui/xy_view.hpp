// The X/Y window's drawing: the plot of Y channels against the X channel (lines or points, best
// fits, the cursor sample), its scales, the density and percent grids, the pointer link to the
// shared cursor, the readout, box zoom and keys, its context menu and the coefficient window.
// What these change is decided by xy_window.hpp.
#pragma once

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws an X/Y window over `rect` and applies this frame's interaction; hovering a point moves
// `cursor_time`.
void draw_xy_window(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                    double& cursor_time, TimeWindowEnv& env);

// The window menu, drawn inside an open popup. `bounds`: the plot's current bounds (Graph mode
// only).
void xy_menu(ViewWindowBase& window, const SessionData& session, const XyBounds* bounds);

// "Best Fit" and the degree, in one row of a curve menu.
void best_fit_row(PlotCurve& curve);
