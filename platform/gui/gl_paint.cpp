/*
 * Lets custom OpenGL painting take its place in the order of an ImGui draw list. add_gl_paint
 * records a rectangle and a function in a table of the current context and queues a callback; when
 * the renderer reaches it, run_step finds the record again, sets viewport and scissor from
 * gl_paint_area and calls the function. Recording and rendering must therefore happen with the
 * same ImGui context current.
 */
#include "gl_paint.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Step {
    ImVec2 min, max;
    GlPaintFn paint = nullptr;
    void* user = nullptr;
};

// The steps one ImGui context recorded during its current frame; the callback data is the index
// into it. Cleared on the first step of a new frame, so its capacity is kept from frame to frame.
// Each context (the window's, an off-screen renderer's) keeps its own table.
struct Steps {
    ImGuiContext* context = nullptr;
    int frame = -1;
    std::vector<Step> list;
};

// Finds or creates the table of the current context. The mutex covers only this search; the
// reference stays valid when the vector grows, since each table is allocated on its own.
Steps& steps() {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Steps>> all;
    ImGuiContext* current = ImGui::GetCurrentContext();
    std::lock_guard lock(mutex);
    for (const auto& s : all) {
        if (s->context == current) return *s;
    }
    all.push_back(std::make_unique<Steps>());
    all.back()->context = current;
    return *all.back();
}

int floor_px(float v) { return static_cast<int>(std::floor(v)); }
int ceil_px(float v) { return static_cast<int>(std::ceil(v)); }

void run_step(const ImDrawList*, const ImDrawCmd* cmd) {
    const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(cmd->UserCallbackData));
    const Steps& s = steps();
    // The paint area depends on the display position and framebuffer scale, which are taken from
    // the draw data at render time, not when the step was recorded.
    const ImDrawData* data = ImGui::GetDrawData();
    if (index >= s.list.size() || data == nullptr) return;
    const Step& step = s.list[index];
    const GlPaintArea area = gl_paint_area(step.min, step.max, cmd->ClipRect, data->DisplayPos,
                                           data->DisplaySize, data->FramebufferScale);
    if (area.width <= 0 || area.height <= 0 || area.clip_width <= 0 || area.clip_height <= 0)
        return;
    glViewport(area.x, area.y, area.width, area.height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.clip_x, area.clip_y, area.clip_width, area.clip_height);
    step.paint(step.user, area);
}

// For colours already multiplied by their alpha. Half-transparent white stored as 0.5, 0.5, 0.5,
// 0.5 adds 0.5 over black; multiplying by source alpha again would give 0.25.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void begin_premultiplied_blend(ImDrawList& list) { list.AddCallback(premultiplied_blend, nullptr); }

void end_premultiplied_blend(ImDrawList& list) {
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// Converts from ImGui's coordinates, with y downwards, to framebuffer pixels with y upwards from
// the bottom. Edges round outwards so partly covered pixels are included. With a display height of
// 600 and scale 1.5, y from 10.5 to 20.5 becomes 15.75 to 30.75, so rows 15 to 31: height 16 and
// a.y = 900 - 31 = 869.
GlPaintArea gl_paint_area(ImVec2 min, ImVec2 max, ImVec4 clip, ImVec2 display_pos,
                          ImVec2 display_size, ImVec2 framebuffer_scale) {
    const float sx = framebuffer_scale.x, sy = framebuffer_scale.y;
    const float fb_height = display_size.y * sy;
    GlPaintArea a;
    // The viewport rectangle is not clamped, so a.x may be negative: a half-hidden item keeps its
    // full size and is cut by the scissor instead of being squeezed.
    a.x = floor_px((min.x - display_pos.x) * sx);
    a.width = ceil_px((max.x - display_pos.x) * sx) - a.x;
    const int top = floor_px((min.y - display_pos.y) * sy);
    const int bottom = ceil_px((max.y - display_pos.y) * sy);
    a.height = bottom - top;
    a.y = static_cast<int>(std::lround(fb_height)) - bottom;
    // The scissor is the clip rectangle cut to the framebuffer.
    const float fb_width = display_size.x * sx;
    const float cx0 = std::clamp((clip.x - display_pos.x) * sx, 0.0f, fb_width);
    const float cy0 = std::clamp((clip.y - display_pos.y) * sy, 0.0f, fb_height);
    const float cx1 = std::clamp((clip.z - display_pos.x) * sx, 0.0f, fb_width);
    const float cy1 = std::clamp((clip.w - display_pos.y) * sy, 0.0f, fb_height);
    a.clip_x = floor_px(cx0);
    // An inverted clip rectangle gives width 0, which makes run_step skip the step.
    a.clip_width = std::max(0, ceil_px(cx1) - a.clip_x);
    const int clip_top = floor_px(cy0);
    const int clip_bottom = ceil_px(cy1);
    a.clip_height = std::max(0, clip_bottom - clip_top);
    a.clip_y = static_cast<int>(std::lround(fb_height)) - clip_bottom;
    return a;
}

void add_gl_paint(ImDrawList& list, ImVec2 min, ImVec2 max, GlPaintFn paint, void* user) {
    if (paint == nullptr) return;
    Steps& s = steps();
    const int frame = ImGui::GetFrameCount();
    if (s.frame != frame) {
        s.frame = frame;
        s.list.clear();
    }
    const std::size_t index = s.list.size();
    s.list.push_back({min, max, paint, user});
    // The index travels inside the pointer value itself, so nothing is allocated and a growing
    // list cannot invalidate it.
    list.AddCallback(run_step, reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
    // Makes the renderer restore its own state, since the step changed the viewport and scissor
    // and the paint function may have changed more.
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace platform
