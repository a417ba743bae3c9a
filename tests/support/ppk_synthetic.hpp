// Base and rover RTCM 3 files of a synthetic GPS constellation for PPK through the real RTKLIB
// tools: a static base with its 1005, a rover moving east 40 m away, 1019 ephemerides and MSM7
// epochs (codes, phases with integer ambiguities, Doppler) at 1 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/gnss_synthetic.hpp"
#include "tests/support/rtcm_test_support.hpp"
#include "gnss/rtk.hpp"

namespace ppk_synth {

inline constexpr double kWeekStartGps = 1715472000.0;  // 2024-05-12, GPS week 2314
inline constexpr int kWeek = 2314;
inline constexpr double kT0 = kWeekStartGps + 9.5 * 3600.0;  // 09:30:00 GPS time
inline const Ecef kBase{4201575.0, 189860.0, 4779064.0};     // near 48.8° N, 2.6° E

// Where the rover is at a GPS time: 40 m east of the base moving east at 0.5 m/s, 25 m north,
// 1.5 m up.
inline Ecef rover_at(double t) {
    const Geodetic g = ecef_to_geodetic(kBase[0], kBase[1], kBase[2]);
    const double e = 40.0 + 0.5 * (t - kT0), n = 25.0, u = 1.5;
    const double sp = std::sin(g.lat), cp = std::cos(g.lat), sl = std::sin(g.lon),
                 cl = std::cos(g.lon);
    return Ecef{kBase[0] - sl * e - sp * cl * n + cp * cl * u,
                kBase[1] + cl * e - sp * sl * n + cp * sl * u, kBase[2] + cp * n + sp * u};
}

struct Files {
    std::filesystem::path base, rover;
    PpkRequest request;  // the session the files cover
};

// Writes base_20240512_093000Z.rtcm and rover.rtcm into `dir`: eight satellites above 20° spread
// over the sky (each at least 35° from the others, so the geometry is sound). The base's 1005
// announces `announced` (its true place kBase unless told otherwise); its ephemerides come
// before the epochs, or after them all when `ephemerides_last`. None when fewer than six
// satellites could be placed.
inline std::optional<Files> write_ppk_files(const std::filesystem::path& dir, int epochs = 120,
                                            const Ecef& announced = kBase,
                                            bool ephemerides_last = false) {
    const double l1 = rtcm_test::kLight / 1575.42e6, l2 = rtcm_test::kLight / 1227.60e6;
    struct Sat {
        std::uint8_t prn;
        Ephemeride eph;
        rtcm_test::Bytes8 msg;
    };
    std::vector<Sat> sats;
    std::vector<Ecef> taken;
    for (int plane = 0; plane < 6 && sats.size() < 8; ++plane) {
        for (int slot = 0; slot < 36 && sats.size() < 8; ++slot) {
            Ephemeride e =
                gnss_synth::orbit(plane * gnss_synth::kPi / 3, slot * gnss_synth::kPi / 18);
            e.toe = e.toc = kWeekStartGps + 36000.0;
            const gnss_synth::Look l = gnss_synth::look(e, kBase, kT0, 2.2e7);
            if (l.el < 20 * gnss_synth::kDeg) continue;
            const Ecef u{(l.sat[0] - kBase[0]) / l.range, (l.sat[1] - kBase[1]) / l.range,
                         (l.sat[2] - kBase[2]) / l.range};
            bool apart = true;
            for (const Ecef& v : taken)
                apart = apart &&
                        u[0] * v[0] + u[1] * v[1] + u[2] * v[2] < std::cos(35 * gnss_synth::kDeg);
            if (!apart) continue;
            taken.push_back(u);
            const auto prn = static_cast<std::uint8_t>(sats.size() * 3 + 2);
            auto [msg, q] = rtcm_test::gps_ephemeris_1019(prn, e, kWeek);
            sats.push_back({prn, q, msg});
        }
    }
    if (sats.size() < 6) return std::nullopt;
    auto file = [&](const std::string& name, bool base) {
        rtcm_test::Bytes8 bytes;
        auto add = [&](const rtcm_test::Bytes8& f) {
            bytes.insert(bytes.end(), f.begin(), f.end());
        };
        if (base) {
            add(rtcm_test::station(1005, std::llround(announced[0] * 1e4),
                                   std::llround(announced[1] * 1e4),
                                   std::llround(announced[2] * 1e4)));
        }
        const bool nav_last = base && ephemerides_last;
        if (!nav_last) {
            for (const Sat& s : sats) add(s.msg);
        }
        auto at = [&](double t) { return base ? kBase : rover_at(t); };
        for (int k = 0; k < epochs; ++k) {
            const double t = kT0 + k;
            std::vector<rtcm_test::Msm7Sat> obs;
            for (const Sat& s : sats) {
                const double p = gnss_synth::simulated_range(s.eph, at(t), t, 0.0);
                const double n1 = (base ? 1000.0 : 500.0) + 37.0 * s.prn;
                const double n2 = (base ? 800.0 : 300.0) + 23.0 * s.prn;
                const double rate = gnss_synth::simulated_range(s.eph, at(t + 0.5), t + 0.5, 0.0) -
                                    gnss_synth::simulated_range(s.eph, at(t - 0.5), t - 0.5, 0.0);
                obs.push_back({s.prn, {p, p}, {p + n1 * l1, p + n2 * l2}, rate});
            }
            add(rtcm_test::gps_msm7(
                static_cast<std::uint64_t>(std::llround((t - kWeekStartGps) * 1000.0)), obs));
        }
        if (nav_last) {
            for (const Sat& s : sats) add(s.msg);
        }
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    };
    Files f;
    f.base = file("base_20240512_093000Z.rtcm", true);
    f.rover = file("rover.rtcm", false);
    f.request.base = f.base;
    f.request.rover = f.rover;
    f.request.params.epoque_utc = kT0 - 18.0;
    f.request.params.fin_s = epochs - 1;
    return f;
}

}  // namespace ppk_synth
