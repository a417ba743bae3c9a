// The toolkit's draw data drawn by a GL 3.3 program of our own, for off-screen renderers on
// worker threads: unlike the toolkit's renderer it never reads the current toolkit context, so a
// frame built under the toolkit lock is drawn after the lock is let go.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "base/result.hpp"
#include "gl_api.hpp"

namespace platform {

class DrawDataGl {
  public:
    // The program, its vertex array and buffers on the current GL context; the reason when the
    // context refuses them.
    static Result<std::unique_ptr<DrawDataGl>> create(const gl::Api& gl);
    ~DrawDataGl();
    DrawDataGl(const DrawDataGl&) = delete;
    DrawDataGl& operator=(const DrawDataGl&) = delete;

    // Replaces the font atlas texture with `rgba` (width × height × 4 bytes) and gives its id for
    // the atlas (ImFontAtlas::SetTexID).
    ImTextureID set_font_texture(const unsigned char* rgba, int width, int height);

    // Draws every command list of `data` into the current framebuffer, whose size is the draw
    // data's display size times its framebuffer scale, row 0 at the bottom, blending and rounding
    // the scissor as the toolkit's renderer does, so both give the same pixels. Kept meshes are
    // drawn from their geometry (streamed into buffers of this renderer); other paint callbacks
    // than the render-state reset are skipped. Texture ids are GL texture names.
    void render(const ImDrawData& data);

  private:
    explicit DrawDataGl(const gl::Api& gl) : gl_(gl) {}
    void setup(const ImDrawData& data, int fb_width, int fb_height);
    void bind_vertices(std::size_t first_vertex);
    void draw_kept_mesh(const ImDrawCmd& cmd, int fb_height, ImVec2 pos, ImVec2 scale);

    const gl::Api& gl_;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0, font_ = 0;
    unsigned mesh_vbo_ = 0, mesh_ebo_ = 0;  // a kept mesh's geometry, streamed
    int projection_ = -1, texture_ = -1;
    static constexpr int position_ = 0, uv_ = 1, colour_ = 2;  // the shader's locations
};

}  // namespace platform
