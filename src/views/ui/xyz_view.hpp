// The XYZ window's drawing: the rotatable box with its axis labels, the point cloud coloured by
// Z, its legend, the cursor point and the info line; dragging, the wheel, the click that moves the
// shared cursor, and the context menu. The cloud itself and the view rules live in vues3d.hpp.
#pragma once

#include <array>
#include <optional>

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws an XYZ window over `rect` and applies this frame's interaction; a click on a point moves
// `cursor_time` to its instant.
void draw_xyz_window(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                     double& cursor_time, TimeWindowEnv& env);

// The context menu's body, drawn inside an open popup.
void xyz_menu(ViewWindowBase& window, const SessionData& session);

// The wheel of this frame as the view's scroll amount in points (50 a notch), forward positive.
float wheel_scroll_points();

// The space of a 3D view in this frame: the UI's area with each coordinate rounded to 1/32 point,
// taken as one region (`id`) that senses clicks and drags, clipped to itself and painted with the
// palette's paper. end_view_area gives the clip back.
struct ViewArea {
    platform::Rect rect;
    bool hovered = false;
    bool dragging = false;                      // the primary button drags the area
    std::array<float, 2> drag{0.0f, 0.0f};      // the drag's delta in this frame
    std::optional<std::array<float, 2>> click;  // where a primary click (not a drag) happened
};
ViewArea begin_view_area(const platform::Rect& ui_rect, const char* id);
void end_view_area();
