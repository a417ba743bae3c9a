// The mesh programs, buffers, textures and off-screen target on GL 3.3.
#include "mesh_renderer.hpp"

#include "splat_renderer.hpp"

namespace platform {

namespace {

// The view's matrix gives depth 0 … 1 after the division; GL clips −1 … 1.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(std140) uniform U { mat4 vp; mat3 m; vec4 t; vec4 light; };
layout(location = 0) in vec3 p;
layout(location = 1) in vec3 n;
layout(location = 2) in vec2 uv;
out vec2 v_uv;
out vec3 v_n;
void main() {
    vec3 w = m * p + t.xyz;
    vec4 c = vp * vec4(w, 1.0);
    c.z = 2.0 * c.z - c.w;
    gl_Position = c;
    v_uv = uv;
    v_n = m * n;
}
)";

// Two-sided shading: an OBJ's face orientation cannot be relied on.
constexpr const char* kMeshFragment = R"(#version 330 core
layout(std140) uniform U { mat4 vp; mat3 m; vec4 t; vec4 light; };
uniform sampler2D tex;
in vec2 v_uv;
in vec3 v_n;
out vec4 o;
void main() {
    vec4 c = texture(tex, v_uv);
    vec3 nn = normalize(v_n);
    float l = 0.45 + 0.6 * abs(dot(nn, normalize(light.xyz)));
    o = vec4(c.rgb * l, 1.0);
}
)";

// One triangle covering the viewport; GL's picture rows start at the bottom, as its clip y.
constexpr const char* kBlitVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 xy = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * xy - 1.0, 0.0, 1.0);
    v_uv = xy;
}
)";

// The mesh pass writes alpha 1 over a target cleared to all zeros, so multiplying by alpha keeps a
// drawn pixel's colour whole and yields the premultiplied form that the blend factors in blit
// expect.
constexpr const char* kBlitFragment = R"(#version 330 core
uniform sampler2D pic;
in vec2 v_uv;
out vec4 o;
void main() {
    vec4 c = texture(pic, v_uv);
    o = vec4(c.rgb * c.a, c.a);
}
)";

}  // namespace

