// The lap report (a table of every lap: start, time, sectors, min/max/mean of each curve), the
// session summary (lap-time statistics, best sectors, speeds) and the lap trend (one statistic
// per curve, lap by lap). Their rows and texts are kept in the window (`PlotWindow::reports`)
// and made again only when what they show changes; a click on a lap asks every time window to
// zoom onto it (`zoom_all_request`).
#pragma once

#include <span>

#include "session/data.hpp"
#include "reports/lap_reports.hpp"
#include "platform/gui/painter.hpp"
#include "reports/report_window_base.hpp"

// ---- lap report ----

// The table's texts for `rows` (the window's laps, or the whole-file row when `whole_file`),
// made again when the laps, their sectors, the curves, their values or the language change.
const LapReportView& lap_report_view(ReportWindowBase& window, const SessionData& session,
                                     std::span<const Lap> rows, bool whole_file);
// Draws the report over `body`; a click on a row sets the window's `zoom_all_request`.
void draw_lap_report(ReportWindowBase& window, const platform::Rect& body,
                     const SessionData& session);
// The row menu's contents: the heading and the channel list.
void lap_report_menu(ReportWindowBase& window, const SessionData& session);

// ---- session summary ----

// Fills `view` from the window's laps (or the whole file), sectors and `keep_pct`, the session's
// speed and position channels, in the current language; records the inputs.
void build_session_summary(SessionSummaryView& view, const ReportWindowBase& window,
                           const SessionData& session);
// The window's summary, built again only when the laps, the sector times, `keep_pct`, the
// session, the values counter or the language differ from those it was built from.
const SessionSummaryView& session_summary_view(ReportWindowBase& window,
                                               const SessionData& session);
// Draws the summary over `body`; the threshold field may change `keep_pct`.
void draw_session_stats(ReportWindowBase& window, const platform::Rect& body,
                        const SessionData& session);

// ---- lap trend ----

// Draws the trend chart over `body`; a click zooms onto the hovered lap.
void draw_trend(ReportWindowBase& window, const platform::Rect& body, const SessionData& session);
// The chart menu's contents: the statistic and the channel list.
void trend_menu(ReportWindowBase& window, const SessionData& session);
