// What a time window decides without drawing: its runtime state, the areas and lane bands, the
// x range it settles each frame (wheel about the cursor, requests, the data extent), the zoom
// history, snapping and readouts at the cursor, lap and sector bands, the cursor chip, and the
// Max & Min rows. The UI (plot_window/time_trace_view) only maps widgets and input onto these.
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
#include "session/data.hpp"
#include "laps/laps.hpp"
#include "plots/curve_records.hpp"

struct PlotCurve;   // plot_curve.hpp
struct PlotWindowBase;  // plot_window_base.hpp

// What the readouts show.
enum class ReadoutStat : std::uint8_t { Current, Min, Max, Range, Delta, Average };
// " min", " max", " étendue", " Δ", " moy"; empty for Current.
std::string_view readout_suffix(ReadoutStat stat);

// One row of the Max & Min table.
struct CurveStats {
    std::string name;
    double min = 0.0;
    double min_t = 0.0;
    double max = 0.0;
    double max_t = 0.0;
    double mean = 0.0;
    double mean_abs = 0.0;
    double sd = 0.0;
    std::uint64_t n = 0;
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};
};

// The Max & Min rows and what they were computed for: the range, the over-all flag and a key of
// the curves (channel, values counter, hidden, shift), so the rows follow curves added, removed
// or refiltered while the view stays.
struct MaxMinCache {
    double t0 = 0.0;
    double t1 = 0.0;
    bool over_all = false;
    std::uint64_t curves_key = 0;
    std::vector<CurveStats> rows;
};

// The lap maps of a time window in comparison mode (one optional distance table per compared
// lap: lap time to x), kept while the laps, their sessions' distance or position channels and
// the axis stay; `serial` changes with every rebuild.
struct LapMapsCache {
    struct LapKey {
        const SessionData* session = nullptr;
        double start = 0.0;
        double end = 0.0;
        const double* data = nullptr;  // the channel the map is read from
        std::size_t count = 0;
        bool operator==(const LapKey&) const = default;
    };
    XAxis axis = XAxis::Time;
    std::vector<LapKey> keys;
    std::vector<std::optional<DistanceTable>> maps;
    std::uint64_t serial = 0;
};

// The runtime state of a time window, never saved.
struct TimeTraceState {
    std::optional<double> reference_time;
    bool placing_reference = false;
    std::optional<std::size_t> highlighted;
    ReadoutStat readout_stat = ReadoutStat::Current;
    std::optional<std::array<float, 2>> box_start;  // screen point of a right-button drag
    std::optional<double> lap_offset_request;       // x units, taken by the application
    bool maxmin_open = false;
    bool maxmin_over_all = false;
    std::optional<MaxMinCache> maxmin;
    bool goto_open = false;
    std::string goto_text;
    // Copied in by the application every frame.
    std::vector<std::vector<double>> sector_times;
    std::vector<double> cut_marks;
    std::optional<std::pair<double, double>> extent_override;
    // Where the pointer stood last frame over the plot: the pointer moves the cursor only in the
    // frames where it moved, so arrow keys work while it rests over the plot.
    std::optional<std::array<float, 2>> last_pointer;
    bool shown = false;  // drawn once: its visible range is its own from then on
    LapMapsCache lap_maps;
};

// ---- areas and lanes ----

constexpr std::size_t kMaxAreas = 10;
// An empty list becomes [1]; a longer list than 10 keeps its first 10.
void normalise_area_heights(std::vector<float>& heights);
// (bottom, top) of each area in plot units (0 bottom, 1 top), top area first; each height counts
// at least 0.05. Empty list: one span (0, 1).
void area_spans(std::span<const float> heights, std::vector<std::pair<double, double>>& out);
std::vector<std::pair<double, double>> area_spans(std::span<const float> heights);
// Overlay, Lanes, Manual, or two areas or more.
bool layout_normalised(const YLayout& layout, std::size_t areas);
// The area a curve is drawn in: min(area, areas - 1).
std::size_t curve_area(std::uint64_t area, std::size_t areas);
// One band (low, high) per curve, hidden ones included; empty when not normalised. `out`'s
// storage is reused.
void lane_bands(const YLayout& layout, std::span<const PlotCurve> curves,
                std::span<const std::pair<double, double>> spans,
                std::vector<std::pair<double, double>>& out);
