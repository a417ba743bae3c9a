// NV12 sampling and conversion.
#include "vorl-video/nv12.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Converts pictures between limited-range YUV 4:2:0 and RGB, and lays premultiplied RGBA patches
// over planar ones. Single positions are sampled in floating point through tap, the clamped plane
// readers and yuv_to_rgb; whole pictures go through the integer tables of RgbTables, built once
// per call. The opposite direction and both ways of blending share the fixed-point rows of
// YuvRows. A patch is either blended directly, or prepared once and then laid on many pictures;
// the two paths must keep the same arithmetic, because their bytes are meant to agree.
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
    // Written as a negated test so that NaN, which fails every comparison, also ends here. Casting
    // NaN or an out-of-range float to an integer below would be undefined.
    if (!(v > -1e9f)) return {-1000000000, 0.0f};
    if (v > 1e9f) return {1000000000, 0.0f};
    const float f = std::floor(v);
    return {static_cast<std::int64_t>(f), v - f};
}

}  // namespace

// Inverts the standard luma and colour-difference equations; the two range scales keep the
// defaults of the struct. For BT.709, Kg is 0.7152, which gives rv 1.5748, bu 1.8556, gu about
// 0.1873 and gv about 0.4681.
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
    // Luma above 235, below 16 or a strong chroma can leave 0–255, so each component is clamped
    // after scaling. Luma 235 with neutral chroma gives 219 × 255 ÷ 219 = 255, hence 1.0.
    const auto unit = [](float x) { return std::clamp(x / 255.0f, 0.0f, 1.0f); };
    return {unit(l + c.rv * cv), unit(l - c.gu * cu - c.gv * cv), unit(l + c.bu * cu)};
}

float nv12_luma(const DecodedFrame& f, std::int64_t x, std::int64_t y) {
    // Signed 64-bit sides let negative positions clamp to 0 and keep the index product from
    // wrapping. Both sides must be at least 1, or the clamp range would be reversed.
    const std::int64_t w = f.width, h = f.height;
    const std::size_t i = static_cast<std::size_t>(clamp_to(y, h - 1) * w + clamp_to(x, w - 1));
    return static_cast<float>(f.data[i]);
}

std::array<float, 2> nv12_chroma(const DecodedFrame& f, std::int64_t x, std::int64_t y) {
    const std::int64_t cw = f.width / 2, ch = f.height / 2;
    // Skips the Y plane, then counts two bytes a pair. In a 4 × 4 picture pair (1, 1) starts at 16
    // + 2 × (1 + 1 × 2) = 22, the last two of its 24 bytes.
    const std::size_t i = static_cast<std::size_t>(
        std::int64_t{f.width} * f.height + 2 * (clamp_to(x, cw - 1) + clamp_to(y, ch - 1) * cw));
    return {static_cast<float>(f.data[i]), static_cast<float>(f.data[i + 1])};
}

Rgbf nv12_sample_rgb(const DecodedFrame& f, float x, float y) {
    return nv12_sample_rgb(f, x, y, x, y);
}

