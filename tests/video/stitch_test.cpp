// Seam measurement on pictures that repeat a band, the width table's angle, and the seam sampler.
#include "video/stitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "video/video360.hpp"
#include "tests/support/video360_test_support.hpp"
#include "video_window/video_view_rules.hpp"

namespace {

// NaN compares false with everything, itself included; the cases below pass it as a direction and
// as a scale.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The angle depends on x and y alone and starts at the diagonal x = y: atan2(y, x) − 45°, wrapped
// into 0 … 359. So (0, 1) gives 90 − 45 = 45 and (1, 0) gives −45 + 360 = 315. The zero vector and
// NaN have no angle and get fixed entries, 45 and 0.
TEST(SeamWidth, AngleAroundTheLensAxis) {
    struct Case {
        Vec3f d;
        std::size_t index;  // of a 360-entry table: the angle in degrees
    } cases[] = {{{1, 1, 0}, 0},     {{0, 1, 0}, 45},     {{-1, 0, 0}, 135}, {{0, -1, 0}, 225},
                 {{1, 0, 0}, 315},   {{0, 1, 5}, 45},     {{0, 0, 0}, 45},   {{kNan, 1, 0}, 0},
                 {{1, 1.01f, 0}, 0}, {{1.01f, 1, 0}, 359}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(seam_table_index(c.d, 360), c.index);
    }
    // Tables of any length are read within their bounds.
    const std::uint8_t one[] = {9};
    // Four entries cover 90° each: (1.01, 1) lies at about 359.7° and reads entry 3, while (0, 1)
    // at 45° reads entry 0.
    const std::uint8_t four[] = {1, 2, 3, 4};
    EXPECT_EQ(seam_width({0, 1, 0}, {}, 1.0f), 0.0f);
    // Just short of a full turn must still land on entry 0 of a one-entry table: 9 × 2 = 18.
    EXPECT_EQ(seam_width({1, 0.999f, 0}, one, 2.0f), 18.0f);
    EXPECT_EQ(seam_width({1.01f, 1, 0}, four, 1.0f), 4.0f);  // the last quarter: right face
    EXPECT_EQ(seam_width({0, 1, 0}, four, 0.5f), 0.5f);      // the first: up face
    EXPECT_EQ(seam_width({kNan, kNan, kNan}, four, 1.0f), 1.0f);
}

// Four side faces of 64 pixels; on each face listed in `bands` the columns c … c + 11 repeat
// the columns c − 12 … c − 1 of a random texture; faces not listed are flat.
struct SeamScene {
    // The faces are as high as the picture, so a row y of the picture is also the row within the
    // face.
    EacLayout layout = test_layout(64, 8, 64);
    std::vector<DecodedFrame> frames;
    explicit SeamScene(const std::array<int, 6>& bands) {
        for (std::uint32_t track = 0; track < 2; ++track) {
            frames.push_back(test_picture(layout.width, 64, [&](std::uint32_t x, std::uint32_t y) {
                for (const EacFace& f : layout.faces) {
                    const std::uint32_t x0 = layout.x_origin + f.column * layout.column_pitch;
                    if (f.track != track || x < x0 || x >= x0 + 64) continue;
                    const int c = bands[f.id];
                    if (c < 0) return 128;
                    int rel = static_cast<int>(x - x0);
                    // With c = 30, columns 30 … 41 read texture columns 18 … 29, and column 42
                    // goes on with texture column 42.
                    if (rel >= c && rel < c + 12) rel -= 12;
                    return test_texture(static_cast<std::uint32_t>(rel) + 100 * f.id, y);
                }
                return 128;
            }));
        }
    }
};

TEST(StitchEacFaces, FindsTheRepeatedBand) {
    const std::uint8_t twelve[16] = {12, 12, 12, 12, 12, 12, 12, 12,
                                     12, 12, 12, 12, 12, 12, 12, 12};
    const std::uint8_t zeros[16] = {};
    {
        SCOPED_TRACE("all four side faces: their median");
        // Bands at 30, 31, 32 and 34 have the median (31 + 32) / 2 = 31.5. The measured faces
        // share one column, so they are compared with face 0 exactly, while the median itself has
        // half a pixel of tolerance.
        const SeamScene s({30, -1, 31, 32, -1, 34});
        const SeamResult r = stitch_eac_faces(s.layout, s.frames, twelve, 1.0f);
        for (int id : {0, 2, 3, 5}) {
            EXPECT_EQ(r.faces[id].present, 1u) << id;
            EXPECT_NEAR(r.faces[id].column, 31.5f, 0.5f) << id;
            EXPECT_EQ(r.faces[id].column, r.faces[0].column);
        }
        EXPECT_EQ(r.faces[1].present, 0u);
        EXPECT_EQ(r.faces[4].present, 0u);
    }
    {
        SCOPED_TRACE("one face with texture");
        // With one usable face the median is that face's own column, and the flat side faces stay
        // absent instead of borrowing it.
        const SeamScene s({-1, -1, 33, -1, -1, -1});
        const SeamResult r = stitch_eac_faces(s.layout, s.frames, twelve, 1.0f);
        EXPECT_EQ(r.faces[2].present, 1u);
        EXPECT_NEAR(r.faces[2].column, 33.0f, 0.5f);
        for (int id : {0, 1, 3, 4, 5}) EXPECT_EQ(r.faces[id].present, 0u) << id;
    }
    // The scene measured above, so an empty result here comes from the table or the scale alone.
    // In the third case 12 × 1/12 is one pixel, a width that still counts as no band.
    const SeamScene s({30, -1, 31, 32, -1, 34});
    struct Case {
        const char* name;
        std::span<const std::uint8_t> table;
        float scale;
    } none[] = {{"empty table", {}, 1.0f},
                {"zeros", zeros, 1.0f},
                {"widths of at most one pixel", twelve, 1.0f / 12.0f},
                {"NaN scale", twelve, kNan}};
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stitch_eac_faces(s.layout, s.frames, c.table, c.scale), SeamResult{});
    }
    {
        SCOPED_TRACE("pictures missing or unreadable");
        std::vector<DecodedFrame> broken{s.frames[0], DecodedFrame{}};
        broken[0].data.resize(100);
        EXPECT_EQ(stitch_eac_faces(s.layout, broken, twelve, 1.0f), SeamResult{});
        EXPECT_EQ(stitch_eac_faces(s.layout, {}, twelve, 1.0f), SeamResult{});
        EacLayout huge = s.layout;
        // Faces of 2^30 pixels cannot lie inside pictures 64 rows high, so the result must be
        // empty although the pictures themselves are whole.
        huge.face_size = 1u << 30;
        huge.column_pitch = huge.face_size;
        EXPECT_EQ(stitch_eac_faces(huge, s.frames, twelve, 1.0f), SeamResult{});
    }
}

