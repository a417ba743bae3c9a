// A synthetic circuit for the distance reports: a 300 m straight east, a 180° left bend of 50 m
// radius, a 300 m straight west and a second 180° left bend back, laps starting and ending in
// the middle of the first straight, driven three times at 20 m/s, the third lap 1 s slower through
// the second bend. GPS "gps_lat"/"gps_lng" at 25 Hz on the session's time base, speed
// "gps_speed_kmh" at 100 Hz on its own.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "session/data.hpp"
#include "laps/laps.hpp"
#include "tests/support/channels.hpp"

namespace circuit_laps {

inline constexpr double kStraight = 300.0;
inline constexpr double kRadius = 50.0;
inline constexpr double kBend = std::numbers::pi * kRadius;
inline constexpr double kFast = 20.0;  // m/s
inline constexpr double kLapLength = 2.0 * kStraight + 2.0 * kBend;
inline constexpr double kLat0 = 45.0;
inline constexpr double kLon0 = 7.0;

// The speed of lap `lap` (0-based) in each of its five pieces.
inline std::array<double, 5> piece_speeds(int lap) {
    const double slow = kBend / (kBend / kFast + 1.0);
    return {kFast, kFast, kFast, lap == 2 ? slow : kFast, kFast};
}
inline constexpr std::array<double, 5> kPieceLength{kStraight / 2.0, kBend, kStraight, kBend,
                                                    kStraight / 2.0};

inline double lap_time(int lap) {
    double t = 0.0;
    const auto v = piece_speeds(lap);
    for (int i = 0; i < 5; ++i) t += kPieceLength[i] / v[i];
    return t;
}

// Metres east and north of the first straight's start at distance `s` into a lap.
inline std::array<double, 2> position_at(double s) {
    s = std::fmod(s + kStraight / 2.0, kLapLength);
    if (s < kStraight) return {s, 0.0};
    s -= kStraight;
    if (s < kBend) {
        const double a = s / kRadius;  // around the centre (300, 50), from straight south
        return {kStraight + kRadius * std::sin(a), kRadius - kRadius * std::cos(a)};
    }
    s -= kBend;
    if (s < kStraight) return {kStraight - s, 2.0 * kRadius};
    s -= kStraight;
    const double a = s / kRadius;  // around (0, 50), from straight north
    return {-kRadius * std::sin(a), kRadius + kRadius * std::cos(a)};
}

// Distance into lap `lap` after `t` seconds of it.
inline double distance_at(int lap, double t) {
    const auto v = piece_speeds(lap);
    double s = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double d = kPieceLength[i] / v[i];
        if (t <= d) return s + t * v[i];
        t -= d;
        s += kPieceLength[i];
    }
    return s;
}

inline double speed_at(int lap, double t) {
    const auto v = piece_speeds(lap);
    for (int i = 0; i < 5; ++i) {
        const double d = kPieceLength[i] / v[i];
        if (t <= d) return v[i];
        t -= d;
    }
    return v[4];
}

struct Circuit {
    SessionData session;
    std::vector<Lap> laps;
};

// The three laps, `source` the session's source text.
inline Circuit circuit(const char* source = "circuit.qxr", bool with_speed = true) {
    Circuit c;
    double start = 0.0;
    for (int lap = 0; lap < 3; ++lap) {
        c.laps.push_back(Lap{static_cast<std::uint64_t>(lap + 1), start, start + lap_time(lap)});
        start += lap_time(lap);
    }
    auto locate = [&](double t, int& lap, double& into) {
        lap = 0;
        while (lap < 2 && t > c.laps[static_cast<std::size_t>(lap)].end) ++lap;
        into = t - c.laps[static_cast<std::size_t>(lap)].start;
    };
    const double east = 111320.0 * std::cos(kLat0 * std::numbers::pi / 180.0);
    std::vector<double> t, lat, lon;
    for (int i = 0; static_cast<double>(i) * 0.04 <= start; ++i) {
        const double ti = static_cast<double>(i) * 0.04;
        int lap = 0;
        double into = 0.0;
        locate(ti, lap, into);
        const auto p = position_at(std::fmod(distance_at(lap, into), kLapLength));
        t.push_back(ti);
        lat.push_back(kLat0 + p[1] / 111320.0);
        lon.push_back(kLon0 + p[0] / east);
    }
    c.session.source = source;
    c.session.time = TimeBase(t);
    c.session.channels.push_back(test_channels::chan("gps_lat", lat));
    c.session.channels.push_back(test_channels::chan("gps_lng", lon));
    if (with_speed) {
        std::vector<double> vt, v;
        for (int i = 0; static_cast<double>(i) * 0.01 <= start; ++i) {
            const double ti = static_cast<double>(i) * 0.01;
            int lap = 0;
            double into = 0.0;
            locate(ti, lap, into);
            vt.push_back(ti);
            v.push_back(speed_at(lap, into) * 3.6);
        }
        c.session.channels.push_back(test_channels::chan("gps_speed_kmh", v, vt));
    }
    return c;
}

}  // namespace circuit_laps
