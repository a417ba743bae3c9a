/*
 * Resolves OpenGL functions by name into a table, keeps one table per loader for the life of the
 * process, and builds shader programs through such a table. A request goes through load_api, which
 * fills a slot under a mutex the first time it sees a loader and answers from that slot
 * afterwards. The window's version is kept apart from the tables: current_context_version asks the
 * driver, while window_version only returns what set_window_version stored.
 */
#include "gl_api.hpp"

#include <GLFW/glfw3.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace platform::gl {

namespace {

// Casts the loader's generic function pointer to the type of the slot, which F deduces from the
// Api field, so each entry gets its own signature without naming it.
template <class F>
bool get(ProcLoader loader, F& slot, const char* name) {
    slot = reinterpret_cast<F>(loader(name));
    return slot != nullptr;
}

bool load_all(ProcLoader l, Api& a) {
    bool ok = true;
// The name serves both as the field and, after "gl", as the string looked up: CreateShader fills
// a.CreateShader from "glCreateShader". The call to get stands before "&& ok" so that a missing
// function does not stop the later ones from being looked up.
#define OSTRALE_GL(name) ok = get(l, a.name, "gl" #name) && ok
    OSTRALE_GL(CreateShader);
    OSTRALE_GL(ShaderSource);
    OSTRALE_GL(CompileShader);
    OSTRALE_GL(GetShaderiv);
    OSTRALE_GL(GetShaderInfoLog);
    OSTRALE_GL(DeleteShader);
    OSTRALE_GL(CreateProgram);
    OSTRALE_GL(AttachShader);
    OSTRALE_GL(LinkProgram);
    OSTRALE_GL(GetProgramiv);
    OSTRALE_GL(GetProgramInfoLog);
    OSTRALE_GL(DeleteProgram);
    OSTRALE_GL(UseProgram);
    OSTRALE_GL(GetUniformLocation);
    OSTRALE_GL(GetAttribLocation);
    OSTRALE_GL(Uniform1i);
    OSTRALE_GL(Uniform1f);
    OSTRALE_GL(Uniform2f);
    OSTRALE_GL(Uniform4fv);
    OSTRALE_GL(UniformMatrix4fv);
    OSTRALE_GL(GetUniformBlockIndex);
    OSTRALE_GL(UniformBlockBinding);
    OSTRALE_GL(GenVertexArrays);
    OSTRALE_GL(BindVertexArray);
    OSTRALE_GL(DeleteVertexArrays);
    OSTRALE_GL(VertexAttribPointer);
    OSTRALE_GL(VertexAttribIPointer);
    OSTRALE_GL(EnableVertexAttribArray);
    OSTRALE_GL(DisableVertexAttribArray);
    OSTRALE_GL(VertexAttribDivisor);
    OSTRALE_GL(DrawArraysInstanced);
    OSTRALE_GL(DrawElementsInstanced);
    OSTRALE_GL(GenBuffers);
    OSTRALE_GL(BindBuffer);
    OSTRALE_GL(BufferData);
    OSTRALE_GL(BufferSubData);
    OSTRALE_GL(DeleteBuffers);
    OSTRALE_GL(BindBufferBase);
    OSTRALE_GL(BindBufferRange);
    OSTRALE_GL(MapBufferRange);
    OSTRALE_GL(UnmapBuffer);
    OSTRALE_GL(ActiveTexture);
    OSTRALE_GL(TexImage3D);
    OSTRALE_GL(TexSubImage3D);
    OSTRALE_GL(GenerateMipmap);
    OSTRALE_GL(GenSamplers);
    OSTRALE_GL(BindSampler);
    OSTRALE_GL(SamplerParameteri);
    OSTRALE_GL(DeleteSamplers);
    OSTRALE_GL(GenFramebuffers);
    OSTRALE_GL(BindFramebuffer);
    OSTRALE_GL(FramebufferTexture2D);
    OSTRALE_GL(CheckFramebufferStatus);
    OSTRALE_GL(DeleteFramebuffers);
    OSTRALE_GL(GenRenderbuffers);
    OSTRALE_GL(BindRenderbuffer);
    OSTRALE_GL(RenderbufferStorage);
    OSTRALE_GL(FramebufferRenderbuffer);
    OSTRALE_GL(DeleteRenderbuffers);
    OSTRALE_GL(BlitFramebuffer);
    OSTRALE_GL(BlendFuncSeparate);
    OSTRALE_GL(BlendEquationSeparate);
    OSTRALE_GL(FenceSync);
    OSTRALE_GL(ClientWaitSync);
    OSTRALE_GL(DeleteSync);
#undef OSTRALE_GL
    return ok;
}

// A null loader marks a free slot. With complete false and a loader set, the load was tried and
// something was missing.
struct Slot {
    ProcLoader loader = nullptr;
    Api api;
    bool complete = false;
};

// Held during the load as well as the search, so two threads asking for the same loader fill one
// slot, once.
std::mutex slots_mutex;
std::array<Slot, 2> slots;
std::atomic<int> window_major{0}, window_minor{0};

}  // namespace

