// The per-kind draw dispatch.
#include "windows/ui/plot_draw.hpp"

#include "reports/ui/distance_reports_view.hpp"
#include "reports/ui/instruments_view.hpp"
#include "reports/ui/lap_reports_view.hpp"
#include "views/ui/time_3d_view.hpp"
#include "views/ui/spectre_view.hpp"
#include "views/ui/histogram_view.hpp"
#include "views/ui/table_view.hpp"
#include "views/ui/xy_view.hpp"
#include "views/ui/xyz_view.hpp"

// Routes one plot window to the view function that draws it. The window's dispatch record gives an
// operation, and the switch turns that into exactly one call, with the window, its space and the
// session passed straight through. `cursor_time` and `env` belong to the caller and are shared by
// reference, so a view that takes them that way can leave a change for the windows drawn after it.
// No drawing state is kept here between calls.
void draw_plot_window(PlotWindow& window, const platform::Rect& body, const SessionData& session,
                      double& cursor_time, TimeWindowEnv& env) {
    const DrawDispatch d = draw_dispatch(window);
    // There is no `default`: an operation without a case falls out of the switch and draws
    // nothing, so a new `DrawOp` needs its own case here.
    switch (d.op) {
        case DrawOp::TimeWindow:
            // Only a dispatch with `compared_laps` set passes the laps on; otherwise the view gets
            // an empty span. In the registry, that is the `draw` entry of the Time row.
            draw_time_window(window, body, session, cursor_time,
                             d.compared_laps ? std::span<const ComparedLap>(env.compared)
                                             : std::span<const ComparedLap>(),
                             env);
            return;
        case DrawOp::XyWindow:
            draw_xy_window(window, body, session, cursor_time, env);
            return;
        case DrawOp::Gg:
            draw_gg(window, body, session, cursor_time);
            return;
        case DrawOp::Bars:
            draw_bars(window, body, session, cursor_time);
            return;
        case DrawOp::Gauges:
            // This view receives just the compared laps out of `env`, not the whole environment.
            draw_gauges(window, body, session, env.compared, cursor_time);
            return;
        case DrawOp::Value:
            draw_value(window, body, session, env.compared, cursor_time);
            return;
        case DrawOp::LapReport:
            draw_lap_report(window, body, session);
            return;
        case DrawOp::SessionStats:
            draw_session_stats(window, body, session);
            return;
        case DrawOp::Trend:
            draw_trend(window, body, session);
            return;
        case DrawOp::Psd:
            draw_psd(window, body, session, env);
            return;
        case DrawOp::Rainfall:
            draw_rainfall(window, body, session, cursor_time, env);
            return;
        case DrawOp::CornerReport:
            draw_corner_report(window, body, session, env.compared, cursor_time);
            return;
        case DrawOp::DeltaReport:
            draw_delta_report(window, body, session, env.compared, cursor_time);
            return;
        case DrawOp::Time3d:
            draw_time_3d(window, body, session, cursor_time, env);
            return;
        case DrawOp::XyzWindow:
            draw_xyz_window(window, body, session, cursor_time, env);
            return;
        case DrawOp::Table:
            draw_table(window, body, session, cursor_time, env);
            return;
        case DrawOp::Histogram:
            draw_histogram(window, body, session, cursor_time, env);
            return;
    }
}
