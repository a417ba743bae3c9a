// The histogram window's drawing: per curve its bars over the bins, baseline, name, peak and
// range labels and the cursor's bin with its share, in stacked bands or overlaid, and the context
// menu (bins, unit, layout, following, and each curve's colour, filter, linearization and
// removal). What the bars hold is decided by histogram.hpp.
#pragma once

#include <optional>

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws a histogram window over `rect` and applies this frame's interaction (its menu).
void draw_histogram(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                    double cursor_time, TimeWindowEnv& env);

// The context menu, drawn inside an open popup: may change the four settings and the curves
// (a removal empties the cache), and returns a calibration edit made this frame.
std::optional<ChannelCalEdit> histogram_menu(ViewWindowBase& window, const SessionData& session);
