// What the menus of the time windows and the shared curve and channel sub-menus do to a window,
// its curves and the session, without drawing: the edits handed back to the application, the
// zoom entries, the cursor settings, the areas, a curve's scale, placement and reference lines,
// the calibration working values, the filter fields and the channel picker's matches. The menus
// themselves (src/plot_window/) only map entries onto these calls.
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

#include "session/data.hpp"
#include "session/dsp.hpp"
#include "plots/curve_records.hpp"

struct PlotCurve;   // plot_curve.hpp
struct PlotWindowBase;  // plot_window_base.hpp

// ---- edits of a session channel, applied by the application after the menus ----

// Set the channel's calibration to `cal`, or with none reset it to raw (no unit, 1, 0).
struct ChannelCalEdit {
    std::size_t channel = 0;
    std::optional<ChannelCal> cal;
    friend bool operator==(const ChannelCalEdit&, const ChannelCalEdit&) = default;
};
// Set the channel's own filter.
struct ChannelFilterEdit {
    std::size_t channel = 0;
    Filter filter;
};

// Applies an edit to the channel it names; false (nothing changed) for an index outside the
// session's channels. The caller refreshes the curves afterwards.
bool apply_channel_cal_edit(SessionData& session, const ChannelCalEdit& edit);
bool apply_channel_filter_edit(SessionData& session, const ChannelFilterEdit& edit);

// What the windows left for the application in one frame, taken from them (each window's
// pending calibration change and cut request cleared): the edits and cut times in window order.
struct WindowRequests {
    std::vector<ChannelCalEdit> calibrations;
    std::vector<double> cuts;
    std::vector<std::string> status_texts;  // for the status bar, in window order
};
// A manual lap cut at t, the list kept ascending; false (nothing added) for a time that is not
// finite or already in the list.
bool add_manual_cut(std::vector<double>& manual, double t);

// ---- context menu and zoom menu ----

// The bounds "Fixe" / "Fixed" gives: SharedFixed over the lowest curve minimum and the highest
// curve maximum (hidden curves included); {0, 1} when that is not a finite, increasing pair.
YLayout shared_fixed_layout(const PlotWindowBase& window);

// The entries of the zoom submenu that act.
enum class ZoomEntry : std::uint8_t { All, In, Out, Undo, Redo };
// Applies an entry to the window given its visible range, the x extent and the cursor in x
// units: All, In and Out record the visible range for undo and set the range request (In and Out
// about the cursor clamped into the visible range, each end kept within the extent); Undo and
// Redo as the keys do. False when nothing changed (an empty undo or redo list).
bool zoom_menu_action(PlotWindowBase& window, ZoomEntry entry, std::pair<double, double> visible,
                      std::pair<double, double> extent, double cursor_x);

// After the curve menus of one pass: the curve asked for is taken out (later curves move up).
// The request is cleared; an index past the end removes nothing.
void take_curve_removal(PlotWindowBase& window, std::optional<std::size_t>& request);

// ---- cursor settings ----

// Sets the horizontal quantity: x_dist is true exactly for Distance. The choice stands whatever
// the session holds; Distance or Position on a session without a distance table
// (session_distance_table) also leaves in `status_request` the text that says how to get one,
// "Pas de canal de vitesse : créez un alias « speed » (Canaux → Alias de canaux…)." / "No speed
// channel: create a “speed” alias (Channels → Channel aliases…)."; the axis takes effect once a
// distance exists.
void choose_x_axis(PlotWindowBase& window, XAxis axis, const SessionData& session);
// Whether the entry of `axis` is drawn selected; Time with x_dist on (older files) is Distance.
bool x_axis_selected(const PlotWindowBase& window, XAxis axis);
// "Aller à…": the Go-to dialog opened with the cursor time at three decimals (French minus).
void open_goto_at(PlotWindowBase& window, double cursor_time);
// "Poser le datum": the reference time at the cursor, placing by click cancelled.
void set_datum(PlotWindowBase& window, double cursor_time);
// "Retirer le temps de référence": no reference time, placing by click cancelled.
void remove_reference(PlotWindowBase& window);

