// Video errors and the cubemap layout of GoPro 360-degree files, at full and reduced size.
#include <gtest/gtest.h>

#include "vorl-video/lib.hpp"

TEST(VideoError, Texts) {
    EXPECT_EQ(display_video_error(VideoError::ffmpeg("exit 1")), "ffmpeg failed: exit 1");
    EXPECT_EQ(display_video_error(VideoError::no_video_track(0)), "no video track at index 0");
    EXPECT_EQ(display_video_error(VideoError::mp4_error(Mp4Error::no_moov())),
              "no 'moov' box found");
}

TEST(GoProEacLayout, FromPmod) {
    // A GoPro MAX track: 4096 × 1344 with PMOD 64, 1472.
    auto l = gopro_eac_layout(4096, 1344, 64, 1472);
    // The face is 1472 - 2 * 64 = 1344 pixels. Three faces fill 4032 of the 4096 columns, and half
    // of the 64 left over gives the origin of 32.
    ASSERT_TRUE(l);
    EXPECT_EQ(l->face_size, 1344u);
    EXPECT_EQ(l->column_pitch, 1344u);
    EXPECT_EQ(l->x_origin, 32u);
    EXPECT_EQ(l->width, 4096u);
    EXPECT_EQ(l->height, 1344u);
    // Faces are counted along a track first, three to a track, so index 4 = 1 * 3 + 1.
    EXPECT_EQ(l->faces[4].track, 1u);
    EXPECT_EQ(l->faces[4].column, 1u);

    struct Case {
        const char* name;
        std::uint32_t w, h, m, e;
    } refused[] = {
        {"PMOD[1] not above 2 × PMOD[0]", 4096, 1344, 736, 1472},
        {"face taller than the track", 4096, 1000, 64, 1472},
        {"three faces wider than the track", 4000, 1344, 64, 1472},
        {"odd width left", 4033, 1344, 0, 1344},
        {"huge margin", 4096, 1344, 0x80000000u, 10},
    };
    // Doubling the huge margin gives 2^32, which wraps to 0 in 32 bits; a wrapped sum would let a
    // face of 10 pixels through. The odd row leaves 4033 - 3 * 1344 = 1 column, which cannot be
    // split into two whole margins.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(gopro_eac_layout(c.w, c.h, c.m, c.e));
    }
}

TEST(GoProEacLayout, ScaledToTheDecodeSize) {
    const EacLayout full = *gopro_eac_layout(4096, 1344, 64, 1472);
    auto half = scale_eac_layout(full, 2048, 672);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->face_size, 672u);
    EXPECT_EQ(half->column_pitch, 672u);
    EXPECT_EQ(half->x_origin, 16u);
    EXPECT_EQ(half->width, 2048u);
    EXPECT_EQ(half->height, 672u);
    EXPECT_TRUE(scale_eac_layout(full, 4096, 1344));

    // 1365x448 fails because 4096 / 3 is not whole, and 2048x1344 because only the width is
    // halved. 64x21 divides both sides exactly by 64, yet the origin would become 32 / 64 of a
    // pixel.
    for (auto [w, h] : {std::pair{1365u, 448u}, {2048u, 1344u}, {0u, 0u}, {64u, 21u}}) {
        SCOPED_TRACE(w);
        auto s = scale_eac_layout(full, w, h);
        ASSERT_FALSE(s);
        EXPECT_EQ(display_video_error(s.error()),
                  "ffmpeg failed: cannot scale the 4096x1344 projection to " + std::to_string(w) +
                      "x" + std::to_string(h) + " without splitting a pixel");
    }
}
