// The 360 views drawn by the GPU program on an off-screen 3.3 core context, read back from a
// framebuffer object and held against the processor's reprojection.
#include "platform/gui/video360_renderer.hpp"

#include <EGL/egl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gui/headless_gl.hpp"
#include "tests/support/video360_test_support.hpp"
#include "video/video360.hpp"
#include "video_window/video360_gpu.hpp"
#include "video_window/ui/video360_paint.hpp"

namespace {

using platform::Video360Renderer;

// One context for the whole file: made once, current on the test thread.
struct Context {
    // Null when the context could not be made; error then says why, and NEED_GL prints it.
    std::unique_ptr<platform::HeadlessGl> gl;
    std::string error;
};
// The static is filled on the first call and a failure is not retried, so later tests report the
// same error. Each call makes the 3.3 context current again, which matters once another test has
// switched to a different one.
Context& context() {
    static Context c = [] {
        Context made;
        auto r = platform::HeadlessGl::create(3, 3);
        if (r)
            made.gl = std::move(*r);
        else
            made.error = r.error();
        return made;
    }();
    if (c.gl) c.gl->make_current();
    return c;
}

// Declares gl in the test that uses it. ASSERT_NE returns from the enclosing function, so the
// macro fits only functions returning void, and a machine without a context fails the test rather
// than skipping it.
#define NEED_GL()                                                               \
    const platform::gl::Api* gl = context().gl ? context().gl->api() : nullptr; \
    ASSERT_NE(gl, nullptr) << context().error

// An RGBA8 (or sRGB8_ALPHA8) colour target of w × h, bound while it lives.
struct Target {
    // Held by reference, so the entry points must outlive the target.
    const platform::gl::Api& gl;
    GLuint fbo = 0, tex = 0;
    std::uint32_t width, height;
    bool srgb;
    // Leaves the framebuffer bound and the viewport set to its full size, so the next draw lands
    // in it with no further setup. A second target made meanwhile takes over the binding.
    Target(const platform::gl::Api& api, std::uint32_t w, std::uint32_t h, bool encoded = false)
        : gl(api), width(w), height(h), srgb(encoded) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(w),
                     static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        // With this on, GL treats what the shader writes to an sRGB attachment as linear and
        // encodes it while storing.
        if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glDisable(GL_SCISSOR_TEST);
        // Pixels that no draw covers read back as 255, 0, 255 and so fail the comparisons.
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target() {
        // This switch is context state, not part of the framebuffer, so it would otherwise stay on
        // for whatever is drawn next. Framebuffer 0 is bound afterwards, not the one that was
        // bound before this target.
        glDisable(GL_FRAMEBUFFER_SRGB);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
    }
    // Asks about whichever framebuffer is bound at the moment, so call it before anything else
    // binds another.
    bool complete() const {
        return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // RGBA rows top to bottom.
    std::vector<std::uint8_t> read() const {
        // Like complete(), this works on the current binding: the target must still be the bound
        // one.
        glFinish();
        std::vector<std::uint8_t> px(std::size_t{width} * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                     GL_UNSIGNED_BYTE, px.data());
        std::vector<std::uint8_t> flipped(px.size());
        const std::size_t row = std::size_t{width} * 4;
        // glReadPixels delivers the bottom row first, while the processor's images start at the
        // top. At height 36, output row 0 is copied from row 35.
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(px.data() + (height - 1 - y) * row, row, flipped.data() + y * row);
        return flipped;
    }
};

// A failure is recorded without stopping the test and null comes back, so callers must assert on
// the result before using it.
std::shared_ptr<Video360Renderer> renderer(const platform::gl::Api& gl, bool srgb = false) {
    auto r = Video360Renderer::create(gl, video360_vertex_glsl(), video360_fragment_glsl(), srgb);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : nullptr;
}

// A picture with smooth luma and chroma that differ between tracks and faces.
DecodedFrame smooth_picture(std::uint32_t w, std::uint32_t h, int seed) {
    // The data is NV12: w * h luma bytes, then half as many for chroma. 208 by 64 gives 13312 +
    // 6656 = 19968 bytes. Luma stays within 26 to 226 and chroma within 68 to 188, so no cast to a
    // byte overflows.
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t{w} * h * 3 / 2);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            f.data[std::size_t{y} * w + x] = static_cast<std::uint8_t>(
                126 + 100 * std::sin(0.11 * x + 0.07 * y + seed) * std::cos(0.05 * y - 0.3 * seed));
    // Chroma starts right after the luma plane, with one pair of bytes per block of 2 by 2 pixels.
    // The first of the pair varies only with x and the second only with y, so swapping them would
    // change the colours.
    std::uint8_t* c = f.data.data() + std::size_t{w} * h;
    for (std::uint32_t y = 0; y < h / 2; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            c[2 * (y * (w / 2) + x)] =
                static_cast<std::uint8_t>(128 + 60 * std::sin(0.09 * x + seed));
            c[2 * (y * (w / 2) + x) + 1] =
                static_cast<std::uint8_t>(128 + 60 * std::cos(0.13 * y - seed));
        }
    return f;
}

std::vector<platform::Nv12Picture> pictures_of(const std::vector<DecodedFrame>& frames) {
    std::vector<platform::Nv12Picture> p;
    for (const DecodedFrame& f : frames) p.push_back({f.data, f.width, f.height});
    return p;
}

// Draws one view into a target of its own and copies the pixels out before that target is
// destroyed. The two sRGB arguments are separate on purpose: one picks the attachment's format,
// the other goes into the packed globals, and a test may combine them freely.
std::vector<std::uint8_t> gpu_view(const platform::gl::Api& gl, Video360Renderer& r,
                                   const Video360Geometry& g, const Video360View& v,
                                   std::uint32_t w, std::uint32_t h, bool srgb_target = false,
                                   bool srgb_flag = false) {
    Target t(gl, w, h, srgb_target);
    EXPECT_TRUE(t.complete());
    r.draw(v.slot, pack_video360_globals(g, v, srgb_flag), video360_yuv(YuvMatrix::Bt709));
    return t.read();
}

struct Scene {
    // The pictures must match this layout: their 208 columns are 3 * 64 + 2 * 8, and their height
    // is 64.
    EacLayout layout = test_layout(64, 8, 64);
    // Different seeds make the two tracks differ, so a view sampled from the wrong track does not
    // match.
    std::vector<DecodedFrame> frames{smooth_picture(208, 64, 0), smooth_picture(208, 64, 3)};
};

// Face coordinates of the processor's face for the ray of pixel (i, j); none off every face.
std::optional<float> edge_distance(const EacLayout& l, const RayBasis& b, std::uint32_t i,
                                   std::uint32_t j) {
    // The ray for a pixel is the origin plus i steps across and j steps down. It is not
    // normalised, and the basis must come from the same view and size as the images being
    // compared.
    const Vec3f d{b.origin[0] + i * b.step_x[0] + j * b.step_y[0],
                  b.origin[1] + i * b.step_x[1] + j * b.step_y[1],
                  b.origin[2] + i * b.step_x[2] + j * b.step_y[2]};
    // Starts afresh on each call, so the answer does not depend on the pixel asked about before.
    int hint = -1;
    const auto hit = locate_face(l, d, hint);
    if (!hit) return std::nullopt;
    // Gives 1 at a face's centre and 0 on its edge: eu = 0.9 with ev = -0.2 gives 0.1, which is
    // nearer than kAwayFromEdge and gets skipped.
    return 1.0f - std::max(std::fabs(hit->eu), std::fabs(hit->ev));
}

// Per channel, away from face edges (more than 6 % of a face from any edge, four pixels of a
// 64-pixel face), the GPU matches the processor within 3 levels of 255.
constexpr int kTolerance = 3;
// Measured in the units of edge_distance, where a face spans 2 from edge to edge: 0.12 / 2 is 6 %,
// or 3.84 pixels of 64.
constexpr float kAwayFromEdge = 0.12f;

// The compiled program's block has the size and member offsets the packing writes.
TEST(Video360Renderer, ShaderBlockLayoutIsThePackedOne) {
    NEED_GL();
    // These three queries are looked up by name through EGL, which needs no more than their
    // function types; the assertion below catches a null before any is called.
    const auto block_iv = reinterpret_cast<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>(
        eglGetProcAddress("glGetActiveUniformBlockiv"));
    const auto indices =
        reinterpret_cast<PFNGLGETUNIFORMINDICESPROC>(eglGetProcAddress("glGetUniformIndices"));
    const auto uniforms_iv =
        reinterpret_cast<PFNGLGETACTIVEUNIFORMSIVPROC>(eglGetProcAddress("glGetActiveUniformsiv"));
    ASSERT_TRUE(block_iv && indices && uniforms_iv);
    // Compile status is not read here: a shader that fails to compile shows up as a failed link
    // below. The length is passed along because a string_view need not end in a zero byte.
    const auto shader = [&](GLenum kind, std::string_view text) {
        const GLuint sh = gl->CreateShader(kind);
        const char* src = text.data();
        const auto len = static_cast<GLint>(text.size());
        gl->ShaderSource(sh, 1, &src, &len);
        gl->CompileShader(sh);
        return sh;
    };
    const GLuint program = gl->CreateProgram();
    const GLuint vs = shader(GL_VERTEX_SHADER, video360_vertex_glsl());
    const GLuint fs = shader(GL_FRAGMENT_SHADER, video360_fragment_glsl());
    gl->AttachShader(program, vs);
    gl->AttachShader(program, fs);
    gl->LinkProgram(program);
    GLint linked = 0;
    gl->GetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    const GLuint block = gl->GetUniformBlockIndex(program, "Globals");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    block_iv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, static_cast<GLint>(sizeof(Video360Globals)));
    const char* names[] = {"orientation",   "params",           "geom",
                           "frame",         "faces[0].forward", "faces[0].right",
                           "faces[0].down", "faces[1].forward", "faces[5].down"};
    // Members lie 16 bytes apart and a face takes three of them, 48 bytes. The faces start at 64,
    // so faces[1].forward is at 64 + 48 = 112 and faces[5].down at 64 + 5 * 48 + 32 = 336.
    const GLint want[] = {0, 16, 32, 48, 64, 80, 96, 112, 336};
    GLuint idx[9];
    indices(program, 9, names, idx);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        // A name the linked program does not know yields this index, and asking for its offset
        // would be an error.
        ASSERT_NE(idx[i], GL_INVALID_INDEX);
        GLint offset = -1;
        uniforms_iv(program, 1, &idx[i], GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(offset, want[i]);
    }
    gl->DeleteShader(vs);
    gl->DeleteShader(fs);
    gl->DeleteProgram(program);
}

