// The per-kind draw dispatch.
#include "plot_window/plot_draw.hpp"

#include "plot_window/histogram_view.hpp"
#include "plot_window/table_view.hpp"
#include "plot_window/xy_view.hpp"

// The kind of window is resolved by draw_dispatch on each call, and one case then draws the whole
// body. The switch has no default, so a compiler that checks switches over enumerations can point
// out a DrawOp added without a case here.
void draw_plot_window(PlotWindow& window, const platform::Rect& body, const SessionData& session,
                      double& cursor_time, TimeWindowEnv& env) {
    const DrawDispatch d = draw_dispatch(window);
    switch (d.op) {
        case DrawOp::TimeWindow:
            // The span is a view over env.compared, not a copy. A window whose dispatch does not
            // ask for compared laps gets an empty span, although env itself still goes along in
            // the same call.
            draw_time_window(window, body, session, cursor_time,
                             d.compared_laps ? std::span<const ComparedLap>(env.compared)
                                             : std::span<const ComparedLap>(),
                             env);
            return;
        case DrawOp::XyWindow:
            draw_xy_window(window, body, session, cursor_time, env);
            return;
        case DrawOp::Table:
            draw_table(window, body, session, cursor_time, env);
            return;
        case DrawOp::Histogram:
            draw_histogram(window, body, session, cursor_time, env);
            return;
        // Not drawn by this binary yet (their rows say so): the space stays empty.
        case DrawOp::Time3d:
        case DrawOp::Psd:
        case DrawOp::Rainfall:
        case DrawOp::XyzWindow:
        case DrawOp::Gg:
        case DrawOp::Bars:
        case DrawOp::Gauges:
        case DrawOp::Value:
        case DrawOp::LapReport:
        case DrawOp::CornerReport:
        case DrawOp::DeltaReport:
        case DrawOp::SessionStats:
        case DrawOp::Trend:
            return;
    }
}
