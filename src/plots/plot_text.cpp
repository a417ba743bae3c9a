// Scale labels and axis label formatters of the plots.
#include "plots/plot_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

std::size_t scale_decimals(double step) {
    if (!(step < 1.0)) return 0;
    return std::min<std::size_t>(saturating_cast<std::size_t>(-std::floor(std::log10(step))), 6);
}

double tick_value(double v, int decimals) {
    const double half_unit = 0.5 * std::pow(10.0, -static_cast<double>(std::clamp(decimals, 0, 16)));
    return std::abs(v) < half_unit ? 0.0 : v;
}

double scale_step(double low, double high, int target) {
    const double raw = std::max(high - low, 1e-12) / static_cast<double>(target);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / p;
    if (r < 1.5) return p;
    if (r < 3.5) return p * 2.0;
    if (r < 7.5) return p * 5.0;
    return p * 10.0;
}

std::vector<ScaleLabel> lane_value_labels(double low, double high, double band_low,
                                          double band_high, double band_height_pt) {
    std::vector<ScaleLabel> out;
    if (!(low < high)) return out;
    const double by_height = std::floor(std::abs(band_height_pt) / 40.0);
    const int target =
        static_cast<int>(std::clamp(std::isfinite(by_height) ? by_height : 2.0, 2.0, 12.0));
    const double step = scale_step(low, high, target);
    if (!std::isfinite(step) || !(step > 0.0)) return out;
    const int decimals =
        step >= 1.0 ? 0 : std::min(6, static_cast<int>(-std::floor(std::log10(step))));
    const double bound = high + step * 1e-6;
    // Each tick from its index, not by adding steps: no drift, and no "−0" near zero.
    const double first = std::ceil(low / step);
    for (int k = 0; k < 64; ++k) {
        const double v = tick_value(step * (first + k), decimals);
        if (v > bound) break;
        const double pos = band_low + (band_high - band_low) * (v - low) / (high - low);
        out.push_back({v, pos, plot_text(format_fixed(v, decimals))});
    }
    return out;
}

std::string value_axis_label(double v, double step) {
    const double l = std::round(-std::log10(step));
    const int decimals = std::isnan(l) ? 0 : static_cast<int>(std::clamp(l, 0.0, 16.0));
    return plot_text(format_fixed(tick_value(v, decimals), decimals));
}

std::string relative_time_label(double origin, double v, double step) {
    const double c = std::ceil(-std::log10(step));
    const int decimals = std::isnan(c) ? 0 : static_cast<int>(std::clamp(c, 0.0, 6.0));
    return plot_text(format_fixed(tick_value(v - origin, decimals), decimals));
}

std::size_t write_fixed(double v, int decimals, char* out, std::size_t cap) {
    if (std::isnan(v)) {
        constexpr std::string_view kNan = "NaN";
        if (cap < kNan.size()) return 0;
        std::copy(kNan.begin(), kNan.end(), out);
        return kNan.size();
    }
    const auto r = std::to_chars(out, out + cap, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc{}) return static_cast<std::size_t>(r.ptr - out);
    // A buffer too small for the fixed form: the shortest form, else nothing.
    const auto g = std::to_chars(out, out + cap, v);
    return g.ec == std::errc{} ? static_cast<std::size_t>(g.ptr - out) : 0;
}

void plot_number_into(std::string& out, double v, int decimals, std::string_view suffix) {
    char buf[kFixedCap];
    const std::size_t n = write_fixed(v, decimals, buf, sizeof buf);
    out.clear();
    if (english()) {
        out.append(buf, n);
    } else {
        // French typography of this one number, as french_minus gives it, without its
        // allocations: every cell of a table goes through here on every frame. A leading "-"
        // before a digit is U+2212; the one "." sits between digits and becomes ",".
        std::size_t k = 0;
        if (n > 1 && buf[0] == '-' && buf[1] >= '0' && buf[1] <= '9') {
            out += "\u2212";
            k = 1;
        }
        for (; k < n; ++k) out += buf[k] == '.' ? ',' : buf[k];
    }
    out.append(suffix);
}