TEST(Video360Renderer, EacViewsMatchTheProcessorAwayFromFaceEdges) {
    NEED_GL();
    Scene s;
    auto r = renderer(*gl);
    ASSERT_TRUE(r);
    const auto pics = pictures_of(s.frames);
    // One upload serves all the cases below, since only the view changes between them.
    r->upload(pics, 1.0);
    ASSERT_TRUE(r->has_textures());
    const Video360Geometry g = eac_geometry(s.layout);
    struct Case {
        const char* name;
        float yaw, pitch, fov;
        std::optional<Vec3f> vertical;
        float mount;
    };
    const Case cases[] = {
        {"front", 0, 0, 100, std::nullopt, 0},
        {"right and up", 75, -20, 90, std::nullopt, 0},
        {"behind, wide", 200, 30, 120, std::nullopt, 0},
        {"looking down, narrow", -40, 70, 60, std::nullopt, 0},
        {"levelled", 30, 10, 100, Vec3f{0.25f, 0.93f, 0.12f}, 0},
        {"levelled, mounted a quarter turn", 120, 5, 100, Vec3f{0.9f, 0.1f, 0.2f}, 90},
    };
    // The first two share the aspect 0.5625 at different resolutions; the third has 0.5, so a
    // mix-up in the aspect cannot hide.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{64, 36}, {128, 72}, {64, 32}};
    for (const Case& c : cases) {
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            const std::optional<Quatf> orientation = view_orientation(c.vertical, c.mount);
            Video360View v;
            // The packed view always needs a quaternion, so a missing orientation becomes the
            // identity; the processor's side takes the empty optional itself.
            v.orientation = orientation.value_or(Quatf{1, 0, 0, 0});
            v.yaw = c.yaw;
            v.pitch = c.pitch;
            v.fov = c.fov;
            // Height over width, the inverse of the usual ratio: 36 / 64 = 0.5625.
            v.aspect = static_cast<float>(h) / static_cast<float>(w);
            const auto got = gpu_view(*gl, *r, g, v, w, h);
            ReprojectionCache fresh;  // first sight of a geometry: the direct path
            const RgbaImage want = reproject_360_cpu(fresh, s.layout, s.frames, w, h, std::nullopt,
                                                     orientation, c.yaw, c.pitch, c.fov);
            ASSERT_EQ(want.width, w);
            ASSERT_EQ(want.height, h);
            // Built from the same orientation, angles and size as both images, so edge_distance
            // judges the very ray each pixel was drawn from.
            const RayBasis basis =
                ray_basis(view_rotation(orientation, c.yaw, c.pitch), c.fov, w, h);
            std::size_t compared = 0, worst = 0;
            int worst_diff = 0;
            for (std::uint32_t j = 0; j < h; ++j)
                for (std::uint32_t i = 0; i < w; ++i) {
                    const auto dist = edge_distance(s.layout, basis, i, j);
                    if (!dist || *dist < kAwayFromEdge) continue;
                    const std::size_t o = (std::size_t{j} * w + i) * 4;
                    for (int k = 0; k < 3; ++k) {
                        const int diff = std::abs(int(got[o + k]) - int(want.pixels[o + k]));
                        // worst is a byte offset, divided by 4 for the message: 520 means pixel
                        // 130, which at width 64 is column 2 of row 2.
                        if (diff > worst_diff) worst_diff = diff, worst = o;
                    }
                    EXPECT_EQ(got[o + 3], 255);
                    ++compared;
                }
            EXPECT_LE(worst_diff, kTolerance) << "at pixel " << worst / 4;
            // Guards against passing on nothing: if the edge filter dropped nearly all pixels,
            // worst_diff would stay 0. At 64 by 36 more than 768 of the 2304 pixels must be
            // compared.
            EXPECT_GT(compared, std::size_t{w} * h / 3);
        }
    }
}

