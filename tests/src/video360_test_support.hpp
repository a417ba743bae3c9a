// Synthetic NV12 pictures and cubemap layouts for the 360-degree tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"

// The GoPro face table with square faces of `face` pixels, `origin` pixels left and right of
// the three columns, and `rows` rows.
inline EacLayout test_layout(std::uint32_t face, std::uint32_t origin, std::uint32_t rows) {
    EacLayout l;
    l.faces = gopro_eac_faces();
    l.face_size = face;
    l.column_pitch = face;
    l.x_origin = origin;
    l.width = 3 * face + 2 * origin;
    l.height = rows;
    return l;
}

// A picture whose luma is luma(column, row), clamped to a byte, with neutral chroma.
inline DecodedFrame test_picture(std::uint32_t w, std::uint32_t h,
                                 const std::function<int(std::uint32_t, std::uint32_t)>& luma) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t{w} * h * 3 / 2, 128);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int v = luma(x, y);
            f.data[std::size_t{y} * w + x] = static_cast<std::uint8_t>(v < 0     ? 0
                                                                       : v > 255 ? 255
                                                                                 : v);
        }
    return f;
}

// A fixed pseudo-random texture in [16, 235].
inline int test_texture(std::uint32_t x, std::uint32_t y) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return 16 + static_cast<int>(v % 220);
}
