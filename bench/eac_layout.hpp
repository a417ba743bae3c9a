// The GoPro cubemap layout the 360-degree benchmarks render from: faces of `face` pixels, three
// to a track, after a 32-pixel margin.
#pragma once

#include <cstdint>

#include "vorl-proj/eac.hpp"

inline EacLayout gopro_bench_layout(std::uint32_t face) {
    EacLayout l;
    l.faces = gopro_eac_faces();
    l.face_size = face;
    l.column_pitch = face;
    l.x_origin = 32;
    l.width = 3 * face + 64;
    l.height = face;
    return l;
}
