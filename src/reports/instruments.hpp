// The headless side of the instrument windows (G-G diagram, bar graphs, gauges, big digits): a
// curve's value at the shared cursor, the cursor carried onto a compared lap, the value texts,
// the scales, rings, bars and dial grid, and the caches those windows keep between frames.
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
#include "laps/dist.hpp"
#include "session/dsp.hpp"
#include "plots/kept_drawing.hpp"
#include "plots/plot_curve.hpp"

// A text of at most kCapacity bytes built in place, so that a steady frame allocates nothing;
// what does not fit is cut at a character boundary.
class ShortText {
  public:
    static constexpr std::size_t kCapacity = 240;
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {buf_.data(), size_}; }
    void append(std::string_view s);
    // `v` with `decimals` decimals ("NaN", "inf", "-inf" when not finite), a leading "+" when
    // `plus` and v is not negative; in French as french_minus writes it: U+2212 for the minus,
    // a decimal comma.
    void append_number(double v, int decimals, bool plus = false);
    // `s` through french_minus in French (decimal commas, U+2212 for a "-" that starts a number),
    // the text already held counting as what precedes it; as it stands in English.
    void append_typeset(std::string_view s);
    // Removes white space at the end.
    void trim_end();

  private:
    std::array<char, kCapacity> buf_{};
    std::size_t size_ = 0;
};

// The curve's value at a shared-cursor time: its values (effective, else stored; none without a
// channel) on its time base, at t - shift_x.
double curve_value_at(const PlotCurve& curve, const SessionData& session, double t);

// The cursor carried onto a compared lap is source_time_at (compared_lap.hpp).

// One compared lap's value of a curve: the value, the lap's colour and reference flag.
struct ComparedValue {
    double value = 0.0;
    Rgba color{0, 0, 0, 255};
    bool is_reference = false;
};
// The curve's channel (by name) in the lap's session at the mapped time m: the curve's own
// values when the lap is of the active session on the curve's channel, else the lap channel's
// values with calibration, channel filter and the curve's filter. None when the lap's session
// has no channel of that name.
std::optional<ComparedValue> compared_lap_value(const PlotCurve& curve, const SessionData& active,
                                                const ComparedLap& lap, double m);

// What the compared laps give every instrument window each frame, kept between frames: each
// lap's distance table, the cursor mapped onto each lap, and for each (curve, lap) the lap
// channel's values, rebuilt only when their key (session, channel, calibration, filters, the
// curve's values counter) changes. A lap list that shrinks drops its entries.
struct ComparedLapCache {
    struct TableEntry {
        const SessionData* session = nullptr;
        double start = 0.0;
        double end = 0.0;
        const double* distance = nullptr;  // the "distance" channel's values when built
        std::size_t distance_count = 0;
        bool built = false;
        std::optional<DistanceTable> table;
    };
    struct ValuesKey {
        const SessionData* session = nullptr;
        std::size_t channel = 0;  // in the lap's session
        std::size_t channel_count = 0;
        const double* stored = nullptr;
        std::size_t stored_count = 0;
        std::optional<ChannelCal> cal;
        Filter channel_filter;
        Filter curve_filter;
        std::uint64_t values_version = 0;
        bool operator==(const ValuesKey&) const = default;
    };
    struct ValuesEntry {
        std::optional<ValuesKey> key;
        bool own = false;  // the curve's own values, read through curve_values
        std::vector<double> values;
    };
    std::vector<TableEntry> tables;   // one per lap
    std::vector<double> mapped;       // one per lap, this frame's
    std::vector<ValuesEntry> values;  // curve-major, curves × laps
    std::size_t lap_count = 0;
};

// Brings the cache up to the laps and maps the cursor onto each (source_time_at).
void map_compared_laps(ComparedLapCache& cache, std::span<const ComparedLap> laps, double cursor);
// compared_lap_value of curve `curve_index` of `curves` on lap `lap_index` at the lap's mapped
// time, through the cache (map_compared_laps first in the frame).
std::optional<ComparedValue> cached_compared_value(
    ComparedLapCache& cache, std::span<const PlotCurve> curves, std::size_t curve_index,
    const SessionData& active, std::span<const ComparedLap> laps, std::size_t lap_index);

// "name [unit]" of a channel (the label rule of channel_display_name) into `out`; nothing for an
// index out of range.
void append_channel_label(ShortText& out, std::span<const Channel> channels, std::size_t index);
// The unit text of a channel as stored (empty without one or out of range).
std::string_view instrument_unit(std::span<const Channel> channels, std::size_t index);

// "—" for a value that is not finite, else the value with three decimals, a blank and the unit,
// the French minus applied, trailing white space removed.
void value_text_into(ShortText& out, double value, std::string_view unit);
std::string value_text(double value, std::string_view unit);

