// NV12 sampling and conversion.
#include "vorl-video/nv12.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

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

YuvCoefficients yuv_coefficients(YuvMatrix matrix) {
    // Kr and Kb of each matrix; Kg = 1 − Kr − Kb.
    double kr = 0.2126, kb = 0.0722;
    if (matrix == YuvMatrix::Bt601) kr = 0.299, kb = 0.114;
    if (matrix == YuvMatrix::Bt2020) kr = 0.2627, kb = 0.0593;
    const double kg = 1.0 - kr - kb;
    YuvCoefficients c;
    c.rv = static_cast<float>(2.0 * (1.0 - kr));
    c.bu = static_cast<float>(2.0 * (1.0 - kb));
    c.gu = static_cast<float>(2.0 * kb * (1.0 - kb) / kg);
    c.gv = static_cast<float>(2.0 * kr * (1.0 - kr) / kg);
    return c;
}

Rgbf yuv_to_rgb(float y, float u, float v, const YuvCoefficients& c) {
    const float l = (y - 16.0f) * c.luma_scale;
    const float cu = (u - 128.0f) * c.chroma_scale, cv = (v - 128.0f) * c.chroma_scale;
    const auto unit = [](float x) { return std::clamp(x / 255.0f, 0.0f, 1.0f); };
    return {unit(l + c.rv * cv), unit(l - c.gu * cu - c.gv * cv), unit(l + c.bu * cu)};
}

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
    return nv12_sample_rgb(f, x, y, x, y);
}

Rgbf nv12_sample_rgb(const DecodedFrame& f, float x, float y, float chroma_x, float chroma_y) {
    const float px = x - 0.5f, py = y - 0.5f;
    const auto [x0, fx] = tap(px);
    const auto [y0, fy] = tap(py);
    const float l00 = nv12_luma(f, x0, y0), l10 = nv12_luma(f, x0 + 1, y0);
    const float l01 = nv12_luma(f, x0, y0 + 1), l11 = nv12_luma(f, x0 + 1, y0 + 1);
    const float top = l00 + fx * (l10 - l00);
    const float bottom = l01 + fx * (l11 - l01);
    const float luma = top + fy * (bottom - top);

    const float cx = chroma_x * 0.5f - 0.5f, cy = chroma_y * 0.5f - 0.5f;
    const auto [cx0, gx] = tap(cx);
    const auto [cy0, gy] = tap(cy);
    const auto c00 = nv12_chroma(f, cx0, cy0), c10 = nv12_chroma(f, cx0 + 1, cy0);
    const auto c01 = nv12_chroma(f, cx0, cy0 + 1), c11 = nv12_chroma(f, cx0 + 1, cy0 + 1);
    float uv[2];
    for (int k = 0; k < 2; ++k) {
        const float t = c00[k] + gx * (c10[k] - c00[k]);
        const float b = c01[k] + gx * (c11[k] - c01[k]);
        uv[k] = t + gy * (b - t);
    }
    return yuv_to_rgb(luma, uv[0], uv[1], yuv_coefficients(f.matrix));
}

std::vector<std::uint8_t> nv12_to_rgba(const DecodedFrame& f) {
    std::vector<std::uint8_t> out;
    nv12_to_rgba(f, out);
    return out;
}

void nv12_to_rgba(const DecodedFrame& f, std::vector<std::uint8_t>& out) {
    const std::size_t w = f.width, h = f.height;
    out.resize(w * h * 4);
    const auto white = [&] { std::fill(out.begin(), out.end(), std::uint8_t{255}); };
    if (w == 0 || h == 0 || f.data.size() < w * h * 3 / 2) return white();
    // Rows of chroma are (width rounded down to even) bytes apart; an odd-sized picture reads its
    // last pair for the last column and must still hold it.
    const std::size_t even_w = w & ~std::size_t{1}, pair_w = std::max<std::size_t>(even_w, 2);
    if (f.data.size() < w * h + ((h - 1) / 2) * even_w + pair_w) return white();
    // 16.16 fixed-point tables of each byte's share, so a pixel costs four additions; the result
    // stays within 1 of the floating-point conversion.
    const YuvCoefficients c = yuv_coefficients(f.matrix);
    std::int32_t ly[256], rv[256], gu[256], gv[256], bu[256];
    for (int i = 0; i < 256; ++i) {
        const double l = (i - 16.0) * c.luma_scale, ch = (i - 128.0) * c.chroma_scale;
        ly[i] = static_cast<std::int32_t>(std::lround(l * 65536.0 + 32768.0));
        rv[i] = static_cast<std::int32_t>(std::lround(c.rv * ch * 65536.0));
        gu[i] = static_cast<std::int32_t>(std::lround(c.gu * ch * 65536.0));
        gv[i] = static_cast<std::int32_t>(std::lround(c.gv * ch * 65536.0));
        bu[i] = static_cast<std::int32_t>(std::lround(c.bu * ch * 65536.0));
    }
    // Every sum of a luma share and a chroma share, shifted, lies within [-384, 640): one table
    // clamps it to a byte.
    std::uint8_t clamp_table[1024];
    for (int i = 0; i < 1024; ++i)
        clamp_table[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
    const std::uint8_t* clamp = clamp_table + 384;
    const auto pixel = [clamp](std::uint8_t* o, std::int32_t l, std::int32_t r, std::int32_t g,
                               std::int32_t b) {
        o[0] = clamp[(l + r) >> 16];
        o[1] = clamp[(l - g) >> 16];
        o[2] = clamp[(l + b) >> 16];
        o[3] = 255;
    };
    const std::uint8_t* luma = f.data.data();
    const std::uint8_t* chroma = luma + w * h;
    const std::size_t pairs = w / 2;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = luma + y * w;
        const std::uint8_t* crow = chroma + (y / 2) * even_w;
        std::uint8_t* o = out.data() + y * w * 4;
        for (std::size_t p = 0; p < pairs; ++p) {
            const std::uint8_t u = crow[2 * p], v = crow[2 * p + 1];
            const std::int32_t r = rv[v], g = gu[u] + gv[v], b = bu[u];
            pixel(o + p * 8, ly[row[2 * p]], r, g, b);
            pixel(o + p * 8 + 4, ly[row[2 * p + 1]], r, g, b);
        }
        if (w % 2 != 0) {
            // The last column of an odd width takes the last pair.
            const std::size_t ci = pair_w - 2;
            const std::uint8_t u = crow[ci], v = crow[ci + 1];
            pixel(o + (w - 1) * 4, ly[row[w - 1]], rv[v], gu[u] + gv[v], bu[u]);
        }
    }
}