// An EAC recording of a smooth colour field, with margins of a chroma found on no face: near
// every face edge (cube edges between the two tracks' faces, next to the margins, included) the
// card's view stays within a few levels of the field's exact colours.
TEST(Video360Renderer, NoSeamLinesAtTheFaceEdges) {
    NEED_GL();
    const EacLayout layout = test_layout(128, 16, 136);
    const std::vector<DecodedFrame> frames = smooth_eac_pictures(layout);
    auto r = renderer(*gl);
    ASSERT_TRUE(r);
    r->upload(pictures_of(frames), 1.0);
    ASSERT_TRUE(r->has_textures());
    const Video360Geometry g = eac_geometry(layout);
    constexpr std::uint32_t w = 320, h = 180;
    for (const SeamView& c : kSeamViews) {
        SCOPED_TRACE(c.name);
        Video360View v;
        v.yaw = c.yaw;
        v.pitch = c.pitch;
        v.fov = 100.0f;
        v.aspect = static_cast<float>(h) / w;
        const auto got = gpu_view(*gl, *r, g, v, w, h);
        // No orientation is given here, matching the view above, whose orientation is left at its
        // default.
        const RayBasis b = ray_basis(view_rotation(std::nullopt, c.yaw, c.pitch), 100.0f, w, h);
        const EdgeError e = smooth_edge_error(layout, got, b, w, h, 0.05f);
        EXPECT_LE(e.worst, 4);
        // As above, a minimum count keeps the error bound from holding merely because no pixel was
        // near an edge.
        EXPECT_GT(e.compared, 1000u);
    }
}

