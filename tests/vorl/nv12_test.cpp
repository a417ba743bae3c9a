// NV12 sampling and conversion: clamping, bilinear blending, and the limited-range samples
// expanded with the frame's colour matrix; planar 4:2:0 to and from RGBA and the blending of
// premultiplied patches, against the exact conversion.
#include "vorl-video/nv12.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// Lays out the luma plane and then interleaved U, V pairs, each pair the same. The pair count w *
// h / 4 rounds down, so pass even sizes: 4 × 2 gets 2 pairs. The matrix keeps DecodedFrame's
// default until a test sets it.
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
// 128 is neutral and gives 0; the ends of the range, 16 and 240, give -0.5 and 0.5.
float chroma(float c) { return (c - 128) / 224; }

// The index streamed after each check tells which channel failed.
void expect_rgb(const Rgbf& got, Rgbf want, float tol = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

}  // namespace

TEST(Nv12, BilinearLumaAndClamping) {
    // A black left column and a white right one with neutral chroma, so the three channels equal
    // the expanded luma.
    const DecodedFrame f = frame(2, 2, {16, 235, 16, 235}, 128, 128);
    // Pixel centres sit at .5, so x = 1 is midway between the columns: (16 + 235) / 2 = 125.5,
    // which expands to 0.5.
    expect_rgb(nv12_sample_rgb(f, 1.0f, 0.5f), {0.5f, 0.5f, 0.5f});
    expect_rgb(nv12_sample_rgb(f, 0.5f, 0.5f), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, -10, -10), {0, 0, 0});
    expect_rgb(nv12_sample_rgb(f, 1.5f, 1.5f), {1, 1, 1});  // a pixel centre: no blending
    // The clamp has to come before any conversion to an integer, because 1e30 does not fit one and
    // the conversion would be undefined.
    expect_rgb(nv12_sample_rgb(f, 1e30f, 0.5f), {1, 1, 1});
    // Takes whole pixel indices and returns the stored sample, not the expanded one. (5, -3)
    // clamps to (1, 0), which holds 235.
    EXPECT_EQ(nv12_luma(f, 5, -3), 235.0f);
}

TEST(Nv12, ColourConversion) {
    // rgb is the wanted colour on the 0–1 scale after clamping. For "red clamped", luma(128) is
    // about 0.511 and BT.709 adds 1.5748 × 0.5, giving about 1.30, hence 1.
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
        // Four equal lumas and a single chroma pair make the picture one flat colour, so the
        // sampling position cannot affect the result.
        DecodedFrame f = frame(2, 2, {c.y, c.y, c.y, c.y}, c.u, c.v);
        f.matrix = c.matrix;
        // The wider tolerance leaves room for the table's coefficients, which are rounded to four
        // decimals.
        expect_rgb(nv12_sample_rgb(f, 1.0f, 1.0f), c.rgb, 2e-4f);
        const auto rgba = nv12_to_rgba(f);
        // An ASSERT, so that a wrong size ends the test before the indexing below runs past the
        // buffer.
        ASSERT_EQ(rgba.size(), 16u);
        // Half a step for rounding to a byte, plus a little for float error.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgba[i], c.rgb[i] * 255, 0.51f) << i;
        EXPECT_EQ(rgba[3], 255);
    }
}

TEST(Nv12, RgbaTakesEachPixelsChromaPair) {
    // 4 × 2 luma 126 (mid grey); the right pair is pushed to blue.
    DecodedFrame f = frame(4, 2, std::vector<std::uint8_t>(8, 126), 128, 128);
    // The 8 luma bytes are followed by U, V, U, V, so index 10 is the U of the second pair.
    f.data[8 + 2] = 240;
    const auto rgba = nv12_to_rgba(f);
    ASSERT_EQ(rgba.size(), 32u);
    // In a picture 4 wide, pixels 0, 1, 4 and 5 form the left 2 × 2 block. Pixel 1 borders the
    // blue block and must still be exactly grey: nv12_to_rgba takes the block's own pair, whereas
    // nv12_sample_rgb blends neighbours.
    for (int px : {0, 1, 4, 5}) EXPECT_EQ(rgba[px * 4 + 2], 128) << px;  // left pair: grey
    for (int px : {2, 3, 6, 7}) EXPECT_EQ(rgba[px * 4 + 2], 255) << px;  // right pair: blue
}

