// The splat renderer as the 3D render view uses it: made once on a context that has storage
// buffers, shared behind a lock with the paint steps it queues in the view's draw list. Each
// step uploads what changed (the rules of splat_gpu.hpp) and draws the ordered splats over the
// view's rectangle inside the toolkit's render pass.
#pragma once

#include <imgui.h>

#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/splat_renderer.hpp"
#include "scene3d/splat_gpu.hpp"

struct SplatGpu {
    std::mutex lock;  // held for each whole prepare and paint step
    SplatBufferState state;
    std::unique_ptr<platform::SplatRenderer> gl;
};

// The renderer on the current context. A context below 4.3 gets none (the 4.30 program is not
// even compiled): the view then draws splats through the processor (splat_mesh_cpu) and says
// so. Errors: SplatRenderer::create's.
Result<std::shared_ptr<SplatGpu>> splat_pipeline(const platform::gl::Api* api,
                                                 platform::gl::Version version);

// The prepare step: uploads the data and order arrays when their versions changed and writes
// the uniform.
void splat_buffers(SplatGpu& gpu, const SplatPaint& paint);
// The paint step: draws min(uploaded order length, request count) splats into the current
// framebuffer and viewport.
void draw_splats(SplatGpu& gpu, const SplatPaint& paint);

// Queues one paint request over [min, max] (points) of `list`: when the frame renders, the
// prepare and paint steps run with the viewport on that rectangle and the GUI state is restored
// after. `paint.viewport` should be the rectangle's size in points. UI thread only; the request
// is kept until the next frame queues one.
void queue_splat_paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::shared_ptr<SplatGpu> gpu,
                       SplatPaint paint);
