// A system that offers only OpenGL 3.3, as Mesa's MESA_GL_VERSION_OVERRIDE=3.3 makes it (set
// here before the first context when the environment does not say otherwise). The 4.5 request
// fails, 3.3 is made, the splat pipeline is refused before any 4.30 shader is compiled, and
// meshes still draw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "scene3d/ui/mesh_gpu_paint.hpp"
#include "scene3d/ui/splat_gpu_paint.hpp"
#include "base/i18n.hpp"
#include "platform/gui/headless_gl.hpp"

namespace {

TEST(GpuFallback, OnlyOpenGl33) {
    // Mesa reads the override when the process makes its first context, which is this test's.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 0);
    const std::string override_env = std::getenv("MESA_GL_VERSION_OVERRIDE");
    if (override_env != "3.3")
        GTEST_SKIP() << "MESA_GL_VERSION_OVERRIDE is " << override_env << ", not 3.3";
    if (platform::HeadlessGl::create(4, 5))
        GTEST_SKIP() << "the GL driver ignores MESA_GL_VERSION_OVERRIDE: a 4.5 context was made";
    const std::uint8_t saved = LANG.load();
    LANG = 1;

    auto made = platform::HeadlessGl::create(3, 3);
    ASSERT_TRUE(made) << made.error();
    auto& ctx = *made;
    EXPECT_EQ(ctx->version().major, 3);
    EXPECT_EQ(ctx->version().minor, 3);
    const platform::gl::Api* gl = ctx->api();
    ASSERT_NE(gl, nullptr);

    auto splats = splat_pipeline(gl, ctx->version());
    ASSERT_FALSE(splats);
    EXPECT_EQ(splats.error(), "Splats need OpenGL 4.3 (context 3.3).");
    // Nothing was compiled: no GL error is pending either.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    // The mesh programs are GLSL 3.30.
    auto mesh = mesh_pipeline(gl);
    ASSERT_TRUE(mesh) << mesh.error();
    LANG = saved;
}

}  // namespace