TEST(Nv12, RgbaOfShortOrEmptyPicturesIsWhite) {
    // 4 × 2 needs 8 + 4 = 12 bytes and gets 11. 5 × 1 has 3 bytes left after its luma, which is
    // one whole pair. Zero width has no pixels, so its result must be empty whatever the data
    // holds.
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
        // Luma 16 is black, so a pixel converted from these bytes would not pass as white.
        f.data.assign(c.bytes, 16);
        const auto rgba = nv12_to_rgba(f);
        ASSERT_EQ(rgba.size(), std::size_t{c.w} * c.h * 4);
        for (std::uint8_t b : rgba) ASSERT_EQ(b, 255);
    }
    DecodedFrame odd;  // 3 × 3 with every byte it reads
    odd.width = odd.height = 3;
    odd.data.assign(9, 16);
    // 9 luma bytes and 4 neutral chroma bytes are enough for this picture.
    odd.data.resize(13, 128);
    const auto rgba = nv12_to_rgba(odd);
    // Black in the first and the last pixel shows that the picture was converted and not replaced
    // by white.
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[8 * 4], 0);
}

TEST(Nv12, ChromaIsReadOnTheHalfSizeGrid) {
    // 4 × 2: two chroma pairs; the right half is blue-shifted.
    DecodedFrame f = frame(4, 2, std::vector<std::uint8_t>(8, 100), 128, 128);
    f.data[8 + 2] = 178;  // U of the second pair
    // The indices count chroma pairs, not pixels: this picture has a 2 × 1 grid, so (1, 0) is the
    // second pair and (7, 9) clamps to it.
    EXPECT_EQ(nv12_chroma(f, 1, 0)[0], 178.0f);
    EXPECT_EQ(nv12_chroma(f, 7, 9)[0], 178.0f);  // clamped
    EXPECT_EQ(nv12_chroma(f, -1, 0)[0], 128.0f);
    // x = 2 lies halfway between the two chroma centres: U = 153.
    const Rgbf mid = nv12_sample_rgb(f, 2.0f, 1.0f);
    // The chroma centres lie at x = 1 and x = 3 in pixels, so x = 2 gives (128 + 178) / 2 = 153.
    // The factor 1.8556 relies on BT.709 being the frame's default matrix.
    EXPECT_NEAR(mid[2], luma(100) + 1.8556f * chroma(153), 1e-4f);
    // Past the last chroma centre at x = 3 there is nothing to blend with, so U stays 178.
    const Rgbf right = nv12_sample_rgb(f, 3.5f, 1.0f);
    EXPECT_NEAR(right[2], luma(100) + 1.8556f * chroma(178), 1e-4f);
}

// ---- planar 4:2:0 ----

