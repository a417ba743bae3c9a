// Samples a decoded NV12 picture at a real-valued position and returns its colour, full-range
// BT.709, each component in [0, 1]. Pure and allocation-free, called per output pixel from
// several threads at once. Frames must be at least 2 × 2 and hold all their bytes.
#pragma once

#include <array>
#include <cstdint>

#include "vorl-video/lib.hpp"

using Rgbf = std::array<float, 3>;

// The Y byte at column x, row y, each clamped into the plane.
float nv12_luma(const DecodedFrame& frame, std::int64_t x, std::int64_t y);
// The (U, V) pair at chroma column x, row y, each clamped into the half-size plane.
std::array<float, 2> nv12_chroma(const DecodedFrame& frame, std::int64_t x, std::int64_t y);
// Bilinear luma and chroma at (x, y), pixel centres at half-integers, converted to RGB.
Rgbf nv12_sample_rgb(const DecodedFrame& frame, float x, float y);
