// The splat program and its buffers on GL 4.3.
#include "splat_renderer.hpp"

#include <vector>

#include "base/i18n.hpp"

namespace platform {

// Compiles the vertex stage, then the fragment stage, and links them. Each failure path deletes
// the GL objects made so far and returns the driver's log as the error; on success the caller owns
// the program. The GL context must be current.
Result<GLuint> build_gl_program(const gl::Api& gl, const char* vertex_source,
                                const char* fragment_source) {
    auto stage = [&gl](GLenum kind, const char* source) -> Result<GLuint> {
        const GLuint s = gl.CreateShader(kind);
        gl.ShaderSource(s, 1, &source, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == GL_TRUE) return s;
        GLint len = 0;
        gl.GetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // The reported length counts the terminating zero, and is 0 when there is no log; one byte
        // is kept even then. Going through c_str() below cuts the text at that terminator.
        std::string log(static_cast<std::size_t>(len > 0 ? len : 1), '\0');
        gl.GetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
        gl.DeleteShader(s);
        return fail("GLSL : " + std::string(log.c_str()));
    };
    auto vs = stage(GL_VERTEX_SHADER, vertex_source);
    if (!vs) return fail(vs.error());
    auto fs = stage(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        gl.DeleteShader(*vs);
        return fail(fs.error());
    }
    const GLuint p = gl.CreateProgram();
    gl.AttachShader(p, *vs);
    gl.AttachShader(p, *fs);
    gl.LinkProgram(p);
    // Shaders attached to a program are only marked for deletion here; GL frees them when the
    // program itself goes, so they need no further tracking.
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

namespace {

// The vertex stage builds each splat's screen ellipse from the storage buffers; a splat it drops
// gets a position outside the clip volume on all four corners.
constexpr const char* kSplatVertex = R"(#version 430 core
layout(std140, binding = 0) uniform U {
    vec4 m0; vec4 m1; vec4 m2; vec4 t;
    vec4 right; vec4 up; vec4 fwd; vec4 campos;
    vec4 fsk;
};
layout(std430, binding = 1) readonly buffer SplatData { vec4 data[]; };
layout(std430, binding = 2) readonly buffer SplatOrder { uint ord[]; };
out vec4 v_colour;
out vec2 v_uv;
void main() {
    uint v = uint(gl_VertexID);
    vec2 c = vec2(float(v & 1u), float(v >> 1u)) * 2.0 - 1.0;
    v_uv = c;
    gl_Position = vec4(0.0, 0.0, -3.0, 1.0);
    v_colour = vec4(0.0);
    uint s = ord[gl_InstanceID];
    // An index past the data (an order left from a larger cloud) is not read.
    if (s >= uint(data.length()) / 3u) return;
    vec4 t0 = data[3u * s];
    vec4 t1 = data[3u * s + 1u];
    vec4 t2 = data[3u * s + 2u];
    mat3 M = mat3(m0.xyz, m1.xyz, m2.xyz);
    vec3 pw = M * t0.xyz + t.xyz;
    vec3 rel = pw - campos.xyz;
    float z = dot(rel, fwd.xyz);
    if (!(z >= 0.1)) return;
    float x = dot(rel, right.xyz);
    float y = dot(rel, up.xyz);
    float f = fsk.x;
    float sp = f / z;
    vec3 q1 = transpose(M) * ((right.xyz - fwd.xyz * (x / z)) * sp);
    vec3 q2 = transpose(M) * ((up.xyz - fwd.xyz * (y / z)) * sp);
    mat3 S = mat3(t1.x, t1.y, t1.z,
                  t1.y, t1.w, t2.x,
                  t1.z, t2.x, t2.y);
    float k2 = fsk.w;
    float a = dot(q1, S * q1) * k2 + 0.15;
    float b = dot(q1, S * q2) * k2;
    float d = dot(q2, S * q2) * k2 + 0.15;
    float mid = (a + d) * 0.5;
    float h = (a - d) * 0.5;
    float sd = sqrt(max(h * h + b * b, 0.0));
    float l1 = max(mid + sd, 1e-8);
    float l2 = max(mid - sd, 1e-8);
    vec2 v1 = vec2(b, l1 - a);
    float len2 = dot(v1, v1);
    v1 = len2 < 1e-18 ? vec2(1.0, 0.0) : v1 / sqrt(len2);
    float e1 = 3.0 * sqrt(l1);
    float e2 = 3.0 * sqrt(l2);
    if (e2 < 0.5 && e1 > 60.0 * e2) return;
    vec4 col = unpackUnorm4x8(floatBitsToUint(t0.w));
    float g1 = max(0.9 / e1, 1.0);
    float g2 = max(0.9 / e2, 1.0);
    col.a = col.a / (g1 * g2);
    e1 *= g1;
    e2 *= g2;
    if (e1 > 600.0 || col.a < 0.008) return;
    vec2 sc = vec2(fsk.y * 0.5 + f * x / z, fsk.z * 0.5 - f * y / z);
    vec2 a1 = vec2(v1.x * e1, -v1.y * e1);
    vec2 a2 = vec2(v1.y * e2, v1.x * e2);
    vec2 p = sc + c.x * a1 + c.y * a2;
    gl_Position = vec4(2.0 * p.x / fsk.y - 1.0, 1.0 - 2.0 * p.y / fsk.z, 0.0, 1.0);
    v_colour = col;
}
)";

// The Gaussian, three standard deviations at the quad's edge, premultiplied.
constexpr const char* kSplatFragment = R"(#version 430 core
in vec4 v_colour;
in vec2 v_uv;
out vec4 o;
void main() {
    float r2 = dot(v_uv, v_uv);
    if (r2 > 1.0) discard;
    float a = v_colour.a * exp(-4.5 * r2);
    o = vec4(v_colour.rgb * a, a);
}
)";

}  // namespace