namespace {

// The exact limited-range conversion of one full-range colour (0–255), as a reference.
std::array<double, 3> yuv_of(double r, double g, double b, YuvMatrix m) {
    // Red and blue weights of the matrix, BT.709 unless replaced below; green takes what remains
    // of 1.
    double kr = 0.2126, kb = 0.0722;
    if (m == YuvMatrix::Bt601) kr = 0.299, kb = 0.114;
    if (m == YuvMatrix::Bt2020) kr = 0.2627, kb = 0.0593;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    // Dividing by 2 * (1 - kb) brings the blue difference to ±127.5, and 224 / 255 shrinks that to
    // ±112 around 128. White gives 235, 128, 128; pure red in BT.709 gives V = 240.
    return {16 + 219.0 / 255 * y, 128 + 224.0 / 255 * (b - y) / (2 * (1 - kb)),
            128 + 224.0 / 255 * (r - y) / (2 * (1 - kr))};
}

// Rows are packed, w * 4 bytes each, so callers that pass a stride use that value.
std::vector<std::uint8_t> solid_rgba(std::uint32_t w, std::uint32_t h,
                                     std::array<std::uint8_t, 4> c) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace

TEST(Yuv420p, SizesRoundTheChromaPlanesUp) {
    // The two chroma planes hold a quarter of the pixels each, which makes one and a half bytes
    // per pixel.
    EXPECT_EQ(yuv420p_bytes(1920, 1080), 1920u * 1080 * 3 / 2);
    // Halving 3 rounds up to 2, so each chroma plane has 2 × 2 samples: 9 + 8 = 17 bytes.
    EXPECT_EQ(yuv420p_bytes(3, 3), 9u + 2 * 4);
    EXPECT_EQ(yuv420p_bytes(0, 5), 0u);
}

TEST(Yuv420p, RgbaConvertsWithTheMatrixAndMeansTheChroma) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> colour;
        YuvMatrix matrix;
    } cases[] = {
        {"white", {255, 255, 255, 255}, YuvMatrix::Bt709},
        {"black", {0, 0, 0, 255}, YuvMatrix::Bt709},
        {"red BT.709", {255, 0, 0, 255}, YuvMatrix::Bt709},
        {"red BT.601", {255, 0, 0, 255}, YuvMatrix::Bt601},
        {"teal BT.2020", {20, 160, 150, 0}, YuvMatrix::Bt2020},  // alpha plays no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out;
        const auto rgba =
            solid_rgba(3, 3, c.colour);  // odd: the last chroma row and column cover one pixel
        rgba_to_yuv420p(rgba.data(), 3, 3, c.matrix, out);
        ASSERT_EQ(out.size(), yuv420p_bytes(3, 3));
        const auto want = yuv_of(c.colour[0], c.colour[1], c.colour[2], c.matrix);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(out[i], want[0], 0.51) << i;
        // After 9 luma bytes come four U samples (9 to 12) and four V samples (13 to 16). Those of
        // the last row and column average fewer than four pixels, yet a flat colour must still
        // come out unchanged.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[9 + i], want[1], 0.51) << i;
            EXPECT_NEAR(out[13 + i], want[2], 0.51) << i;
        }
    }
    // A 2 × 2 block half red, half blue takes the mean of the four colours.
    std::vector<std::uint8_t> rgba = solid_rgba(2, 2, {255, 0, 0, 255});
    // Pixels 1 and 3 are the right column; they turn from red to blue.
    for (std::size_t px : {1u, 3u}) rgba[px * 4] = 0, rgba[px * 4 + 2] = 255;
    std::vector<std::uint8_t> out;
    rgba_to_yuv420p(rgba.data(), 2, 2, YuvMatrix::Bt709, out);
    // The conversion is linear, so the mean of the four chroma values equals the chroma of the
    // mean colour, (127.5, 0, 127.5).
    const auto want = yuv_of(127.5, 0, 127.5, YuvMatrix::Bt709);
    // Only chroma is compared, at bytes 4 (U) and 5 (V), because each pixel keeps a luma of its
    // own.
    EXPECT_NEAR(out[4], want[1], 0.51);
    EXPECT_NEAR(out[5], want[2], 0.51);
}

TEST(Yuv420p, RgbaOfAPlanarPictureMatchesItsNv12Twin) {
    // The same samples as yuv420p and as NV12 give the same pixels.
    DecodedFrame nv12 = frame(4, 2, {16, 60, 100, 140, 180, 220, 235, 90}, 128, 128);
    // Two pairs, (70, 200) and (180, 40). The planar twin lists both U values before both V
    // values: 70, 180, 200, 40.
    nv12.data[8] = 70, nv12.data[9] = 200, nv12.data[10] = 180, nv12.data[11] = 40;
    // Copying the frame keeps size and matrix equal, so the two differ in sample order alone.
    DecodedFrame planar = nv12;
    planar.data = {16, 60, 100, 140, 180, 220, 235, 90, 70, 180, 200, 40};
    std::vector<std::uint8_t> a, b;
    nv12_to_rgba(nv12, a);
    yuv420p_to_rgba(planar, b);
    EXPECT_EQ(a, b);
    // Leaves 11 of the 12 bytes needed. b still holds the earlier pixels, so the call must
    // overwrite them with white.
    planar.data.pop_back();
    yuv420p_to_rgba(planar, b);
    for (std::uint8_t v : b) ASSERT_EQ(v, 255);  // short: white
}

