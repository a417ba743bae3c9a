/*
 * Draws 360-degree views on the GPU from NV12 pictures kept in two texture arrays. A factory
 * builds the program, sampler and uniform buffers; uploads then allocate or refill the arrays when
 * the picture size or time changes. Drawing happens at once or through steps recorded into an
 * ImGui draw list, and both ways end in the same draw routine. A recorded step holds a shared
 * reference to the renderer, so the GL objects are still there when the list is rendered. Without
 * textures, painting and drawing do nothing.
 */
#include "video360_renderer.hpp"

#include <cmath>
#include <cstring>

#include "base/i18n.hpp"

namespace platform {

namespace {

// 88 floats of 4 bytes make 352. Buffers are allocated with this size and each draw overwrites all
// of it, so no part of an earlier view's block remains.
constexpr GLsizeiptr kBlockBytes = Video360Renderer::BLOCK_FLOATS * sizeof(float);
static_assert(kBlockBytes == 352);

Failure cannot(std::string_view detail) {
    return fail(trf("Vue 360 sur la carte graphique impossible : {}",
                    "Cannot draw 360 views on the GPU: {}", detail));
}

// The compiled shader, or 0 with its log in `log`.
GLuint compile(const gl::Api& gl, GLenum kind, std::string_view text, std::string& log) {
    const GLuint s = gl.CreateShader(kind);
    if (s == 0) {
        log = "glCreateShader";
        return 0;
    }
    // A string_view need not end in a null, so the length goes to GL explicitly.
    const char* src = text.data();
    const auto len = static_cast<GLint>(text.size());
    gl.ShaderSource(s, 1, &src, &len);
    gl.CompileShader(s);
    GLint done = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &done);
    if (done == GL_TRUE) return s;
    char buf[1024] = {};
    gl.GetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log = buf;
    gl.DeleteShader(s);
    return 0;
}

// Sizes are widened to size_t before multiplying, so large sides do not wrap in 32 bits. For 1920
// × 1080 the picture needs 2073600 + 1036800 = 3110400 bytes; a longer span passes too.
bool picture_complete(const Nv12Picture& p, std::uint32_t w, std::uint32_t h) {
    return p.width == w && p.height == h &&
           p.bytes.size() >= std::size_t{w} * h + std::size_t{w} * h / 2;
}

// Drops errors left by earlier GL calls, so that the check after an allocation reports that
// allocation alone. The loop is bounded because glGetError can keep failing when no context is
// current.
void clear_errors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

// GL names go into the renderer as soon as they exist, so on an early return its destructor frees
// them. The two shaders are locals and have to be deleted by hand on each path.
Result<std::shared_ptr<Video360Renderer>> Video360Renderer::create(const gl::Api& gl,
                                                                   std::string_view vertex,
                                                                   std::string_view fragment,
                                                                   bool target_srgb) {
    // The constructor is private, which rules out make_shared here.
    std::shared_ptr<Video360Renderer> r(new Video360Renderer(gl));
    r->srgb_ = target_srgb;
    std::string log;
    const GLuint vs = compile(gl, GL_VERTEX_SHADER, vertex, log);
    if (vs == 0) return cannot(log);
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, fragment, log);
    if (fs == 0) {
        gl.DeleteShader(vs);
        return cannot(log);
    }
    r->program_ = gl.CreateProgram();
    if (r->program_ == 0) {
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        return cannot("glCreateProgram");
    }
    gl.AttachShader(r->program_, vs);
    gl.AttachShader(r->program_, fs);
    gl.LinkProgram(r->program_);
    // Deleting an attached shader merely marks it; GL frees it along with the program.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint linked = 0;
    gl.GetProgramiv(r->program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char buf[1024] = {};
        gl.GetProgramInfoLog(r->program_, sizeof buf, nullptr, buf);
        return cannot(buf);
    }
    const GLuint block = gl.GetUniformBlockIndex(r->program_, "Globals");
    if (block == GL_INVALID_INDEX) return cannot("Globals");
    // Binding point 0 is the one draw() attaches the slot's buffer to.
    gl.UniformBlockBinding(r->program_, block, 0);
    // Uniform1i acts on the program in use. Units 0 and 1 must match the units draw() binds luma
    // and chroma to.
    gl.UseProgram(r->program_);
    gl.Uniform1i(gl.GetUniformLocation(r->program_, "luma"), 0);
    gl.Uniform1i(gl.GetUniformLocation(r->program_, "chroma"), 1);
    r->yuv_location_ = gl.GetUniformLocation(r->program_, "yuv");
    gl.UseProgram(0);

