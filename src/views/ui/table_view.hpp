// The numeric table window's drawing: the header row, the rows of the time grid in a scroll area
// (only the visible ones laid out), the cursor row, a click that moves the shared cursor, and the
// context menu (row rate, following, the copy, and each curve's colour, filter, linearization and
// removal). What the rows hold is decided by numeric_table.hpp.
#pragma once

#include <cstddef>
#include <optional>

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws a table window over `rect` and applies this frame's interaction; a click on a row writes
// its time into `cursor_time`; the copy leaves its text in `env.clipboard`.
void draw_table(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                double& cursor_time, TimeWindowEnv& env);

// The context menu, drawn inside an open popup: may change the rate, following and the curves,
// leave the copy in `env.clipboard`, and return a calibration edit made this frame.
std::optional<ChannelCalEdit> table_menu(ViewWindowBase& window, const SessionData& session,
                                         TimeWindowEnv& env);
