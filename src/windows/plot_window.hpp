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
#include "views/histogram.hpp"
#include "laps/lap_stats.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_records.hpp"
#include "views/spectre.hpp"
#include "plots/time_menu_state.hpp"
#include "plots/time_trace.hpp"
#include "views/vues3d.hpp"
#include "windows/window_kinds.hpp"
#include "views/xy_window.hpp"

// One plot window: its saved settings (in the order of WindowConfig; the plain ones come from the
// settings table of plot_records.hpp), then its runtime state.
struct PlotWindow {
    // ---- settings ----
    std::string title;
    YLayout y_layout;
    std::vector<PlotCurve> curves;  // Y curves, in drawing order
    PlotKind kind = PlotKind::Time;
    OSTRALE_WINDOW_VIEW_SETTINGS(OSTRALE_DECLARE_SETTING)
    CornerConfig corner_cfg{150.0, 25.0, 25.0};
    SegMode seg_mode = SegMode::Sectors;
    double seg_step_m = 200.0;
    double keep_pct = 107.0;
    std::vector<float> area_heights{1.0f};  // never empty
    OSTRALE_WINDOW_XY_SETTINGS(OSTRALE_DECLARE_SETTING)
    std::vector<PlotCurve> xy_x_curves;  // X curves of X/Y and XYZ windows
    OSTRALE_WINDOW_KIND_SETTINGS(OSTRALE_DECLARE_SETTING)

    // ---- runtime, never saved ----
    std::uint64_t id = 0;
    bool open = true;
    bool maximize_requested = false;
    bool fit_requested = false;
    std::pair<double, double> x_range{0.0, 1.0};  // visible range, x units
    // The visible range in session seconds when the x axis is in metres (x_range through the
    // distance table of the last frame); none: x_range is in seconds.
    std::optional<std::pair<double, double>> x_range_time;
    std::uint64_t plot_width = 1200;  // points; the reduction's bucket count
    std::optional<std::pair<double, double>> range_request;
    std::vector<std::pair<double, double>> undo;  // oldest first, at most kUndoDepth
    std::vector<std::pair<double, double>> redo;
    std::optional<std::pair<double, double>> follow_period;
    std::vector<Lap> laps;
    std::vector<Seg> split_lines;  // of the current circuit
    std::uint64_t lap_count = 0;
    bool distance_cursor = false;
    double cursor_x = 0.0;
    RequestedRect requested_rect;
    std::optional<std::array<float, 4>> relative_rect;  // x, y, width, height; the `rect` key
    std::optional<std::array<float, 4>> pending_relative_rect;
    LapStatsCache lap_stats;
    LapReportsState reports;  // the report kinds' texts and buffers kept between frames
    DeltaCache delta_cache;    // the delta report's rows and texts
    CornerCache corner_cache;  // the corner report's rows and texts
    // The application's values counter, advanced whenever curves are rebound after values change.
    std::uint64_t session_values_version = 0;
    TimeTraceState trace;  // the time window's cursor, readouts, history and dialogs
    XyState xy;            // the X/Y window's selection, zoom history and caches
    // The G-G diagram's cloud (absent until its first draw), and what the gauges and value
    // windows keep of the compared laps.
    std::optional<GgCache> gg_cache;
    ComparedLapCache compared_cache;
    std::optional<XyzCache> xyz_cache;  // the XYZ window's point cloud
    std::size_t front_curve = 0;        // the 3D time view's front curve, modulo the visible count
    Time3dTexts time3d_texts;           // the 3D time view's texts for its last state
    std::vector<KeptDrawing> time3d_drawn;  // the 3D time view's curve lines, one per plane
    // The PSD and rainfall windows' per-curve spectra, in curve order; emptied whenever the
    // curves are rebound to a session (a texture goes with its entry).
    std::vector<PsdCacheEntry> psd_cache;
    std::vector<RainfallCacheEntry> rainfall_cache;
    std::optional<bool> psd_db_drawn;  // the scale of the PSD's last frame; a change refits it
    std::size_t psd_lines_drawn = 0;   // the PSD's lines of the last frame; a change refits it
    // The numeric table: keep the cursor row in view, and the cursor row of the last frame.
    bool table_follow = true;
    std::optional<std::size_t> table_last_row;
    std::vector<HistogramCacheEntry> histogram_cache;  // one entry per curve, in curve order
    // What the context menu leaves for the application, which takes it at the end of the frame:
    // a calibration change of a channel, and a manual lap cut at a time.
    std::optional<ChannelCalEdit> pending_cal;
    std::optional<double> cut_request;
    // A text for the status bar (an axis chosen that cannot take effect yet).
    std::optional<std::string> status_request;
    // A range every time window must zoom to, and a time shift (s) of the compared lap selected
    // for shifting; taken by the application after the windows are drawn.
    std::optional<std::pair<double, double>> zoom_all_request;
    std::optional<double> shift_request;

    static constexpr std::size_t kUndoDepth = 50;
};

// The lap count the window's laps are named and timed against (lap_label, is_timed_lap): the
// main session's, at least the length of the window's own list.
std::size_t window_lap_count(const PlotWindow& window);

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

// The fingerprint of the inputs: every lap's start and end bits, then per curve the key of its
// channel index, the bits of its value range, its value count, its values counter and where its
// values and times lie.
std::uint64_t lap_stats_fingerprint(const PlotWindow& window, const SessionData& session,
                                    std::span<const Lap> laps);

// The table for these laps, rebuilt first when the fingerprint differs from the stored one (or
// there is none); the window's own table (built through laps/lap_stats_source over its curves), valid until the next call or until the window changes.
// Laps are matched on the channel's own times (no shift); a sample at the lap's start or end
// counts. A rebuild computes only the cells of a curve or a lap not in the stored table (a new
// or changed curve, a lap whose start or end moved), on all cores, and copies the others.
const LapStatsTable& lap_stats_cache(PlotWindow& window, const SessionData& session,
                                     std::span<const Lap> laps);
