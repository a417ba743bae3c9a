/*
 * Draws a frame of toolkit draw data through a GL program, vertex array and buffers that the
 * object owns. After create succeeds, render sets the GL state through setup, then uploads one
 * command list at a time and walks its commands, drawing triangles or handing a kept mesh to
 * draw_kept_mesh. These steps share the attribute pointers, which bind_vertices aims at a starting
 * vertex of whichever array buffer is bound, so render tracks where they point and aims them again
 * when a command needs another start. The GL context the object was made on has to be current for
 * each call, destruction included.
 */
#include "draw_data_gl.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kept_mesh.hpp"

namespace platform {

namespace {

// The toolkit renderer's own shaders, so both draw the same pixels.
constexpr std::string_view kVertex = R"(#version 330 core
uniform mat4 ProjMtx;
layout (location = 0) in vec2 Position;
layout (location = 1) in vec2 UV;
layout (location = 2) in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";
constexpr std::string_view kFragment = R"(#version 330 core
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
layout (location = 0) out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

}  // namespace

// The object takes the program before the buffers are generated, so a return from here on releases
// through the destructor whatever was already made.
Result<std::unique_ptr<DrawDataGl>> DrawDataGl::create(const gl::Api& gl) {
    auto program = gl::build_gl_program(gl, kVertex, kFragment);
    if (!program) return fail(program.error());
    std::unique_ptr<DrawDataGl> r(new DrawDataGl(gl));
    r->program_ = *program;
    r->projection_ = gl.GetUniformLocation(r->program_, "ProjMtx");
    r->texture_ = gl.GetUniformLocation(r->program_, "Texture");
    gl.GenVertexArrays(1, &r->vao_);
    gl.GenBuffers(1, &r->vbo_);
    gl.GenBuffers(1, &r->ebo_);
    gl.GenBuffers(1, &r->mesh_vbo_);
    gl.GenBuffers(1, &r->mesh_ebo_);
    // GL leaves a name at 0 when it could not generate it, so a single zero fails the whole
    // creation.
    if (r->vao_ == 0 || r->vbo_ == 0 || r->ebo_ == 0 || r->mesh_vbo_ == 0 || r->mesh_ebo_ == 0) {
        return fail(std::string("OpenGL 3.3"));
    }
    return r;
}

// Names still at 0 were never generated and are skipped, which lets a half-made object from create
// be destroyed as well.
DrawDataGl::~DrawDataGl() {
    if (font_) glDeleteTextures(1, &font_);
    if (vbo_) gl_.DeleteBuffers(1, &vbo_);
    if (ebo_) gl_.DeleteBuffers(1, &ebo_);
    if (mesh_vbo_) gl_.DeleteBuffers(1, &mesh_vbo_);
    if (mesh_ebo_) gl_.DeleteBuffers(1, &mesh_ebo_);
    if (vao_) gl_.DeleteVertexArrays(1, &vao_);
    if (program_) gl_.DeleteProgram(program_);
}

ImTextureID DrawDataGl::set_font_texture(const unsigned char* rgba, int width, int height) {
    // The texture name is generated once and reused, so a later call replaces the pixels while the
    // id already given to the atlas stays valid.
    if (!font_) glGenTextures(1, &font_);
    glBindTexture(GL_TEXTURE_2D, font_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Unpack settings are context state that other code may have changed; a leftover row length
    // would make GL read the rows at the wrong stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_));
}

// Runs at the start of a frame and again for a render-state reset, and leaves the attributes at
// vertex 0 of the list's buffer.
void DrawDataGl::setup(const ImDrawData& data, int fb_width, int fb_height) {
    glEnable(GL_BLEND);
    gl_.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Colour is weighted by source alpha, while alpha accumulates coverage: 0.5 drawn over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, fb_width, fb_height);
    const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    // Stored column by column, hence GL_FALSE for the transpose. For a display at (0, 0) of 800 by
    // 600, x becomes x / 400 - 1 and y becomes 1 - y / 300, so (0, 0) lands at the top left (-1,
    // 1) and (800, 600) at (1, -1).
    const float ortho[4][4] = {
        {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f},
    };
    gl_.UseProgram(program_);
    gl_.Uniform1i(texture_, 0);
    gl_.UniformMatrix4fv(projection_, 1, GL_FALSE, &ortho[0][0]);
    gl_.ActiveTexture(GL_TEXTURE0);
    // A sampler object left on unit 0 would override the filters set on the texture. The entry
    // point may be null, hence the test.
    if (gl_.BindSampler) gl_.BindSampler(0, 0);
    gl_.BindVertexArray(vao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The element buffer binding is stored in the vertex array, so this has to follow
    // BindVertexArray.
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    gl_.EnableVertexAttribArray(static_cast<GLuint>(position_));
    gl_.EnableVertexAttribArray(static_cast<GLuint>(uv_));
    gl_.EnableVertexAttribArray(static_cast<GLuint>(colour_));
    bind_vertices(0);
}

// The attributes read from `first_vertex` on: how a command's vertex offset is honoured without
// glDrawElementsBaseVertex.
void DrawDataGl::bind_vertices(std::size_t first_vertex) {
    // With a 20-byte vertex, first_vertex 100 gives byte 2000, and a field at offset 8 is read
    // from 2008.
    const std::size_t base = first_vertex * sizeof(ImDrawVert);
    const auto at = [&](std::size_t offset) {
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(base + offset));
    };
    // The pointer call records the array buffer bound at that moment, so the caller binds the
    // intended buffer first.
    gl_.VertexAttribPointer(static_cast<GLuint>(position_), 2, GL_FLOAT, GL_FALSE,
                            sizeof(ImDrawVert), at(offsetof(ImDrawVert, pos)));
    gl_.VertexAttribPointer(static_cast<GLuint>(uv_), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                            at(offsetof(ImDrawVert, uv)));
    gl_.VertexAttribPointer(static_cast<GLuint>(colour_), 4, GL_UNSIGNED_BYTE, GL_TRUE,
                            sizeof(ImDrawVert), at(offsetof(ImDrawVert, col)));
}

// A kept mesh where its callback stands: its geometry streamed into buffers of its own, under
// the command's clip rectangle and texture; the list's buffers are bound again after it.
void DrawDataGl::draw_kept_mesh(const ImDrawCmd& cmd, int fb_height, ImVec2 pos, ImVec2 scale) {
    const KeptMeshGeometry* g = kept_mesh_at(cmd);
    if (g == nullptr || g->indices.empty() || g->vertices.empty()) return;
    const float x0 = (cmd.ClipRect.x - pos.x) * scale.x;
    const float y0 = (cmd.ClipRect.y - pos.y) * scale.y;
    const float x1 = (cmd.ClipRect.z - pos.x) * scale.x;
    const float y1 = (cmd.ClipRect.w - pos.y) * scale.y;
    if (x1 <= x0 || y1 <= y0) return;
    // GL counts scissor rows from the bottom: in a framebuffer 600 high, a clip from y 100 to 200
    // starts at row 400 and is 100 high.
    glScissor(static_cast<int>(x0), static_cast<int>(static_cast<float>(fb_height) - y1),
              static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));
    gl_.BindBuffer(GL_ARRAY_BUFFER, mesh_vbo_);
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh_ebo_);
    gl_.BufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(g->vertices.size() * sizeof(ImDrawVert)),
                   g->vertices.data(), GL_STREAM_DRAW);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(g->indices.size() * sizeof(ImDrawIdx)),
                   g->indices.data(), GL_STREAM_DRAW);
    // Indices count from their own piece's first vertex, so the attributes move with the piece.
    // After a piece of 4 vertices and 6 indices, the next starts at vertex 4 and index 6.
    std::size_t v = 0, ix = 0;
    for (const KeptMeshGeometry::Piece& piece : g->pieces) {
        if (piece.indices > 0 && piece.vertices > 0) {
            bind_vertices(v);
            glDrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(piece.indices),
                sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ix * sizeof(ImDrawIdx))));
        }
        // Advanced for skipped pieces too, or those after them would read from the wrong place.
        v += piece.vertices;
        ix += piece.indices;
    }
    // Without this, render would upload the next list into the mesh's buffers.
    gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
}

