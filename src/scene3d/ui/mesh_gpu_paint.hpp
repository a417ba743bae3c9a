// The mesh renderer as the 3D render view uses it (GLSL 3.30: any context the window gets):
// made once, shared behind a lock with the paint steps it queues. Each step draws the mesh with
// depth into the renderer's own off-screen framebuffer (the GUI's framebuffer and viewport set
// back after), then lays that picture over the view's rectangle with premultiplied alpha.
#pragma once

#include <imgui.h>

#include <memory>
#include <mutex>
#include <span>

#include "base/result.hpp"
#include "scene3d/mesh_gpu.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/mesh_renderer.hpp"

struct MeshGpu {
    std::mutex lock;  // held for each whole prepare and paint step
    MeshBufferState state;
    std::unique_ptr<platform::MeshRenderer> gl;
};

// The renderer on the current context. Errors: MeshRenderer::create's.
Result<std::shared_ptr<MeshGpu>> mesh_pipeline(const platform::gl::Api* api);

// One texture per MeshTexture, replacing the renderer's list; returns how many were made. Called
// by draw_mesh for each new mesh version (the lock held).
std::uint32_t upload_mesh_textures(platform::MeshRenderer& gl,
                                   std::span<const MeshTexture> textures);

// The prepare step: uploads a new mesh version, (re)makes the off-screen targets for the view's
// pixel size (16 at least on each side), writes the uniform and draws the off-screen pass. True
// when the pass was drawn.
bool draw_mesh(MeshGpu& gpu, const MeshPaint& paint);
// The paint step: the off-screen picture over the current viewport; nothing before a target
// exists.
void blit_mesh(MeshGpu& gpu);

// Queues one paint request over [min, max] (points) of `list` (prepare then paint when the frame
// renders, GUI state restored after). `paint.size` should be the rectangle's size in pixels. UI
// thread only; the request is kept until the next frame queues one.
void queue_mesh_paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::shared_ptr<MeshGpu> gpu,
                      MeshPaint paint);