// y mapped from the curve's range into its band.
double map_to_band(double y, std::pair<double, double> range, std::pair<double, double> band);
// A divider drag of dy points between areas i and i + 1 of a plot area `plot_h` points high:
// moves S·dy/H of height downwards (S the sum of the raised heights), leaving each area at least
// 8 % of S.
void drag_area_divider(std::vector<float>& heights, std::size_t i, float dy, float plot_h);

// ---- x range ----

// What settles the visible x range of one frame.
struct XRangeInputs {
    double lo = 0.0, hi = 1.0;  // the plot's current bounds
    double notches = 0.0;       // wheel, forward positive
    bool hovered = false;       // the plot is hovered or dragged
    double wheel_factor = 1.1;
    double cursor_x = 0.0;  // the cursor in x units
    std::optional<std::pair<double, double>> request;
    double xmin = 0.0, xmax = 1.0;
};
// Wheel zoom about the cursor (kept inside the bounds), then the request, then the range kept
// inside [xmin, xmax] (exactly that extent once it is as wide).
std::pair<double, double> settle_x_range(const XRangeInputs& in);
// Keeps (lo, hi) inside the extent as settle_x_range does.
std::pair<double, double> clamp_x_range(double lo, double hi, double xmin, double xmax);

// The zoom keys: in by 0.6 or out by 5/3 about the anchor c (clamped into [lo, hi]), each end
// kept within the extent.
std::pair<double, double> zoom_about(double lo, double hi, double c, double factor, double xmin,
                                     double xmax);
// Records a zoom: `current` onto the undo list (at most 50 kept), redo emptied.
void record_zoom(PlotWindowBase& window, std::pair<double, double> current);
// Undo / redo: false (nothing changed) with an empty list; else the range request is set.
bool zoom_undo(PlotWindowBase& window, std::pair<double, double> current);
bool zoom_redo(PlotWindowBase& window, std::pair<double, double> current);

// ---- distance table and extent ----

// The first channel named exactly "distance" as a table of its times and values (copied); none
// when it has fewer than two samples or its value count differs from its time count.
std::optional<DistanceTable> session_distance_table(const SessionData& session);

// The session time the window covers: with compared laps (0, longest lap, at least 1e-6); else
// the extent override when t0 < t1; else the session's first and last time when they span a
// positive interval; else (0, 1).
std::pair<double, double> data_extent(const PlotWindowBase& window, const SessionData& session,
                                      std::span<const ComparedLap> compared);
// The x axis in effect: Distance when x_axis is Time and x_dist is set.
XAxis effective_x_axis(const PlotWindowBase& window);

// A number no distance table or lap map list has had before (from 1), so caches of points
// mapped through one can tell it from its successor at the same address.
std::uint64_t next_table_serial();
// The lap maps of comparison mode on `axis`, from the cache when nothing they depend on changed:
// Distance, distance_series_of_laps (lap time to distance since the lap start); Position, lap
// time to position along the first lap's path (delta_reference of the first lap, delta_curves,
// then the reference's time to path length); none for a reference of fewer than two points, and
// an empty list on Time or without laps.
const std::vector<std::optional<DistanceTable>>& comparison_lap_maps(
    LapMapsCache& cache, std::span<const ComparedLap> compared, XAxis axis);
// The x extent of laps drawn on their maps: (0, the largest last x of the maps present), at
// least 1e-6; none when no lap has a map.
std::optional<std::pair<double, double>> lap_maps_extent(
    std::span<const std::optional<DistanceTable>> maps);
// The axis label: "position sur le tracé (m)" with lap maps on Position, "distance (m)" with a
// distance table, else "temps (s)" (with their English twins).
std::string_view time_axis_label(XAxis axis, bool has_table, bool has_lap_maps);
// A session time of the view (the first lap map's time, or time on a time axis) turned into the
// lap's own clock: through the table to x, then the lap's map backwards, plus the lap start;
// without map, u + lap start - lap offset.
double view_time_to_lap(double u, const ComparedLap& lap, const DistanceTable* table,
                        const std::optional<DistanceTable>* lap_map);

// ---- cursor and readouts ----