// Needs the context current, since it builds programs and objects straight away. The vertex and
// index buffers, material textures and off-screen target keep name 0 here and come from their own
// calls later.
Result<std::unique_ptr<MeshRenderer>> MeshRenderer::create(const gl::Api* api) {
    if (api == nullptr) return fail(std::string("OpenGL"));
    auto mesh = build_gl_program(*api, kMeshVertex, kMeshFragment);
    if (!mesh) return fail(mesh.error());
    auto blit = build_gl_program(*api, kBlitVertex, kBlitFragment);
    if (!blit) {
        // No MeshRenderer owns the first program yet, so it has to be deleted by hand on this
        // path.
        api->DeleteProgram(*mesh);
        return fail(blit.error());
    }
    // The constructor is private, which rules out std::make_unique. From here on the destructor
    // releases whatever has been created.
    std::unique_ptr<MeshRenderer> r(new MeshRenderer());
    r->gl_ = api;
    r->mesh_program_ = *mesh;
    r->blit_program_ = *blit;
    const GLuint block = api->GetUniformBlockIndex(*mesh, "U");
    // Binding point 0 is the one begin_pass attaches the uniform buffer to, so the two numbers
    // must change together. GL_INVALID_INDEX means the linked program has no active block of that
    // name.
    if (block != GL_INVALID_INDEX) api->UniformBlockBinding(*mesh, block, 0);
    api->UseProgram(*mesh);
    api->Uniform1i(api->GetUniformLocation(*mesh, "tex"), 0);
    api->UseProgram(*blit);
    api->Uniform1i(api->GetUniformLocation(*blit, "pic"), 0);
    api->UseProgram(0);
    api->GenBuffers(1, &r->uniform_);
    api->BindBuffer(GL_UNIFORM_BUFFER, r->uniform_);
    // The std140 size of block U: 64 bytes for the mat4, 48 for the mat3 (each of its three
    // columns padded to 16), and 16 for each of the two vec4s, 144 in all. A change to the block
    // in the shaders must be matched here and in write_uniform.
    api->BufferData(GL_UNIFORM_BUFFER, 144, nullptr, GL_DYNAMIC_DRAW);
    api->BindBuffer(GL_UNIFORM_BUFFER, 0);
    api->GenVertexArrays(1, &r->vao_);
    // The core profile refuses to draw without a vertex array bound, so blit, which reads no
    // attributes, binds this second, empty one.
    api->GenVertexArrays(1, &r->empty_vao_);
    api->GenSamplers(1, &r->sampler_);
    api->SamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    api->SamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_T, GL_REPEAT);
    api->SamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    api->SamplerParameteri(r->sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // No mipmaps are uploaded, so the minifying filter must be one that reads only the base level.
    // While bound, this sampler overrides the textures' own filter and wrap settings, in the mesh
    // pass and in blit alike.
    api->SamplerParameteri(r->sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return r;
}

// The context that owns these names must be current here. A name of 0 marks an object that was
// never created, so a renderer that got no buffers or target is destroyed the same way.
MeshRenderer::~MeshRenderer() {
    if (gl_ == nullptr) return;
    for (GLuint* b : {&uniform_, &vertices_, &indices_}) {
        if (*b != 0) gl_->DeleteBuffers(1, b);
    }
    if (!textures_.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }
    if (colour_ != 0) glDeleteTextures(1, &colour_);
    if (depth_ != 0) gl_->DeleteRenderbuffers(1, &depth_);
    if (framebuffer_ != 0) gl_->DeleteFramebuffers(1, &framebuffer_);
    if (sampler_ != 0) gl_->DeleteSamplers(1, &sampler_);
    for (GLuint* v : {&vao_, &empty_vao_}) {
        if (*v != 0) gl_->DeleteVertexArrays(1, v);
    }
    if (mesh_program_ != 0) gl_->DeleteProgram(mesh_program_);
    if (blit_program_ != 0) gl_->DeleteProgram(blit_program_);
}

// Refills the same vertex array, so begin_pass needs to bind only vao_ to get the new buffers and
// layout. Each index must refer to a vertex inside vertex_bytes.
void MeshRenderer::create_buffers(std::span<const std::uint8_t> vertex_bytes,
                                  std::span<const std::uint32_t> indices) {
    const gl::Api& gl = *gl_;
    for (GLuint* b : {&vertices_, &indices_}) {
        if (*b != 0) gl.DeleteBuffers(1, b);
    }
    gl.BindVertexArray(vao_);
    gl.GenBuffers(1, &vertices_);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertices_);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes.size()),
                  vertex_bytes.data(), GL_STATIC_DRAW);
    gl.GenBuffers(1, &indices_);
    // The element buffer binding is part of the vertex array's state, so vao_ must be bound at
    // this point, and must be unbound before that binding is touched again.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()),
                  indices.data(), GL_STATIC_DRAW);
    // GL takes offsets into the bound buffer as pointers.
    const auto at = [](std::size_t offset) {
        return reinterpret_cast<const void*>(offset);  // NOLINT(performance-no-int-to-ptr)
    };
    // The attribute locations match the layout numbers in the mesh vertex shader. Position takes
    // bytes 0 to 11, the normal 12 to 23 and the texture coordinates 24 to 31, which gives the
    // stride of 32.
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, at(0));
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, at(12));
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, at(24));
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

std::uint32_t MeshRenderer::upload_textures(std::span<const Texture> textures) {
    if (!textures_.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }
    // A texture's position in this list is the material number draw_group takes, so entries keep
    // their order and none is left out.
    textures_.assign(textures.size(), 0);
    if (!textures.empty()) glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    GLint alignment = 4, row_length = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    // The pixels are tightly packed, so a row length left over from other GL code would make the
    // upload read from the wrong places. Both settings are put back after the loop.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = textures[i];
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        // The product is computed in size_t so that large sides don't wrap at 32 bits. A 2 by 2
        // texture needs 16 bytes; with fewer, storage is still allocated but its contents stay
        // undefined, and nothing is read past the span.
        const bool whole = t.rgba.size() >= std::size_t{t.width} * t.height * 4;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(t.width),
                     static_cast<GLsizei>(t.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     whole ? t.rgba.data() : nullptr);
        // Only level 0 exists, and capping the level range there keeps the texture complete
        // without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    return static_cast<std::uint32_t>(textures_.size());
}