Rgbf nv12_sample_rgb(const DecodedFrame& f, float x, float y, float chroma_x, float chroma_y) {
    // Pixel centres lie at half-integers, so half a pixel is taken off before splitting: x = 2.5
    // gives column 2 with fraction 0, and x = 3.0 weighs columns 2 and 3 equally.
    const float px = x - 0.5f, py = y - 0.5f;
    const auto [x0, fx] = tap(px);
    const auto [y0, fy] = tap(py);
    // The neighbour at x0 + 1 or y0 + 1 may lie outside the plane; nv12_luma clamps it, so the
    // edge pixel is repeated.
    const float l00 = nv12_luma(f, x0, y0), l10 = nv12_luma(f, x0 + 1, y0);
    const float l01 = nv12_luma(f, x0, y0 + 1), l11 = nv12_luma(f, x0 + 1, y0 + 1);
    const float top = l00 + fx * (l10 - l00);
    const float bottom = l01 + fx * (l11 - l01);
    const float luma = top + fy * (bottom - top);

    // Halving moves a luma position into the chroma plane before the same half-pixel shift.
    // Position 1.0, the border between luma columns 0 and 1, becomes 0.0, the centre of the first
    // pair.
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

namespace {

// 16.16 fixed-point tables of each byte's share, so a pixel costs four additions; the result
// stays within 1 of the floating-point conversion.
struct RgbTables {
    // Indexed by the raw Y, U or V byte. The green shares are stored positive and subtracted in
    // pixel.
    std::int32_t ly[256], rv[256], gu[256], gv[256], bu[256];
    std::uint8_t clamp_table[1024];
    // Points past the first 384 entries so that a negative sum can index the table directly. The
    // pointer refers to this object's own array, so a default copy would still read the table of
    // the object it was copied from.
    const std::uint8_t* clamp = clamp_table + 384;

    explicit RgbTables(YuvMatrix matrix) {
        const YuvCoefficients c = yuv_coefficients(matrix);
        for (int i = 0; i < 256; ++i) {
            const double l = (i - 16.0) * c.luma_scale, ch = (i - 128.0) * c.chroma_scale;
            // The half (32768) that makes the later shift round to nearest is added here once, and
            // so must not appear in the chroma shares. Y = 16 stores just 32768, which shifts to
            // 0.
            ly[i] = static_cast<std::int32_t>(std::lround(l * 65536.0 + 32768.0));
            rv[i] = static_cast<std::int32_t>(std::lround(c.rv * ch * 65536.0));
            gu[i] = static_cast<std::int32_t>(std::lround(c.gu * ch * 65536.0));
            gv[i] = static_cast<std::int32_t>(std::lround(c.gv * ch * 65536.0));
            bu[i] = static_cast<std::int32_t>(std::lround(c.bu * ch * 65536.0));
        }
        // Every sum of a luma share and a chroma share, shifted, lies within [-384, 640): one
        // table clamps it to a byte.
        for (int i = 0; i < 1024; ++i)
            clamp_table[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
    }
    // Writes four bytes at o. The fraction is dropped only after luma and chroma shares are
    // summed, so their rounding does not add up; neutral chroma (128, 128) adds nothing and leaves
    // a grey.
    void pixel(std::uint8_t* o, std::uint8_t y, std::uint8_t u, std::uint8_t v) const {
        const std::int32_t l = ly[y];
        o[0] = clamp[(l + rv[v]) >> 16];
        o[1] = clamp[(l - gu[u] - gv[v]) >> 16];
        o[2] = clamp[(l + bu[u]) >> 16];
        o[3] = 255;
    }
};

}  // namespace

// The output must not be the frame's own data vector, because it is resized and written while the
// frame is still being read.
void nv12_to_rgba(const DecodedFrame& f, std::vector<std::uint8_t>& out) {
    const std::size_t w = f.width, h = f.height;
    out.resize(w * h * 4);
    const auto white = [&] { std::fill(out.begin(), out.end(), std::uint8_t{255}); };
    // Checked after the resize, so even a refused picture leaves an output of the expected size.
    if (w == 0 || h == 0 || f.data.size() < w * h * 3 / 2) return white();
    // Rows of chroma are (width rounded down to even) bytes apart; an odd-sized picture reads its
    // last pair for the last column and must still hold it.
    const std::size_t even_w = w & ~std::size_t{1}, pair_w = std::max<std::size_t>(even_w, 2);
    // Stricter than the test above for some odd sizes: a 5 × 1 picture passes that one with 7
    // bytes, but needs 5 + 0 + 4 = 9 here. The term (h − 1) ÷ 2 is the index of the last chroma
    // row read.
    if (f.data.size() < w * h + ((h - 1) / 2) * even_w + pair_w) return white();
    const RgbTables t(f.matrix);
    const std::uint8_t* luma = f.data.data();
    const std::uint8_t* chroma = luma + w * h;
    // Rounded down, so the loop covers whole pairs only and an odd last column is left to the
    // branch after it.
    const std::size_t pairs = w / 2;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = luma + y * w;
        const std::uint8_t* crow = chroma + (y / 2) * even_w;
        std::uint8_t* o = out.data() + y * w * 4;
        for (std::size_t p = 0; p < pairs; ++p) {
            const std::uint8_t u = crow[2 * p], v = crow[2 * p + 1];
            t.pixel(o + p * 8, row[2 * p], u, v);
            t.pixel(o + p * 8 + 4, row[2 * p + 1], u, v);
        }
        if (w % 2 != 0) {
            // The last column of an odd width takes the last pair.
            const std::size_t ci = pair_w - 2;
            t.pixel(o + (w - 1) * 4, row[w - 1], crow[ci], crow[ci + 1]);
        }
    }
}

std::size_t yuv420p_bytes(std::uint32_t width, std::uint32_t height) {
    // Rounding up gives an odd last row or column its own chroma sample: 5 × 3 has 3 × 2 samples a
    // plane, so 15 + 2 × 6 = 27 bytes. Widening comes before the + 1 so that it cannot wrap in 32
    // bits.
    const std::size_t cw = (std::size_t{width} + 1) / 2, ch = (std::size_t{height} + 1) / 2;
    return std::size_t{width} * height + 2 * cw * ch;
}

void yuv420p_to_rgba(const DecodedFrame& f, std::vector<std::uint8_t>& out) {
    const std::size_t w = f.width, h = f.height;
    out.resize(w * h * 4);
    if (w == 0 || h == 0 || f.data.size() < yuv420p_bytes(f.width, f.height)) {
        std::fill(out.begin(), out.end(), std::uint8_t{255});
        return;
    }
    const RgbTables t(f.matrix);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::uint8_t* luma = f.data.data();
    const std::uint8_t* us = luma + w * h;
    const std::uint8_t* vs = us + cw * ch;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = luma + y * w;
        const std::uint8_t* urow = us + (y / 2) * cw;
        const std::uint8_t* vrow = vs + (y / 2) * cw;
        std::uint8_t* o = out.data() + y * w * 4;
        // An odd last column needs no special case: the chroma planes are rounded up, so x ÷ 2
        // stays below cw.
        for (std::size_t x = 0; x < w; ++x) t.pixel(o + x * 4, row[x], urow[x / 2], vrow[x / 2]);
    }
}

