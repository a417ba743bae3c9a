// A synthetic GPS constellation for the GNSS tests: broadcast orbits seen from a known receiver,
// the ionosphere-free ranges it would measure, and epochs of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gnss/gnss.hpp"
#include "gnss/rinex.hpp"

namespace gnss_synth {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kC = 299792458.0;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kT0 = 1350000000.0;  // GPS seconds on the Unix scale
inline const Ecef kTruth = {4789028.4701, 176610.0133, 4195017.031};
constexpr double kClock = 12345.678;  // receiver clock term, metres

// ---- A synthetic constellation --------------------------------------------------------------

inline Ephemeride orbit(double node, double anomaly) {
    Ephemeride e;
    e.toc = e.toe = kT0;
    e.af0 = 2e-5;
    e.af1 = 1e-12;
    e.sqrt_a = 5153.7;
    e.e = 0.006;
    e.i0 = 55 * kDeg;
    e.omega = 0.4;
    e.omega0 = node;
    e.m0 = anomaly;
    e.delta_n = 4.5e-9;
    return e;
}

struct Look {
    Ecef sat;  // rotated into the reception frame
    double range, clock, el;
};

// Where the receiver sees the satellite for a signal of pseudorange p.
inline Look look(const Ephemeride& eph, const Ecef& rx, double t, double p) {
    const SatellitePosition s = satellite_position(eph, t, p);
    const double d = std::hypot(s.ecef[0] - rx[0], s.ecef[1] - rx[1], s.ecef[2] - rx[2]);
    const double th = kOmegaE * d / kC;
    const Ecef sat = {s.ecef[0] * std::cos(th) + s.ecef[1] * std::sin(th),
                      s.ecef[1] * std::cos(th) - s.ecef[0] * std::sin(th), s.ecef[2]};
    const Geodetic g = ecef_to_geodetic(rx[0], rx[1], rx[2]);
    const double dx = sat[0] - rx[0], dy = sat[1] - rx[1], dz = sat[2] - rx[2];
    const double sp = std::sin(g.lat), cp = std::cos(g.lat), sl = std::sin(g.lon),
                 cl = std::cos(g.lon);
    const double e = -sl * dx + cl * dy, n = -sp * cl * dx - sp * sl * dy + cp * dz,
                 u = cp * cl * dx + cp * sl * dy + sp * dz;
    return {sat, std::sqrt(dx * dx + dy * dy + dz * dz), s.clock_offset,
            std::atan2(u, std::hypot(e, n))};
}

inline double tropo(double h, double sin_el) {
    const double hh = std::clamp(h, 0.0, 5000.0);
    const double pr = 1013.25 * std::pow(1.0 - 2.2557e-5 * hh, 5.2568);
    const double t = 288.15 - 0.0065 * hh;
    const double e = 4.2756 * std::exp((17.15 * t - 4684.0) / (t - 38.45));
    return 0.002277 * (pr + (1255.0 / t + 0.05) * e) / sin_el;
}

// The ionosphere-free range the receiver at rx with clock term b measures.
inline double simulated_range(const Ephemeride& eph, const Ecef& rx, double t, double b) {
    const double h = ecef_to_geodetic(rx[0], rx[1], rx[2]).h;
    double p = 2.2e7;
    for (int k = 0; k < 8; ++k) {
        const Look l = look(eph, rx, t, p);
        p = l.range + b - kC * l.clock + tropo(h, std::sin(std::max(l.el, 0.05)));
    }
    return p;
}

struct Constellation {
    EphemeridesGps eph;
    std::vector<std::uint8_t> high;  // above 15°, highest first
    std::uint8_t low = 0;            // the one nearest 8°
    double low_el = 0.0;
};

// 8 satellites well above the horizon and one near 8°, picked from a grid of orbits.
inline const Constellation& constellation() {
    static const Constellation c = [] {
        struct Cand {
            Ephemeride e;
            double el;
        };
        std::vector<Cand> cands;
        for (int plane = 0; plane < 6; ++plane)
            for (int slot = 0; slot < 36; ++slot) {
                const Ephemeride e = orbit(plane * kPi / 3, slot * kPi / 18);
                cands.push_back({e, look(e, kTruth, kT0, 2.2e7).el});
            }
        std::sort(cands.begin(), cands.end(),
                  [](const Cand& a, const Cand& b) { return a.el > b.el; });
        Constellation out;
        std::uint8_t prn = 1;
        for (const Cand& cand : cands) {
            if (out.high.size() == 8) break;
            if (cand.el < 15 * kDeg) break;
            out.eph[prn] = {cand.e};
            out.high.push_back(prn++);
        }
        const auto near8 = std::min_element(cands.begin(), cands.end(), [](auto& a, auto& b) {
            return std::abs(a.el - 8 * kDeg) < std::abs(b.el - 8 * kDeg);
        });
        out.low = 32;
        out.low_el = near8->el;
        out.eph[out.low] = {near8->e};
        return out;
    }();
    return c;
}

inline EpoqueObs epoch_of(const std::vector<std::uint8_t>& prns, double t, const Ecef& rx,
                          double b = kClock) {
    EpoqueObs ep;
    ep.t_gps = t;
    for (std::uint8_t prn : prns) {
        const double p = simulated_range(constellation().eph.at(prn).front(), rx, t, b);
        ep.satellites.push_back({prn, p, p});  // equal L1 and L2 codes: the iono-free is p
    }
    return ep;
}

inline std::vector<EpoqueObs> epochs_of(std::size_t n, const Ecef& rx = kTruth) {
    std::vector<EpoqueObs> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(epoch_of(constellation().high, kT0 + static_cast<double>(i), rx));
    return out;
}

}  // namespace gnss_synth
