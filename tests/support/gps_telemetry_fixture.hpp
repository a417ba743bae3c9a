// GoPro GPS telemetry built entry by entry with the GPMF writer: one device container holding a
// GPS9 stream (with UTC and fix) or a GPS5 stream, for the folder-analysis tests and benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "studio/gpmf_writer.hpp"

namespace gps_fixture {

inline void put_be32(GpmfBytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_be16(GpmfBytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline GpmfBytes cat(std::initializer_list<GpmfBytes> parts) {
    GpmfBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline GpmfBytes nest(std::string_view key, const GpmfBytes& body) {
    return gpmf_klv(key, 0, 4, static_cast<std::uint16_t>(body.size() / 4), body);
}

// One GPS fix of a telemetry stream: UTC (GPS9 only) and fix.
struct Fix {
    double utc = 0.0;
    std::uint16_t fix = 3;
};

// A GPS9 stream of `fixes` (one telemetry sample), or a GPS5 stream of as many samples.
inline GpmfBytes gps_devc(const std::vector<Fix>& fixes, bool gps9) {
    GpmfBytes data;
    for (const Fix& f : fixes) {
        for (std::uint32_t v : {450000000u, 60000000u, 100000u, 5000u, 5000u}) put_be32(data, v);
        if (gps9) {
            const double since_2000 = f.utc - 946684800.0;
            const double days = std::floor(since_2000 / 86400.0);
            put_be32(data, static_cast<std::uint32_t>(days));
            put_be32(data, static_cast<std::uint32_t>(
                               std::llround((since_2000 - days * 86400.0) * 1000)));
            put_be16(data, 150);
            put_be16(data, f.fix);
        }
    }
    const auto n = static_cast<std::uint16_t>(fixes.size());
    GpmfBytes strm;
    if (gps9) {
        GpmfBytes scal;
        for (std::uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u, 1u, 1000u, 100u, 1u})
            put_be32(scal, s);
        const std::string_view type = "lllllllSS";
        strm = cat({gpmf_klv("TYPE", 'c', 9, 1,
                             {reinterpret_cast<const std::uint8_t*>(type.data()), type.size()}),
                    gpmf_klv("SCAL", 'l', 4, 9, scal), gpmf_klv("GPS9", '?', 32, n, data)});
    } else {
        GpmfBytes scal;
        for (std::uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u}) put_be32(scal, s);
        strm = cat({gpmf_klv("SCAL", 'l', 4, 5, scal), gpmf_klv("GPS5", 'l', 20, n, data)});
    }
    return nest("DEVC", nest("STRM", strm));
}

}  // namespace gps_fixture