// The window asks for 4.5 core first: the program draws the same there as on 3.3.
TEST(Video360Renderer, SameViewOnA45CoreContext) {
    NEED_GL();
    Scene s;
    const Video360Geometry g = eac_geometry(s.layout);
    Video360View v;
    v.yaw = 40.0f;
    v.pitch = 15.0f;
    auto r33 = renderer(*gl);
    ASSERT_TRUE(r33);
    r33->upload(pictures_of(s.frames), 0.0);
    const auto on33 = gpu_view(*gl, *r33, g, v, 64, 36);
    // Released while the 3.3 context is still current, because GL calls go to whichever context is
    // current at the time.
    r33.reset();
    {
        // Kept to the end of the run: closing a context ends the EGL display both share.
        static auto made = platform::HeadlessGl::create(4, 5);
        ASSERT_TRUE(made) << made.error();
        ASSERT_TRUE((*made)->make_current());
        // The entry points come from the new context, not from the one NEED_GL fetched.
        const platform::gl::Api* gl45 = (*made)->api();
        ASSERT_NE(gl45, nullptr);
        auto r45 = renderer(*gl45);
        ASSERT_TRUE(r45);
        r45->upload(pictures_of(s.frames), 0.0);
        // Both sides are drawn by the same program from the same input, so the bytes must be
        // equal, with no tolerance.
        EXPECT_EQ(gpu_view(*gl45, *r45, g, v, 64, 36), on33);
    }
    context();  // the file's 3.3 context current again
}