namespace {

// Full-range R, G, B (0–255) to limited-range Y, U, V in 16.16 fixed point: Y = 16 + y·RGB,
// U = 128 + u·RGB, V = 128 + v·RGB.
struct YuvRows {
    std::int32_t y[3], u[3], v[3];
    explicit YuvRows(YuvMatrix matrix) {
        // These weights must equal those in yuv_coefficients, or a picture converted to YUV and
        // back would change colour.
        double kr = 0.2126, kb = 0.0722;
        if (matrix == YuvMatrix::Bt601) kr = 0.299, kb = 0.114;
        if (matrix == YuvMatrix::Bt2020) kr = 0.2627, kb = 0.0593;
        const double kg = 1.0 - kr - kb;
        // Luma spans 219 steps and chroma 224, both scaled to 16.16. For BT.709 the luma row is
        // 11966, 40254, 4064; white gives 255 × 56284 ÷ 65536 ≈ 219, plus 16 is 235.
        const double ls = 219.0 / 255.0 * 65536.0, cs = 224.0 / 255.0 * 65536.0;
        const double ys[3] = {kr, kg, kb};
        // Each chroma row sums to zero, so greys land on 128. The 0.5 of the row's own primary
        // makes pure blue reach U = 128 + 112 = 240.
        const double us[3] = {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5};
        const double vs[3] = {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))};
        for (int i = 0; i < 3; ++i) {
            y[i] = static_cast<std::int32_t>(std::lround(ys[i] * ls));
            u[i] = static_cast<std::int32_t>(std::lround(us[i] * cs));
            v[i] = static_cast<std::int32_t>(std::lround(vs[i] * cs));
        }
    }
    static std::uint8_t byte(std::int64_t fixed, int shift) {
        // Adds half a unit before shifting, which rounds to nearest. The shift must be at least 1.
        const std::int64_t v = (fixed + (std::int64_t{1} << (shift - 1))) >> shift;
        return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
    }
};