// Checks the version and the function table before any GL call, then builds the program, the
// vertex array and the uniform buffer. The splat and order buffers stay at 0, and draw does
// nothing until create_data and create_order have filled them.
Result<std::unique_ptr<SplatRenderer>> SplatRenderer::create(const gl::Api* api,
                                                             gl::Version version) {
    if (!version.at_least(4, 3)) {
        return fail(trf("OpenGL 4.3 requis pour les splats (contexte {}.{}).",
                        "Splats need OpenGL 4.3 (context {}.{}).", version.major, version.minor));
    }
    if (api == nullptr) {
        return fail(std::string(tr("Fonctions OpenGL manquantes.", "Missing OpenGL functions.")));
    }
    auto program = build_gl_program(*api, kSplatVertex, kSplatFragment);
    if (!program) return fail(program.error());
    std::unique_ptr<SplatRenderer> r(new SplatRenderer());
    r->gl_ = api;
    // From here the renderer owns the program, and its destructor releases it.
    r->program_ = *program;
    // A core context refuses to draw without a bound vertex array, even though this one has no
    // attributes: the shader works from gl_VertexID and gl_InstanceID.
    api->GenVertexArrays(1, &r->vao_);
    api->GenBuffers(1, &r->uniform_);
    api->BindBuffer(GL_UNIFORM_BUFFER, r->uniform_);
    // 144 bytes are the nine vec4 of the shader's block U, 9 x 16, or the 36 floats that
    // write_uniform takes.
    api->BufferData(GL_UNIFORM_BUFFER, 144, nullptr, GL_DYNAMIC_DRAW);
    api->BindBuffer(GL_UNIFORM_BUFFER, 0);
    return r;
}

// The context that made these objects must still be current. Names still at 0 were never created
// and are skipped.
SplatRenderer::~SplatRenderer() {
    if (gl_ == nullptr) return;
    for (GLuint* b : {&uniform_, &data_, &order_}) {
        if (*b != 0) gl_->DeleteBuffers(1, b);
    }
    if (vao_ != 0) gl_->DeleteVertexArrays(1, &vao_);
    if (program_ != 0) gl_->DeleteProgram(program_);
}

namespace {

// Swaps in a new buffer sized to the given bytes, so the contents may grow or shrink between
// calls. The old name is deleted and `buffer` is updated in place; draw binds the names afresh
// each time and so picks up the new one.
void replace_storage(const gl::Api& gl, GLuint& buffer, const void* bytes, std::size_t size) {
    if (buffer != 0) gl.DeleteBuffers(1, &buffer);
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl.BufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

}  // namespace

// Each splat takes three vec4, 12 floats: 1000 splats are 12000 floats or 48000 bytes. The order
// buffer is left alone; the vertex stage drops indices past the new data.
void SplatRenderer::create_data(std::span<const float> data) {
    replace_storage(*gl_, data_, data.data(), data.size_bytes());
}

// One index per instance: instance i draws splat order[i]. The length given here also fixes how
// much write_order can later overwrite.
void SplatRenderer::create_order(std::span<const std::uint32_t> order) {
    replace_storage(*gl_, order_, order.data(), order.size_bytes());
}

// Overwrites from the start without reallocating, which suits a new sorting of the same cloud. The
// span must not be longer than the one given to create_order, as GL rejects a write past the end;
// a shorter one leaves the tail unchanged.
void SplatRenderer::write_order(std::span<const std::uint32_t> order) {
    if (order_ == 0) return;
    gl_->BindBuffer(GL_SHADER_STORAGE_BUFFER, order_);
    gl_->BufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(order.size_bytes()),
                       order.data());
    gl_->BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// The words follow block U: three matrix columns, the translation, the camera's right, up and
// forward axes and its position, then fsk. In fsk, x is the focal length in pixels, y and z the
// viewport's width and height, and w a factor on the projected covariance.
void SplatRenderer::write_uniform(std::span<const float, 36> words) {
    gl_->BindBuffer(GL_UNIFORM_BUFFER, uniform_);
    gl_->BufferSubData(GL_UNIFORM_BUFFER, 0, 144, words.data());
    gl_->BindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Draws one quad per instance, blended in the sequence of the order buffer. `instances` must not
// exceed the number of indices stored there.
void SplatRenderer::draw(std::uint32_t instances) {
    if (instances == 0 || data_ == 0 || order_ == 0) return;
    gl_->UseProgram(program_);
    gl_->BindVertexArray(vao_);
    // Binding points 0, 1 and 2 match the `binding` qualifiers in the vertex shader; change them
    // together.
    gl_->BindBufferBase(GL_UNIFORM_BUFFER, 0, uniform_);
    gl_->BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, data_);
    gl_->BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, order_);
    // The quads all lie at depth 0, so a depth test with the default GL_LESS would let the first
    // one hide those that overlap it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    gl_->BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The fragment stage has already multiplied colour by alpha, so the source factor is one. A
    // fragment of alpha 0.25 keeps 0.75 of what is beneath; later instances cover earlier ones, so
    // the order must run from far to near.
    gl_->BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Vertices 0 to 3 become the corners (-1,-1), (1,-1), (-1,1) and (1,1), which a strip joins
    // into two triangles.
    gl_->DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(instances));
    // Bindings, vertex array and program are reset, while the depth, culling and blend settings
    // stay as set above for whatever draws next.
    gl_->BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    gl_->BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
    gl_->BindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    gl_->BindVertexArray(0);
    gl_->UseProgram(0);
}

}  // namespace platform
