// Shared by the lap-state and installation tests: an application whose profile folder (HOME) is
// a private folder, and small recordings built in memory (a car driving laps of a round track).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "session/data.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"

namespace lap_state_test {

// HOME points at the folder while the guard lives (the workspace and circuit files live there).
struct HomeGuard {
    explicit HomeGuard(const std::filesystem::path& home) : home_(home.string()) {}
    app_test::EnvGuard profile_{"USERPROFILE", std::nullopt};
    std::string home_;
    app_test::EnvGuard home_guard_{"HOME", home_};
};

inline Channel channel(std::string name, std::vector<double> values, const char* unit = nullptr) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    if (unit) c.cal = ChannelCal{1.0, 0.0, unit};
    return c;
}

// A car going round a circle of about 200 m radius around (lat0, lon0) at 10 Hz: `laps` laps of
// `lap_s` seconds (the n-th lap takes `slower` seconds more per lap), gps_lat/gps_lng (°) and
// gps_speed_kmh. The start lies on the circle's eastmost point.
inline SessionData track_session(double lap_s = 60.0, int laps = 4, double lat0 = 45.0,
                                 double lon0 = 5.0, double slower = 0.0) {
    SessionData s;
    s.source = "run.csv";
    std::vector<double> t, lat, lon, speed;
    const double r_lat = 200.0 / 110540.0;
    const double r_lon = 200.0 / (111320.0 * std::cos(lat0 * M_PI / 180.0));
    double time = 0.0;
    for (int k = 0; k < laps; ++k) {
        const double len = lap_s + slower * k;
        const int n = static_cast<int>(len * 10);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            t.push_back(time + i * 0.1);
            lat.push_back(lat0 + r_lat * std::sin(a));
            lon.push_back(lon0 + r_lon * std::cos(a));
            speed.push_back(2 * M_PI * 200.0 / len * 3.6);
        }
        time += len;
    }
    s.time = t;
    s.channels.push_back(channel("gps_lat", lat, "\xC2\xB0"));
    s.channels.push_back(channel("gps_lng", lon, "\xC2\xB0"));
    s.channels.push_back(channel("gps_speed_kmh", speed, "km/h"));
    return s;
}

// How many channels of the session bear the name.
inline std::size_t count_named(const SessionData& s, std::string_view name) {
    std::size_t n = 0;
    for (const Channel& c : s.channels) n += c.name == name;
    return n;
}

// A session of `n` samples at 1 Hz with the given channels on the common time.
inline SessionData plain_session(std::size_t n, std::vector<Channel> channels) {
    SessionData s;
    s.source = "plain.csv";
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i);
    s.time = t;
    s.channels = std::move(channels);
    return s;
}

// A time window whose curves show the named channels of the session.
inline PlotWindow window_on(const SessionData& s, std::vector<std::string> names) {
    std::vector<PlotCurve> curves;
    for (const std::string& name : names) {
        std::size_t i = 0;
        while (i < s.channels.size() && s.channels[i].name != name) ++i;
        PlotCurve c = new_curve(i, {0, 0, 0, 255});
        refresh_curve_values(c, s);
        curves.push_back(std::move(c));
    }
    return new_plot_window(1, "w", std::move(curves), {});
}

// The names the window's curves are bound to, read through their channel index.
inline std::vector<std::string> bound_names(const PlotWindow& w, const SessionData& s) {
    std::vector<std::string> out;
    for (const PlotCurve& c : w.curves)
        out.push_back(c.channel < s.channels.size() ? s.channels[c.channel].name : "<none>");
    return out;
}

// An application over a private folder, no file open, HOME pointing there.
struct Fixture {
    app_test::LangGuard lang;
    app_test::Folder folder;
    HomeGuard home{folder.path()};
    App app{app_test::start_in(folder)};

    // Makes `s` the main session without the installer (laps, cut session left to the test).
    void open(SessionData s) { app.data.session = std::move(s); }
};

}  // namespace lap_state_test