// log2 of a block's pixel count (1, 2 or 4).
int count_shift(std::uint32_t n) { return n == 4 ? 2 : n == 2 ? 1 : 0; }

}  // namespace

void rgba_to_yuv420p(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     YuvMatrix matrix, std::vector<std::uint8_t>& out) {
    // The resize may move the storage, so the source pixels must not lie inside the output vector.
    out.resize(yuv420p_bytes(width, height));
    if (width == 0 || height == 0) return;
    const YuvRows k(matrix);
    const std::size_t w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::uint8_t* ys = out.data();
    std::uint8_t* us = ys + w * h;
    std::uint8_t* vs = us + cw * ch;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* p = rgba + y * w * 4;
        std::uint8_t* o = ys + y * w;
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const std::int64_t l =
                std::int64_t{16} * 65536 + k.y[0] * p[0] + k.y[1] * p[1] + k.y[2] * p[2];
            o[x] = YuvRows::byte(l, 16);
        }
    }
    for (std::size_t cy = 0; cy < ch; ++cy) {
        // The last block row of an odd height holds one row of pixels; reading a second would run
        // past the source.
        const std::size_t y0 = 2 * cy, rows = std::min<std::size_t>(2, h - y0);
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const std::size_t x0 = 2 * cx, cols = std::min<std::size_t>(2, w - x0);
            std::int64_t s[3] = {0, 0, 0};
            for (std::size_t dy = 0; dy < rows; ++dy) {
                const std::uint8_t* p = rgba + ((y0 + dy) * w + x0) * 4;
                for (std::size_t dx = 0; dx < cols; ++dx, p += 4) {
                    s[0] += p[0], s[1] += p[1], s[2] += p[2];
                }
            }
            // One shift removes the 16 fraction bits and divides by the pixel count. Four pure
            // blue pixels sum to 1020: 1020 × 28784 + (128 << 18) = 62914112, which shifted by 18
            // rounds to 240.
            const int shift = 16 + count_shift(static_cast<std::uint32_t>(rows * cols));
            const std::int64_t base = std::int64_t{128} << shift;
            us[cy * cw + cx] =
                YuvRows::byte(base + k.u[0] * s[0] + k.u[1] * s[1] + k.u[2] * s[2], shift);
            vs[cy * cw + cx] =
                YuvRows::byte(base + k.v[0] * s[0] + k.v[1] * s[1] + k.v[2] * s[2], shift);
        }
    }
}

