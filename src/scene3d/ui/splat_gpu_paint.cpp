// The splat renderer's GL device and its paint steps.
#include "scene3d/ui/splat_gpu_paint.hpp"

#include <deque>

#include "platform/gui/gl_paint.hpp"

namespace {

struct GlSplatDevice final : SplatDevice {
    explicit GlSplatDevice(platform::SplatRenderer& r) : gl(r) {}
    void create_data(std::span<const float> data) override { gl.create_data(data); }
    void create_order(std::span<const std::uint32_t> order) override { gl.create_order(order); }
    void write_order(std::span<const std::uint32_t> order) override { gl.write_order(order); }
    // The bindings are made at each draw.
    void create_bind() override {}
    void write_uniform(const SplatUniform& u) override { gl.write_uniform(u.words); }
    platform::SplatRenderer& gl;
};

struct PendingSplat {
    std::shared_ptr<SplatGpu> gpu;
    SplatPaint paint;
};

// Requests of the frame being built; those of the frame before are dropped when the next frame
// queues its first (by then it has been rendered). Never destroyed: its requests may own GL
// objects that must not be released after the context has gone.
struct SplatFrame {
    int frame = -1;
    std::deque<PendingSplat> requests;
};
SplatFrame& splat_frame() {
    static auto* f = new SplatFrame;
    return *f;
}

void splat_paint_step(void* user, const platform::GlPaintArea&) {
    auto* p = static_cast<PendingSplat*>(user);
    if (!p->gpu) return;
    splat_buffers(*p->gpu, p->paint);
    draw_splats(*p->gpu, p->paint);
}

}  // namespace

Result<std::shared_ptr<SplatGpu>> splat_pipeline(const platform::gl::Api* api,
                                                 platform::gl::Version version) {
    auto gl = platform::SplatRenderer::create(api, version);
    if (!gl) return fail(gl.error());
    auto gpu = std::make_shared<SplatGpu>();
    gpu->gl = std::move(*gl);
    return gpu;
}

void splat_buffers(SplatGpu& gpu, const SplatPaint& paint) {
    std::lock_guard lock(gpu.lock);
    if (!gpu.gl) return;
    GlSplatDevice device(*gpu.gl);
    splat_buffers(gpu.state, paint, device);
}

void draw_splats(SplatGpu& gpu, const SplatPaint& paint) {
    std::lock_guard lock(gpu.lock);
    if (!gpu.gl) return;
    gpu.gl->draw(splat_draw_count(gpu.state, paint.count));
}

void queue_splat_paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::shared_ptr<SplatGpu> gpu,
                       SplatPaint paint) {
    SplatFrame& f = splat_frame();
    const int frame = ImGui::GetFrameCount();
    if (f.frame != frame) {
        f.requests.clear();
        f.frame = frame;
    }
    f.requests.push_back({std::move(gpu), std::move(paint)});
    platform::add_gl_paint(list, min, max, splat_paint_step, &f.requests.back());
}
