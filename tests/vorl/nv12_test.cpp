// NV12 sampling: clamping, bilinear blending and the full-range BT.709 conversion.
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

void expect_rgb(const Rgbf& got, Rgbf want, float tol = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

}  // namespace

TEST(Nv12, BilinearLumaAndClamping) {
    const DecodedFrame f = frame(2, 2, {0, 255, 0, 255}, 128, 128);
    expect_rgb(nv12_sample_rgb(f, 1.0f, 0.5f), {0.5f, 0.5f, 0.5f});
    expect_rgb(nv12_sample_rgb(f, 0.5f, 0.5f), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, -10, -10), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, 1.5f, 1.5f), {1, 1, 1});  // a pixel centre: no blending
    expect_rgb(nv12_sample_rgb(f, 1e30f, 0.5f), {1, 1, 1});
    EXPECT_EQ(nv12_luma(f, 5, -3), 255.0f);
}

TEST(Nv12, ColourConversion) {
    struct Case {
        const char* name;
        std::uint8_t y, u, v;
        Rgbf rgb;
    } cases[] = {
        {"white", 255, 128, 128, {1, 1, 1}},
        {"red clamped", 128, 128, 255, {1.0f, (128 - 0.4681f * 127) / 255, 128.0f / 255}},
        {"green from zero chroma", 0, 0, 0, {0, (0.1873f + 0.4681f) * 128 / 255, 0}},
        {"blue",
         100,
         200,
         128,
         {100.0f / 255, (100 - 0.1873f * 72) / 255, (100 + 1.8556f * 72) / 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedFrame f = frame(2, 2, {c.y, c.y, c.y, c.y}, c.u, c.v);
        expect_rgb(nv12_sample_rgb(f, 1.0f, 1.0f), c.rgb, 1e-5f);
    }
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
    EXPECT_NEAR(mid[2], (100 + 1.8556f * 25) / 255, 1e-5f);
    const Rgbf right = nv12_sample_rgb(f, 3.5f, 1.0f);
    EXPECT_NEAR(right[2], (100 + 1.8556f * 50) / 255, 1e-5f);
}
