// The mesh renderer's GL device and its paint steps.
#include "scene3d/ui/mesh_gpu_paint.hpp"

#include <deque>
#include <vector>

#include "platform/gui/gl_paint.hpp"

namespace {

// Carries the calls of draw_mesh_rules over to the GL renderer. It holds only a reference, so
// draw_mesh builds one for each draw while the lock is held.
struct GlMeshDevice final : MeshDevice {
    explicit GlMeshDevice(platform::MeshRenderer& r) : gl(r) {}
    void create_buffers(std::span<const MeshVertex> vertices,
                        std::span<const std::uint32_t> indices) override {
        // The renderer takes raw bytes: size_bytes is the vertex count times sizeof(MeshVertex),
        // so the length follows the cast.
        gl.create_buffers(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(vertices.data()),
                                          vertices.size_bytes()),
            indices);
    }
    std::uint32_t upload_textures(std::span<const MeshTexture> textures) override {
        return upload_mesh_textures(gl, textures);
    }
    void create_target(std::uint32_t w, std::uint32_t h) override { gl.create_target(w, h); }
    void write_uniform(const MeshUniform& u) override { gl.write_uniform(u.words); }
    void begin_pass() override { gl.begin_pass(); }
    void draw_group(const MeshGroup& g) override {
        gl.draw_group(g.first_index, g.index_count, g.material);
    }
    void end_pass() override { gl.end_pass(); }
    platform::MeshRenderer& gl;
};

struct PendingMesh {
    // Shared ownership keeps the renderer alive until the request is cleared, even if the window
    // lets go of it first.
    std::shared_ptr<MeshGpu> gpu;
    MeshPaint paint;
};

// As for the splats: the frame's requests, never destroyed.
struct MeshFrame {
    int frame = -1;
    std::deque<PendingMesh> requests;
};
MeshFrame& mesh_frame() {
    static auto* f = new MeshFrame;
    return *f;
}

// Runs when the frame renders. draw_mesh and blit_mesh each take the lock themselves, and
// std::mutex is not recursive, so it must not be held here.
void mesh_paint_step(void* user, const platform::GlPaintArea&) {
    auto* p = static_cast<PendingMesh*>(user);
    if (!p->gpu) return;
    draw_mesh(*p->gpu, p->paint);
    blit_mesh(*p->gpu);
}

}  // namespace

Result<std::shared_ptr<MeshGpu>> mesh_pipeline(const platform::gl::Api* api) {
    auto gl = platform::MeshRenderer::create(api);
    if (!gl) return fail(gl.error());
    auto gpu = std::make_shared<MeshGpu>();
    gpu->gl = std::move(*gl);
    return gpu;
}

std::uint32_t upload_mesh_textures(platform::MeshRenderer& gl,
                                   std::span<const MeshTexture> textures) {
    std::vector<platform::MeshRenderer::Texture> list;
    list.reserve(textures.size());
    for (const MeshTexture& t : textures) list.push_back({t.pixels, t.width, t.height});
    return gl.upload_textures(list);
}

bool draw_mesh(MeshGpu& gpu, const MeshPaint& paint) {
    std::lock_guard lock(gpu.lock);
    if (!gpu.gl) return false;
    GlMeshDevice device(*gpu.gl);
    return draw_mesh_rules(gpu.state, paint, device);
}

void blit_mesh(MeshGpu& gpu) {
    std::lock_guard lock(gpu.lock);
    if (!gpu.gl || !gpu.state.target) return;
    gpu.gl->blit();
}

void queue_mesh_paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::shared_ptr<MeshGpu> gpu,
                      MeshPaint paint) {
    MeshFrame& f = mesh_frame();
    const int frame = ImGui::GetFrameCount();
    // The first request of a new frame drops the earlier ones, so a pointer handed out below is
    // good only until a later frame queues.
    if (f.frame != frame) {
        f.requests.clear();
        f.frame = frame;
    }
    // A deque's push_back leaves its other elements where they are, so the addresses given to
    // add_gl_paint for earlier requests of this frame stay valid; a vector could move them.
    f.requests.push_back({std::move(gpu), std::move(paint)});
    platform::add_gl_paint(list, min, max, mesh_paint_step, &f.requests.back());
}