// The framebuffer object survives a change of size while its colour texture and depth buffer are
// replaced, so a name obtained earlier from target_texture no longer holds after this call.
void MeshRenderer::create_target(std::uint32_t width, std::uint32_t height) {
    const gl::Api& gl = *gl_;
    if (colour_ != 0) glDeleteTextures(1, &colour_);
    if (depth_ != 0) gl.DeleteRenderbuffers(1, &depth_);
    if (framebuffer_ == 0) gl.GenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.GenRenderbuffers(1, &depth_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    GLint previous = 0;
    // The caller may be drawing into a framebuffer of its own, so its binding is read first and
    // restored once the attachments are set.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // begin_pass takes its viewport from these, so they must match the storage just allocated.
    width_ = width;
    height_ = height;
}

// The floats follow the std140 layout: words 0 to 15 hold vp, 16 to 27 hold m as three columns of
// four with the fourth unused, 28 to 31 hold t and 32 to 35 hold light.
void MeshRenderer::write_uniform(std::span<const float, 36> words) {
    gl_->BindBuffer(GL_UNIFORM_BUFFER, uniform_);
    gl_->BufferSubData(GL_UNIFORM_BUFFER, 0, 144, words.data());
    gl_->BindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Needs create_target and create_buffers to have run. The saved state lives in single members, so
// passes can't nest, and each one must be closed by end_pass before the next begins.
void MeshRenderer::begin_pass() {
    const gl::Api& gl = *gl_;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer_);
    glGetIntegerv(GL_VIEWPORT, saved_viewport_);
    saved_scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    // glClear obeys the scissor rectangle and the colour and depth masks, so the scissor goes off
    // and the masks are opened before the clear; otherwise parts of the previous picture could
    // remain.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.UseProgram(mesh_program_);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, uniform_);
    gl.BindVertexArray(vao_);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindSampler(0, sampler_);
}

// Call between begin_pass and end_pass, which supply the program, vertex array and sampler. A
// material without a texture is skipped rather than drawn with the last one bound.
void MeshRenderer::draw_group(std::uint32_t first_index, std::uint32_t index_count,
                              std::uint32_t material) {
    if (material >= textures_.size() || index_count == 0) return;
    glBindTexture(GL_TEXTURE_2D, textures_[material]);
    // GL wants a byte offset into the index buffer, and indices are 4 bytes each: first index 300
    // becomes 1200.
    const std::size_t offset = std::size_t{first_index} * 4;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(offset));  // NOLINT(performance-no-int-to-ptr)
}

void MeshRenderer::end_pass() {
    const gl::Api& gl = *gl_;
    gl.BindVertexArray(0);
    gl.BindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.UseProgram(0);
    glDisable(GL_DEPTH_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_framebuffer_));
    glViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
    // begin_pass turned the test off, so it needs turning on again only if the caller had it on.
    if (saved_scissor_) glEnable(GL_SCISSOR_TEST);
}

// Draws into whatever framebuffer and viewport are current, so it belongs after end_pass; inside
// the pass it would sample the texture being drawn to.
void MeshRenderer::blit() {
    if (colour_ == 0) return;
    const gl::Api& gl = *gl_;
    gl.UseProgram(blit_program_);
    gl.BindVertexArray(empty_vao_);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colour_);
    gl.BindSampler(0, sampler_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The source is already multiplied by its alpha, hence GL_ONE. Alpha 0 leaves the background
    // as it was and alpha 1 replaces it.
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Vertices 0, 1 and 2 become clip positions (-1, -1), (3, -1) and (-1, 3), a triangle that
    // covers the viewport with no diagonal seam.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
}

}  // namespace platform
