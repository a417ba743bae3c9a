// Decoded NV12 pictures to RGB: sampling at a real-valued position, and whole pictures to RGBA;
// planar 4:2:0 pictures (yuv420p) to and from RGBA, and premultiplied RGBA patches blended into
// them.
// Samples are limited range (luma 16–235, chroma 16–240) and are expanded to full range with the
// frame's colour matrix. Pure and allocation-free per pixel, safe from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vorl-video/lib.hpp"

using Rgbf = std::array<float, 3>;

// What turns limited-range Y, U, V bytes into full-range R, G, B on a 0–255 scale:
// y' = (Y − 16) × luma_scale, u' = (U − 128) × chroma_scale, v' likewise, then
// R = y' + rv·v', G = y' − gu·u' − gv·v', B = y' + bu·u'.
struct YuvCoefficients {
    float luma_scale = 255.0f / 219.0f;
    float chroma_scale = 255.0f / 224.0f;
    float rv = 0, gu = 0, gv = 0, bu = 0;
};
YuvCoefficients yuv_coefficients(YuvMatrix matrix);

// One limited-range sample (bytes as floats) to full-range RGB, each component in [0, 1].
Rgbf yuv_to_rgb(float y, float u, float v, const YuvCoefficients& c);

// The Y byte at column x, row y, each clamped into the plane.
float nv12_luma(const DecodedFrame& frame, std::int64_t x, std::int64_t y);
// The (U, V) pair at chroma column x, row y, each clamped into the half-size plane.
std::array<float, 2> nv12_chroma(const DecodedFrame& frame, std::int64_t x, std::int64_t y);
// Bilinear luma and chroma at (x, y), pixel centres at half-integers, converted to RGB with the
// frame's matrix. Frames must be at least 2 × 2 and hold all their bytes.
Rgbf nv12_sample_rgb(const DecodedFrame& frame, float x, float y);
// The same with the chroma taken at (chroma_x, chroma_y), also in luma pixels: a sampler that
// keeps the chroma inside a region of the picture (a cube face) moves it alone.
Rgbf nv12_sample_rgb(const DecodedFrame& frame, float x, float y, float chroma_x, float chroma_y);

// The picture as RGBA, 4 bytes a pixel, rows top to bottom, alpha 255. Pixel (x, y) takes the
// chroma pair of (x ÷ 2, y ÷ 2). A picture with a zero side or fewer than width × height × 3 ÷ 2
// bytes gives an all-white opaque image of width × height pixels.
std::vector<std::uint8_t> nv12_to_rgba(const DecodedFrame& frame);
// The same into `out`, resized to width × height × 4 and reusing its storage.
void nv12_to_rgba(const DecodedFrame& frame, std::vector<std::uint8_t>& out);

// ---- planar 4:2:0 pictures (yuv420p) ----
// The Y plane (width × height), then the U plane and the V plane, each ⌈width ÷ 2⌉ × ⌈height ÷ 2⌉,
// rows without gaps; limited range, as ffmpeg's "yuv420p" has them. Chroma sample (cx, cy)
// stands for the luma pixels (2cx, 2cy) to (2cx + 1, 2cy + 1) that lie in the picture.
std::size_t yuv420p_bytes(std::uint32_t width, std::uint32_t height);

// A yuv420p picture (in `frame.data`) as RGBA, as nv12_to_rgba does an NV12 one: pixel (x, y)
// takes chroma sample (x ÷ 2, y ÷ 2); a picture with a zero side or fewer than yuv420p_bytes
// bytes gives an all-white opaque image.
void yuv420p_to_rgba(const DecodedFrame& frame, std::vector<std::uint8_t>& out);

// Full-range RGBA (alpha ignored; width × height × 4 bytes, rows from the top) to yuv420p with
// `matrix`, each chroma sample from the mean colour of the pixels it stands for; `out` resized to
// yuv420p_bytes and its storage reused. Within one step of the exact conversion.
void rgba_to_yuv420p(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     YuvMatrix matrix, std::vector<std::uint8_t>& out);

// A patch of premultiplied RGBA (colour already multiplied by alpha, as a drawing over a clear
// transparent target leaves it) laid over a yuv420p picture of width × height in `planes`
// (yuv420p_bytes bytes): every pixel becomes patch + (1 − alpha) × picture, converted with
// `matrix`, the chroma blended with the mean of its pixels' colours and alphas. The patch covers
// columns [x, x + patch_width) and rows [y, y + patch_height), which lie in the picture, with x
// and y even (and patch_width, patch_height even unless they reach the picture's edge), `stride`
// bytes a row. Fully transparent blocks are left as they are.
void blend_over_yuv420p(std::uint8_t* planes, std::uint32_t width, std::uint32_t height,
                        const std::uint8_t* patch, std::size_t stride, std::uint32_t x,
                        std::uint32_t y, std::uint32_t patch_width, std::uint32_t patch_height,
                        YuvMatrix matrix);

// A premultiplied patch prepared once to be laid over many yuv420p pictures of one size: each
// sample's share kept of the picture and the patch's own part, so laying it costs one multiply
// and add a sample. Laid, it gives the bytes blend_over_yuv420p gives with the same arguments.
struct Yuv420pOverlay {
    std::uint32_t width = 0, height = 0;  // of the pictures
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    YuvMatrix matrix = YuvMatrix::Bt709;
    std::vector<std::uint16_t> luma_keep;  // w × h
    std::vector<std::int32_t> luma_add;
    std::vector<std::int32_t> chroma_keep, u_add, v_add;  // ⌈w ÷ 2⌉ × ⌈h ÷ 2⌉, 18 bits of fraction
};
// Prepares `patch` as blend_over_yuv420p would lay it (same arguments; nothing when it would do
// nothing), into `out`, whose storage is reused.
void prepare_yuv420p_overlay(std::uint32_t width, std::uint32_t height, const std::uint8_t* patch,
                             std::size_t stride, std::uint32_t x, std::uint32_t y,
                             std::uint32_t patch_width, std::uint32_t patch_height,
                             YuvMatrix matrix, Yuv420pOverlay& out);
// Lays a prepared patch over a picture of its width × height (yuv420p_bytes bytes in `planes`).
void lay_yuv420p_overlay(std::uint8_t* planes, const Yuv420pOverlay& overlay);
