/*
 * Checks on the CPU what the GPU renderers for splats and meshes are fed and when. A cloud is
 * packed into floats by pack_splat_data, a SplatPaint becomes a uniform block, and splat_footprint
 * and splat_vertex compute from both what the vertex stage draws. The upload rules run against
 * fake devices that log each call. Their state object lives across a sequence of frames, so the
 * expected log of a step depends on the steps before it.
 */
#include "scene3d/splat_gpu.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "scene3d/mesh_gpu.hpp"

namespace {

// The count is read from c.positions because pos has already been moved from.
SplatCloud cloud_of(std::vector<std::array<float, 3>> pos, std::vector<std::array<float, 6>> cov,
                    std::vector<std::uint32_t> colours) {
    SplatCloud c;
    c.positions = std::move(pos);
    c.covariances = std::move(cov);
    c.colours = std::move(colours);
    c.total_count = c.positions.size();
    return c;
}

// Each splat takes 12 floats: position in 0–2, colour bits in 3, the six covariance terms in 4–9
// and zeros in 10–11. The second splat thus starts at 12 and has its colour at 15.
TEST(SplatPack, TwelveWordsPerSplatWithTheColourBitsKept) {
    const SplatCloud c =
        cloud_of({{1, 2, 3}, {4, 5, 6}}, {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {1, 0, 0, 1, 0, 1}},
                 {0xFFC00001u, 0x80402010u});
    auto data = pack_splat_data(c);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 24u);
    const std::vector<float> first(data->begin(), data->begin() + 12);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(first[2], 3.0f);
    // These colour bits form a NaN when read as a float, and NaN never equals itself, so the
    // comparison goes through the bits. Packing must copy the bits too; converting the integer to
    // a float value would lose them.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(first[3]), 0xFFC00001u);
    EXPECT_EQ(first[4], 0.1f);
    EXPECT_EQ(first[7], 0.4f);
    EXPECT_EQ(first[8], 0.5f);
    EXPECT_EQ(first[9], 0.6f);
    EXPECT_EQ(first[10], 0.0f);
    EXPECT_EQ(first[11], 0.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*data)[15]), 0x80402010u);
    EXPECT_EQ((*data)[12], 4.0f);
    // An empty cloud is a success with an empty array, not a failure.
    EXPECT_TRUE(pack_splat_data(SplatCloud{})->empty());
}

// Camera at the origin looking north (+y), up +z; 200 × 200 points, focal 100.
SplatPaint camera_paint() {
    SplatPaint p;
    // The screen centre is (100, 100), and at a depth of 10 the focal length of 100 makes one
    // world unit 10 points wide.
    p.viewport = {200, 200};
    p.focal = 100;
    p.size_squared = 1;
    return p;
}

std::vector<float> one_splat(std::array<float, 3> pos, std::array<float, 6> cov,
                             std::uint32_t colour) {
    return *pack_splat_data(cloud_of({pos}, {cov}, {colour}));
}

