// The 3D view of a time window: every visible curve on its own translucent plane, stacked in
// depth and seen from a rotatable viewpoint, the front curve (PgUp/PgDn or the menu) on the
// nearest plane with its scale, the shared cursor on every plane, the readout list, the info line
// and the view's menu. The rules it draws by live in vues3d.hpp.
#pragma once

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws a time window with fx3d on over `rect` and applies this frame's interaction; a click near
// the front curve moves `cursor_time`.
void draw_time_3d(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                  double& cursor_time, TimeWindowEnv& env);

// The view's context menu body, drawn inside an open popup; `visible` are the visible curves.
void time_3d_menu(ViewWindowBase& window, const SessionData& session,
                  std::span<const std::size_t> visible);
