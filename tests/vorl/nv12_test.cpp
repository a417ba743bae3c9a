// NV12 sampling and conversion: clamping, bilinear blending, and the limited-range samples
// expanded with the frame's colour matrix.
#include "vorl-video/nv12.hpp"

#include <gtest/gtest.h>

namespace {

DecodedFrame frame(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> luma, std::uint8_t u,
                   std::uint8_t v) {
    DecodedFrame f;
    f.width = w, f.height = h;
    f.data = std::move(luma);
    for (std::uint32_t i = 0; i < w * h / 4; ++i) f.data.push_back(u), f.data.push_back(v);
    return f;
}

// Limited-range luma and chroma as the conversion expands them (0–1 scale).
float luma(float y) { return (y - 16) / 219; }
float chroma(float c) { return (c - 128) / 224; }

void expect_rgb(const Rgbf& got, Rgbf want, float tol = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

}  // namespace

TEST(Nv12, BilinearLumaAndClamping) {
    const DecodedFrame f = frame(2, 2, {16, 235, 16, 235}, 128, 128);
    expect_rgb(nv12_sample_rgb(f, 1.0f, 0.5f), {0.5f, 0.5f, 0.5f});
    expect_rgb(nv12_sample_rgb(f, 0.5f, 0.5f), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, -10, -10), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, 1.5f, 1.5f), {1, 1, 1});  // a pixel centre: no blending
    expect_rgb(nv12_sample_rgb(f, 1e30f, 0.5f), {1, 1, 1});
    EXPECT_EQ(nv12_luma(f, 5, -3), 235.0f);
}

TEST(Nv12, ColourConversion) {
    struct Case {
        const char* name;
        std::uint8_t y, u, v;
        YuvMatrix matrix;
        Rgbf rgb;
    } cases[] = {
        {"limited white", 235, 128, 128, YuvMatrix::Bt709, {1, 1, 1}},
        {"limited black", 16, 128, 128, YuvMatrix::Bt709, {0, 0, 0}},
        {"below black clamps", 0, 128, 128, YuvMatrix::Bt709, {0, 0, 0}},
        {"red clamped",
         128,
         128,
         240,
         YuvMatrix::Bt709,
         {1.0f, luma(128) - 0.4681f * chroma(240), luma(128)}},
        {"blue",
         100,
         200,
         128,
         YuvMatrix::Bt709,
         {luma(100), luma(100) - 0.1873f * chroma(200), luma(100) + 1.8556f * chroma(200)}},
        {"blue BT.601",
         100,
         200,
         128,
         YuvMatrix::Bt601,
         {luma(100), luma(100) - 0.3441f * chroma(200), luma(100) + 1.772f * chroma(200)}},
        {"red BT.2020",
         100,
         128,
         180,
         YuvMatrix::Bt2020,
         {luma(100) + 1.4746f * chroma(180), luma(100) - 0.5714f * chroma(180), luma(100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedFrame f = frame(2, 2, {c.y, c.y, c.y, c.y}, c.u, c.v);
        f.matrix = c.matrix;
        expect_rgb(nv12_sample_rgb(f, 1.0f, 1.0f), c.rgb, 2e-4f);
        const auto rgba = nv12_to_rgba(f);
        ASSERT_EQ(rgba.size(), 16u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgba[i], c.rgb[i] * 255, 0.51f) << i;
        EXPECT_EQ(rgba[3], 255);
    }
}

TEST(Nv12, RgbaTakesEachPixelsChromaPair) {
    // 4 × 2 luma 126 (mid grey); the right pair is pushed to blue.
    DecodedFrame f = frame(4, 2, std::vector<std::uint8_t>(8, 126), 128, 128);
    f.data[8 + 2] = 240;
    const auto rgba = nv12_to_rgba(f);
    ASSERT_EQ(rgba.size(), 32u);
    for (int px : {0, 1, 4, 5}) EXPECT_EQ(rgba[px * 4 + 2], 128) << px;  // left pair: grey
    for (int px : {2, 3, 6, 7}) EXPECT_EQ(rgba[px * 4 + 2], 255) << px;  // right pair: blue
}

TEST(Nv12, RgbaOfShortOrEmptyPicturesIsWhite) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::size_t bytes;
    } cases[] = {
        {"one byte short", 4, 2, 11},
        {"no bytes", 2, 2, 0},
        {"odd width without its last pair", 5, 1, 8},
        {"zero width", 0, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedFrame f;
        f.width = c.w, f.height = c.h;
        f.data.assign(c.bytes, 16);
        const auto rgba = nv12_to_rgba(f);
        ASSERT_EQ(rgba.size(), std::size_t{c.w} * c.h * 4);
        for (std::uint8_t b : rgba) ASSERT_EQ(b, 255);
    }
    DecodedFrame odd;  // 3 × 3 with every byte it reads
    odd.width = odd.height = 3;
    odd.data.assign(9, 16);
    odd.data.resize(13, 128);
    const auto rgba = nv12_to_rgba(odd);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[8 * 4], 0);
}

TEST(Nv12, ChromaIsReadOnTheHalfSizeGrid) {
    // 4 × 2: two chroma pairs; the right half is blue-shifted.
    DecodedFrame f = frame(4, 2, std::vector<std::uint8_t>(8, 100), 128, 128);
    f.data[8 + 2] = 178;  // U of the second pair
    EXPECT_EQ(nv12_chroma(f, 1, 0)[0], 178.0f);
    EXPECT_EQ(nv12_chroma(f, 7, 9)[0], 178.0f);  // clamped
    EXPECT_EQ(nv12_chroma(f, -1, 0)[0], 128.0f);
    // x = 2 lies halfway between the two chroma centres: U = 153.
    const Rgbf mid = nv12_sample_rgb(f, 2.0f, 1.0f);
    EXPECT_NEAR(mid[2], luma(100) + 1.8556f * chroma(153), 1e-4f);
    const Rgbf right = nv12_sample_rgb(f, 3.5f, 1.0f);
    EXPECT_NEAR(right[2], luma(100) + 1.8556f * chroma(178), 1e-4f);
}
