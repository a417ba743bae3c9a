// The splat and mesh renderers drawn on an off-screen GL context and read back: a splat's colour
// and footprint against the C++ copy of its vertex stage, an order left from a larger cloud, a
// textured quad's texels and the background the blit leaves where nothing was drawn; a turning
// camera's frames each drawn in their own order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/gui/headless_gl.hpp"
#include "scene3d/splat_order.hpp"
#include "scene3d/ui/mesh_gpu_paint.hpp"
#include "scene3d/ui/splat_gpu_paint.hpp"

namespace {

constexpr int kSide = 64;

// A 64 × 64 RGBA8 framebuffer on a context of its own.
struct Target {
    std::unique_ptr<platform::HeadlessGl> ctx;
    const platform::gl::Api* gl = nullptr;
    GLuint fbo = 0, rb = 0;

    explicit Target(int major, int minor) {
        auto made = platform::HeadlessGl::create(major, minor);
        if (!made) return;
        ctx = std::move(*made);
        gl = ctx->api();
        if (gl == nullptr) return;
        gl->GenFramebuffers(1, &fbo);
        gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl->GenRenderbuffers(1, &rb);
        gl->BindRenderbuffer(GL_RENDERBUFFER, rb);
        gl->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
        gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glViewport(0, 0, kSide, kSide);
    }
    ~Target() {
        if (gl != nullptr) {
            gl->DeleteFramebuffers(1, &fbo);
            gl->DeleteRenderbuffers(1, &rb);
        }
    }
    void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Rows from the top, as the screen shows them.
    std::vector<std::uint8_t> read() {
        std::vector<std::uint8_t> up(kSide * kSide * 4), down(up.size());
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
        for (int y = 0; y < kSide; ++y) {
            std::copy_n(up.begin() + (kSide - 1 - y) * kSide * 4, kSide * 4,
                        down.begin() + y * kSide * 4);
        }
        return down;
    }
};

SplatPaint splat_scene(std::vector<float> data, std::vector<std::uint32_t> order) {
    SplatPaint p;
    p.viewport = {kSide, kSide};
    p.focal = 64;
    p.size_squared = 1;
    p.count = static_cast<std::int32_t>(order.size());
    p.data = std::make_shared<const std::vector<float>>(std::move(data));
    p.order = std::make_shared<const std::vector<std::uint32_t>>(std::move(order));
    p.data_version = 1;
    p.order_version = 1;
    return p;
}

std::vector<float> packed(std::array<float, 3> pos, std::array<float, 6> cov, std::uint32_t rgba) {
    SplatCloud c;
    c.positions = {pos};
    c.covariances = {cov};
    c.colours = {rgba};
    return *pack_splat_data(c);
}

TEST(SplatRenderer, OneSplatMatchesTheVertexStage) {
    Target t(4, 5);
    ASSERT_TRUE(t.ctx && t.gl);
    auto gpu = splat_pipeline(t.gl, t.ctx->version());
    ASSERT_TRUE(gpu) << gpu.error();
    // Right of and below the centre, tilted; orange, opaque.
    const SplatPaint p =
        splat_scene(packed({1, 10, -0.5f}, {0.12f, 0, 0.06f, 0.1f, 0, 0.08f}, 0xFF0080FFu), {0});
    t.clear(0, 0, 0);
    splat_buffers(**gpu, p);
    draw_splats(**gpu, p);
    const auto px = t.read();

    const SplatUniform u = splat_uniform(p);
    const auto fp = splat_footprint(u, *p.data, 0);
    ASSERT_TRUE(fp);
    const float m2 = fp->major[0] * fp->major[0] + fp->major[1] * fp->major[1];
    const float n2 = fp->minor[0] * fp->minor[0] + fp->minor[1] * fp->minor[1];
    int lit = 0, checked = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = x + 0.5f - fp->centre[0], dy = y + 0.5f - fp->centre[1];
            const float a = (dx * fp->major[0] + dy * fp->major[1]) / m2;
            const float b = (dx * fp->minor[0] + dy * fp->minor[1]) / n2;
            const float r2 = a * a + b * b;
            const std::uint8_t* got = &px[(y * kSide + x) * 4];
            if (got[0] > 0) ++lit;
            if (std::abs(r2 - 1.0f) < 0.1f) continue;  // the discard edge
            const float alpha = r2 > 1 ? 0.0f : fp->colour[3] * std::exp(-4.5f * r2);
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], fp->colour[c] * alpha * 255.0f, 2.5f);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked > 3000, true);
    const float area = 3.14159265f * fp->e1 * fp->e2;
    EXPECT_NEAR(lit, area, 0.15f * area);
    // The centre pixel is the splat's colour.
    const int cx = static_cast<int>(fp->centre[0]), cy = static_cast<int>(fp->centre[1]);
    EXPECT_NEAR(px[(cy * kSide + cx) * 4 + 0], 255, 12);
    EXPECT_NEAR(px[(cy * kSide + cx) * 4 + 1], 128, 8);
    EXPECT_NEAR(px[(cy * kSide + cx) * 4 + 2], 0, 2);
}

