// The plot window: the one record behind every data window but the map, video and 3D windows,
// its kinds, the values of a new window, the constructors of the new-window menu, the
// rule for a channel dropped on a window, the per-kind draw dispatch, and the operation that sets
// the visible range of every time window. Headless: the drawing lives with the UI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/distance_reports.hpp"
#include "f1/f1.hpp"
#include "signal/fusion_records.hpp"
#include "reports/instruments.hpp"
#include "plots/kept_drawing.hpp"
#include "plots/window_frame_records.hpp"
#include "reports/lap_reports.hpp"
#include "reports/report_window_base.hpp"
#include "views/histogram.hpp"
#include "laps/lap_stats.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_window_base.hpp"
#include "windows/plot_records.hpp"
#include "views/spectre.hpp"
#include "views/view_window_base.hpp"
#include "plots/time_menu_state.hpp"
#include "plots/time_trace.hpp"
#include "views/vues3d.hpp"
#include "windows/window_kinds.hpp"
#include "views/xy_window.hpp"

// One plot window: the members of the plot modules, the views and the reports (the settings in
// the order of WindowConfig come from the settings table of plot_records.hpp), then what only
// the window record keeps: its placement and the requests it leaves for the application.
struct PlotWindow : ReportWindowBase {
    // ---- runtime, never saved ----
    bool maximize_requested = false;
    RequestedRect requested_rect;
    std::optional<std::array<float, 4>> relative_rect;  // x, y, width, height; the `rect` key
    std::optional<std::array<float, 4>> pending_relative_rect;
    // A time shift (s) of the compared lap selected for shifting; taken by the application after
    // the windows are drawn.
    std::optional<double> shift_request;
};

// A new window with the values of a new window, kind Time.
PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout);

// The name of a kind in window titles ("Graphe temporel" / "Time graph" …), from its row, in the
// current language.
std::string_view plot_kind_title_name(PlotKind kind);
// A window title: "{name} — #{n}".
std::string plot_window_title(std::string_view name, std::uint64_t n);

// What the constructors need of the application: the main session (none: no window is made),
// the live windows of the active tab, the window counter and the active palette's eight series
// colours.
struct PlotWindowHost {
    const SessionData* main_session = nullptr;
    std::vector<PlotWindow>* live = nullptr;
    std::uint64_t* window_counter = nullptr;
    std::array<Rgba, 8> series{};
};

// Appends one window of that kind titled by the kind's name and the counter, and advances the
// counter; nothing without a main session. A G-G window starts with the curves acc_y (series
// colour 0) and acc_x (colour 1) when the session has both (suffix look-up included).
void new_time_window(PlotWindowHost& host);
void new_xy_window(PlotWindowHost& host);
void new_table_window(PlotWindowHost& host);
void new_histogram_window(PlotWindowHost& host);
void new_psd_window(PlotWindowHost& host);
void new_rainfall_window(PlotWindowHost& host);
void new_xyz_window(PlotWindowHost& host);
void new_gg_window(PlotWindowHost& host);
// The same for the instruments and reports, with the caller's name.
void new_window_of_kind(PlotWindowHost& host, PlotKind kind, std::string_view name);

// A channel released over a window: ignored (false) when a Y curve already shows it; else a
// curve coloured (curves + X curves) mod 8 from `series`, computed at once, becomes the X curve
// of an X/Y or XYZ window without one, replaces the second curve of an XYZ or G-G window with
// two or more, or is appended (then settled by settle_added_curve, so that it shows).
// Curve `index`, just added to a time window on a fixed shared scale, whose values do not lie
// within that scale: the scale stays as the user set it for the curves already there (each
// takes it as its fixed range), and the new curve gets an area of its own below them on its own
// automatic scale (the window's layout becomes Overlay; with ten areas already, the last one).
// Any other window, layout or curve is left as it is.
void settle_added_curve(PlotWindow& window, std::size_t index);

bool drop_channel(PlotWindow& window, const SessionData& session, std::size_t channel,
                  const std::array<Rgba, 8>& series);

// The kind's draw operation from its row of window_kinds.hpp: a window with fx3d on takes the
// row's fx3d operation (the 3D time view for a time window, without compared laps).
DrawDispatch draw_dispatch(const PlotWindow& window);

// Sets the visible range of every time window of `live` to (t0, t1) on its next frame, recording
// the zoom history (the current range onto the undo list, at most 50 kept; redo emptied); only
// when t0 < t1. The cursor time becomes t0 in every case.
void set_time_windows_x_range(std::span<PlotWindow> live, double& cursor_time, double t0,
                              double t1);

// ---- operations over whole windows ----

// refresh_curve_values on every curve (`curves`, then `xy_x_curves`) of every window: the live
// windows in order, then those of the other tabs in tab order. Nothing without a session.
void rebind_all_curves(const SessionData* active, std::span<PlotWindow> live,
                       std::span<std::vector<PlotWindow>> other_tabs);

// True when the window is a time window and some curve that is not hidden has no cache entry
// or one whose key differs from the window's visible range in session seconds, plot width and
// the curve's state.
bool curves_need_refill(const PlotWindow& window, const SessionData& session);

// Refills every open window whose curves need it: one window on the calling thread, two or more
// on one scoped worker thread each, all joined before returning.
void refill_out_of_date_windows(std::span<PlotWindow> windows, const SessionData& session);

// What the windows left for the application in one frame (WindowRequests,
// plots/time_menu_state.hpp), taken from them.
WindowRequests take_window_requests(std::span<PlotWindow> windows);
