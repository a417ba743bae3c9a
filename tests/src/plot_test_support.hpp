// Small sessions for the plot window tests: channels built from lists, with or without their
// own time base.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/i18n.hpp"
#include "data.hpp"
#include "plot_curve.hpp"
#include "tests/support/channels.hpp"

namespace plot_test {

// A channel from its name, values and optional own time base.
inline Channel channel(std::string name, std::vector<double> values,
                       std::optional<std::vector<double>> own_time = std::nullopt) {
    return test_channels::chan(std::move(name), std::move(values), std::move(own_time));
}

inline SessionData session(std::vector<double> time, std::vector<Channel> channels) {
    SessionData s;
    s.time = std::move(time);
    s.channels = std::move(channels);
    return s;
}

// 0, step, 2 step … (n times).
inline std::vector<double> ramp(std::size_t n, double step = 1.0, double from = 0.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + step * static_cast<double>(i);
    return v;
}

// A curve on channel `ch` of `s` (shifted by `shift` seconds), its values refreshed.
inline PlotCurve curve_on(const SessionData& s, std::size_t ch, double shift = 0.0) {
    PlotCurve c = new_curve(ch, Rgba{200, 80, 40, 255});
    c.shift_x = shift;
    refresh_curve_values(c, s);
    return c;
}

// The language for the life of the guard.
struct LangScope {
    std::uint8_t saved = LANG.load();
    explicit LangScope(std::uint8_t lang) { LANG.store(lang); }
    ~LangScope() { LANG.store(saved); }
};

}  // namespace plot_test