TEST(SplatVertexStage, FootprintCutOffsAndWidening) {
    // One splat seen by the fixed camera. e1 and e2 are the half-axes of the drawn ellipse in
    // points, three standard deviations each, and alpha_out is the opacity after any widening.
    struct Case {
        const char* name;
        std::array<float, 3> pos;
        std::array<float, 6> cov;  // xx, xy, xz, yy, yz, zz
        std::uint32_t alpha;       // high byte of the colour
        bool drawn;
        float e1, e2, alpha_out;  // checked when drawn (e1 < 0: not checked)
    };
    // At 10 m the screen covariance is 100·Σ (x and z) + 0.15 on the diagonal.
    const Case cases[] = {
        {"behind the camera", {0, -5, 0}, {0.1f, 0, 0, 0.1f, 0, 0.1f}, 255, false, 0, 0, 0},
        {"closer than 0.1", {0, 0.09f, 0}, {0.1f, 0, 0, 0.1f, 0, 0.1f}, 255, false, 0, 0, 0},
        {"at 0.1", {0, 0.1f, 0}, {1e-6f, 0, 0, 1e-6f, 0, 1e-6f}, 255, true, -1, 0, 1},
        {"isotropic",
         {0, 10, 0},
         {0.1f, 0, 0, 0.1f, 0, 0.1f},
         255,
         true,
         3 * std::sqrt(10.15f),
         3 * std::sqrt(10.15f),
         1},
        {"below 0.9 point widened, alpha divided",
         {0, 10, 0},
         {-0.00141f, 0, 0, 0, 0, -0.00141f},
         255,
         true,
         0.9f,
         0.9f,
         0.1f},
        {"alpha just above 0.008 after widening",
         {0, 10, 0},
         {-0.00141f, 0, 0, 0, 0, -0.00141f},
         21,
         true,
         0.9f,
         0.9f,
         21.0f / 2550},
        {"alpha below 0.008 after widening",
         {0, 10, 0},
         {-0.00141f, 0, 0, 0, 0, -0.00141f},
         20,
         false,
         0,
         0,
         0},
        {"alpha below 0.008", {0, 10, 0}, {0.1f, 0, 0, 0.1f, 0, 0.1f}, 2, false, 0, 0, 0},
        {"599 points",
         {0, 10, 0},
         {399, 0, 0, 1, 0, 399},
         255,
         true,
         3 * std::sqrt(39900.15f),
         3 * std::sqrt(39900.15f),
         1},
        {"past 600 points", {0, 10, 0}, {400, 0, 0, 1, 0, 400}, 255, false, 0, 0, 0},
        {"needle", {0, 10, 0}, {1, 0, 0, 0, 0, -0.0014f}, 255, false, 0, 0, 0},
        {"thin but short is kept",
         {0, 10, 0},
         {0.1f, 0, 0, 0, 0, -0.0014f},
         255,
         true,
         3 * std::sqrt(10.15f),
         0.9f,
         1 / (0.9f / 0.3f)},
    };
    const SplatUniform u = splat_uniform(camera_paint());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha goes in the top byte and red in the lowest: 0xFF8040 reads as red 0x40, green
        // 0x80, blue 0xFF.
        const auto data = one_splat(c.pos, c.cov, (c.alpha << 24) | 0x00FF8040u);
        const auto fp = splat_footprint(u, data, 0);
        ASSERT_EQ(fp.has_value(), c.drawn);
        // A rejected splat has no footprint to compare. Where one is expected, the ASSERT above
        // has already stopped the test if it is missing.
        if (!fp) continue;
        if (c.e1 >= 0) {
            // The tolerance scales with the expected size, because the half-axes run from 0.9 to
            // about 599 points.
            EXPECT_NEAR(fp->e1, c.e1, 1e-3f * c.e1);
            EXPECT_NEAR(fp->e2, c.e2, 2e-3f * c.e2);
        }
        EXPECT_NEAR(fp->colour[3], c.alpha_out, 2e-3f);
        EXPECT_NEAR(fp->colour[0], 0x40 / 255.0f, 1e-6f);
        EXPECT_NEAR(fp->colour[1], 0x80 / 255.0f, 1e-6f);
        EXPECT_NEAR(fp->colour[2], 1.0f, 1e-6f);
    }
}

