// NV12 sampling.
#include "vorl-video/nv12.hpp"

#include <algorithm>
#include <cmath>

namespace {

std::int64_t clamp_to(std::int64_t v, std::int64_t last) {
    return std::clamp<std::int64_t>(v, 0, last);
}

// ⌊v⌋ and the fraction above it. Positions far outside the picture (and NaN) only need to clamp
// to an edge, where both taps are equal and the fraction does not matter.
struct Tap {
    std::int64_t index;
    float frac;
};
Tap tap(float v) {
    if (!(v > -1e9f)) return {-1000000000, 0.0f};
    if (v > 1e9f) return {1000000000, 0.0f};
    const float f = std::floor(v);
    return {static_cast<std::int64_t>(f), v - f};
}

}  // namespace

float nv12_luma(const DecodedFrame& f, std::int64_t x, std::int64_t y) {
    const std::int64_t w = f.width, h = f.height;
    const std::size_t i = static_cast<std::size_t>(clamp_to(y, h - 1) * w + clamp_to(x, w - 1));
    return static_cast<float>(f.data[i]);
}

std::array<float, 2> nv12_chroma(const DecodedFrame& f, std::int64_t x, std::int64_t y) {
    const std::int64_t cw = f.width / 2, ch = f.height / 2;
    const std::size_t i = static_cast<std::size_t>(
        std::int64_t{f.width} * f.height + 2 * (clamp_to(x, cw - 1) + clamp_to(y, ch - 1) * cw));
    return {static_cast<float>(f.data[i]), static_cast<float>(f.data[i + 1])};
}

Rgbf nv12_sample_rgb(const DecodedFrame& f, float x, float y) {
    const float px = x - 0.5f, py = y - 0.5f;
    const auto [x0, fx] = tap(px);
    const auto [y0, fy] = tap(py);
    const float l00 = nv12_luma(f, x0, y0), l10 = nv12_luma(f, x0 + 1, y0);
    const float l01 = nv12_luma(f, x0, y0 + 1), l11 = nv12_luma(f, x0 + 1, y0 + 1);
    const float top = l00 + fx * (l10 - l00);
    const float bottom = l01 + fx * (l11 - l01);
    const float luma = top + fy * (bottom - top);

    const float cx = x * 0.5f - 0.5f, cy = y * 0.5f - 0.5f;
    const auto [cx0, gx] = tap(cx);
    const auto [cy0, gy] = tap(cy);
    const auto c00 = nv12_chroma(f, cx0, cy0), c10 = nv12_chroma(f, cx0 + 1, cy0);
    const auto c01 = nv12_chroma(f, cx0, cy0 + 1), c11 = nv12_chroma(f, cx0 + 1, cy0 + 1);
    float uv[2];
    for (int k = 0; k < 2; ++k) {
        const float t = c00[k] + gx * (c10[k] - c00[k]);
        const float b = c01[k] + gx * (c11[k] - c01[k]);
        uv[k] = t + gy * (b - t) - 128.0f;
    }
    const float u = uv[0], v = uv[1];
    const float r = luma + 1.5748f * v;
    const float g = luma - 0.1873f * u - 0.4681f * v;
    const float b = luma + 1.8556f * u;
    const auto unit = [](float c) { return std::clamp(c / 255.0f, 0.0f, 1.0f); };
    return {unit(r), unit(g), unit(b)};
}