const Api* load_api(ProcLoader loader) {
    if (loader == nullptr) return nullptr;
    std::lock_guard lock(slots_mutex);
    for (Slot& s : slots) {
        // A failed load is remembered too: later calls with this loader return null without trying
        // again.
        if (s.loader == loader) return s.complete ? &s.api : nullptr;
    }
    for (Slot& s : slots) {
        if (s.loader == nullptr) {
            s.loader = loader;
            s.complete = load_all(loader, s.api);
            return s.complete ? &s.api : nullptr;
        }
    }
    // Both slots belong to other loaders. Slots are not recycled, because callers may still hold
    // pointers into them.
    return nullptr;
}

const Api* window_api() { return load_api(glfwGetProcAddress); }

Version window_version() { return {window_major.load(), window_minor.load()}; }

void set_window_version(Version v) {
    window_major.store(v.major);
    window_minor.store(v.minor);
}

Result<GLuint> build_gl_program(const Api& gl, std::string_view vertex_source,
                                std::string_view fragment_source) {
    auto stage = [&gl](GLenum kind, std::string_view source) -> Result<GLuint> {
        const GLuint s = gl.CreateShader(kind);
        if (s == 0) return fail("GLSL : glCreateShader");
        const char* text = source.data();
        // The length is passed explicitly because a string_view need not end in a zero byte.
        const auto length = static_cast<GLint>(source.size());
        gl.ShaderSource(s, 1, &text, &length);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == GL_TRUE) return s;
        GLint len = 0;
        gl.GetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // The reported length counts the terminating zero. An empty log reports 0, so one byte is
        // kept, and c_str() below then yields an empty text.
        std::string log(static_cast<std::size_t>(len > 0 ? len : 1), '\0');
        gl.GetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
        gl.DeleteShader(s);
        return fail("GLSL : " + std::string(log.c_str()));
    };
    auto vs = stage(GL_VERTEX_SHADER, vertex_source);
    if (!vs) return fail(vs.error());
    auto fs = stage(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        // The vertex shader already exists here and must be released before leaving.
        gl.DeleteShader(*vs);
        return fail(fs.error());
    }
    const GLuint p = gl.CreateProgram();
    if (p == 0) {
        gl.DeleteShader(*vs);
        gl.DeleteShader(*fs);
        return fail("GLSL : glCreateProgram");
    }
    gl.AttachShader(p, *vs);
    gl.AttachShader(p, *fs);
    gl.LinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it once the program goes. From here the
    // program is the one object left to release, and on success it belongs to the caller.
    gl.DeleteShader(*vs);
    gl.DeleteShader(*fs);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return p;
    GLint len = 0;
    gl.GetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(len > 0 ? len : 1), '\0');
    gl.GetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
    gl.DeleteProgram(p);
    return fail("GLSL : " + std::string(log.c_str()));
}

Version current_context_version() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Contexts before 3.0 do not know these two queries and raise an error, which becomes version
    // 0.0.
    if (glGetError() != GL_NO_ERROR) return {};
    return {major, minor};
}

}  // namespace platform::gl
