// The GL objects of the mesh drawing (GLSL 3.30, so meshes draw on a 3.3 context too): the mesh
// program with its uniform block, vertex and index buffers and one texture per material, an
// off-screen colour and depth target the mesh is drawn into, and the blit that lays that picture
// over the view with premultiplied alpha. What to create when is decided by the caller
// (src/mesh_gpu's rules).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "gl_api.hpp"

namespace platform {

class MeshRenderer {
  public:
    // RGBA bytes, rows from the top.
    struct Texture {
        std::span<const std::uint8_t> rgba;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // Both programs, the uniform buffer and the sampler on the current context (3.3 or later).
    // Error: the log of a program that does not build.
    static Result<std::unique_ptr<MeshRenderer>> create(const gl::Api* api);
    ~MeshRenderer();
    MeshRenderer(const MeshRenderer&) = delete;
    MeshRenderer& operator=(const MeshRenderer&) = delete;

    // Vertex buffer (32 bytes per vertex: position, normal, texture coordinates as f32) and
    // 32-bit index buffer, replacing the old ones.
    void create_buffers(std::span<const std::uint8_t> vertex_bytes,
                        std::span<const std::uint32_t> indices);
    // One texture per entry, replacing the old list; returns how many were made.
    std::uint32_t upload_textures(std::span<const Texture> textures);
    // Colour (RGBA8) and depth (32-bit float) targets of this size.
    void create_target(std::uint32_t width, std::uint32_t height);
    void write_uniform(std::span<const float, 36> words);
    // The off-screen pass: binds the target (the caller's framebuffer and viewport are kept and
    // set back by end_pass), clears it to transparent black and depth 1, draws groups.
    void begin_pass();
    void draw_group(std::uint32_t first_index, std::uint32_t index_count, std::uint32_t material);
    void end_pass();
    // One triangle over the current viewport showing the off-screen picture, premultiplied
    // "over" what is there; nothing before a target exists.
    void blit();
    // The off-screen colour texture (0 before the first target), for read-back in tests.
    GLuint target_texture() const { return colour_; }

  private:
    MeshRenderer() = default;
    const gl::Api* gl_ = nullptr;
    GLuint mesh_program_ = 0;
    GLuint blit_program_ = 0;
    GLuint vao_ = 0;
    GLuint empty_vao_ = 0;
    GLuint uniform_ = 0;
    GLuint sampler_ = 0;
    GLuint vertices_ = 0;
    GLuint indices_ = 0;
    std::vector<GLuint> textures_;
    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;
    GLuint depth_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    GLint saved_framebuffer_ = 0;
    GLint saved_viewport_[4] = {0, 0, 0, 0};
    GLboolean saved_scissor_ = GL_FALSE;
};

}  // namespace platform
