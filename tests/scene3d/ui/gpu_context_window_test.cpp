// The window's GL context under X: 4.5 core where the driver offers it, 3.3 core when only that
// exists (MESA_GL_VERSION_OVERRIDE=3.3), the version recorded for the windows, the splat pipeline
// made only on the first, meshes on both, and a frame with both paint steps drawn.
#include <gtest/gtest.h>
#include <imgui.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scene3d/ui/mesh_gpu_paint.hpp"
#include "scene3d/ui/splat_gpu_paint.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/shell.hpp"
#include "tests/support_ui/child_process.hpp"
#include "tests/support_ui/test_display.hpp"

namespace {

// Opens the window, tries both pipelines on the first frame, queues one splat and one mesh paint
// over the window on the first two frames, then closes; prints what it found.
class ProbeApp final : public platform::App {
  public:
    void update(platform::Frame& frame) override {
        if (frames_ == 0) {
            const platform::gl::Version v = platform::gl::window_version();
            auto splats = splat_pipeline(platform::gl::window_api(), v);
            auto mesh = mesh_pipeline(platform::gl::window_api());
            if (splats) splats_ = *splats;
            if (mesh) mesh_ = *mesh;
            std::printf("context %d.%d splats %s mesh %s\n", v.major, v.minor,
                        splats ? "yes" : "no", mesh ? "yes" : "no");
            std::fflush(stdout);
        }
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        if (mesh_) {
            auto model = std::make_shared<MeshModel>();
            model->vertices = {{-0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 0},
                               {0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 0},
                               {0.0f, 0.5f, 0.5f, 0, 0, 1, 0, 0}};
            model->indices = {0, 1, 2};
            model->groups = {{0, 3, 0}};
            model->textures = {MeshTexture{{200, 50, 50, 255}, 1, 1}};
            MeshPaint p;
            p.mesh = model;
            p.mesh_version = 1;
            p.vp = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            p.size = {static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y)};
            queue_mesh_paint(list, {0, 0}, size, mesh_, p);
        }
        if (splats_) {
            SplatPaint p;
            p.data = std::make_shared<const std::vector<float>>(std::vector<float>{
                0, 10, 0, std::bit_cast<float>(0xFFFFFFFFu), 0.1f, 0, 0, 0.1f, 0, 0.1f, 0, 0});
            p.order = std::make_shared<const std::vector<std::uint32_t>>(1, 0u);
            p.data_version = p.order_version = 1;
            p.viewport = {size.x, size.y};
            p.focal = size.x;
            p.count = 1;
            queue_splat_paint(list, {0, 0}, size, splats_, p);
        }
        if (++frames_ >= 3) frame.close();
    }

  private:
    int frames_ = 0;
    std::shared_ptr<SplatGpu> splats_;
    std::shared_ptr<MeshGpu> mesh_;
};

// The child's side: runs only when the parent test starts this program for it.
TEST(GpuWindowChild, Probe) {
    if (std::getenv("OSTRALE_GPU_WINDOW_CHILD") == nullptr) GTEST_SKIP() << "run by the parent";
    platform::NativeOptions options;
    options.inner_size = platform::Size2{320, 240};
    const int code = platform::run_native("ostrale-gpu-probe", options,
                                          [] { return std::make_unique<ProbeApp>(); });
    EXPECT_EQ(code, 0);
}

TEST(GpuWindow, FourFiveThenThreeThreeFallback) {
    std::string why;
    auto display = test_ui::TestDisplay::open(640, 480, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Case {
        const char* name;
        test_ui::EnvOverrides env;
        const char* want;
    };
    const Case cases[] = {
        {"4.5 core", {}, "context 4.5 splats yes mesh yes"},
        {"only 3.3", {{"MESA_GL_VERSION_OVERRIDE", "3.3"}}, "context 3.3 splats no mesh yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_ui::EnvOverrides env = display->env();
        env.emplace_back("OSTRALE_GPU_WINDOW_CHILD", "1");
        env.insert(env.end(), c.env.begin(), c.env.end());
        const auto run =
            test_ui::run_process({self, "--gtest_filter=GpuWindowChild.Probe"}, env, 60.0);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.want), std::string::npos) << run.out << run.err;
    }
}

}  // namespace