TEST(SplatRenderer, AnOrderPastTheDataDrawsOnlyWhatExists) {
    Target t(4, 5);
    ASSERT_TRUE(t.ctx && t.gl);
    auto gpu = splat_pipeline(t.gl, t.ctx->version());
    ASSERT_TRUE(gpu) << gpu.error();
    const auto data = packed({0, 10, 0}, {0.1f, 0, 0, 0.1f, 0, 0.1f}, 0xFFFFFFFFu);
    std::vector<std::vector<std::uint8_t>> pictures;
    std::uint64_t version = 1;
    // The same splat alone, then with entries of an earlier, larger cloud after it.
    for (const std::vector<std::uint32_t>& order :
         {std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{0, 1, 4000000000u, 7}}) {
        SplatPaint p = splat_scene(data, order);
        p.order_version = ++version;
        t.clear(0, 0, 0);
        splat_buffers(**gpu, p);
        draw_splats(**gpu, p);
        pictures.push_back(t.read());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_GT(pictures[0][(32 * kSide + 32) * 4], 200);
}

// The window's GPU path while the camera turns round two splats in a row: each frame sorts for
// its own camera, its order array (written again in place once no paint holds it, under a new
// version) drawn by one renderer kept from frame to frame gives the picture a new renderer draws
// from the serial sort of that camera, and the nearer splat covers the farther.
TEST(SplatRenderer, ATurningCameraDrawsEachFramesOwnOrder) {
    Target t(4, 5);
    ASSERT_TRUE(t.ctx && t.gl);
    auto kept = splat_pipeline(t.gl, t.ctx->version());
    ASSERT_TRUE(kept) << kept.error();
    SplatCloud cloud;
    cloud.positions = {{-0.4f, 0, 0}, {0.4f, 0, 0}};
    cloud.covariances = {{0.1f, 0, 0, 0.1f, 0, 0.1f}, {0.1f, 0, 0, 0.1f, 0, 0.1f}};
    cloud.colours = {0xFF0000FFu, 0xFF00FF00u};  // red, green
    cloud.total_count = 2;
    const auto data = std::make_shared<const std::vector<float>>(*pack_splat_data(cloud));
    SplatOrderState s;
    update_budget_subset(s, cloud, 0);
    const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    constexpr double kPi = 3.14159265358979323846;
    struct Turn {
        double yaw;
        bool red_in_front;  // looking along +x the red splat (at −0.4) is the nearer
    };
    for (const Turn turn : {Turn{kPi / 2 - 0.1, true}, Turn{3 * kPi / 2 + 0.1, false},
                            Turn{kPi / 2 + 0.1, true}, Turn{3 * kPi / 2 - 0.1, false}}) {
        SCOPED_TRACE(turn.yaw);
        const Vec3 f{std::sin(turn.yaw), std::cos(turn.yaw), 0};
        const Vec3 eye{-10 * f[0], -10 * f[1], 0};
        ASSERT_TRUE(order_for_camera(s, cloud, identity, 1, f, eye, true));
        auto scene = [&](std::shared_ptr<const std::vector<std::uint32_t>> order,
                         std::uint64_t version) {
            SplatPaint p;
            p.viewport = {kSide, kSide};
            p.focal = 64;
            p.data = data;
            p.data_version = 1;
            p.order = std::move(order);
            p.order_version = version;
            p.count = static_cast<std::int32_t>(p.order->size());
            p.fwd = {static_cast<float>(f[0]), static_cast<float>(f[1]), 0};
            p.right = {static_cast<float>(f[1]), static_cast<float>(-f[0]), 0};
            p.up = {0, 0, 1};
            p.campos = {static_cast<float>(eye[0]), static_cast<float>(eye[1]), 0};
            return p;
        };
        t.clear(0, 0, 0);
        {
            const SplatPaint p = scene(gpu_order(s, cloud, 1), s.order_version);
            splat_buffers(**kept, p);
            draw_splats(**kept, p);
        }
        const auto drawn = t.read();
        auto fresh = splat_pipeline(t.gl, t.ctx->version());
        ASSERT_TRUE(fresh) << fresh.error();
        const SplatPaint reference = scene(std::make_shared<const std::vector<std::uint32_t>>(
                                               sort_splats_by_depth(cloud, *s.subset, f).order),
                                           1);
        t.clear(0, 0, 0);
        splat_buffers(**fresh, reference);
        draw_splats(**fresh, reference);
        EXPECT_EQ(drawn, t.read());
        const std::uint8_t* centre = &drawn[(32 * kSide + 32) * 4];
        if (turn.red_in_front)
            EXPECT_GT(centre[0], centre[1] + 100);
        else
            EXPECT_GT(centre[1], centre[0] + 100);
    }
    EXPECT_LE(s.order_pool.size(), 2u) << "the arrays no paint holds are written again";
}

MeshPaint quad_scene(std::shared_ptr<const MeshModel> mesh) {
    MeshPaint p;
    p.mesh = std::move(mesh);
    p.mesh_version = 1;
    p.vp = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // world is clip space
    p.size = {kSide, kSide};
    p.light = {0, 0, 1};  // along the normal: lit by 1.05
    return p;
}

// A quad over the middle half of the view, facing the camera, with a 4 × 4 texture of 2 × 2
// blocks: red, green on the top, blue, grey below (blocks, so that filtering mixes a texel with
// its own colour at the quarter centres).
std::shared_ptr<MeshModel> textured_quad() {
    auto m = std::make_shared<MeshModel>();
    m->vertices = {{-0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 1},
                   {0.5f, -0.5f, 0.5f, 0, 0, 1, 1, 1},
                   {0.5f, 0.5f, 0.5f, 0, 0, 1, 1, 0},
                   {-0.5f, 0.5f, 0.5f, 0, 0, 1, 0, 0}};
    m->indices = {0, 1, 2, 0, 2, 3};
    m->groups = {{0, 6, 0}};
    MeshTexture tex;
    tex.width = tex.height = 4;
    const std::array<std::array<std::uint8_t, 4>, 4> block = {
        {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {100, 100, 100, 255}}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const auto& c = block[(y / 2) * 2 + x / 2];
            tex.pixels.insert(tex.pixels.end(), c.begin(), c.end());
        }
    }
    m->textures = {tex};
    return m;
}