    gl.GenVertexArrays(1, &r->vao_);
    gl.GenSamplers(1, &r->sampler_);
    if (r->vao_ == 0 || r->sampler_ == 0) return cannot("glGenVertexArrays / glGenSamplers");
    // The sampler object overrides the textures' own filtering, whose default expects mipmaps that
    // are not allocated here.
    gl.SamplerParameteri(r->sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.SamplerParameteri(r->sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.SamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    clear_errors();
    gl.GenBuffers(static_cast<GLsizei>(SLOTS), r->buffers_.data());
    for (const GLuint b : r->buffers_) {
        gl.BindBuffer(GL_UNIFORM_BUFFER, b);
        gl.BufferData(GL_UNIFORM_BUFFER, kBlockBytes, nullptr, GL_DYNAMIC_DRAW);
    }
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return cannot("glBufferData");
    return r;
}

// Needs the GL context current, and the gl::Api must still exist since it is held by reference. GL
// ignores zero names, so a half-built renderer can be destroyed as well.
Video360Renderer::~Video360Renderer() {
    drop_textures();
    gl_.DeleteBuffers(static_cast<GLsizei>(SLOTS), buffers_.data());
    if (sampler_ != 0) gl_.DeleteSamplers(1, &sampler_);
    if (vao_ != 0) gl_.DeleteVertexArrays(1, &vao_);
    if (program_ != 0) gl_.DeleteProgram(program_);
}

void Video360Renderer::drop_textures() {
    if (luma_ != 0) glDeleteTextures(1, &luma_);
    if (chroma_ != 0) glDeleteTextures(1, &chroma_);
    luma_ = chroma_ = 0;
    size_ = {0, 0};
}

// Replaces both arrays or leaves none: the old pair is dropped first, and the members are set
// after both allocations succeeded.
bool Video360Renderer::make_textures(std::uint32_t w, std::uint32_t h) {
    drop_textures();
    GLint max_side = 0, max_layers = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    if (max_side <= 0 || w > static_cast<std::uint32_t>(max_side) ||
        h > static_cast<std::uint32_t>(max_side) || max_layers < static_cast<GLint>(LAYERS))
        return false;
    clear_errors();
    GLuint t[2] = {0, 0};
    glGenTextures(2, t);
    const auto gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previous);
    glBindTexture(GL_TEXTURE_2D_ARRAY, t[0]);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8, gw, gh, LAYERS, 0, GL_RED, GL_UNSIGNED_BYTE,
                   nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, t[1]);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    // Chroma has half the width and height with two bytes per texel: 960 × 540 texels for a 1920 ×
    // 1080 picture.
    gl_.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RG8, gw / 2, gh / 2, LAYERS, 0, GL_RG,
                   GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(previous));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(2, t);
        return false;
    }
    luma_ = t[0];
    chroma_ = t[1];
    size_ = {w, h};
    return true;
}

