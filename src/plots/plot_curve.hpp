// Curves of the plot windows: one channel of the active session bound to a window, with its own
// colour, smoothing, scale mode and placement, the values it shows (calibration, channel filter,
// curve filter) and the vertical ranges the windows ask of curves. A curve holds its channel by
// name; the index is a cache, checked against the name at every refresh.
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

#include "laps/compared_lap.hpp"
#include "plots/curve_reduction.hpp"
#include "session/data.hpp"
#include "session/dsp.hpp"
#include "plots/curve_records.hpp"

struct PlotWindowBase;  // plot_window_base.hpp

// A colour: red, green, blue, alpha, 8 bits each.
using Rgba = std::array<std::uint8_t, 4>;

// What a curve shows of one compared lap, computed once per change and read by every frame: the
// lap's channel (found by the curve's channel name), the lap's index range on that channel's
// time base, the values there (the curve's own when the lap is of the active session and on the
// curve's channel, else a copy of the lap's part of the calibrated and filtered values), their
// extent and min/max pyramid, and the last reduction drawn with its points' x on the axis.
struct LapSlice {
    // Everything the values depend on; compared exactly.
    struct Key {
        const SessionData* session = nullptr;
        double start = 0.0;
        double end = 0.0;
        std::size_t channel = 0;  // in the lap's session; SIZE_MAX: no channel of that name
        std::size_t channel_count = 0;
        const double* stored = nullptr;  // the lap channel's stored values and time base
        std::size_t stored_count = 0;
        const double* times = nullptr;
        std::size_t time_count = 0;
        std::optional<ChannelCal> cal;
        Filter channel_filter;
        Filter curve_filter;
        std::uint64_t values_version = 0;  // the curve's
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    bool found = false;     // the lap's session has the channel
    bool own = false;       // the values are the curve's own, read through curve_values
    std::size_t first = 0;  // [first, last) on the lap channel's time base
    std::size_t last = 0;
    std::vector<double> values;  // the slice's values when not own
    ValueExtent extent;
    MinMaxPyramid pyramid;     // over the slice's values
    std::uint64_t serial = 0;  // changes with every rebuild of the slice
    // The last reduction drawn: x = lap time (time - lap start); `axis_x` the points' x on the
    // window's axis, for that reduction, lap map and offset.
    std::optional<ReductionCache> reduction;
    std::vector<double> axis_x;
    std::uint64_t axis_reduction = 0;
    std::uint64_t axis_map = 0;
    double axis_offset = 0.0;
};

// Sums of a value list's finite values, taken about its first finite value, per block of
// kBlock samples: the mean of a long range adds the blocks it covers whole and scans at most two
// partial ones. Built for one values counter.
struct MeanBlocks {
    static constexpr std::size_t kBlock = 256;
    std::size_t count = 0;  // the value count it was built for
    std::uint64_t values_version = 0;
    double origin = 0.0;
    std::vector<double> sums;
    std::vector<std::uint32_t> finite;
};

// The best fit last computed for a curve of an X/Y window: the degree asked, and the
// coefficients (constant first), none when there was no usable fit.
struct FitCache {
    std::uint64_t degree = 0;
    std::optional<std::vector<double>> coefficients;
};

// One curve of a plot window.
struct PlotCurve {
    // The channel shown: an index into the active session's channels (at or beyond the end: no
    // channel) and the name it was bound to (empty until the first refresh binds it).
    std::size_t channel = 0;
    std::string channel_name;
    Rgba color{0, 0, 0, 255};
    Filter filter;  // applied after the channel's own
    CurveYMode y_mode;
    bool hidden = false;
    double shift_x = 0.0;  // seconds added to the channel's times
    std::vector<RefLine> ref_lines;
    std::uint64_t area = 0;
    float man_top = 0.0f;  // Manual layout band, fractions of the plot height from its top
    float man_bottom = 1.0f;
    std::optional<std::uint64_t> best_fit;
    std::uint64_t x_axis = 0;  // index into the window's xy_x_curves

