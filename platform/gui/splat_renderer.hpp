// The GL objects of the splat drawing: the GLSL 4.30 program (storage buffers read by instance,
// no vertex buffers), its uniform block, the data and order buffers, and the instanced draw of
// screen-aligned ellipse quads blended back to front with premultiplied alpha. Which buffers to
// create or rewrite is decided by the caller (src/splat_gpu's rules); this file only does it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "gl_api.hpp"

namespace platform {

// Compiles and links a vertex and a fragment shader. Error: "GLSL : " with the compiler's or the
// linker's log.
Result<GLuint> build_gl_program(const gl::Api& gl, const char* vertex_source,
                                const char* fragment_source);

class SplatRenderer {
  public:
    // The program and uniform buffer on the current context. A context below 4.3 is refused
    // before any 4.30 shader is compiled: "OpenGL 4.3 requis pour les splats (contexte {}.{})." /
    // "Splats need OpenGL 4.3 (context {}.{})."; a program that does not build gives its log.
    static Result<std::unique_ptr<SplatRenderer>> create(const gl::Api* api, gl::Version version);
    ~SplatRenderer();
    SplatRenderer(const SplatRenderer&) = delete;
    SplatRenderer& operator=(const SplatRenderer&) = delete;

    // A new data buffer (12 f32 per splat) replacing the old one.
    void create_data(std::span<const float> data);
    // A new order buffer holding exactly these entries, replacing the old one.
    void create_order(std::span<const std::uint32_t> order);
    // The entries written at the start of the existing order buffer (they must fit).
    void write_order(std::span<const std::uint32_t> order);
    // The 144-byte uniform block.
    void write_uniform(std::span<const float, 36> words);
    // Draws `instances` splats into the current framebuffer and viewport (blend on, depth off);
    // nothing while a buffer is missing or for 0 instances.
    void draw(std::uint32_t instances);

  private:
    SplatRenderer() = default;
    const gl::Api* gl_ = nullptr;
    GLuint program_ = 0;
    GLuint vao_ = 0;
    GLuint uniform_ = 0;
    GLuint data_ = 0;
    GLuint order_ = 0;
};

}  // namespace platform