// t snapped to the nearest sample of the shown curve with the most samples (ties: the later
// curve; halfway: the earlier sample); unchanged without such a curve or with an empty base.
double snap_to_sample(std::span<const PlotCurve> curves, const SessionData& session, double t);
// The index of the sample nearest to t; none for an empty list. A time whose distances to the
// two samples around it differ by less than 1e-9 of their step is halfway and takes the earlier.
std::optional<std::size_t> nearest_sample(std::span<const double> times, double t);
// The value of the sample of `times` nearest to t (halfway: the earlier one); NaN for an empty
// time base or an index past the values.
double nearest_sample_value(std::span<const double> times, std::span<const double> values,
                            double t);
// The value a curve shows at session time t: its sample nearest to t - shift_x on its time base
// (halfway: the earlier one), read from its effective values, else its channel's stored values.
// NaN for an empty time base or an index past the values.
double nearest_sample_value(const PlotCurve& curve, const SessionData& session, double t);
// Current: the value of the sample nearest to tc; otherwise the statistic of the finite values
// whose time lies in [t0, t1]. NaN when there is nothing to read.
double readout_value(ReadoutStat stat, std::span<const double> times,
                     std::span<const double> values, double t0, double t1, double tc);
// "{name}{suffix} = {v:.3}" ("= —" when not finite), "  Δ{:+.3}" appended with a finite
// reference value, "▶ " before the highlighted curve's text; French typography applied. Written
// into `out` (replaced, its storage reused: the readouts change with the cursor every frame).
void readout_text(std::string& out, std::string_view name, ReadoutStat stat, double v,
                  std::optional<double> ref_value, bool highlighted);
// The cursor chip: "{:.3} s", with "  Δ{:+.3} s" for a reference, "{:.0} m  " before it on a
// distance axis; French typography applied; into `out` as readout_text.
void cursor_chip_text(std::string& out, double cursor, std::optional<double> reference,
                      std::optional<double> cursor_m);
// The first minimum and maximum of the finite values in [t0, t1] (channel times), with their
// indexes; none unless both exist.
struct VisibleExtremes {
    std::size_t min_i = 0;
    std::size_t max_i = 0;
};
std::optional<VisibleExtremes> visible_extremes(std::span<const double> times,
                                                std::span<const double> values, double t0,
                                                double t1);

// ---- lap and sector bands ----

struct BandRecord {
    std::string text;
    double start = 0.0;
    double end = 0.0;
    std::size_t index = 0;
};
// One band per lap (lap_label), and per lap with two sectors or more one band "S{k}" per sector
// that sector_spans places (none for a sector of a missed split line).
struct BandRows {
    std::vector<BandRecord> laps;
    std::vector<BandRecord> sectors;
};
BandRows lap_band_rows(std::span<const Lap> laps, std::span<const std::vector<double>> sectors,
                       std::size_t lap_count);

// ---- Max & Min and Go to ----

// The row of one curve over [t0, t1] (or all samples when over_all); none without a finite
// sample. The mean and deviation are accumulated about the first finite value, so a channel of
// large values (Unix times) keeps its small spread.
std::optional<CurveStats> curve_stats(const SessionData& session, const PlotCurve& curve,
                                      bool over_all, double t0, double t1);
std::vector<CurveStats> collect_curve_stats(std::span<const PlotCurve> curves,
                                            const SessionData& session, double t0, double t1,
                                            bool over_all);
// The key of the curves that the rows depend on.
std::uint64_t curves_stats_key(std::span<const PlotCurve> curves);
// The window's rows for that range, from its cache when the range, flag and curves match.
const std::vector<CurveStats>& maxmin_rows(PlotWindowBase& window, const SessionData& session,
                                           double t0, double t1);
// The tab-separated copy of the table (decimal point and hyphen-minus in both languages).
std::string maxmin_copy_text(std::span<const CurveStats> rows);
// "T1 = {:.3} s    T2 = {:.3} s", French typography applied.
std::string maxmin_range_label(double t0, double t1);
// A submitted Go-to text: a finite number becomes the cursor clamped into the extent (true);
// anything else leaves the cursor (false).
bool apply_goto(std::string_view text, std::pair<double, double> extent, double& cursor_time);
