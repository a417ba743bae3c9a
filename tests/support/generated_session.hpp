// A generated recording of a car going round a 1.2 km loop in 40 s laps: 36 channels at a
// chosen rate on the session's time base (speed, engine speed, throttle, brake, three
// accelerations, steering, then sums of sines with a little noise) and GPS at 25 Hz on its own
// (latitude, longitude, speed, heading), for the benchmarks and tests that need a long session
// with positions and laps.
#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "session/data.hpp"

namespace generated_session {

inline constexpr double kLapS = 40.0;
inline constexpr double kGpsRate = 25.0;
inline constexpr int kFastChannels = 36;

// `seconds` of the loop, the fast channels at `rate` Hz.
inline SessionData session(double seconds, double rate) {
    SessionData s;
    s.source = "/data/generated-" + std::to_string(static_cast<int>(seconds)) + "s.ld";
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / rate;
    s.time = TimeBase(std::move(t));
    constexpr double tau = 2.0 * std::numbers::pi;
    const char* named[] = {"speed", "rpm", "throttle", "brake", "acc_x", "acc_y", "acc_z", "steer"};
    for (int k = 0; k < kFastChannels; ++k) {
        Channel c;
        c.name = k < 8 ? named[k] : "ch_" + std::to_string(k);
        c.values.resize(n);
        const double f1 = (k + 1) / kLapS, f2 = 3.7 * (k + 2), amp = 10.0 * (k % 7 + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / rate;
            c.values[i] = amp * std::sin(tau * f1 * x) + 0.1 * amp * std::sin(tau * f2 * x) +
                          0.01 * amp * static_cast<double>((i * 2654435761u) % 1000) / 1000.0;
        }
        s.channels.push_back(std::move(c));
    }
    const auto g = static_cast<std::size_t>(seconds * kGpsRate);
    std::vector<double> gt(g), lat(g), lon(g), v(g), heading(g);
    const double r = 1200.0 / tau;
    for (std::size_t i = 0; i < g; ++i) {
        const double x = static_cast<double>(i) / kGpsRate;
        const double a = tau * std::fmod(x, kLapS) / kLapS;
        gt[i] = x;
        lat[i] = 45.0 + r * std::sin(a) / 111320.0;
        lon[i] = 7.0 + r * std::cos(a) / (111320.0 * std::cos(45.0 * std::numbers::pi / 180.0));
        v[i] = 1200.0 / kLapS * 3.6 * (1.0 + 0.2 * std::sin(3.0 * a));
        heading[i] = std::fmod(360.0 - a * 180.0 / std::numbers::pi, 360.0);
    }
    const TimeBase gps_time(std::move(gt));
    const char* gps_names[] = {"gps_lat", "gps_lng", "gps_speed_kmh", "gps_heading"};
    std::vector<double>* gps_values[] = {&lat, &lon, &v, &heading};
    for (int k = 0; k < 4; ++k) {
        Channel c;
        c.name = gps_names[k];
        c.values = std::move(*gps_values[k]);
        c.time = gps_time;
        s.channels.push_back(std::move(c));
    }
    return s;
}

// The lap cuts of `seconds` of the loop: one every lap, none in the last second.
inline std::vector<double> lap_cuts(double seconds) {
    std::vector<double> cuts;
    for (double c = kLapS; c < seconds - 1.0; c += kLapS) cuts.push_back(c);
    return cuts;
}

}  // namespace generated_session
