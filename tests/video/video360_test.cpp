// Cube-face sampling, view geometry, the reprojection's table cache and its rendering.
#include "video/video360.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/video360_test_support.hpp"
#include "vorl-video/nv12.hpp"

namespace {

// Both constants go in as coordinates, angles and fields of view, where a plain conversion to a
// pixel index would have no defined result.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The full-range grey of a limited-range luma with neutral chroma.
float grey(float luma) { return (luma - 16.0f) / 219.0f; }

// Compares two optional rotations: both must be absent, or both present and equal within tol. The
// ASSERT leaves only this helper, so the calling test goes on with its next case.
void expect_quat(const std::optional<Quatf>& got, const std::optional<Quatf>& want,
                 float tol = 2e-4f) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) return;
    // q and −q are the same rotation.
    const float sign = ((*got)[0] * (*want)[0] + (*got)[1] * (*want)[1] + (*got)[2] * (*want)[2] +
                        (*got)[3] * (*want)[3]) < 0
                           ? -1.0f
                           : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(sign * (*got)[k], (*want)[k], tol) << k;
}

// The hint is both input and output: −1 means none, a hit stores the face found, and a miss leaves
// it as it was.
TEST(LocateFace, CentreTieZeroAndHint) {
    const EacLayout l = test_layout(32, 4, 40);
    int hint = -1;
    auto hit = locate_face(l, {0, 0, 1}, hint);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->face->id, 1);
    EXPECT_EQ(hint, 1);
    // The axis of a face is (0, 0) in its own coordinates, so the pixel is the face's middle: a
    // margin of 4, one face of 32 to the left, then half a face of 16.
    EXPECT_FLOAT_EQ(hit->eu, 0.0f);
    EXPECT_FLOAT_EQ(hit->ev, 0.0f);
    EXPECT_FLOAT_EQ(hit->x, 4 + 32 + 16);
    EXPECT_FLOAT_EQ(hit->y, 4 + 16);  // y0 = (40 − 32) / 2

    // Equal dot products with the front and the right face: the later face of the list.
    hint = -1;
    hit = locate_face(l, {1, 0, 1}, hint);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->face->id, 2);

    // A hint naming a face the direction is not inside of is replaced.
    hint = 4;
    hit = locate_face(l, {0, -1, 0.2f}, hint);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->face->id, 3);
    EXPECT_EQ(hint, 3);

    const Vec3f bad[] = {{0, 0, 0}, {kNan, 0, 0}, {kNan, kNan, kNan}};
    for (const Vec3f& d : bad) {
        // A valid face number, so the check below can tell an untouched hint from one that was
        // reset.
        hint = 2;
        EXPECT_FALSE(locate_face(l, d, hint));
        EXPECT_EQ(hint, 2);
        // A textured picture, so black can only come from the direction having no face.
        std::vector<DecodedFrame> frames{test_picture(l.width, l.height, test_texture)};
        const Rgbf c = sample_direction(l, frames, d, hint);
        EXPECT_EQ(c, (Rgbf{0, 0, 0}));
    }
}

TEST(SampleDirection, PlainBilinearFarFromEdges) {
    const EacLayout l = test_layout(32, 4, 32);
    const std::vector<DecodedFrame> frames{
        test_picture(l.width, 32, [](auto x, auto y) { return int(2 * x + y); })};
    int hint = -1;
    const auto hit = locate_face(l, {0.3f, 0.2f, 1.0f}, hint);
    ASSERT_TRUE(hit);
    // eu = atan(0.3) · 4/π = 0.3711, and half a face is 16 pixels: x = 52 + 16 × 0.3711 = 57.94.
    // Rows count downwards while y points up, so y = 16 − 16 × 0.2513 = 11.98. The luma below uses
    // these minus 0.5, because pixel values sit at pixel centres.
    EXPECT_NEAR(hit->x, 57.9375f, 1e-3f);
    EXPECT_NEAR(hit->y, 11.979f, 1e-3f);
    // Luma 2·57.4375 + 11.479 = 126.354, expanded from limited range.
    const Rgbf c = sample_direction(l, frames, {0.3f, 0.2f, 1.0f}, hint);
    for (float v : c) EXPECT_NEAR(v, grey(126.354f), 2e-5f);
    // The inline sample equals the library's.
    const Rgbf lib = nv12_sample_rgb(frames[0], hit->x, hit->y);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c[k], lib[k]);
}