TEST(SampleWithSeams, ShiftFadeAndCrossfade) {
    // Luma rises one step a column, so a bilinear sample at x reads 16 + x − 0.5.
    const EacLayout l = test_layout(64, 8, 64);
    const std::vector<DecodedFrame> frames{
        test_picture(l.width, 64, [](auto x, auto) { return int(16 + x); }),
        test_picture(l.width, 64, [](auto x, auto) { return int(16 + x); })};
    // The same width in all three entries, so h is 12 whatever the angle of the sampled direction.
    const std::uint8_t table[] = {12, 12, 12};
    SeamState state;
    state.seams.faces[2] = {1, 32.0f};
    state.table = table;
    // x0 is the right face's first column, after a margin of 8 and two faces of 64. The fade m
    // takes 18.75° of the 90° a face spans, 13.33 columns; l_band is the length of the crossfade
    // left of the band.
    const float x0 = 8 + 2 * 64, h = 12, m = 64 * 18.75f / 90, l_band = 6;
    const auto at = [](float x) { return (x - 0.5f) / 219.0f; };  // (16 + x − 0.5 − 16) / 219
    struct Case {
        const char* name;
        float g;      // position from the start of the band, c − h/2
        float shift;  // how much further right the picture is read
    } cases[] = {
        {"start of the band", 0, h},
        {"half-way through the fade", m / 2, h / 2},
        {"end of the fade", m, 0},
        {"past the fade", m + 3, 0},
        {"crossfade weight 0", -l_band, 0},
        {"crossfade half-way", -l_band / 2, h / 2},
        {"before the crossfade", -l_band - 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 32 is the middle of the band, which therefore starts at 32 − 6 = 26 within the
        // face, x = 162. The first case reads x + 12 = 174, that is 173.5 / 219 = 0.792. Half-way
        // through the crossfade, equal parts of x and x + 12 average to x + 6 because the luma is
        // linear.
        const float x = x0 + 32.0f - h / 2 + c.g;
        const auto d = eac_pixel_to_direction(l, 0, x, 32.5f);
        ASSERT_TRUE(d);
        for (float v : sample_with_seams(l, frames, *d, state))
            EXPECT_NEAR(v, at(x + c.shift), 2e-4f);
    }
    // The front face has no seam: the ordinary sampler.
    int hint = -1;
    EXPECT_EQ(sample_with_seams(l, frames, {0.1f, 0.2f, 1}, state),
              sample_direction(l, frames, {0.1f, 0.2f, 1}, hint));
    // No face, no picture, an empty table: black or the plain sample, never a read outside.
    EXPECT_EQ(sample_with_seams(l, frames, {0, 0, 0}, state), (Rgbf{0, 0, 0}));
    EXPECT_EQ(sample_with_seams(l, frames, {kNan, 0, 1}, state), (Rgbf{0, 0, 0}));
    EXPECT_EQ(sample_with_seams(l, {}, {1, 0, 0.1f}, state), (Rgbf{0, 0, 0}));
    SeamState empty = state;
    empty.table = {};
    // This point lies 4 columns into the fade, where a band of 12 would move the sample; without a
    // table the value must be that of x itself.
    const auto d = eac_pixel_to_direction(l, 0, x0 + 30, 32.5f);
    ASSERT_TRUE(d);
    for (float v : sample_with_seams(l, frames, *d, empty)) EXPECT_NEAR(v, at(x0 + 30), 2e-4f);
}

}  // namespace

