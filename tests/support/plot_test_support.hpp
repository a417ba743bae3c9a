// Small sessions for the plot window tests: channels built from lists, with or without their
// own time base.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "plots/plot_curve.hpp"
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

// A session whose times are built as the MoTeC reader builds them: one channel "throttle" of n
// samples at `rate` Hz on its own base i × (1 / rate), worth 100 + i at sample i, and the common
// base (0, last time).
inline SessionData logger_session(unsigned rate, std::size_t n) {
    const double step = 1.0 / static_cast<double>(rate);
    std::vector<double> t(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) * step;
        v[i] = 100.0 + static_cast<double>(i);
    }
    const double last = t.back();
    return session({0.0, last}, {channel("throttle", std::move(v), std::move(t))});
}

// The sample of a `rate` Hz channel of n samples (times j / rate) nearest to row `row` of a grid
// at `hz` Hz from 0 (time row / hz), in exact arithmetic: the earlier one when the row lies
// halfway between two samples.
struct GridSample {
    std::size_t index = 0;
    bool halfway = false;
};
inline GridSample grid_sample(std::size_t row, unsigned hz, unsigned rate, std::size_t n) {
    const std::size_t num = row * rate;  // the row's time in samples is num / hz
    const std::size_t q = num / hz, r = num % hz;
    GridSample g;
    g.halfway = 2 * r == hz;
    g.index = std::min(2 * r > hz ? q + 1 : q, n - 1);
    return g;
}

// The rows of a `hz` Hz grid from 0 (times i × (1 / hz), as the table's rows) over a `rate` Hz
// channel of n samples at which `shows(t, want)` is false, `want` being the sample that row must
// show; the first three are reported.
template <class Shows>
std::size_t grid_misses(std::size_t n, unsigned rate, unsigned hz, Shows&& shows) {
    const double dt = 1.0 / hz;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i <= (n - 1) * hz / rate; ++i) {
        const double t = 0.0 + dt * static_cast<double>(i);
        if (!shows(t, grid_sample(i, hz, rate, n).index) && ++wrong <= 3)
            ADD_FAILURE() << "row " << i << " at " << t << " s";
    }
    return wrong;
}

// The language for the life of the guard.
struct LangScope {
    std::uint8_t saved = LANG.load();
    explicit LangScope(std::uint8_t lang) { LANG.store(lang); }
    ~LangScope() { LANG.store(saved); }
};

}  // namespace plot_test