TEST(Yuv420p, BlendLaysPremultipliedPatchesOver) {
    const std::uint32_t W = 6, H = 4;
    std::vector<std::uint8_t> picture;
    const auto base = solid_rgba(W, H, {40, 120, 200, 255});
    rgba_to_yuv420p(base.data(), W, H, YuvMatrix::Bt709, picture);
    struct Case {
        const char* name;
        // Premultiplied, so the result is patch + base × (255 - alpha) / 255. Half over, red is
        // 100 + 40 × 127 / 255, about 119.9.
        std::array<std::uint8_t, 4> patch;  // premultiplied
        std::array<double, 3> rgb;          // the colour it leaves
    } cases[] = {
        {"clear leaves the picture", {0, 0, 0, 0}, {40, 120, 200}},
        {"opaque replaces it", {250, 10, 30, 255}, {250, 10, 30}},
        {"half over",
         {100, 0, 50, 128},
         {100 + 40 * 127 / 255.0, 120 * 127 / 255.0, 50 + 200 * 127 / 255.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case; picture stays as the reference for the samples the patch must not
        // touch.
        std::vector<std::uint8_t> planes = picture;
        const auto patch = solid_rgba(4, 2, c.patch);
        // The stride 16 is the patch's 4 pixels of 4 bytes. The patch lies at (2, 2) and measures
        // 4 × 2, starting on even coordinates, so it covers whole chroma blocks.
        blend_over_yuv420p(planes.data(), W, H, patch.data(), 16, 2, 2, 4, 2, YuvMatrix::Bt709);
        const auto want = yuv_of(c.rgb[0], c.rgb[1], c.rgb[2], YuvMatrix::Bt709);
        // Each chroma plane is 3 × 2 samples, so V starts 6 bytes after U.
        const std::size_t u = W * H, v = u + 6;
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                // Lower bounds suffice, since the patch reaches the right edge (2 + 4 = 6) and the
                // bottom edge (2 + 2 = 4).
                const bool in = x >= 2 && y >= 2;
                const std::size_t i = y * W + x;
                if (in) {
                    // Two roundings add up here, one when the picture was made and one in the
                    // blend, so the result may be a whole step off.
                    EXPECT_NEAR(planes[i], want[0], 1.01) << x << "," << y;
                } else {
                    EXPECT_EQ(planes[i], picture[i]) << x << "," << y;
                }
            }
        }
        for (std::size_t c2 : {4u, 5u}) {  // the covered chroma samples: row 1, columns 1 and 2
            EXPECT_NEAR(planes[u + c2], want[1], 1.01);
            EXPECT_NEAR(planes[v + c2], want[2], 1.01);
        }
        // Chroma row 0 and the first sample of row 1 lie outside the patch and must keep their
        // exact bytes.
        for (std::size_t c2 : {0u, 1u, 2u, 3u}) {
            EXPECT_EQ(planes[u + c2], picture[u + c2]);
            EXPECT_EQ(planes[v + c2], picture[v + c2]);
        }
    }
    // An odd picture covered whole: the last column and row have chroma samples of their own.
    std::vector<std::uint8_t> odd;
    const auto grey = solid_rgba(3, 3, {128, 128, 128, 255});
    rgba_to_yuv420p(grey.data(), 3, 3, YuvMatrix::Bt601, odd);
    const auto cover = solid_rgba(3, 3, {0, 0, 128, 128});  // half-opaque pure blue
    blend_over_yuv420p(odd.data(), 3, 3, cover.data(), 12, 0, 0, 3, 3, YuvMatrix::Bt601);
    // The grey keeps 127 / 255 of its 128, about 63.7, in each channel, and the patch adds 128 to
    // blue. Blue 128 at alpha 128 is full blue once the premultiplication is undone.
    const auto want =
        yuv_of(128 * 127 / 255.0, 128 * 127 / 255.0, 128 + 128 * 127 / 255.0, YuvMatrix::Bt601);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(odd[i], want[0], 1.01) << i;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(odd[9 + i], want[1], 1.01) << i;
        EXPECT_NEAR(odd[13 + i], want[2], 1.01) << i;
    }
}

