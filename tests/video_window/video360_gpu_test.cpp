// The uniform block of a 360 view, the geometry comparison and the slot rule.
#include "video_window/video360_gpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "video/video360.hpp"
#include "tests/support/video360_test_support.hpp"

namespace {

TEST(Video360Globals, PackingOffsetsAndQuaternionOrder) {
    // 64 bytes of view and picture values, then six faces of 48 bytes each: 64 + 6 × 48 = 352. A
    // field added or moved here has to be matched in the shader's block.
    static_assert(sizeof(Video360Globals) == 352);
    const EacLayout layout = test_layout(64, 8, 80);
    const Video360Geometry g = eac_geometry(layout);
    Video360View v;
    v.orientation = *view_orientation(Vec3f{0.2f, 0.95f, 0.1f}, 90.0f);
    v.yaw = 30.0f;
    v.pitch = -12.0f;
    v.fov = 90.0f;
    v.aspect = 0.5f;
    const Video360Globals b = pack_video360_globals(g, v, true);

    // Byte offsets, as the shader's std140 block reads them.
    const auto at = [&](std::size_t offset) {
        float f;
        std::memcpy(&f, reinterpret_cast<const char*>(b.data()) + offset, 4);
        return f;
    };
    const Quatf q = view_rotation(v.orientation, v.yaw, v.pitch);  // (w, x, y, z)
    // The quaternion is held with w first, but the block wants x, y, z, w, so its first element
    // goes to byte 12.
    EXPECT_FLOAT_EQ(at(0), q[1]);
    EXPECT_FLOAT_EQ(at(4), q[2]);
    EXPECT_FLOAT_EQ(at(8), q[3]);
    EXPECT_FLOAT_EQ(at(12), q[0]);
    // The block holds the tangent of half the field of view, 90° / 2 = 45°. The computed tangent
    // may not be exactly 1, hence the tolerance.
    EXPECT_NEAR(at(16), 1.0f, 1e-6f);  // tan(45°)
    EXPECT_FLOAT_EQ(at(20), 0.5f);
    EXPECT_EQ(at(24), 0.0f);  // EAC
    EXPECT_EQ(at(28), 1.0f);  // sRGB target
    EXPECT_EQ(at(32), 64.0f);
    EXPECT_EQ(at(36), 64.0f);
    EXPECT_EQ(at(40), 8.0f);
    EXPECT_EQ(at(44), 8.0f);  // (80 − 64) / 2
    // Three faces of 64 px and a margin of 8 px on both sides: 3 × 64 + 2 × 8 = 208.
    EXPECT_EQ(at(48), 208.0f);
    EXPECT_EQ(at(52), 80.0f);
    EXPECT_EQ(at(56), 0.0f);
    EXPECT_EQ(at(60), 0.0f);
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const EacFace& f = layout.faces[k];
        // Each face takes three rows of 16 bytes, so face 2 starts at 64 + 2 × 48 = 160. A row
        // holds a vector in its first 12 bytes; the fourth float carries the track, then the
        // column, then zero.
        const std::size_t o = 64 + 48 * k;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(at(o + 4 * i), f.center[i]);
            EXPECT_EQ(at(o + 16 + 4 * i), f.u_axis[i]);
            EXPECT_EQ(at(o + 32 + 4 * i), f.v_axis[i]);
        }
        EXPECT_EQ(at(o + 12), static_cast<float>(f.track));
        EXPECT_EQ(at(o + 28), static_cast<float>(f.column));
        EXPECT_EQ(at(o + 44), 0.0f);
    }

    // A fisheye source on a plain target: the two flags, and only its size.
    const Video360Globals f =
        pack_video360_globals(fisheye_geometry(1408, 704), Video360View{}, false);
    // These indices count floats, not bytes: f[6] is byte 24 and f[12] is byte 48.
    EXPECT_EQ(f[6], 1.0f);
    EXPECT_EQ(f[7], 0.0f);
    EXPECT_EQ(f[12], 1408.0f);
    EXPECT_EQ(f[13], 704.0f);
    EXPECT_EQ(f[8], 0.0f);
    // No orientation: the identity turned by yaw 0 and pitch 0.
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(f[0], 0.0f);
}

TEST(Video360Geometry, WhatCountsAsAChange) {
    // A 64 px face in a picture 64 px high gives a top row of 0, and the offset is 8. The edits
    // below to 1 and 0 are therefore real changes.
    const Video360Geometry base = eac_geometry(test_layout(64, 8, 64));
    struct Case {
        const char* name;
        void (*edit)(Video360Geometry&);
        bool changed;
    };
    const Case cases[] = {
        {"same", [](Video360Geometry&) {}, false},
        {"picture width", [](Video360Geometry& g) { g.frame_width += 2; }, true},
        {"face size", [](Video360Geometry& g) { g.face_size = 32; }, true},
        {"stride", [](Video360Geometry& g) { g.face_stride = 66; }, true},
        {"offset", [](Video360Geometry& g) { g.x_offset = 0; }, true},
        {"top row", [](Video360Geometry& g) { g.top = 1; }, true},
        {"source kind", [](Video360Geometry& g) { g.source_kind = Video360Source::DualFisheye; },
         true},
        {"a face's track", [](Video360Geometry& g) { g.faces[3].track = 0; }, true},
        {"a face's axis", [](Video360Geometry& g) { g.faces[5].down[1] = 0.5f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row edits its own copy, so one changed field alone must be enough to be noticed.
        Video360Geometry now = base;
        c.edit(now);
        EXPECT_EQ(video360_geometry_changed(base, now), c.changed);
    }
    // Never set: always replaced, even by an equal geometry.
    Video360Geometry unset = base;
    unset.source_kind = Video360Source::Unset;
    EXPECT_TRUE(video360_geometry_changed(unset, unset));
    // The faces' directions and places in the grid do not depend on sizes: layouts with 64 px and
    // 32 px faces give equal ones.
    EXPECT_TRUE(video360_uniform_eq(base.faces, eac_geometry(test_layout(32, 0, 32)).faces));
}

}  // namespace