TEST(SampleFrame, PicturesThatCannotBeRead) {
    // Luma 235 is full white in limited range, so a picture that is read gives 1 and one that is
    // refused gives 0.
    const DecodedFrame flat = test_picture(8, 8, [](auto, auto) { return 235; });
    DecodedFrame short_one = flat;
    // An 8 × 8 NV12 picture takes 96 bytes, 64 of them luma; 60 do not even cover the luma.
    short_one.data.resize(60);
    struct Case {
        const char* name;
        std::vector<DecodedFrame> frames;
        std::uint32_t track;
        float want;
    } cases[] = {
        {"no picture", {}, 0, 0.0f},
        {"placeholder", {flat, DecodedFrame{}}, 1, 0.0f},
        {"track past the list reads the first", {flat}, 5, 1.0f},
        {"short picture", {short_one}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (float v : sample_frame_rgb(c.frames, c.track, 4.0f, 4.0f)) EXPECT_FLOAT_EQ(v, c.want);
        // Coordinates that are not finite must not change the outcome: the flat picture still
        // gives white, the unreadable ones black.
        for (float v : sample_frame_rgb(c.frames, c.track, kNan, -kInf)) EXPECT_FLOAT_EQ(v, c.want);
    }
}

// The pull towards the neighbour is (1 − dist / 0.03) / 2 of the step between the faces: half at
// the edge, 3/8 at 0.0075, 1/4 at 0.015 and nothing from 0.03 on. Both sides thus meet at the
// middle value, without a visible line.
TEST(SampleDirection, FlatFacesPullTowardsEachOtherNearTheirEdge) {
    // Front face luma 100, right face 140, everything else 120; 200-pixel faces.
    const EacLayout l = test_layout(200, 0, 200);
    const std::vector<DecodedFrame> frames{
        test_picture(600, 200, [](auto x, auto) { return x < 200   ? 120
                                                         : x < 400 ? 100
                                                                   : 140; }),
        test_picture(600, 200, [](auto, auto) { return 120; })};
    // A step of 40 / 219 = 0.183, whose quarter, 0.046, is far above the tolerance of 5e-4.
    const float front = grey(100), right = grey(140), delta = right - front;
    struct Case {
        const char* name;
        Vec3f d;
        float want;
    } cases[] = {
        // Front face at eu = 1 − dist: a quarter of the step at half the band.
        {"front, dist 0.015", {std::tan(0.985f * 0.7853982f), 0, 1}, front + delta / 4},
        {"front, dist 0.0075", {std::tan(0.9925f * 0.7853982f), 0, 1}, front + 3 * delta / 8},
        {"front, dist 0.03", {std::tan(0.97f * 0.7853982f), 0, 1}, front},
        {"front, dist 0.2", {std::tan(0.8f * 0.7853982f), 0, 1}, front},
        // The right face, at its left edge, pulls the other way.
        {"right, dist 0.015", {1, 0, std::tan(0.985f * 0.7853982f)}, right - delta / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int hint = -1;
        for (float v : sample_direction(l, frames, c.d, hint)) EXPECT_NEAR(v, c.want, 5e-4f);
    }
}

// An EAC recording of a smooth colour field, with margins of a chroma found on no face: near
// every face edge (cube edges between the two tracks' faces, next to the margins, included) the
// view stays within a few levels of the field's exact colours.
TEST(Reprojection, NoSeamLinesAtTheFaceEdges) {
    const EacLayout layout = test_layout(128, 16, 136);
    const std::vector<DecodedFrame> frames = smooth_eac_pictures(layout);
    ReprojectionCache cache;
    for (const SeamView& c : kSeamViews) {
        SCOPED_TRACE(c.name);
        // The direct rendering, then the table's (edge pixels are worked out in full by both).
        for (int pass = 0; pass < 2; ++pass) {
            const RgbaImage img = reproject_360_cpu(cache, layout, frames, 320, 180, std::nullopt,
                                                    std::nullopt, c.yaw, c.pitch, 100.0f);
            // The rays must be built from the same yaw, pitch, field of view and final size as the
            // picture, or the exact colours would be taken in other directions than the pixels.
            const RayBasis b = ray_basis(view_rotation(std::nullopt, c.yaw, c.pitch), 100.0f,
                                         img.width, img.height);
            const EdgeError e =
                smooth_edge_error(layout, img.pixels, b, img.width, img.height, 0.05f);
            // The colour matching pulls the two pixels at a cube corner by up to 6 (there the
            // neighbour's own nearer edge is another one); everywhere else 2 at most.
            EXPECT_LE(e.worst, 6);
            // Without enough pixels near an edge the error limit would hold for want of anything
            // to compare.
            EXPECT_GT(e.compared, 1000u);
        }
    }
}

// Quaternions are w, x, y, z. A tilt of (0.3, 1, 0) is atan(0.3) = 0.2915 rad about z, and the
// quaternion holds half of it, 0.1457. A mount of 30° turns about the same axis, so levelling
// cancels it there; in the forward tilt it leaves a turn about the vertical. No result means that
// no levelling applies: upside down, or (0, −0.88, 0.47), which lies about 152° from up and is
// past the limit.
TEST(ViewOrientation, Levelling) {
    const float r = 0.70710678f;
    struct Case {
        const char* name;
        std::optional<Vec3f> vertical;
        float mount;
        std::optional<Quatf> want;
    } cases[] = {
        {"nothing", std::nullopt, 0, std::nullopt},
        {"mount only", std::nullopt, 90, Quatf{r, 0, 0, r}},
        {"upright", Vec3f{0, 1, 0}, 0, Quatf{1, 0, 0, 0}},
        {"tilted sideways", Vec3f{0.3f, 1, 0}, 0,
         Quatf{std::cos(-0.1457354f), 0, 0, std::sin(-0.1457354f)}},
        {"tilted sideways, mount 30", Vec3f{0.3f, 1, 0}, 30,
         Quatf{std::cos(-0.1457354f), 0, 0, std::sin(-0.1457354f)}},
        {"tilted forward", Vec3f{0.3f, 1, 0.4f}, 0, Quatf{0.97325f, 0.1838f, 0, -0.13785f}},
        {"tilted forward, mount 30", Vec3f{0.3f, 1, 0.4f}, 30,
         Quatf{0.97191f, 0.19079f, 0.05112f, -0.12801f}},
        {"upside down", Vec3f{0, -1, 0}, 0, std::nullopt},
        {"upside down, mount 180", Vec3f{0, -1, 0}, 180, Quatf{0, 0, 0, 1}},
        {"past 150 degrees", Vec3f{0, -0.88f, 0.47f}, 0, std::nullopt},
        {"zero vertical", Vec3f{0, 0, 0}, 0, std::nullopt},
        {"NaN vertical", Vec3f{kNan, 1, 0}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_quat(view_orientation(c.vertical, c.mount), c.want);
    }
    // Levelling always takes the up axis onto the measured vertical.
    const auto q = view_orientation(Vec3f{0.3f, 1, 0.4f}, 30);
    ASSERT_TRUE(q);
    const Vec3f up = quat_rotate(*q, {0, 1, 0});
    // The measured vertical need not have unit length, while the rotated axis has, so the expected
    // values are divided by the length, 1.118.
    const float n = std::sqrt(0.09f + 1 + 0.16f);
    EXPECT_NEAR(up[0], 0.3f / n, 1e-5f);
    EXPECT_NEAR(up[1], 1.0f / n, 1e-5f);
    EXPECT_NEAR(up[2], 0.4f / n, 1e-5f);
}

TEST(ViewGeometry, RotationRaysAndSize) {
    const EacLayout l = test_layout(32, 4, 32);
    struct Look {
        float yaw, pitch;
        std::uint8_t face;
    } looks[] = {{0, 0, 1}, {90, 0, 2}, {0, 90, 3}, {0, -90, 5}, {180, 0, 4}, {-90, 0, 0}};
    for (const Look& k : looks) {
        // Yaw and pitch in one number: yaw 90 shows as 90, pitch 90 as 90000.
        SCOPED_TRACE(k.yaw + k.pitch * 1000);
        int hint = -1;
        const auto hit =
            locate_face(l, quat_rotate(view_rotation({}, k.yaw, k.pitch), {0, 0, 1}), hint);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->face->id, k.face);
    }

    // 90 degrees across 4 × 2 pixels: rays through the pixel centres, square pixels.
    const RayBasis b = ray_basis({1, 0, 0, 0}, 90, 4, 2);
    const auto at = [&](float i, float j, int k) {
        return b.origin[k] + i * b.step_x[k] + j * b.step_y[k];
    };
    EXPECT_NEAR(at(0, 0, 0), -0.75f, 1e-6f);
    EXPECT_NEAR(at(0, 0, 1), 0.25f, 1e-6f);
    EXPECT_NEAR(at(3, 1, 0), 0.75f, 1e-6f);
    EXPECT_NEAR(at(3, 1, 1), -0.25f, 1e-6f);
    EXPECT_NEAR(at(3, 1, 2), 1.0f, 1e-6f);

    // The picture shrinks to fit 1280 × 720 in proportion, never grows beyond the request, and
    // keeps at least 16 each way: 3000 × 500 scales by 1280 / 3000 to 1280 × 213, while 100000 ×
    // 10 would be 0.1 rows high and gets 16. The largest 32-bit sizes must not overflow on the
    // way.
    struct Size {
        std::uint32_t w, h, want_w, want_h;
    } sizes[] = {{1920, 1080, 1280, 720}, {400, 300, 400, 300},
                 {3000, 500, 1280, 213},  {10, 10, 16, 16},
                 {5, 5, 16, 16},          {0, 0, 16, 16},
                 {100000, 10, 1280, 16},  {4294967295u, 4294967295u, 720, 720}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.w);
        EXPECT_EQ(reprojection_size(s.w, s.h), std::make_pair(s.want_w, s.want_h));
    }
}

TEST(ViewGeometry, TracksSeenAndFisheyeMapping) {
    // Track 0 holds the left, front and right faces, track 1 the other three. A 100° view at 16:9
    // reaches only 34° above and below its axis, short of the 45° where the next faces begin, so
    // looking ahead needs track 0 alone. Turned by 90° it reaches 50° to either side, onto the
    // front and the back face, and needs both.
    const EacLayout l = test_layout(32, 4, 32);
    struct Case {
        float yaw, pitch, fov;
        bool t0, t1;
    } cases[] = {{0, 0, 100, true, false},
                 {180, 0, 60, false, true},
                 {0, 90, 60, false, true},
                 {0, -90, 60, false, true},
                 {90, 0, 100, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw + c.pitch * 1000);
        EXPECT_EQ(tracks_seen(l, 1280, 720, std::nullopt, c.yaw, c.pitch, c.fov),
                  std::make_pair(c.t0, c.t1));
    }
    // When the direction cannot be worked out, both tracks count as seen, so neither is left
    // undecoded.
    EXPECT_EQ(tracks_seen(l, 1280, 720, std::nullopt, kNan, 0, 90), std::make_pair(true, true));

    // Each half of the 400 × 200 picture is one lens, centred at x = 100 or 300. The distance from
    // the centre grows with the angle, 0.314 × 200 pixels per radian: 90° off the axis is 98.6
    // pixels, just inside the lens's half.
    struct Fish {
        Vec3f d;
        float x, y;
    } fish[] = {{{0, 0, 1}, 100, 100},
                {{0, 0, -1}, 300, 100},
                {{1, 0, 0}, 100 + 0.314f * 200 * 1.5707963f, 100},
                {{0, 1, 0}, 100, 100 - 0.314f * 200 * 1.5707963f}};
    for (const Fish& f : fish) {
        const auto [x, y] = lrv_pixel(f.d, 400, 200);
        EXPECT_NEAR(x, f.x, 1e-3f);
        EXPECT_NEAR(y, f.y, 1e-3f);
    }
}

// Two textured tracks of a 32-pixel-face layout.
struct Scene {
    EacLayout layout = test_layout(32, 4, 32);
    // The second track's texture is offset by 1000 columns, so reading the wrong track changes the
    // pixels.
    std::vector<DecodedFrame> frames{
        test_picture(104, 32, test_texture),
        test_picture(104, 32, [](auto x, auto y) { return test_texture(x + 1000, y); })};
    RgbaImage view(ReprojectionCache& cache, float yaw, std::uint32_t w = 64,
                   std::uint32_t h = 32) {
        return reproject_360_cpu(cache, layout, frames, w, h, std::nullopt, std::nullopt, yaw, 10,
                                 100);
    }
};

// A geometry asked for the first time is rendered directly and its key remembered in seen. The
// second request moves it from there to a table, and later ones read the table. All three must
// give the same bytes, or the picture would flicker when a view comes to rest.
TEST(ReprojectionCache, DirectThenTableThenReuse) {
    Scene s;
    ReprojectionCache cache;
    const RgbaImage first = s.view(cache, 30);
    EXPECT_EQ(cache.seen.size(), 1u);
    EXPECT_TRUE(cache.tables.empty());
    const RgbaImage second = s.view(cache, 30);
    EXPECT_TRUE(cache.seen.empty());
    ASSERT_EQ(cache.tables.size(), 1u);
    // The address of the entries tells reuse from rebuilding, which an equal content would not.
    const auto* table = cache.tables.front().entries.data();
    const RgbaImage third = s.view(cache, 30);
    EXPECT_EQ(cache.tables.front().entries.data(), table);  // reused, not rebuilt
    EXPECT_EQ(first.width, 64u);
    EXPECT_EQ(first.height, 32u);
    EXPECT_EQ(first.pixels, second.pixels);
    EXPECT_EQ(second.pixels, third.pixels);
    for (std::size_t i = 3; i < first.pixels.size(); i += 4) ASSERT_EQ(first.pixels[i], 255);

    // A yaw that differs in the fourth decimal is another geometry.
    s.view(cache, 30.0001f);
    // The key is new, so it is only remembered, and the existing table stays.
    EXPECT_EQ(cache.seen.size(), 1u);
    EXPECT_EQ(cache.tables.size(), 1u);
}

TEST(ReprojectionCache, KeepsFourTablesAndEightKeys) {
    Scene s;
    ReprojectionCache cache;
    // Each yaw is asked twice, as one request builds no table. The fifth table pushes out the one
    // used longest ago, yaw 0, which leaves 40, 30, 20, 10 from front to back.
    for (float yaw : {0.f, 10.f, 20.f, 30.f, 40.f}) {
        s.view(cache, yaw);
        s.view(cache, yaw);
    }
    ASSERT_EQ(cache.tables.size(), 4u);
    EXPECT_EQ(cache.tables.front().key.yaw, 40.f);
    EXPECT_EQ(cache.tables.back().key.yaw, 10.f);
    // The view pushed out comes back: one direct frame, then its table again.
    s.view(cache, 0);
    EXPECT_EQ(cache.tables.size(), 4u);
    EXPECT_EQ(cache.seen.size(), 1u);
    // The rebuilt table for yaw 0 goes to the front and pushes out yaw 10, so yaw 20 is now last.
    s.view(cache, 0);
    EXPECT_EQ(cache.tables.front().key.yaw, 0.f);
    EXPECT_EQ(cache.tables.back().key.yaw, 20.f);
    // Using a table moves it to the front.
    s.view(cache, 20);
    EXPECT_EQ(cache.tables.front().key.yaw, 20.f);

    ReprojectionCache moving;
    // A view that keeps moving never repeats a key, so it builds no table; of the ten keys the
    // newest eight remain, 9 down to 2.
    for (int i = 0; i < 10; ++i) s.view(moving, static_cast<float>(i));
    EXPECT_EQ(moving.seen.size(), 8u);
    EXPECT_EQ(moving.seen.front().yaw, 9.f);
    s.view(moving, 0);  // fell out: asked again, it is only remembered
    EXPECT_TRUE(moving.tables.empty());
    // Yaw 9 is still remembered, so this second request builds its table.
    s.view(moving, 9);
    EXPECT_EQ(moving.tables.size(), 1u);
}

TEST(Reprojection, SameBytesWithOneWorkerOrEight) {
    Scene s;
    // Five entries of different widths, so a wrong table index changes the picture.
    const std::uint8_t widths[] = {4, 6, 8, 5, 7};
    SeamState seams;
    seams.seams.faces[0] = {1, 15.0f};
    seams.seams.faces[2] = {1, 17.0f};
    seams.seams.faces[3] = {1, 16.0f};
    seams.seams.faces[5] = {1, 16.5f};
    seams.table = widths;
    for (const std::optional<SeamState>& state : {std::optional<SeamState>{}, {seams}}) {
        SCOPED_TRACE(state ? "seams" : "no seams");
        // 67 rows do not divide evenly among 8 workers, so the shares differ in size. The wide
        // view takes in several faces and their seams.
        const RayBasis b = ray_basis(view_rotation({}, 60, 20), 150, 120, 67);
        const RgbaImage one = render_rows_direct(s.layout, s.frames, b, 120, 67, state, 1);
        const RgbaImage eight = render_rows_direct(s.layout, s.frames, b, 120, 67, state, 8);
        EXPECT_EQ(one.pixels, eight.pixels);
        // The key must describe the same picture and view as the direct rendering above: Scene's
        // 104 × 32 picture with 32-pixel faces and a margin of 4, and the angles given to
        // ray_basis.
        ReprojectionKey key;
        key.source = {104, 32, 32, 32, 4};
        key.yaw = 60;
        key.pitch = 20;
        key.fov = 150;
        key.width = 120;
        key.height = 67;
        // The seam columns are part of the key because the table is built for them; rendering with
        // another state than the table's would mix two geometries.
        if (state) key.seams = state->seams;
        const ReprojectionTable t = build_eac_table(key, s.layout, key.seams);
        const RgbaImage t1 = render_from_table(t, s.layout, s.frames, state, 1);
        const RgbaImage t8 = render_from_table(t, s.layout, s.frames, state, 8);
        EXPECT_EQ(t1.pixels, t8.pixels);
        // With seams the direct path samples normalised directions; positions may differ in
        // the last bit there.
        if (!state) EXPECT_EQ(t1.pixels, one.pixels);
    }
}

TEST(Reprojection, BrokenGeometryAndPicturesGiveBlack) {
    Scene s;
    ReprojectionCache cache;
    for (float fov : {kNan, kInf}) {
        // Asked three times, as the cache treats a geometry that comes back differently from a new
        // one.
        for (int i = 0; i < 3; ++i) {
            const RgbaImage img = reproject_360_cpu(cache, s.layout, s.frames, 20, 20, std::nullopt,
                                                    std::nullopt, kInf, 0, fov);
            // The size must be right even when no ray is: 20 × 20 pixels of 4 bytes. Each fourth
            // byte is alpha, which stays 255. The ASSERT ends the test at the first wrong byte
            // instead of reporting hundreds.
            ASSERT_EQ(img.pixels.size(), 20u * 20 * 4);
            for (std::size_t p = 0; p < img.pixels.size(); ++p)
                ASSERT_EQ(img.pixels[p], p % 4 == 3 ? 255 : 0);
        }
    }
    // Tracks not decoded: black, still opaque.
    const std::vector<DecodedFrame> none{DecodedFrame{}, DecodedFrame{}};
    const RgbaImage img =
        reproject_360_cpu(cache, s.layout, none, 16, 16, std::nullopt, std::nullopt, 0, 0, 90);
    for (std::size_t p = 0; p < img.pixels.size(); ++p)
        ASSERT_EQ(img.pixels[p], p % 4 == 3 ? 255 : 0);
}

TEST(Reprojection, DualFisheye) {
    ReprojectionCache cache;
    const std::vector<DecodedFrame> none;
    // Without a picture this path returns nothing, where reproject_360_cpu returns a black image,
    // so a caller has to check before using the result.
    EXPECT_FALSE(reproject_lrv_cpu(cache, none, 0, 0, 90, 64, 32, std::nullopt));
    const std::vector<DecodedFrame> empty{DecodedFrame{}};
    EXPECT_FALSE(reproject_lrv_cpu(cache, empty, 0, 0, 90, 64, 32, std::nullopt));

    const std::vector<DecodedFrame> frames{test_picture(80, 40, test_texture)};
    const auto first = reproject_lrv_cpu(cache, frames, 10, 5, 90, 64, 32, std::nullopt);
    ASSERT_TRUE(first);
    // One key only: the two requests without a picture left nothing behind in the cache.
    EXPECT_EQ(cache.seen.size(), 1u);
    EXPECT_TRUE(cache.tables.empty());
    const auto second = reproject_lrv_cpu(cache, frames, 10, 5, 90, 64, 32, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(cache.tables.size(), 1u);
    EXPECT_TRUE(cache.seen.empty());
    EXPECT_EQ(first->pixels, second->pixels);
    // The centre pixel looks straight ahead: the centre of the left lens.
    const auto centre = reproject_lrv_cpu(cache, frames, 0, 0, 90, 17, 17, std::nullopt);
    ASSERT_TRUE(centre);
    // The 80 × 40 picture holds two lenses of 40 × 40, so the left one is centred at (20, 20).
    const Rgbf want = nv12_sample_rgb(frames[0], 20, 20);
    const std::uint8_t* px = centre->pixels.data() + (8 * 17 + 8) * 4;
    // Rounding to a byte moves a value by up to 0.5; the rest of the tolerance is for float error.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k] * 255, 0.51);
}

}  // namespace