void blend_over_yuv420p(std::uint8_t* planes, std::uint32_t width, std::uint32_t height,
                        const std::uint8_t* patch, std::size_t stride, std::uint32_t x,
                        std::uint32_t y, std::uint32_t patch_width, std::uint32_t patch_height,
                        YuvMatrix matrix) {
    // Must precede the clipping: with x or y beyond the picture, width − x and height − y would
    // wrap to large values.
    if (patch_width == 0 || patch_height == 0 || x >= width || y >= height) return;
    patch_width = std::min(patch_width, width - x);
    patch_height = std::min(patch_height, height - y);
    const YuvRows k(matrix);
    const std::size_t w = width, cw = (w + 1) / 2, ch = (std::size_t{height} + 1) / 2;
    std::uint8_t* ys = planes;
    std::uint8_t* us = ys + w * height;
    std::uint8_t* vs = us + cw * ch;
    const std::int32_t ky0 = k.y[0], ky1 = k.y[1], ky2 = k.y[2];
    // 65536 ÷ 255 ≈ 257: a byte times (255 − alpha) times 257 is the picture's share in 16.16;
    // every sum stays within 32 bits, and none is negative for the luma.
    for (std::uint32_t r = 0; r < patch_height; ++r) {
        const std::uint8_t* p = patch + std::size_t{r} * stride;
        std::uint8_t* o = ys + (y + r) * w + x;
        for (std::uint32_t i = 0; i < patch_width; ++i, p += 4) {
            const std::int32_t a = p[3];
            // The patch colour already carries its alpha, so only the offset 16 is weighted by it.
            // With alpha and colour 0, a byte of 200 becomes (200 × 65535 + 32768) >> 16 = 200;
            // the missing 1 in 65536 never reaches half a step, so the picture is unchanged.
            const std::int32_t l = std::int32_t{o[i]} * ((255 - a) * 257) + a * (16 * 257) +
                                   ky0 * p[0] + ky1 * p[1] + ky2 * p[2] + 32768;
            // Only an upper bound is needed, as no term is negative. Colour larger than its alpha
            // can push the sum past 255.
            o[i] = static_cast<std::uint8_t>(std::min(l >> 16, 255));
        }
    }
    const std::int32_t ku0 = k.u[0], ku1 = k.u[1], ku2 = k.u[2];
    const std::int32_t kv0 = k.v[0], kv1 = k.v[1], kv2 = k.v[2];
    // One chroma sample over the n pixels (1, 2 or 4) of its block, from their sums.
    const auto blend_chroma = [&](std::size_t c, std::int32_t n, std::int32_t sa, std::int32_t sr,
                                  std::int32_t sg, std::int32_t sb) {
        const int shift = 16 + count_shift(static_cast<std::uint32_t>(n));
        // keep is the picture's weight over the block, and the neutral 128 enters in proportion to
        // the patch's alpha. The last term is half a unit of the chosen shift, for rounding.
        const std::int32_t keep = (255 * n - sa) * 257, add = sa * (128 * 257) + (1 << (shift - 1));
        const std::int32_t u = (us[c] * keep + add + ku0 * sr + ku1 * sg + ku2 * sb) >> shift;
        const std::int32_t v = (vs[c] * keep + add + kv0 * sr + kv1 * sg + kv2 * sb) >> shift;
        // Both bounds matter here: the chroma rows have negative entries, so colour larger than
        // its alpha can also drive the sum below 0.
        us[c] = static_cast<std::uint8_t>(std::clamp(u, 0, 255));
        vs[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    };
    const std::uint32_t full_cols = patch_width / 2;
    for (std::uint32_t by = 0; by < patch_height; by += 2) {
        const std::uint32_t rows = std::min<std::uint32_t>(2, patch_height - by);
        const std::uint8_t* p0 = patch + std::size_t{by} * stride;
        // With a single row left, p1 repeats p0 to stay inside the patch; r2 is then 0 and cancels
        // what is read through it.
        const std::uint8_t* p1 = rows == 2 ? p0 + stride : p0;
        const std::int32_t r2 = rows == 2;
        // Halving finds the right block only because x and y are even; otherwise patch blocks
        // would straddle the picture's chroma samples.
        const std::size_t crow = ((y + by) / 2) * cw + x / 2;
        std::uint8_t* uo = us + crow;
        std::uint8_t* vo = vs + crow;
        if (rows == 2) {
            // Whole blocks: four pixels, a fixed shift.
            for (std::uint32_t b = 0; b < full_cols; ++b) {
                const std::uint8_t* a = p0 + std::size_t{b} * 8;
                const std::uint8_t* d = p1 + std::size_t{b} * 8;
                const std::int32_t sa = a[3] + a[7] + d[3] + d[7];
                const std::int32_t sr = a[0] + a[4] + d[0] + d[4];
                const std::int32_t sg = a[1] + a[5] + d[1] + d[5];
                const std::int32_t sb = a[2] + a[6] + d[2] + d[6];
                // The formula of blend_chroma with n = 4 written out, so 1020 is 4 × 255. One
                // opaque pixel among four clear ones gives keep = 765 × 257 = 196605, about three
                // quarters of 1 << 18.
                const std::int32_t keep = (1020 - sa) * 257, add = sa * (128 * 257) + (1 << 17);
                const std::int32_t u = (uo[b] * keep + add + ku0 * sr + ku1 * sg + ku2 * sb) >> 18;
                const std::int32_t v = (vo[b] * keep + add + kv0 * sr + kv1 * sg + kv2 * sb) >> 18;
                uo[b] = static_cast<std::uint8_t>(std::clamp(u, 0, 255));
                vo[b] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        } else {
            for (std::uint32_t b = 0; b < full_cols; ++b) {
                const std::uint8_t* a = p0 + std::size_t{b} * 8;
                // One pixel row remains, so each sample averages two pixels side by side.
                blend_chroma(crow + b, 2, a[3] + a[7], a[0] + a[4], a[1] + a[5], a[2] + a[6]);
            }
        }
        if (patch_width % 2 != 0) {
            // The last column of a patch that reaches an odd edge.
            const std::uint8_t* a = p0 + std::size_t{full_cols} * 8;
            const std::uint8_t* d = p1 + std::size_t{full_cols} * 8;
            // The block is one pixel wide and one or two high, so its count is 1 + r2. The index
            // counts from the start of the plane, unlike uo and vo, which already point into the
            // row.
            blend_chroma(crow + full_cols, 1 + r2, a[3] + r2 * d[3], a[0] + r2 * d[0],
                         a[1] + r2 * d[1], a[2] + r2 * d[2]);
        }
    }
}

void prepare_yuv420p_overlay(std::uint32_t width, std::uint32_t height, const std::uint8_t* patch,
                             std::size_t stride, std::uint32_t x, std::uint32_t y,
                             std::uint32_t patch_width, std::uint32_t patch_height,
                             YuvMatrix matrix, Yuv420pOverlay& out) {
    out.width = width;
    out.height = height;
    out.matrix = matrix;
    out.x = x;
    out.y = y;
    // Emptied before the early return, so that an overlay reused for a patch with nothing to draw
    // is skipped by lay_yuv420p_overlay. Clearing the vectors keeps their capacity.
    out.w = out.h = 0;
    out.luma_keep.clear();
    out.luma_add.clear();
    out.chroma_keep.clear();
    out.u_add.clear();
    out.v_add.clear();
    if (patch_width == 0 || patch_height == 0 || x >= width || y >= height) return;
    patch_width = std::min(patch_width, width - x);
    patch_height = std::min(patch_height, height - y);
    out.w = patch_width;
    out.h = patch_height;
    const YuvRows k(matrix);
    const std::size_t n = std::size_t{patch_width} * patch_height;
    out.luma_keep.resize(n);
    out.luma_add.resize(n);
    for (std::uint32_t r = 0; r < patch_height; ++r) {
        const std::uint8_t* p = patch + std::size_t{r} * stride;
        for (std::uint32_t i = 0; i < patch_width; ++i, p += 4) {
            const std::int32_t a = p[3];
            const std::size_t at = std::size_t{r} * patch_width + i;
            // At most 255 × 257 = 65535, which just fits 16 bits.
            out.luma_keep[at] = static_cast<std::uint16_t>((255 - a) * 257);
            // The part of the blend that does not depend on the picture, rounding half included,
            // so laying needs no further constant.
            out.luma_add[at] =
                a * (16 * 257) + k.y[0] * p[0] + k.y[1] * p[1] + k.y[2] * p[2] + 32768;
        }
    }
    // The chroma of blend_over_yuv420p with every block's sums brought to four pixels' scale, so
    // all samples take the same shift.
    const std::uint32_t cw = (patch_width + 1) / 2, ch = (patch_height + 1) / 2;
    out.chroma_keep.resize(std::size_t{cw} * ch);
    out.u_add.resize(out.chroma_keep.size());
    out.v_add.resize(out.chroma_keep.size());
    for (std::uint32_t by = 0; by < ch; ++by) {
        const std::uint32_t rows = std::min<std::uint32_t>(2, patch_height - 2 * by);
        for (std::uint32_t bx = 0; bx < cw; ++bx) {
            const std::uint32_t cols = std::min<std::uint32_t>(2, patch_width - 2 * bx);
            std::int32_t sa = 0, sr = 0, sg = 0, sb = 0;
            for (std::uint32_t j = 0; j < rows; ++j) {
                const std::uint8_t* p =
                    patch + std::size_t{2 * by + j} * stride + std::size_t{bx} * 8;
                for (std::uint32_t i = 0; i < cols; ++i, p += 4) {
                    sa += p[3];
                    sr += p[0];
                    sg += p[1];
                    sb += p[2];
                }
            }
            const std::int32_t count = static_cast<std::int32_t>(rows * cols);
            // Gives 4, 2 or 1 for blocks of one, two or four pixels. Multiplying by it stands in
            // for the smaller shift that blend_over_yuv420p uses on partial blocks.
            const std::int32_t scale = 4 >> count_shift(static_cast<std::uint32_t>(count));
            const std::size_t at = std::size_t{by} * cw + bx;
            // Reaches 1020 × 257 = 262140 for a clear block, too large for the 16 bits that
            // suffice for luma.
            out.chroma_keep[at] = (255 * count - sa) * 257 * scale;
            // The half is not multiplied by scale, as it already belongs to the 18-bit shift. For
            // one pixel, (1 << 15) × 4 is the same 1 << 17, so the rounding matches the direct
            // blend.
            const std::int32_t add = sa * (128 * 257) * scale + (1 << 17);
            out.u_add[at] = add + (k.u[0] * sr + k.u[1] * sg + k.u[2] * sb) * scale;
            out.v_add[at] = add + (k.v[0] * sr + k.v[1] * sg + k.v[2] * sb) * scale;
        }
    }
}

namespace {

// One row of a prepared overlay: arrays that do not overlap, so the loops go by vectors (GCC's
// cost model at -O2 leaves the widening multiplies scalar unless told; clang vectorizes them).
#if defined(__GNUC__) && !defined(__clang__)
#define OVERLAY_ROW [[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
#else
#define OVERLAY_ROW
#endif
// The restrict qualifiers are a promise by the caller: the plane row must not overlap the prepared
// arrays, or the result is undefined.
OVERLAY_ROW void lay_luma_row(std::uint8_t* __restrict out, const std::uint16_t* __restrict keep,
                              const std::int32_t* __restrict add, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t l = std::int32_t{out[i]} * keep[i] + add[i];
        out[i] = static_cast<std::uint8_t>(std::min(l >> 16, 255));
    }
}
OVERLAY_ROW void lay_chroma_row(std::uint8_t* __restrict out, const std::int32_t* __restrict keep,
                                const std::int32_t* __restrict add, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        // A fixed shift of 18 serves partial blocks too, because preparation scaled them to four
        // pixels.
        const std::int32_t c = (out[i] * keep[i] + add[i]) >> 18;
        out[i] = static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
    }
}
#undef OVERLAY_ROW

}  // namespace

