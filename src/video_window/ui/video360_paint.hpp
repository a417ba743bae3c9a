// 360-degree pictures drawn by the graphics card: the GPU state of one window or lane (its
// renderer and the geometry it was given), its preparation from a decoder's picture on screen,
// and the paint step of one view into a rectangle of a draw list. The video view uses it for the
// window and each lane; the studio for its 360 elements (with its own context's entry points).
#pragma once

#include <imgui.h>

#include <memory>
#include <span>

#include "platform/gui/gl_api.hpp"
#include "platform/gui/video360_renderer.hpp"
#include "video_window/video360_gpu.hpp"
#include "vorl-video/lib.hpp"

struct LaneDecoder;

// The GPU resources of one window or lane; made on its first preparation with entry points.
struct Video360Gpu {
    std::shared_ptr<platform::Video360Renderer> renderer;  // none: the program was refused
    Video360Geometry geometry;
    YuvMatrix matrix = YuvMatrix::Bt709;  // of the last picture uploaded
    bool drawn = false;                   // the last preparation answered true
};

// Prepares `gpu` (made on first use with `gl`) for this geometry and the pictures of one time:
// the geometry replaces the stored one when it changed, the pictures are uploaded once per time.
// True when a view can be drawn: textures exist and the source is set. False without `gl`, when
// the program cannot be built, or for a picture the card takes no textures for (odd sides, too
// large, out of memory): the caller then draws on the processor.
bool draw_video360(std::shared_ptr<Video360Gpu>& gpu, const platform::gl::Api* gl, bool target_srgb,
                   const Video360Geometry& geometry, std::span<const DecodedFrame> frames,
                   double time);

// The same for a decoder's picture on screen in the window's GL context: a dual-fisheye decoder
// gives the picture's size, an EAC decoder its layout; false without a toolkit renderer, a
// picture or a layout.
bool draw_video360(std::shared_ptr<Video360Gpu>& gpu, const LaneDecoder& decoder);

// Records the paint step of one view over [min, max] of `list`; nothing without textures.
void paint_video360(const Video360Gpu& gpu, ImDrawList& list, ImVec2 min, ImVec2 max,
                    const Video360View& view);