void DrawDataGl::render(const ImDrawData& data) {
    const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    if (fb_width <= 0 || fb_height <= 0) return;
    setup(data, fb_width, fb_height);
    const ImVec2 pos = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        gl_.BufferData(GL_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(list->VtxBuffer.Size) *
                           static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                       list->VtxBuffer.Data, GL_STREAM_DRAW);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(list->IdxBuffer.Size) *
                           static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                       list->IdxBuffer.Data, GL_STREAM_DRAW);
        // The vertex the attributes start at. They are reset for each list because the previous
        // one may have ended at another offset or in the mesh's buffer.
        std::size_t bound = 0;
        bind_vertices(0);
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    setup(data, fb_width, fb_height);
                    // setup has just aimed the attributes at vertex 0.
                    bound = 0;
                } else if (cmd.UserCallback == kept_mesh_callback) {
                    draw_kept_mesh(cmd, fb_height, pos, scale);
                    bound = ~std::size_t{0};  // the attributes point into the mesh's buffer
                }
                continue;
            }
            const float x0 = (cmd.ClipRect.x - pos.x) * scale.x;
            const float y0 = (cmd.ClipRect.y - pos.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - pos.x) * scale.x;
            const float y1 = (cmd.ClipRect.w - pos.y) * scale.y;
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            glScissor(static_cast<int>(x0), static_cast<int>(static_cast<float>(fb_height) - y1),
                      static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
            glBindTexture(GL_TEXTURE_2D,
                          static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));
            // Lists whose commands share an offset skip the three pointer calls. After a kept
            // mesh, the out-of-range value of bound forces them.
            if (cmd.VtxOffset != bound) {
                bound = cmd.VtxOffset;
                bind_vertices(bound);
            }
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(
                               static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))));
        }
    }
    // A scissor test left on would also cut a later glClear to the last command's rectangle.
    glDisable(GL_SCISSOR_TEST);
    gl_.BindVertexArray(0);
    gl_.UseProgram(0);
}

}  // namespace platform