void Video360Renderer::upload(std::span<const Nv12Picture> pictures, double time) {
    const Nv12Picture* first = nullptr;
    for (const Nv12Picture& p : pictures) {
        if (p.width > 0 && !p.bytes.empty()) {
            first = &p;
            break;
        }
    }
    if (first == nullptr) return;
    const std::uint32_t w = first->width, h = first->height;
    if (luma_ == 0 || w != size_[0] || h != size_[1]) {
        // Chroma is sampled at half size in both directions, so odd sides cannot be split evenly.
        const bool shaped = w % 2 == 0 && h % 2 == 0 && h >= 2;
        const bool refused = refused_size_[0] == w && refused_size_[1] == h;
        if (shaped && !refused) {
            if (!make_textures(w, h)) {
                refused_size_ = {w, h};
                return;
            }
            // NaN compares unequal to any time, so the new arrays are filled even when the time
            // has not changed.
            last_time_ = std::numeric_limits<double>::quiet_NaN();
        } else if (shaped && refused) {
            // A size the card refused draws on the processor; so does what it had before.
            drop_textures();
            return;
        }
    }
    if (time == last_time_ || luma_ == 0) return;
    GLint previous = 0, unpack = 0, row = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previous);
    // The planes have no row padding. With the default alignment of 4, a luma row of 1918 bytes
    // would be read as 1920 and the picture would slant. The previous unpack state is put back
    // afterwards.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const std::uint32_t tw = size_[0], th = size_[1];
    for (std::size_t k = 0; k < pictures.size() && k < LAYERS; ++k) {
        const Nv12Picture& p = pictures[k];
        if (!picture_complete(p, tw, th)) continue;
        const auto layer = static_cast<GLint>(k);
        glBindTexture(GL_TEXTURE_2D_ARRAY, luma_);
        gl_.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, static_cast<GLsizei>(tw),
                          static_cast<GLsizei>(th), 1, GL_RED, GL_UNSIGNED_BYTE, p.bytes.data());
        glBindTexture(GL_TEXTURE_2D_ARRAY, chroma_);
        // The U/V pairs start right after the tw × th luma bytes.
        gl_.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, static_cast<GLsizei>(tw / 2),
                          static_cast<GLsizei>(th / 2), 1, GL_RG, GL_UNSIGNED_BYTE,
                          p.bytes.data() + std::size_t{tw} * th);
        ++layer_writes_;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(previous));
    last_time_ = time;
    ++uploads_;
}

void Video360Renderer::draw(std::uint32_t slot, const std::array<float, BLOCK_FLOATS>& block,
                            const std::array<float, 4>& yuv) {
    if (luma_ == 0 || chroma_ == 0) return;
    // Slots past the end share the last buffer: slot 20 uses buffer 15. Sharing works because the
    // block is rewritten just before its own draw call.
    const GLuint buffer = buffers_[slot < SLOTS ? slot : SLOTS - 1];
    gl_.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl_.BufferSubData(GL_UNIFORM_BUFFER, 0, kBlockBytes, block.data());
    gl_.BindBuffer(GL_UNIFORM_BUFFER, 0);
    gl_.BindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
    gl_.UseProgram(program_);
    gl_.Uniform4fv(yuv_location_, 1, yuv.data());
    gl_.BindVertexArray(vao_);
    gl_.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, chroma_);
    gl_.BindSampler(1, sampler_);
    gl_.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, luma_);
    gl_.BindSampler(0, sampler_);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // A bound sampler would override the filtering of whatever texture is next used on these
    // units.
    gl_.BindSampler(0, 0);
    gl_.BindSampler(1, 0);
    gl_.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    gl_.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

// Moving the reference out lets a step draw once at most and breaks the cycle between the renderer
// and the steps it owns. If this was the last reference, the renderer and the step itself die when
// the function returns, so nothing may touch the step after the draw.
void Video360Renderer::run_step(void* user, const GlPaintArea&) {
    Step& step = *static_cast<Step*>(user);
    // The step may hold the last reference: keep the renderer until the draw is done.
    const std::shared_ptr<Video360Renderer> self = std::move(step.keep);
    if (self) self->draw(step.slot, step.block, step.yuv);
}

void Video360Renderer::paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::uint32_t slot,
                             const std::array<float, BLOCK_FLOATS>& block,
                             const std::array<float, 4>& yuv, int frame) {
    if (luma_ == 0) return;
    // Steps are reused from frame to frame, so the older frame's draw list must have been rendered
    // before this point. Steps that did not run give up their reference here.
    if (frame != steps_frame_) {
        for (std::size_t i = 0; i < steps_used_; ++i) steps_[i]->keep.reset();
        steps_used_ = 0;
        steps_frame_ = frame;
    }
    // The draw list keeps a raw pointer to the step. Allocating steps one by one keeps their
    // addresses fixed when the vector grows.
    if (steps_used_ == steps_.size()) steps_.push_back(std::make_unique<Step>());
    Step& step = *steps_[steps_used_++];
    step.keep = shared_from_this();
    step.block = block;
    step.yuv = yuv;
    step.slot = slot;
    add_gl_paint(list, min, max, &Video360Renderer::run_step, &step);
}

}  // namespace platform