// A double as a float without overflow: beyond ±1e30 it is held at ±1e30 (NaN stays NaN).
float to_screen_float(double v);

// The fraction of v on (lo, hi), clamped to [0, 1]; 0 for NaN.
double scale_fraction(double v, double lo, double hi);

// 1, 2, 5 or 10 times the power of ten at or below v: the first of them at or above v.
double nice_number(double v);

// The G-G diagram's scale: gg_max when above 0, else the nice number of the largest magnitude
// m (at least 0.000001; 1 when infinite), never below m.
double gg_scale(double gg_max, double m);
// Its rings: the step nice_number(S / 3) (1 when S / 3 is not positive and finite), the decimals
// of the step, and how many rings g, 2g … fit within S × 1.0001 (stopping at a ring value that
// is not finite, at most kMaxRings); no ring on a scale that is not finite.
struct GgRings {
    static constexpr std::size_t kMaxRings = 64;
    double step = 1.0;
    std::size_t decimals = 0;
    std::size_t count = 0;
};
GgRings gg_rings(double scale);

// The period a G-G cloud covers: the session's extent ((0, 1) when empty or flat), narrowed to
// the follow period when following and it is not empty.
std::pair<double, double> gg_period(const SessionData& session, bool follow,
                                    const std::optional<std::pair<double, double>>& follow_period);
// The period of the bars' marks: the session's extent, or the follow period as it is.
std::pair<double, double> bars_period(
    const SessionData& session, bool follow,
    const std::optional<std::pair<double, double>>& follow_period);

// The G-G cloud: the (X, Y) points in channel units over the period, one X sample in
// floor(n / 20000), Y resampled linearly at the X instants kept; keyed on both channels, the
// period, the fingerprint (X count and both range maxima) and both curves' values counters.
struct GgCache {
    std::vector<std::array<float, 2>> cloud;
    std::size_t x_channel = 0;
    std::size_t y_channel = 0;
    double period_start = 0.0;
    double period_end = 0.0;
    std::uint64_t fingerprint = 0;
    std::uint64_t x_version = 0;
    std::uint64_t y_version = 0;
    double largest = 0.0;  // the largest |x| or |y| of the cloud, 0 when empty
    // The cloud and the trail as last drawn, for the frames that draw them again unchanged.
    KeptDrawing cloud_drawn;
    KeptDrawing trail_drawn;
};
// Rebuilds `cache` when absent or its key differs for curves x and y over (p0, p1). True when it
// was rebuilt. Allocation failure leaves an empty cloud for the key.
bool refresh_gg_cache(std::optional<GgCache>& cache, const PlotCurve& x, const PlotCurve& y,
                      const SessionData& session, double p0, double p1);
// How many clouds have been built since the start.
std::uint64_t gg_clouds_built();
// One axis line of the G-G diagram into `out`: "{label} = {value:.3}" with the channel's label
// ("NaN" for NaN), French typography applied.
void gg_axis_line_into(ShortText& out, std::span<const Channel> channels, std::size_t index,
                       double value);

// The filled part of a bar for the value v on (lo, hi): fractions of the value and of the base
// (0 when the range spans zero, else lo), each clamped.
struct BarFill {
    double value = 0.0;
    double base = 0.0;
};
BarFill bar_fill(double v, double lo, double hi);
// The range a bar or dial is drawn against: padded_range of the fixed scale, else of the value
// range.
std::pair<double, double> instrument_range(const PlotCurve& curve);
// The minimum and maximum of the finite values of the curve over (p0, p1) on its time base,
// through its min/max pyramid (built first when it is not for the values); none without a finite
// value there.
std::optional<std::pair<double, double>> bar_marks(PlotCurve& curve, const SessionData& session,
                                                   double p0, double p1);

// The dial grid of n curves over a W × H surface.
struct GaugeGrid {
    std::size_t columns = 1;
    std::size_t rows = 1;
    float cell_width = 0.0f;
    float cell_height = 0.0f;
    float radius = 18.0f;
    float text_size = 9.0f;  // the compared values' text size
};
GaugeGrid gauge_grid(std::size_t n, float width, float height);
// The angle of a fraction f of the dial: 7π/6 - f × 4π/3.
double dial_angle(double f);

// The sizes of a Value window of n rows over a surface of height H.
struct ValueSizes {
    float row = 0.0f;
    float value = 16.0f;
    float name = 11.0f;
    float secondary = 10.0f;
};
ValueSizes value_sizes(std::size_t n, float height);
// Appends "Δ{:+.3}" of v - datum when both are finite.
void append_datum_delta(ShortText& out, double v, double datum);
// Appends a compared lap's "{label} : {u:.3}" when u is finite, three blanks first when the text
// is not empty.
void append_lap_value(ShortText& out, std::string_view label, double u);
