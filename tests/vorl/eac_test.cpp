// Equi-angular cubemap mappings and the shortest-arc rotation.
#include "vorl-proj/eac.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

EacLayout gopro(std::uint32_t height = 1344) {
    EacLayout l;
    l.faces = gopro_eac_faces();
    l.face_size = 1344;
    l.column_pitch = 1344;
    l.x_origin = 32;
    l.width = 32 * 2 + 3 * 1344;
    l.height = height;
    return l;
}

void expect_vec(const Vec3f& got, Vec3f want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

}  // namespace

TEST(Eac, PixelToDirection) {
    const EacLayout l = gopro();
    auto front = eac_pixel_to_direction(l, 0, 32 + 1344 + 672, 672);
    ASSERT_TRUE(front);
    expect_vec(*front, {0, 0, 1});

    // The top-left pixel edge of face 0: left (−x), up (+y) and back (−z) in equal parts.
    auto corner = eac_pixel_to_direction(l, 0, 32, 0);
    ASSERT_TRUE(corner);
    const float k = 1.0f / std::sqrt(3.0f);
    expect_vec(*corner, {-k, k, -k});

    EXPECT_FALSE(eac_pixel_to_direction(l, 0, 32 + 3 * 1344, 10));  // right of every face
    EXPECT_FALSE(eac_pixel_to_direction(l, 0, 31.5f, 10));          // in the margin
    EXPECT_FALSE(eac_pixel_to_direction(l, 0, 100, 1344));          // below the face row
    EXPECT_FALSE(eac_pixel_to_direction(l, 2, 100, 10));            // no such track

    // Track 1 holds the back face in its middle column, turned a quarter turn.
    auto back = eac_pixel_to_direction(l, 1, 32 + 1344 + 672, 672);
    ASSERT_TRUE(back);
    expect_vec(*back, {0, 0, -1});
}

TEST(Eac, FaceRowIsCentredOrAtTheTop) {
    EXPECT_EQ(eac_y_origin(gopro(1000)), 0u);
    EXPECT_EQ(eac_y_origin(gopro(1500)), 78u);
    auto top = eac_pixel_to_direction(gopro(1500), 0, 2048, 78);
    ASSERT_TRUE(top);
    EXPECT_FALSE(eac_pixel_to_direction(gopro(1500), 0, 2048, 77));
}

TEST(Eac, DirectionToPixel) {
    const EacLayout l = gopro();
    auto p = eac_direction_to_pixel(l, {0, 0, 1});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->track, 0u);
    EXPECT_EQ(p->face, 1);
    EXPECT_FLOAT_EQ(p->x, 2048.0f);
    EXPECT_FLOAT_EQ(p->y, 672.0f);

    // Equal dot products with faces 1 and 2: the later face, at its left edge.
    p = eac_direction_to_pixel(l, {1, 0, 1});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->face, 2);
    EXPECT_NEAR(p->x, 32.0f + 2 * 1344, 1e-3f);

    EXPECT_FALSE(eac_direction_to_pixel(l, {0, 0, 0}));

    // Round trip through pixel centres of every face.
    for (std::uint32_t track = 0; track < 2; ++track) {
        for (float x : {40.5f, 700.5f, 1500.5f, 2900.5f, 4000.5f}) {
            for (float y : {0.5f, 333.5f, 1343.5f}) {
                auto d = eac_pixel_to_direction(l, track, x, y);
                ASSERT_TRUE(d);
                auto back = eac_direction_to_pixel(l, *d);
                ASSERT_TRUE(back);
                EXPECT_EQ(back->track, track);
                EXPECT_NEAR(back->x, x, 0.01f);
                EXPECT_NEAR(back->y, y, 0.01f);
            }
        }
    }
}

TEST(Eac, RotationBetweenVectors) {
    struct Case {
        const char* name;
        Vec3f from, to;
        Quatf q;
    } cases[] = {
        {"equal", {0, 0, 2}, {0, 0, 1}, {1, 0, 0, 0}},
        {"opposite z", {0, 0, 1}, {0, 0, -1}, {-4.371139e-8f, 0, 1, 0}},
        {"opposite x", {1, 0, 0}, {-1, 0, 0}, {-4.371139e-8f, 0, 0, 1}},
        {"quarter turn", {1, 0, 0}, {0, 1, 0}, {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quatf q = rotation_between_vectors(c.from, c.to);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-7f) << i;
    }
}