    // Values after calibration and filters; none: the channel's stored values are read as is.
    std::optional<std::vector<double>> effective;
    std::pair<double, double> value_range{0.0, 1.0};
    double mean = 0.0;
    // Changes at every refresh (one process-wide counter), so caches keyed on it see any change
    // of calibration, filter or channel even when the count and range stay the same.
    std::uint64_t values_version = 0;
    std::optional<ReductionCache> reduction;
    MinMaxPyramid pyramid;  // over the values read; built on first need after a refresh
    // The reduction's points' x on a distance axis, for that reduction and distance table.
    std::vector<double> axis_x;
    std::uint64_t axis_reduction = 0;
    std::uint64_t axis_table = 0;
    // One entry per compared lap, in the comparison's order (refresh_lap_slices).
    std::vector<LapSlice> lap_slices;
    MeanBlocks mean_blocks;  // built on the first long mean asked after a refresh
    std::optional<FitCache> fit_cache;  // emptied by every refresh
};

// A new curve on that channel and colour, every other field at its default. The caller then
// calls refresh_curve_values, which binds the channel's name.
PlotCurve new_curve(std::size_t channel, Rgba color);

// Points a curve at another channel of the session (index and name) and refreshes its values.
// Callers that change a curve's channel use this: the name is what the curve keeps.
void set_curve_channel(PlotCurve& curve, const SessionData& session, std::size_t channel);

// The time base of the curve: its channel's own, else the session's (also without channel).
std::span<const double> curve_time(const PlotCurve& curve, const SessionData& session);
// The values the curve reads: its effective values, else its channel's stored values, else none.
std::span<const double> curve_values(const PlotCurve& curve, const SessionData& session);

// Recomputes the curve's effective values, value range and mean, and empties its reduction
// cache. The channel is first checked by name: when the index no longer names the curve's
// channel, the first channel of that exact name is taken, and with none the curve has no channel
// (range (0, 1), mean kept) until a channel of that name comes back.
void refresh_curve_values(PlotCurve& curve, const SessionData& session);

// What a curve on `channel` with the extra `filter` reads in `session`: calibration, the
// channel's filter, then `filter`. `owned` holds the result when something applied; otherwise
// values() views the stored values. Empty for a channel out of range.
struct CurveValues {
    std::optional<std::vector<double>> owned;
    std::span<const double> stored;
    std::span<const double> values() const {
        return owned ? std::span<const double>(*owned) : stored;
    }
};
CurveValues effective_channel_values(const SessionData& session, std::size_t channel,
                                     const Filter& filter);

// The visible index range [start, end) of a curve over (t0, t1) on its time base, the curve's
// shift taken off; end is at most the number of values.
std::pair<std::size_t, std::size_t> visible_index_range(const PlotCurve& curve,
                                                        const SessionData& session, double t0,
                                                        double t1);

// The curve's own vertical range for the visible period, by its y_mode.
std::pair<double, double> curve_y_range(const PlotCurve& curve, const SessionData& session,
                                        double t0, double t1);

// The AutoVisible range of a curve over (t0, t1), whatever its y_mode: its finite visible extent
// (one level padded by max(|v| × 0.05, 0.5)), else its value range.
std::pair<double, double> curve_visible_range(const PlotCurve& curve, const SessionData& session,
                                              double t0, double t1);

// The window's common range over the visible period, with the raw visible extremes.
struct WindowRange {
    double lo = 0.0;
    double hi = 1.0;
    double visible_min = 0.0;
    double visible_max = 0.0;
};
WindowRange curve_min_max(const PlotWindowBase& window, const SessionData& session, double t0,
                          double t1);

// The mean of the finite values among the curve's values [a, b) (NaN when there is none): ranges
// of a few blocks are scanned about their first finite value, as readout_value does; longer ones
// read the curve's block sums, built first when they are not for its current values.
double curve_range_mean(PlotCurve& curve, std::span<const double> values, std::size_t a,
                        std::size_t b);

// Brings the curve's lap slices up to date for these compared laps (one per lap, in order): a
// slice whose key (lap, channel, calibration, filters, the curve's values counter) is unchanged
// is kept; the others are rebuilt. Allocation failure leaves that lap without values.
void refresh_lap_slices(PlotCurve& curve, const SessionData& session,
                        std::span<const ComparedLap> compared_laps);
// How many lap slices have been rebuilt since the start (all curves).
std::uint64_t lap_slices_built();
// The times and values of a slice (both of the slice's length; empty without channel).
std::pair<std::span<const double>, std::span<const double>> lap_slice_series(
    const LapSlice& slice, const PlotCurve& curve, const SessionData& session);

// The range of the curve's channel (by name) over the compared laps; none when no lap has a
// finite value of it. Read from the curve's lap slices when they are up to date.
std::optional<std::pair<double, double>> channel_range_in_windows(
    std::span<const Channel> channels, const PlotCurve& curve,
    std::span<const ComparedLap> compared_laps);

// One (ymin, ymax) per curve of `curves`, in order: what the time window draws each curve
// against. With compared laps each curve has its own range over the laps (a flat one padded by
// 5 %), except that a shared layout over several areas gives every curve their union; without,
// or when no lap has a finite value, the window's own rule.
std::vector<std::pair<double, double>> auto_y_range(const PlotWindowBase& window,
                                                    const SessionData& session,
                                                    std::span<const ComparedLap> compared_laps,
                                                    double t0, double t1);
// The same into `out`, its storage reused.
void auto_y_range(const PlotWindowBase& window, const SessionData& session,
                  std::span<const ComparedLap> compared_laps, double t0, double t1,
                  std::vector<std::pair<double, double>>& out);

// A value range made drawable: itself when finite with lo < hi; a flat finite one widened by
// max(5 % of |lo|, 0.5) on each side; else (0, 1).
std::pair<double, double> padded_range(double lo, double hi);

// The label of a channel: "name [unit]" when its unit, trimmed, is not empty, else the name;
// empty for an index outside the list.
std::string channel_display_name(std::span<const Channel> channels, std::size_t index);
// Its two parts: the channel's name and its trimmed unit (empty: no brackets); both empty for an
// index outside the list.
std::pair<std::string_view, std::string_view> channel_label_parts(
    std::span<const Channel> channels, std::size_t index);
// The same into `out`, its storage reused.
void channel_display_name_into(std::span<const Channel> channels, std::size_t index,
                               std::string& out);

// Whether the curve names a channel the session lacks: it keeps that name (from the workspace or
// an earlier recording) and comes back when a recording that has the channel is opened.
bool curve_channel_absent(const SessionData& session, const PlotCurve& curve);
// The label of a curve: its channel's display name; for an absent channel, the name it keeps
// followed by " (absent)" / " (missing)"; empty for a curve bound to no channel.
std::string curve_display_name(const SessionData& session, const PlotCurve& curve);
// The same into `out`, its storage reused.
void curve_display_name_into(const SessionData& session, const PlotCurve& curve, std::string& out);