TEST(Video360Renderer, FisheyeViewsMatchTheProcessor) {
    NEED_GL();
    const std::vector<DecodedFrame> frames{smooth_picture(256, 128, 1)};
    auto r = renderer(*gl);
    ASSERT_TRUE(r);
    r->upload(pictures_of(frames), 0.5);
    const Video360Geometry g = fisheye_geometry(256, 128);
    struct Case {
        float yaw, pitch, fov;
        std::optional<Vec3f> vertical;
    };
    const Case cases[] = {
        {0, 0, 100, {}}, {170, 20, 90, {}}, {60, -30, 110, Vec3f{0.1f, 0.9f, 0.3f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        const std::uint32_t w = 64, h = 36;
        const std::optional<Quatf> orientation = view_orientation(c.vertical, 0);
        Video360View v;
        v.orientation = orientation.value_or(Quatf{1, 0, 0, 0});
        v.yaw = c.yaw;
        v.pitch = c.pitch;
        v.fov = c.fov;
        v.aspect = 36.0f / 64.0f;
        const auto got = gpu_view(*gl, *r, g, v, w, h);
        ReprojectionCache fresh;
        const auto want =
            reproject_lrv_cpu(fresh, frames, c.yaw, c.pitch, c.fov, w, h, orientation);
        ASSERT_TRUE(want);
        const RayBasis b = ray_basis(view_rotation(orientation, c.yaw, c.pitch), c.fov, w, h);
        int worst = 0;
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) {
                // Where the ray passes from one lens to the other the two sides may differ.
                Vec3f d{b.origin[0] + i * b.step_x[0] + j * b.step_y[0],
                        b.origin[1] + i * b.step_x[1] + j * b.step_y[1],
                        b.origin[2] + i * b.step_x[2] + j * b.step_y[2]};
                // The ray's length varies over the picture, so z is divided by it before the test
                // below. A unit z under 0.05 lies within about 3 degrees of the plane z = 0, where
                // the lenses meet.
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (std::fabs(d[2] / len) < 0.05f) continue;
                const std::size_t o = (std::size_t{j} * w + i) * 4;
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(got[o + k]) - int(want->pixels[o + k])));
            }
        EXPECT_LE(worst, kTolerance);
    }
}

