/*
 * Checks the arithmetic that turns a rectangle and its clip from display points into GL viewport
 * and scissor numbers, and the windowless contexts drawing is done in. The first test needs no GL.
 * The others create a context, stop at once if that fails, and call GL by two routes: entry points
 * from the context's table, and plain calls such as glClear. Both act on whichever context is
 * current, so the order of creating, dropping and making current matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gui/gl_api.hpp"
#include "platform/gui/gl_paint.hpp"
#include "platform/gui/headless_gl.hpp"

namespace {

TEST(GlPaintArea, ViewportAndScissorInFramebufferPixels) {
    struct Case {
        const char* name;
        ImVec2 min, max;
        ImVec4 clip;
        ImVec2 scale;
        // GL counts y from the bottom, so the wanted y is the display height less the rectangle's
        // lower edge, times the scale: 100 - 70 = 30, or 60 at twice the pixels. The clip {20, 30,
        // 60, 50} likewise starts at 20, 100 - 50 = 50 and measures 40 by 20.
        platform::GlPaintArea want;
    };
    // A 200 x 100 point display.
    const Case cases[] = {
        {"whole rectangle visible", {10, 20}, {110, 70}, {0, 0, 200, 100}, {1, 1},
         {10, 30, 100, 50, 0, 0, 200, 100}},
        {"clip inside the rectangle", {10, 20}, {110, 70}, {20, 30, 60, 50}, {1, 1},
         {10, 30, 100, 50, 20, 50, 40, 20}},
        {"twice the pixels", {10, 20}, {110, 70}, {0, 0, 200, 100}, {2, 2},
         {20, 60, 200, 100, 0, 0, 400, 200}},
        {"clip past the display is cut", {0, 0}, {50, 50}, {-10, -10, 300, 300}, {1, 1},
         {0, 50, 50, 50, 0, 0, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::GlPaintArea a =
            platform::gl_paint_area(c.min, c.max, c.clip, {0, 0}, {200, 100}, c.scale);
        EXPECT_EQ(a.x, c.want.x);
        EXPECT_EQ(a.y, c.want.y);
        EXPECT_EQ(a.width, c.want.width);
        EXPECT_EQ(a.height, c.want.height);
        EXPECT_EQ(a.clip_x, c.want.clip_x);
        EXPECT_EQ(a.clip_y, c.want.clip_y);
        EXPECT_EQ(a.clip_width, c.want.clip_width);
        EXPECT_EQ(a.clip_height, c.want.clip_height);
    }
}

TEST(HeadlessGl, CoreContextsDrawIntoAFramebufferAndReadBack) {
    for (const platform::gl::Version want : {platform::gl::Version{3, 3}, {4, 5}}) {
        SCOPED_TRACE(want.major * 10 + want.minor);
        auto made = platform::HeadlessGl::create(want.major, want.minor);
        ASSERT_TRUE(made) << made.error();
        auto& ctx = *made;
        EXPECT_TRUE(ctx->version().at_least(want.major, want.minor));
        const platform::gl::Api* gl = ctx->api();
        ASSERT_NE(gl, nullptr);

        GLuint fbo = 0, rb = 0;
        gl->GenFramebuffers(1, &fbo);
        gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl->GenRenderbuffers(1, &rb);
        gl->BindRenderbuffer(GL_RENDERBUFFER, rb);
        gl->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 2);
        gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        ASSERT_EQ(gl->CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
        glViewport(0, 0, 4, 2);
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<std::uint8_t> px(4 * 2 * 4);
        glReadPixels(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px[0], 255);
        // 0.5 of 255 is 127.5, which may be stored as 127 or 128, hence the tolerance.
        EXPECT_NEAR(px[1], 128, 1);
        EXPECT_EQ(px[2], 0);
        EXPECT_EQ(px[3], 255);
        gl->DeleteFramebuffers(1, &fbo);
        gl->DeleteRenderbuffers(1, &rb);
    }
}

}  // namespace

namespace {

TEST(HeadlessGl, AContextOutlivesAnotherOneDropped) {
    auto first = platform::HeadlessGl::create(3, 3);
    ASSERT_TRUE(first) << first.error();
    {
        auto second = platform::HeadlessGl::create(3, 3);
        ASSERT_TRUE(second) << second.error();
    }
    // Creating and dropping the second context may have left the first one not current, so it is
    // made current before any GL call.
    ASSERT_TRUE((*first)->make_current());
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE((*first)->version().at_least(3, 3));
}

}  // namespace