// Screen y grows downwards. The point (1, 10, 0.5) lands at x = 100 + 100·1/10 = 110 and y = 100 -
// 100·0.5/10 = 95. The model transform comes first: 2·(1, 2.5, 0) + (0, 5, 0) = (2, 10, 0), which
// lands at x = 120.
TEST(SplatVertexStage, CentreAxesAndModelTransform) {
    SplatPaint p = camera_paint();
    struct Case {
        const char* name;
        std::array<std::array<float, 3>, 3> model;
        std::array<float, 3> translation;
        std::array<float, 3> pos;
        std::array<float, 6> cov;
        std::array<float, 2> centre, axis;  // axis[0] = -1: off the axis, not checked
    };
    // An isotropic footprint has no preferred direction, so a fixed axis (1, 0) is expected there
    // rather than the result of normalising a zero vector.
    const Case cases[] = {
        {"right and above",
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
         {0, 0, 0},
         {1, 10, 0.5f},
         {0.1f, 0, 0, 0.1f, 0, 0.1f},
         {110, 95},
         {-1, 0}},
        {"isotropic axis",
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
         {0, 0, 0},
         {0, 10, 0},
         {0.2f, 0, 0, 0.2f, 0, 0.2f},
         {100, 100},
         {1, 0}},
        {"tilted",
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
         {0, 0, 0},
         {0, 10, 0},
         {0.1f, 0, 0.05f, 0.1f, 0, 0.1f},
         {100, 100},
         {0.70710678f, 0.70710678f}},
        {"scaled by two and moved",
         {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
         {0, 5, 0},
         {1, 2.5f, 0},
         {0.1f, 0, 0, 0.1f, 0, 0.1f},
         {120, 100},
         {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.model = c.model;
        p.translation = c.translation;
        // Rebuilt for each case because the model matrix and translation travel in the uniform,
        // not in the packed data.
        const SplatUniform u = splat_uniform(p);
        const auto data = one_splat(c.pos, c.cov, 0xFFFFFFFFu);
        const auto fp = splat_footprint(u, data, 0);
        ASSERT_TRUE(fp);
        EXPECT_NEAR(fp->centre[0], c.centre[0], 1e-3f);
        EXPECT_NEAR(fp->centre[1], c.centre[1], 1e-3f);
        if (c.axis[0] < 0) continue;
        EXPECT_NEAR(fp->axis[0], c.axis[0], 1e-5f);
        EXPECT_NEAR(fp->axis[1], c.axis[1], 1e-5f);
    }
}

TEST(SplatVertexStage, StripCornersAndDefaults) {
    const SplatUniform u = splat_uniform(camera_paint());
    const auto data = one_splat({0, 10, 0}, {0.1f, 0, 0, 0.1f, 0, 0.1f}, 0xFFFFFFFFu);
    // The data holds a single splat, so entry 0 is valid and entry 5 points past the end.
    const std::vector<std::uint32_t> order = {0, 5};
    const float e = 3 * std::sqrt(10.15f);
    // Triangle strip order: vertices 0, 1, 2 and then 1, 2, 3 form the two halves of the quad.
    // Another order would leave part of it uncovered.
    const std::array<std::array<float, 2>, 4> corners = {{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    for (std::uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const SplatVertex out = splat_vertex(u, data, order, 0, v);
        EXPECT_EQ(out.uv, corners[v]);
        // Centre (100, 100); the minor axis (0, 1)·e points down the screen, up in clip space.
        EXPECT_NEAR(out.clip[0], corners[v][0] * e / 100, 1e-4f);
        EXPECT_NEAR(out.clip[1], -corners[v][1] * e / 100, 1e-4f);
        EXPECT_EQ(out.clip[2], 0.0f);
        EXPECT_EQ(out.colour[3], 1.0f);
    }
    // An order entry past the data, and an instance past the order, give the default.
    for (const std::uint32_t instance : {1u, 2u}) {
        const SplatVertex out = splat_vertex(u, data, order, instance, 3);
        // With w = 1 a depth of -3 lies outside the clip volume, so nothing is rasterised for such
        // an instance.
        EXPECT_EQ(out.clip, (std::array<float, 4>{0, 0, -3, 1}));
        EXPECT_EQ(out.colour, (std::array<float, 4>{0, 0, 0, 0}));
    }
}

// Each three-component vector takes four words, following the 16-byte alignment of uniform blocks.
// The matrix rows start at words 0, 4 and 8, the translation at 12, the camera axes at 16, 20 and
// 24, and the camera position at 28. Words 32–35 are focal length, viewport and squared size. A
// field moved here has to move in the shader as well.
TEST(SplatUniformTest, FieldsInBlockOrder) {
    SplatPaint p = camera_paint();
    p.model = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    p.translation = {10, 11, 12};
    p.campos = {13, 14, 15};
    p.size_squared = 4;
    const SplatUniform u = splat_uniform(p);
    EXPECT_EQ(u.words[0], 1);
    EXPECT_EQ(u.words[3], 0);
    EXPECT_EQ(u.words[4], 4);
    EXPECT_EQ(u.words[10], 9);
    EXPECT_EQ(u.words[12], 10);
    EXPECT_EQ(u.words[16], 1);  // right
    EXPECT_EQ(u.words[22], 1);  // up
    EXPECT_EQ(u.words[25], 1);  // fwd
    EXPECT_EQ(u.words[28], 13);
    EXPECT_EQ((std::array<float, 4>{u.words[32], u.words[33], u.words[34], u.words[35]}),
              (std::array<float, 4>{100, 200, 200, 4}));
}

// Records what the rules ask of the device.
struct FakeSplatDevice : SplatDevice {
    // Entries stand in call order, so comparing the log checks the sequence as well as which calls
    // were made.
    std::vector<std::string> log;
    void create_data(std::span<const float> d) override {
        log.push_back("data " + std::to_string(d.size()));
    }
    void create_order(std::span<const std::uint32_t> o) override {
        log.push_back("new order " + std::to_string(o.size()));
    }
    void write_order(std::span<const std::uint32_t> o) override {
        log.push_back("write order " + std::to_string(o.size()));
    }
    void create_bind() override { log.push_back("bind"); }
    void write_uniform(const SplatUniform&) override { log.push_back("uniform"); }
};

TEST(SplatBufferRules, VersionsCapacityAndEmptyArrays) {
    // Each call allocates a new array, so rows with an unchanged version still pass a different
    // pointer. No upload is expected there, hence the version decides and not the address.
    auto data = [](std::size_t splats) {
        return std::make_shared<const std::vector<float>>(splats * SPLAT_WORDS, 0.0f);
    };
    auto order = [](std::size_t n) {
        return std::make_shared<const std::vector<std::uint32_t>>(n, 0u);
    };
    struct Step {
        const char* name;
        std::shared_ptr<const std::vector<float>> data;
        std::uint64_t data_version;
        std::shared_ptr<const std::vector<std::uint32_t>> order;
        std::uint64_t order_version;
        std::int32_t count;
        std::vector<std::string> log;
        std::uint32_t drawn;
    };
    // One renderer through a sequence of frames.
    const Step steps[] = {
        {"data before any order: no binding",
         data(10),
         1,
         nullptr,
         0,
         10,
         {"data 120", "uniform"},
         0},
        {"first order", data(10), 1, order(10), 1, 10, {"new order 10", "bind", "uniform"}, 10},
        {"same versions: only the uniform", data(10), 1, order(10), 1, 10, {"uniform"}, 10},
        {"count above the uploaded length", data(10), 1, order(10), 1, 50, {"uniform"}, 10},
        {"negative count", data(10), 1, order(10), 1, -3, {"uniform"}, 0},
        {"shorter order written in place",
         data(10),
         1,
         order(4),
         2,
         4,
         {"write order 4", "uniform"},
         4},
        {"longer order recreates",
         data(10),
         1,
         order(12),
         3,
         12,
         {"new order 12", "bind", "uniform"},
         12},
        {"empty arrays change nothing",
         std::make_shared<const std::vector<float>>(),
         2,
         std::make_shared<const std::vector<std::uint32_t>>(),
         4,
         12,
         {"uniform"},
         12},
        {"a smaller cloud: new data, the view asks for 0",
         data(3),
         3,
         nullptr,
         4,
         0,
         {"data 36", "bind", "uniform"},
         0},
        {"its order fits in place", data(3), 3, order(3), 5, 3, {"write order 3", "uniform"}, 3},
    };
    // Declared outside the loop because capacity, uploaded length and versions must carry over
    // from frame to frame.
    SplatBufferState state;
    FakeSplatDevice device;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SplatPaint p = camera_paint();
        p.data = s.data;
        p.data_version = s.data_version;
        p.order = s.order;
        p.order_version = s.order_version;
        p.count = s.count;
        // Only the log restarts for each frame; the buffer state does not.
        device.log.clear();
        splat_buffers(state, p, device);
        EXPECT_EQ(device.log, s.log);
        // The requested count is clamped to the uploaded order: 50 becomes 10 and -3 becomes 0.
        EXPECT_EQ(splat_draw_count(state, s.count), s.drawn);
    }
    // Writing 3 entries in place leaves the capacity at the largest order so far.
    EXPECT_EQ(state.order_capacity, 12u);
}

// The mesh counterpart of the recording device. It also logs the start and end of the pass, so a
// draw placed outside them would show.
struct FakeMeshDevice : MeshDevice {
    std::vector<std::string> log;
    void create_buffers(std::span<const MeshVertex> v, std::span<const std::uint32_t> i) override {
        log.push_back("buffers " + std::to_string(v.size()) + " " + std::to_string(i.size()));
    }
    std::uint32_t upload_textures(std::span<const MeshTexture> t) override {
        log.push_back("textures " + std::to_string(t.size()));
        // Reports every texture as uploaded.
        return static_cast<std::uint32_t>(t.size());
    }
    void create_target(std::uint32_t w, std::uint32_t h) override {
        log.push_back("target " + std::to_string(w) + "x" + std::to_string(h));
    }
    void write_uniform(const MeshUniform&) override { log.push_back("uniform"); }
    void begin_pass() override { log.push_back("pass"); }
    void draw_group(const MeshGroup& g) override {
        log.push_back("group " + std::to_string(g.first_index));
    }
    void end_pass() override { log.push_back("end"); }
};

// Geometry and textures are sent again when the version changes, the render target when the size
// changes, and the uniform on every frame. The group with material 5 never appears in a log
// because the mesh has just one texture.
TEST(MeshRules, UploadOncePerVersionTargetsPerSize) {
    auto mesh = std::make_shared<MeshModel>();
    mesh->vertices.resize(4);
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->groups = {{0, 3, 0}, {3, 3, 5}};  // the second names a material that does not exist
    mesh->textures.resize(1);
    struct Step {
        const char* name;
        std::shared_ptr<const MeshModel> mesh;
        std::uint64_t version;
        std::array<std::uint32_t, 2> size;
        std::vector<std::string> log;
        bool drawn;
    };
    // Without a mesh the target and uniform are still prepared, but no pass begins and the result
    // is false. A width of 8 is raised to 16, and the last row asks for 8 again without a new
    // target, so the raised size must not count as a change. That row also passes the same mesh
    // object with a new version, which is enough to upload everything again.
    const Step steps[] = {
        {"no mesh yet: targets only", nullptr, 0, {100, 50}, {"target 100x50", "uniform"}, false},
        {"first mesh",
         mesh,
         1,
         {100, 50},
         {"buffers 4 6", "textures 1", "uniform", "pass", "group 0", "end"},
         true},
        {"same version and size", mesh, 1, {100, 50}, {"uniform", "pass", "group 0", "end"}, true},
        {"narrow view: 16 pixels at least",
         mesh,
         1,
         {8, 50},
         {"target 16x50", "uniform", "pass", "group 0", "end"},
         true},
        {"new version",
         mesh,
         2,
         {8, 50},
         {"buffers 4 6", "textures 1", "uniform", "pass", "group 0", "end"},
         true},
    };
    MeshBufferState state;
    FakeMeshDevice device;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        MeshPaint p;
        p.mesh = s.mesh;
        p.mesh_version = s.version;
        p.size = s.size;
        device.log.clear();
        // The log is filled by this call, so it is compared afterwards.
        EXPECT_EQ(draw_mesh_rules(state, p, device), s.drawn);
        EXPECT_EQ(device.log, s.log);
    }
}

// The 16 values of vp come first in their given order, then the rows of m at words 16, 20 and 24
// and t at 28, each padded with a zero to four words.
TEST(MeshRules, UniformLayout) {
    MeshPaint p;
    // Each element gets its own value, so word 15 must hold 16.
    for (int i = 0; i < 16; ++i) p.vp[i] = static_cast<float>(i + 1);
    p.m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    p.t = {10, 11, 12};
    const MeshUniform u = mesh_uniform(p);
    EXPECT_EQ(u.words[15], 16);
    EXPECT_EQ((std::array<float, 4>{u.words[16], u.words[17], u.words[18], u.words[19]}),
              (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(u.words[24], 7);
    EXPECT_EQ(u.words[27], 0);
    EXPECT_EQ((std::array<float, 4>{u.words[28], u.words[29], u.words[30], u.words[31]}),
              (std::array<float, 4>{10, 11, 12, 0}));
    // Words 32–35 are constants here: nothing this test sets in the paint feeds them.
    EXPECT_EQ((std::array<float, 4>{u.words[32], u.words[33], u.words[34], u.words[35]}),
              (std::array<float, 4>{-0.35f, -0.45f, 0.82f, 0}));
}

}  // namespace