TEST(Video360Renderer, LimitedRangeBlackAndWhiteAndTheSrgbTarget) {
    NEED_GL();
    const EacLayout layout = test_layout(32, 0, 32);
    const Video360Geometry g = eac_geometry(layout);
    // In limited range 16 is black and 235 is white; 126 is a grey between them, where the sRGB
    // curve bends the value most visibly.
    for (const int luma : {16, 235, 126}) {
        SCOPED_TRACE(luma);
        const std::vector<DecodedFrame> frames{
            test_picture(96, 32, [&](auto, auto) { return luma; }),
            test_picture(96, 32, [&](auto, auto) { return luma; })};
        // 16 gives 0, 235 gives 1, and 126 gives 110 / 219 = 0.502, which is about 128 of 255.
        const float full = (static_cast<float>(luma) - 16.0f) / 219.0f;
        for (const bool srgb : {false, true}) {
            SCOPED_TRACE(srgb ? "sRGB target" : "plain target");
            auto r = renderer(*gl, srgb);
            ASSERT_TRUE(r);
            r->upload(pictures_of(frames), 0.0);
            Video360View v;
            v.aspect = 0.5f;
            // The sRGB target with the flag: linear values written, encoded again on output.
            const auto plain = gpu_view(*gl, *r, g, v, 16, 8, srgb, srgb);
            for (std::size_t o = 0; o < plain.size(); o += 4)
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(plain[o + k], full * 255.0f, 1.0f);
            // The comparison below is about a renderer made for sRGB, so the plain pass ends here.
            if (!srgb) continue;
            // The same linear values into a plain target read darker: the sRGB decoding curve.
            const auto linear = gpu_view(*gl, *r, g, v, 16, 8, false, true);
            // The standard sRGB decoding, straight near black and a power above. For luma 126,
            // 0.502 becomes about 0.216, so the target reads about 55 where the encoded one read
            // 128.
            const float lin =
                full <= 0.04045f ? full / 12.92f : std::pow((full + 0.055f) / 1.055f, 2.4f);
            for (std::size_t o = 0; o < linear.size(); o += 4)
                ASSERT_NEAR(linear[o], lin * 255.0f, 1.0f);
        }
    }
}

TEST(Video360Renderer, TexturesOnlyForPicturesTheCardTakes) {
    NEED_GL();
    // The limit differs from card to card, so the oversized case is built from the value this one
    // reports.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    ASSERT_GT(max_side, 0);
    const auto side = static_cast<std::uint32_t>(max_side);
    struct Case {
        const char* name;
        std::uint32_t w, h;
    };
    // NV12 shares one chroma pair among 2 by 2 pixels, so odd sides do not fit it. The last case
    // adds 2 rather than 1: with an even limit the width stays even and only the size can be the
    // reason for refusal.
    const Case cases[] = {
        {"odd width", 103, 32},
        {"odd height", 104, 33},
        {"one row", 104, 1},
        {"wider than the card allows", side + 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DecodedFrame> frames{
            test_picture(c.w, c.h, [](auto, auto) { return 100; })};
        auto r = renderer(*gl);
        ASSERT_TRUE(r);
        r->upload(pictures_of(frames), 0.0);
        EXPECT_FALSE(r->has_textures());
        EXPECT_EQ(r->uploads(), 0u);
        // The refusal must also leave no GL error behind, as handing an oversized picture to
        // glTexImage2D would.
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

        // Through the owner's preparation: false, so the processor draws.
        std::shared_ptr<Video360Gpu> gpu;
        EXPECT_FALSE(draw_video360(gpu, gl, false, fisheye_geometry(c.w, c.h), frames, 0.0));
        // A later time with the same gpu must be refused as well, not mistaken for a picture
        // already in place.
        EXPECT_FALSE(draw_video360(gpu, gl, false, fisheye_geometry(c.w, c.h), frames, 1.0));
    }
    // Without entry points there is no GPU path at all.
    std::shared_ptr<Video360Gpu> none;
    const std::vector<DecodedFrame> good{test_picture(96, 32, [](auto, auto) { return 100; })};
    EXPECT_FALSE(draw_video360(none, nullptr, false, fisheye_geometry(96, 32), good, 0.0));
    EXPECT_FALSE(none);
}

TEST(Video360Renderer, OneUploadPerTimeAndUndecodedTracksKeepTheirLayer) {
    NEED_GL();
    Scene s;
    const Video360Geometry g = eac_geometry(s.layout);
    std::shared_ptr<Video360Gpu> gpu;
    // gpu starts null and is filled by this call. The second call repeats the time, so it must
    // draw from the same upload: one upload, with one layer written for each of the two tracks.
    ASSERT_TRUE(draw_video360(gpu, gl, false, g, s.frames, 1.0));
    ASSERT_TRUE(draw_video360(gpu, gl, false, g, s.frames, 1.0));
    Video360Renderer& r = *gpu->renderer;
    EXPECT_EQ(r.uploads(), 1u);
    EXPECT_EQ(r.layer_writes(), 2u);

    Video360View front;  // track 0's front face
    Video360View back;   // track 1's back face
    back.yaw = 180.0f;
    // Taken before the next upload, as the reference for which layer changed.
    const auto front_before = gpu_view(*gl, r, g, front, 32, 18);
    const auto back_before = gpu_view(*gl, r, g, back, 32, 18);

    // Only track 1 decoded at the next time: layer 0 keeps its picture, layer 1 changes.
    std::vector<DecodedFrame> next{DecodedFrame{}, smooth_picture(208, 64, 7)};
    ASSERT_TRUE(draw_video360(gpu, gl, false, g, next, 2.0));
    EXPECT_EQ(r.uploads(), 2u);
    // Two writes from the first upload plus one for track 1.
    EXPECT_EQ(r.layer_writes(), 3u);
    EXPECT_EQ(gpu_view(*gl, r, g, front, 32, 18), front_before);
    EXPECT_NE(gpu_view(*gl, r, g, back, 32, 18), back_before);
}

// Runs the paint steps an ImGui frame recorded, as the toolkit's renderer does.
void run_paint_steps(const ImDrawData& data) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        // ImDrawCallback_ResetRenderState is a marker value, not a function, and calling it would
        // crash. Commands without a callback are skipped too, so nothing but the recorded
        // callbacks draws.
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState)
                cmd.UserCallback(list, &cmd);
    }
}