namespace {

TEST(EacSeamMeasurement, KeptOnceFoundAndTriedAtMostTwentyTimes) {
    const std::uint8_t twelve[16] = {12, 12, 12, 12, 12, 12, 12, 12,
                                     12, 12, 12, 12, 12, 12, 12, 12};
    {
        SCOPED_TRACE("flat faces: no seam, twenty tries, then none");
        const SeamScene flat({-1, -1, -1, -1, -1, -1});
        SeamResult r;
        std::uint32_t attempts = 0;
        // More calls than the limit, so the count has to stop by itself. Result and counter belong
        // to the caller and carry over from call to call.
        for (int i = 0; i < 25; ++i)
            measure_eac_seams(r, attempts, flat.layout, flat.frames, twelve, 1.0f);
        EXPECT_EQ(attempts, kSeamAttempts);
        EXPECT_FALSE(seam_result_nonzero(r));
    }
    {
        SCOPED_TRACE("found on the first try, never measured again");
        const SeamScene banded({30, -1, 31, 32, -1, 34});
        SeamResult r;
        std::uint32_t attempts = 0;
        // True reports a seam found by this very call. The next call returns false and counts no
        // try, because the result is already nonzero.
        EXPECT_TRUE(measure_eac_seams(r, attempts, banded.layout, banded.frames, twelve, 1.0f));
        EXPECT_TRUE(seam_result_nonzero(r));
        const SeamResult kept = r;
        EXPECT_FALSE(measure_eac_seams(r, attempts, banded.layout, banded.frames, twelve, 1.0f));
        EXPECT_EQ(attempts, 1u);
        EXPECT_EQ(r, kept);
    }
    {
        SCOPED_TRACE("no width table: no try");
        const SeamScene banded({30, -1, 31, 32, -1, 34});
        SeamResult r;
        std::uint32_t attempts = 0;
        // Without a table the call ends before the count goes up, so waiting for one uses up no
        // tries.
        EXPECT_FALSE(measure_eac_seams(r, attempts, banded.layout, banded.frames, {}, 1.0f));
        EXPECT_EQ(attempts, 0u);
    }
}

TEST(EacSeamMeasurement, TheTelemetryEntryInEffect) {
    // Entries are in time order, and each holds until the next begins: 3.9 is before 4.0 and still
    // gives the second. A time before the first entry, or NaN, falls back to the first.
    const std::vector<DisparityMap> entries = {{{1}, 1.0}, {{2}, 2.0}, {{3}, 4.0}};
    struct Case {
        double t;
        int want;  // the first byte; 0: none
    } cases[] = {{0.0, 1}, {1.0, 1}, {1.5, 1}, {2.0, 2}, {3.9, 2}, {4.0, 3}, {99.0, 3},
                 {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto bytes = telemetry_blob_at(entries, c.t);
        ASSERT_EQ(bytes.size(), 1u);
        EXPECT_EQ(bytes[0], c.want);
    }
    EXPECT_TRUE(telemetry_blob_at({}, 1.0).empty());
    SeamResult r;
    EXPECT_FALSE(seam_result_nonzero(r));
    // The present flag stays 0 here: a column alone makes the result count as nonzero.
    r.faces[3].column = 2.0f;
    EXPECT_TRUE(seam_result_nonzero(r));
}

}  // namespace
