// The delta report (each segment of a reference lap with every other lap's gain or loss) and
// the corner report (per corner: speeds, braking, lateral g and time, with a delta per compared
// lap). Their rows and texts live in the window (`delta_cache`, `corner_cache`) and are made
// again only when their key changes; a click on a row asks every time window to zoom onto it.
#pragma once

#include <span>

#include "laps/compared_lap.hpp"
#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "reports/report_window_base.hpp"

// The delta report's rows and texts for this frame's report laps, made again when the key
// differs; the laps are those of report_laps with the best lap.
const DeltaCache& delta_report_rows(ReportWindowBase& window, const SessionData& session,
                                    std::span<const ComparedLap> compared, double cursor_time);
void draw_delta_report(ReportWindowBase& window, const platform::Rect& body,
                       const SessionData& session, std::span<const ComparedLap> compared,
                       double cursor_time);

// The same for the corner report (report laps without the best lap).
const CornerCache& corner_report_view(ReportWindowBase& window, const SessionData& session,
                                      std::span<const ComparedLap> compared, double cursor_time);
void draw_corner_report(ReportWindowBase& window, const platform::Rect& body,
                        const SessionData& session, std::span<const ComparedLap> compared,
                        double cursor_time);