void lay_yuv420p_overlay(std::uint8_t* planes, const Yuv420pOverlay& overlay) {
    const Yuv420pOverlay& o = overlay;
    if (o.w == 0 || o.h == 0) return;
    const std::size_t w = o.width, cw = (w + 1) / 2, ch = (std::size_t{o.height} + 1) / 2;
    std::uint8_t* ys = planes;
    std::uint8_t* us = ys + w * o.height;
    std::uint8_t* vs = us + cw * ch;
    // Bounds in locals: the bytes written could otherwise be the overlay's own fields.
    const std::uint32_t pw = o.w, ph = o.h, px = o.x, py = o.y;
    // No bounds are tested here: the patch was clipped to the stored picture size during
    // preparation, so the planes must have exactly that size.
    for (std::uint32_t r = 0; r < ph; ++r) {
        lay_luma_row(ys + (std::size_t{py} + r) * w + px, o.luma_keep.data() + std::size_t{r} * pw,
                     o.luma_add.data() + std::size_t{r} * pw, pw);
    }
    // Must round as the preparation did, since pcw is also the row length of the prepared chroma
    // arrays.
    const std::uint32_t pcw = (pw + 1) / 2, pch = (ph + 1) / 2;
    for (std::uint32_t r = 0; r < pch; ++r) {
        const std::size_t row = (std::size_t{py} / 2 + r) * cw + px / 2;
        const std::int32_t* keep = o.chroma_keep.data() + std::size_t{r} * pcw;
        // U and V share one keep row, because the patch's alpha weighs both alike; only the added
        // part differs.
        lay_chroma_row(us + row, keep, o.u_add.data() + std::size_t{r} * pcw, pcw);
        lay_chroma_row(vs + row, keep, o.v_add.data() + std::size_t{r} * pcw, pcw);
    }
}