// A prepared patch laid over pictures gives blend_over_yuv420p's bytes (which the cases above
// check against the exact conversion): whole blocks, an odd right or bottom edge, one row, a
// patch cut by the picture's edge, nothing; over two different pictures from one preparation.
TEST(Yuv420p, PreparedOverlayLaysTheBlendsBytes) {
    // W and H measure the picture; x, y, w and h place the patch in pixels. "Cut by the picture"
    // leaves 4 × 2 of its 10 × 10 pixels visible, and "outside" starts right at the picture's
    // edge, x = W.
    struct Case {
        const char* name;
        std::uint32_t W, H, x, y, w, h;
        YuvMatrix matrix;
    } cases[] = {
        {"whole blocks", 16, 12, 2, 4, 10, 6, YuvMatrix::Bt709},
        {"odd right and bottom edges", 15, 11, 4, 2, 11, 9, YuvMatrix::Bt601},
        {"one row at an odd bottom", 10, 7, 0, 6, 10, 1, YuvMatrix::Bt2020},
        {"cut by the picture", 12, 8, 8, 6, 10, 10, YuvMatrix::Bt709},
        {"empty", 8, 8, 2, 2, 0, 4, YuvMatrix::Bt709},
        {"outside", 8, 8, 8, 0, 4, 4, YuvMatrix::Bt709},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A patch of every alpha with premultiplied colours, and two pictures to lay it over.
        const std::size_t stride = std::size_t{c.w} * 4 + 8;
        // The stride has 8 bytes more than a row of pixels, so code that took the rows as packed
        // would read the wrong pixels from the second row on.
        std::vector<std::uint8_t> patch(stride * c.h);
        for (std::uint32_t j = 0; j < c.h; ++j) {
            for (std::uint32_t i = 0; i < c.w; ++i) {
                std::uint8_t* p = patch.data() + j * stride + i * 4;
                const auto a = static_cast<std::uint8_t>((i * 37 + j * 91) % 256);
                p[3] = a;
                for (int k = 0; k < 3; ++k) {
                    // Scaling by a / 255 keeps each channel at or below its alpha, as
                    // premultiplied colours require: a = 128 with colour 20 gives 10.
                    p[k] = static_cast<std::uint8_t>(a * ((i * 13 + j * 7 + k * 50) % 256) / 255);
                }
            }
        }
        Yuv420pOverlay overlay;
        // Prepared once, outside the loop, so the second round also shows that laying the overlay
        // does not use it up.
        prepare_yuv420p_overlay(c.W, c.H, patch.data(), stride, c.x, c.y, c.w, c.h, c.matrix,
                                overlay);
        for (int round = 0; round < 2; ++round) {
            std::vector<std::uint8_t> rgba(std::size_t{c.W} * c.H * 4), picture;
            for (std::size_t i = 0; i < rgba.size(); ++i) {
                // Two multipliers give two different pictures. The fourth byte varies too, which
                // is harmless because the conversion ignores alpha.
                rgba[i] = static_cast<std::uint8_t>(i * (round ? 29 : 11) % 256);
            }
            rgba_to_yuv420p(rgba.data(), c.W, c.H, c.matrix, picture);
            std::vector<std::uint8_t> blended = picture, laid = picture;
            blend_over_yuv420p(blended.data(), c.W, c.H, patch.data(), stride, c.x, c.y, c.w, c.h,
                               c.matrix);
            // Receives no size or position: these come from the overlay, so the planes must have
            // the W × H it was prepared for.
            lay_yuv420p_overlay(laid.data(), overlay);
            // Compared byte for byte with no tolerance, so a change to the rounding in one of the
            // two functions must be made in the other as well.
            EXPECT_EQ(laid, blended) << round;
        }
    }
}
