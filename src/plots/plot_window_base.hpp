// What every plot window holds for the plot modules: its title, curves, kind and view settings,
// its visible range and zoom history, its laps and cursor, the time trace's state and what the
// context menu leaves for the application. The views, the reports and the window record
// (windows/plot_window.hpp) add their own members on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "laps/lap_stats.hpp"
#include "laps/laps.hpp"
#include "plots/curve_records.hpp"
#include "plots/plot_curve.hpp"
#include "plots/time_menu_state.hpp"
#include "plots/time_trace.hpp"

struct PlotWindowBase {
    // ---- settings ----
    std::string title;
    YLayout y_layout;
    std::vector<PlotCurve> curves;  // Y curves, in drawing order
    PlotKind kind = PlotKind::Time;
    OSTRALE_WINDOW_VIEW_SETTINGS(OSTRALE_DECLARE_SETTING)
    std::vector<float> area_heights{1.0f};  // never empty
    OSTRALE_WINDOW_XY_SETTINGS(OSTRALE_DECLARE_SETTING)

    // ---- runtime, never saved ----
    std::uint64_t id = 0;
    bool open = true;
    std::pair<double, double> x_range{0.0, 1.0};  // visible range, x units
    // The visible range in session seconds when the x axis is in metres (x_range through the
    // distance table of the last frame); none: x_range is in seconds.
    std::optional<std::pair<double, double>> x_range_time;
    std::uint64_t plot_width = 1200;  // points; the reduction's bucket count
    std::optional<std::pair<double, double>> range_request;
    std::vector<std::pair<double, double>> undo;  // oldest first, at most kUndoDepth
    std::vector<std::pair<double, double>> redo;
    std::vector<Lap> laps;
    std::uint64_t lap_count = 0;
    bool distance_cursor = false;
    double cursor_x = 0.0;
    LapStatsCache lap_stats;
    TimeTraceState trace;  // the time window's cursor, readouts, history and dialogs
    // What the context menu leaves for the application, which takes it at the end of the frame:
    // a calibration change of a channel, and a manual lap cut at a time.
    std::optional<ChannelCalEdit> pending_cal;
    std::optional<double> cut_request;
    // A text for the status bar (an axis chosen that cannot take effect yet).
    std::optional<std::string> status_request;

    static constexpr std::size_t kUndoDepth = 50;
};

// The lap count the window's laps are named and timed against (lap_label, is_timed_lap): the
// main session's, at least the length of the window's own list.
std::size_t window_lap_count(const PlotWindowBase& window);

// The fingerprint of the inputs: every lap's start and end bits, then per curve the key of its
// channel index, the bits of its value range, its value count, its values counter and where its
// values and times lie.
std::uint64_t lap_stats_fingerprint(const PlotWindowBase& window, const SessionData& session,
                                    std::span<const Lap> laps);

// The table for these laps, rebuilt first when the fingerprint differs from the stored one (or
// there is none); the window's own table (built through laps/lap_stats_source over its curves),
// valid until the next call or until the window changes. Laps are matched on the channel's own
// times (no shift); a sample at the lap's start or end counts. A rebuild computes only the cells of
// a curve or a lap not in the stored table (a new or changed curve, a lap whose start or end
// moved), on all cores, and copies the others.
const LapStatsTable& lap_stats_cache(PlotWindowBase& window, const SessionData& session,
                                     std::span<const Lap> laps);
