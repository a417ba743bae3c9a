// The time-trace window: one plot of channels over time (or distance) on the plot area, its
// areas and scale column, lap and sector bands, the cursor with its readouts and markers, the
// mouse and keyboard interaction with the zoom history, and its Max & Min and Go-to windows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "laps/compared_lap.hpp"
#include "session/data.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/plot_area.hpp"
#include "plots/plot_window_base.hpp"

// What every time window of a frame shares: the linked x ranges, the wheel factor, the keys of
// the frame, and what the windows ask of the application.
struct TimeWindowEnv {
    platform::PlotLinks* links = nullptr;
    platform::KeyQueue* keys = nullptr;  // none: no keyboard
    double wheel_factor = 1.1;
    bool repaint = false;               // set when the next frame must be drawn
    std::string clipboard;              // a text for the clipboard, empty: none
    std::vector<ComparedLap> compared;  // the compared laps drawn over every window
};

// The tick label of a value axis (the step's decimals, French typography), for any plot.
void plot_value_ticks(double v, double step, double origin, char* out, std::size_t cap);

// The wheel amount of this frame in notches, forward positive.
double wheel_notches();

// Draws a time window over `rect` and applies this frame's interaction; may move `cursor_time`.
void draw_time_window(PlotWindowBase& window, const platform::Rect& rect,
                      const SessionData& session, double& cursor_time,
                      std::span<const ComparedLap> compared, TimeWindowEnv& env);

// The keys of a time window (while the pointer is over its plot): consumes them from `keys`,
// updates the window, and returns a new cursor time for the arrows.
struct TimeKeyInputs {
    double cursor_time = 0.0;
    std::pair<double, double> x_bounds{0.0, 1.0};
    std::pair<double, double> x_extent{0.0, 1.0};
    std::pair<double, double> data_extent{0.0, 1.0};
    const DistanceTable* table = nullptr;
};
std::optional<double> time_window_keys(platform::KeyQueue& keys, PlotWindowBase& window,
                                       const SessionData& session, const TimeKeyInputs& in);

// The Max & Min contents: range label, scope choice, copy button, the grid and the hint. A click
// on a time cell gives a cursor request; the copy button a text.
struct MaxMinOutput {
    std::optional<double> cursor;
    std::optional<std::string> copy;
};
MaxMinOutput maxmin_window(double t0, double t1, bool& over_all, std::span<const CurveStats> rows,
                           std::uint64_t window_id);
// The Go-to contents; true when submitted.
bool goto_time_dialog(std::string& text);
