// The instrument windows' drawing: the G-G diagram, the bar graphs, the needle gauges and the
// big-digit values, each painted straight into the window body at the shared cursor, with its
// context menu. What they compute lives in instruments.hpp.
#pragma once

#include <span>

#include "laps/compared_lap.hpp"
#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "reports/report_window_base.hpp"

// The painted surface of an instrument body: the body rounded to 1/32 point, taken as one item
// that senses clicks, and the draw list clipped to it (until end_instrument_surface).
struct InstrumentSurface {
    platform::Rect rect;
    ImDrawList* draw = nullptr;
    bool secondary_click = false;
};
InstrumentSurface instrument_surface(const platform::Rect& body);
void end_instrument_surface(const InstrumentSurface& surface);

// The draw operations of the four kinds; each shows its hint when it has too few curves.
void draw_gg(ReportWindowBase& window, const platform::Rect& body, const SessionData& session,
             double cursor_time);
void draw_bars(ReportWindowBase& window, const platform::Rect& body, const SessionData& session,
               double cursor_time);
void draw_gauges(ReportWindowBase& window, const platform::Rect& body, const SessionData& session,
                 std::span<const ComparedLap> compared, double cursor_time);
void draw_value(ReportWindowBase& window, const platform::Rect& body, const SessionData& session,
                std::span<const ComparedLap> compared, double cursor_time);

// Their context menus, drawn inside an open popup. `scale` is the G-G scale in use.
void gg_menu(ReportWindowBase& window, const SessionData& session, double scale);
void bars_menu(ReportWindowBase& window, const SessionData& session);
void gauges_menu(ReportWindowBase& window, const SessionData& session);
void value_menu(ReportWindowBase& window, const SessionData& session);
