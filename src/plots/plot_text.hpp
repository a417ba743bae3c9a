// Texts painted over plots: every one passes through the French number typography (decimal
// comma, minus sign) before it is painted; the value labels of a lane or area scale; and the
// label formatters of the plot axes. The painting itself lives with the UI.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/i18n.hpp"
#include "base/numbers.hpp"

// The text paint_text paints: the text, or any value written as text, through french_minus.
inline std::string plot_text(std::string text) { return french_minus(std::move(text)); }
inline std::string plot_text(std::string_view text) { return plot_text(std::string(text)); }
inline std::string plot_text(const char* text) { return plot_text(std::string(text)); }
template <class T>
requires(!std::is_convertible_v<const T&, std::string_view>) std::string plot_text(const T& value) {
    return plot_text(rfmt("{}", value));
}

// A number in fixed notation with `decimals` decimals (0 .. 17), "NaN" when not a number, plain
// ASCII (point, hyphen-minus), into `out` of `cap` bytes; the length written. kFixedCap bytes
// hold any double.
inline constexpr std::size_t kFixedCap = 400;
std::size_t write_fixed(double v, int decimals, char* out, std::size_t cap);
// The same as a painted text into `out` (its storage reused), `suffix` after the number,
// French typography applied.
void plot_number_into(std::string& out, double v, int decimals, std::string_view suffix = {});

// The step of a scale of `target` labels over (low, high): raw = max(high - low, 1e-12) / target
// rounded up to 1, 2, 5 or 10 times its power of ten (r < 1.5, < 3.5, < 7.5, else 10).
double scale_step(double low, double high, int target);

// The decimals of a labelled step s: -floor(log10 s) when s < 1, at most 6; 0 from 1 up. A step
// of 0, NaN or an infinity gives a count within 0..6 too.
std::size_t scale_decimals(double step);

// A tick value to be written with `decimals` decimals: 0 when it would read as zero, so that a
// tick reached by adding steps (−1e-17) or a negative zero is never written "−0".
double tick_value(double v, int decimals);

// One label of a lane or area scale: its value, its position in the band (plot units) and its
// text, typography applied.
struct ScaleLabel {
    double value = 0.0;
    double band_pos = 0.0;
    std::string text;
};

// The labels of a lane or area scale over the value range (low, high) drawn in the band
// (band_low, band_high) of `band_height_pt` points: a target of height / 40 labels (2..12), the
// step of scale_step, the first at step × ceil(low / step), then one per step while at most
// high + step × 1e-6 (at most 64); decimals 0 for steps from 1 up, else -floor(log10(step)),
// at most 6. Empty for an empty or inverted range or a step that is not finite and positive.
std::vector<ScaleLabel> lane_value_labels(double low, double high, double band_low,
                                          double band_high, double band_height_pt);

// The value axis label of a grid mark v with step s: max(0, -round(log10 s)) decimals (at most
// 16), typography applied.
std::string value_axis_label(double v, double step);

// The relative time axis label of a grid mark v with step s from `origin`: v - origin with
// ceil(-log10 s) decimals kept within 0..6, typography applied.
std::string relative_time_label(double origin, double v, double step);