void expect_pixel(const std::vector<std::uint8_t>& px, int x, int y, std::array<int, 3> want,
                  int tolerance) {
    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[(y * kSide + x) * 4 + c], want[c], tolerance);
}

TEST(MeshRenderer, TexturedQuadOverTheKeptBackground) {
    for (const auto& [major, minor] : {std::pair{4, 5}, std::pair{3, 3}}) {
        SCOPED_TRACE(major * 10 + minor);
        Target t(major, minor);
        ASSERT_TRUE(t.ctx && t.gl);
        auto gpu = mesh_pipeline(t.gl);
        ASSERT_TRUE(gpu) << gpu.error();
        const MeshPaint p = quad_scene(textured_quad());
        t.clear(0.0f, 0.0f, 1.0f);
        EXPECT_TRUE(draw_mesh(**gpu, p));
        // The off-screen pass gave the view's framebuffer back.
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), t.fbo);
        blit_mesh(**gpu);
        const auto px = t.read();
        // Each quarter shows its block times 1.05.
        expect_pixel(px, 24, 24, {210, 0, 0}, 3);
        expect_pixel(px, 40, 24, {0, 210, 0}, 3);
        expect_pixel(px, 24, 40, {0, 0, 210}, 3);
        expect_pixel(px, 40, 40, {105, 105, 105}, 3);
        // Outside the quad the background stays.
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{60, 30}, std::pair{30, 61}}) {
            expect_pixel(px, x, y, {0, 0, 255}, 0);
        }
    }
}

TEST(MeshRenderer, NearerFacesHideFartherOnesAndTheBlitNeedsATarget) {
    Target t(4, 5);
    ASSERT_TRUE(t.ctx && t.gl);
    auto gpu = mesh_pipeline(t.gl);
    ASSERT_TRUE(gpu) << gpu.error();
    t.clear(0, 0, 0);
    blit_mesh(**gpu);  // nothing prepared yet: nothing drawn
    EXPECT_EQ(t.read()[(32 * kSide + 32) * 4 + 3], 255);
    EXPECT_EQ(t.read()[(32 * kSide + 32) * 4 + 0], 0);

    // Two quads: a near grey one drawn first, a far red one after it.
    auto m = std::make_shared<MeshModel>();
    const auto quad = [&](float z, float half) {
        const auto base = static_cast<std::uint32_t>(m->vertices.size());
        m->vertices.push_back({-half, -half, z, 0, 0, 1, 0, 0});
        m->vertices.push_back({half, -half, z, 0, 0, 1, 0, 0});
        m->vertices.push_back({half, half, z, 0, 0, 1, 0, 0});
        m->vertices.push_back({-half, half, z, 0, 0, 1, 0, 0});
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m->indices.push_back(base + i);
    };
    quad(0.2f, 0.3f);
    quad(0.8f, 0.6f);
    m->groups = {{0, 6, 0}, {6, 6, 1}, {0, 6, 9}};  // the last names no material: skipped
    m->textures = {MeshTexture{{100, 100, 100, 255}, 1, 1}, MeshTexture{{200, 0, 0, 255}, 1, 1}};
    MeshPaint p = quad_scene(m);
    p.size = {8, 8};  // below 16: drawn at 16 and scaled into the view
    ASSERT_TRUE(draw_mesh(**gpu, p));
    EXPECT_EQ((*gpu)->state.target_size, (std::array<std::uint32_t, 2>{16, 16}));
    p.size = {kSide, kSide};
    ASSERT_TRUE(draw_mesh(**gpu, p));
    blit_mesh(**gpu);
    const auto px = t.read();
    expect_pixel(px, 32, 32, {105, 105, 105}, 3);
    expect_pixel(px, 32, 16, {210, 0, 0}, 3);
    expect_pixel(px, 1, 1, {0, 0, 0}, 0);
}

}  // namespace