TEST(Video360Renderer, SeventeenViewsInOneFrameDrawSeventeenDirections) {
    NEED_GL();
    Scene s;
    const Video360Geometry g = eac_geometry(s.layout);
    std::shared_ptr<Video360Gpu> gpu;
    ASSERT_TRUE(draw_video360(gpu, gl, false, g, s.frames, 1.0));

    // Tiles side by side make a frame of 272 by 16 pixels.
    constexpr int kViews = 17, kTile = 16;
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {float(kViews * kTile), float(kTile)};
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    // The returned pixels go unused; the call is made because it builds the font atlas, which
    // NewFrame expects to find when no renderer backend is set up.
    io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    std::vector<Video360View> views(kViews);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        ImGui::NewFrame();
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        for (int i = 0; i < kViews; ++i) {
            // All views are recorded before any of them is drawn, so each gets a slot of its own,
            // 0 to 16. Views that shared one would come out facing the same way.
            views[i].slot = static_cast<std::uint32_t>(i);
            // Yaws run from 0 to 336 in the first frame and from 7 to 343 in the second. No value
            // occurs twice, so a tile drawn with another view's globals, or with those of the
            // frame before, does not match.
            views[i].yaw = 21.0f * static_cast<float>(i) + 7.0f * static_cast<float>(frame);
            views[i].fov = 80.0f;
            views[i].aspect = 1.0f;
            paint_video360(*gpu, list, {float(i * kTile), 0},
                           {float((i + 1) * kTile), float(kTile)}, views[i]);
        }
        ImGui::Render();
        Target t(*gl, kViews * kTile, kTile);
        run_paint_steps(*ImGui::GetDrawData());
        // Must come before the gpu_view calls below: each binds a target of its own and leaves
        // framebuffer 0 bound, after which t could no longer be read.
        const auto frame_px = t.read();
        for (int i = 0; i < kViews; ++i) {
            SCOPED_TRACE(i);
            const auto alone = gpu_view(*gl, *gpu->renderer, g, views[i], kTile, kTile);
            // Rows of the frame are 272 pixels wide and tile i starts 16 * i into them: row 1 of
            // tile 2 begins at pixel 272 + 32 = 304, byte 1216. The match must be exact.
            for (int y = 0; y < kTile; ++y)
                ASSERT_TRUE(std::equal(
                    alone.begin() + y * kTile * 4, alone.begin() + (y + 1) * kTile * 4,
                    frame_px.begin() + (std::size_t(y) * kViews * kTile + i * kTile) * 4));
        }
    }
    ImGui::DestroyContext(imgui);
}

}  // namespace