// ---- areas ----

// "n zone(s) — séparateurs déplaçables" in the current language.
std::string areas_label(std::size_t n);
// Appends an area as high as the mean of the current ones, at least 0.1; nothing at 10 areas.
void add_area(std::vector<float>& heights);
// Removes the last area (nothing with one) and moves the curves beyond the new last area into
// it.
void remove_last_area(std::vector<float>& heights, std::span<PlotCurve> curves);
// Every height 1.
void equalize_areas(std::vector<float>& heights);

// ---- curve menu ----

// "Fixe" / "Fixed" of a curve: Fixed over the curve's range within the visible time (t0, t1).
CurveYMode curve_fixed_mode(const PlotCurve& curve, const SessionData& session, double t0,
                            double t1);
// The placement row of the Manual layout, given the top and bottom as percentages: top / 100
// clamped to 0..0.98, then bottom / 100 clamped to top + 0.02..1.
void set_manual_placement(PlotCurve& curve, double top_pct, double bottom_pct);
// Whether the list holds a line of that kind.
bool has_ref_line(std::span<const RefLine> lines, RefLine::Kind kind);
// Min, Max, Avg: removes every line of the kind when there is one, else appends it.
void toggle_ref_line(std::vector<RefLine>& lines, RefLine::Kind kind);
// The first Custom line: whether there is one, its position and value (0 when none).
struct CustomRef {
    bool present = false;
    std::size_t pos = 0;
    double value = 0.0;
};
CustomRef custom_ref(std::span<const RefLine> lines);
// The reference value row: ticking appends a Custom line carrying `value`, unticking removes the
// line at `pos`; editing the value changes the first Custom line.
void set_custom_ref_checked(std::vector<RefLine>& lines, bool checked, std::size_t pos,
                            double value);
void set_custom_ref_value(std::vector<RefLine>& lines, double value);

// ---- channel sub-menus ----

// A channel counts as calibrated when it carries a calibration (unit, slope, offset).
bool channel_calibrated(const SessionData& session, std::size_t channel);
// The working values of the calibration rows, taken anew each frame: the channel's slope, offset
// and unit when calibrated, else 1, 0 and an empty unit.
struct CalWorking {
    double slope = 1.0;
    double offset = 0.0;
    std::string unit;
    bool calibrated = false;
};
CalWorking cal_working(const SessionData& session, std::size_t channel);
// The edit made by a change of any of the three rows.
ChannelCalEdit cal_edit_of(std::size_t channel, const CalWorking& working);

// The channel's own filter; None for an index outside the list.
Filter channel_filter(const SessionData& session, std::size_t channel);
// The value the low-pass field starts from each frame: the cut-off of a LowPass filter, else
// 5 Hz; the moving-average field: the window of a MovingAverage filter, else 100 ms.
double low_pass_field_start(const Filter& current);
double moving_average_field_start(const Filter& current);
// The bounds of the two fields.
inline constexpr double kLowPassMinHz = 0.01, kLowPassMaxHz = 1000.0;
inline constexpr double kMovingAverageMinMs = 1.0, kMovingAverageMaxMs = 60000.0;

// The picker's list for a search text: the text trimmed and lower-cased, the channels whose
// lower-cased name contains it (all for an empty text), ordered by lower-cased name with equal
// names in session order.
std::vector<std::size_t> channel_picker_matches(std::span<const Channel> channels,
                                                std::string_view search);

// A new curve on the picked channel with `colour`, computed at once and appended to `curves`.
PlotCurve& append_picked_curve(std::vector<PlotCurve>& curves, const SessionData& session,
                               std::size_t channel, const std::array<std::uint8_t, 4>& colour);

// The marker diameter row: the radius a typed diameter gives, max(d / 2, 0.5).
float marker_radius_from_diameter(double diameter);

// The instrument channel list's "×": the curve taken out of the window and its lap statistics
// table dropped, so it is rebuilt on next use. An index past the end removes nothing.
void remove_instrument_curve(PlotWindowBase& window, std::size_t index);
