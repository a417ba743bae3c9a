/*
 * Prepares a 360-degree picture for the graphics card and later paints views of it. The decoder
 * overload picks the geometry from the lens pair or the face layout and calls the general one,
 * which makes the renderer, stores the geometry and uploads the frames. Paint comes last and reads
 * what preparation left in Video360Gpu, above all its `drawn` flag.
 */
#include "video_window/ui/video360_paint.hpp"

#include <array>

#include "video/video_open.hpp"

bool draw_video360(std::shared_ptr<Video360Gpu>& gpu, const platform::gl::Api* gl, bool target_srgb,
                   const Video360Geometry& geometry, std::span<const DecodedFrame> frames,
                   double time) {
    // Cleared before the early returns, so a failed preparation cannot leave an older picture to
    // be painted.
    if (gpu) gpu->drawn = false;
    if (gl == nullptr || geometry.source_kind == Video360Source::Unset) return false;
    if (!gpu) {
        // Made once: a program the driver refuses is not compiled again every frame.
        gpu = std::make_shared<Video360Gpu>();
        auto made = platform::Video360Renderer::create(*gl, video360_vertex_glsl(),
                                                       video360_fragment_glsl(), target_srgb);
        if (made) gpu->renderer = std::move(*made);
    }
    if (!gpu->renderer) return false;
    if (video360_geometry_changed(gpu->geometry, geometry)) gpu->geometry = geometry;
    std::array<platform::Nv12Picture, platform::Video360Renderer::LAYERS> pictures{};
    // Frames beyond the renderer's layers are left out.
    const std::size_t n = std::min(frames.size(), pictures.size());
    for (std::size_t k = 0; k < n; ++k)
        pictures[k] = {frames[k].data, frames[k].width, frames[k].height};
    // The colour matrix comes from the first frame that has pixels; with none, the former one
    // stays.
    for (std::size_t k = 0; k < n; ++k) {
        if (!frames[k].data.empty() && frames[k].width > 0) {
            gpu->matrix = frames[k].matrix;
            break;
        }
    }
    gpu->renderer->upload(std::span(pictures.data(), n), time);
    gpu->drawn = gpu->renderer->has_textures();
    return gpu->drawn;
}

bool draw_video360(std::shared_ptr<Video360Gpu>& gpu, const LaneDecoder& d) {
    // Cleared here too, since the returns below come before the general overload is reached.
    if (gpu) gpu->drawn = false;
    if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().BackendRendererName == nullptr)
        return false;
    if (!d.shown) return false;
    const TimeStep& step = *d.shown;
    Video360Geometry geometry;
    if (d.dual_fisheye) {
        if (step.frames.empty() || step.frames[0].width == 0) return false;
        geometry = fisheye_geometry(step.frames[0].width, step.frames[0].height);
    } else if (d.layout && d.layout->faces[0].id != 255) {
        geometry = eac_geometry(*d.layout);
    } else {
        return false;
    }
    return draw_video360(gpu, platform::gl::window_api(), false, geometry, step.frames, step.time);
}

void paint_video360(const Video360Gpu& gpu, ImDrawList& list, ImVec2 min, ImVec2 max,
                    const Video360View& view) {
    if (!gpu.renderer || !gpu.drawn) return;
    const Video360Globals block =
        pack_video360_globals(gpu.geometry, view, gpu.renderer->target_srgb());
    gpu.renderer->paint(list, min, max, video360_slot(view.slot), block, video360_yuv(gpu.matrix),
                        ImGui::GetFrameCount());
}
