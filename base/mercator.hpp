// Web Mercator as the tile services use it: a position in degrees to its place in the unit world
// (x to the east, y to the south, both 0..1) and back. Screen positions at a zoom are the unit
// coordinates times the world size 256 × 2^zoom.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace mercator {

// World size in points at `zoom`.
inline double world_size(double zoom) { return 256.0 * std::exp2(zoom); }

// [lon, lat] in degrees to the unit world [x, y].
inline std::array<double, 2> unit(double lon_deg, double lat_deg) {
    const double lambda = lon_deg * std::numbers::pi / 180.0;
    const double phi = lat_deg * std::numbers::pi / 180.0;
    return {(lambda / std::numbers::pi + 1.0) / 2.0,
            (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0};
}

// The unit world [x, y] back to [lon, lat] in degrees.
inline std::array<double, 2> position(double x, double y) {
    const double lon = (2.0 * x - 1.0) * 180.0;
    const double lat =
        std::atan(std::sinh((1.0 - 2.0 * y) * std::numbers::pi)) * 180.0 / std::numbers::pi;
    return {lon, lat};
}

}  // namespace mercator
