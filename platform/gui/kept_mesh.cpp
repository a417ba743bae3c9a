/*
 * Keeps recorded ImGui geometry from frame to frame and draws it from GL buffers that are filled
 * again only when it changes. KeptMesh::take copies a draw list into a shared Block, and add_to
 * records a callback that points at that block. While a KeptMeshGl scope is open on the rendering
 * thread, the callback draws from the buffers; for other renderers, inline_kept_meshes turns the
 * callbacks into ordinary commands first. Blocks added in a frame are held until their context
 * next adds a mesh in a later frame, and buffers whose block has gone wait in a list for the next
 * scope of their loader.
 */
#include "kept_mesh.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "gl_api.hpp"

namespace platform {

namespace {

// GL names whose mesh went while no GL scope was open, deleted by the next scope of the same
// loader.
struct GoneNames {
    const gl::Api* api = nullptr;
    GLuint buffers[2] = {0, 0};
};

std::mutex& gone_mutex() {
    static std::mutex m;
    return m;
}
// Guarded by gone_mutex, as a block can be destroyed on a thread other than the rendering one.
std::vector<GoneNames>& gone() {
    static std::vector<GoneNames> names;
    return names;
}

// The loader of the innermost KeptMeshGl scope on this thread; null outside any scope, where the
// callback draws nothing.
thread_local const gl::Api* t_gl = nullptr;

}  // namespace

// Shared between the mesh and the frames that added it, because draw commands carry only a raw
// pointer to it.
struct KeptMesh::Block {
    KeptMeshGeometry geometry;
    std::uint64_t key = 0;
    bool valid = false;
    // The last frame (of which context) the mesh was added in.
    const ImGuiContext* added_context = nullptr;
    int added_frame = -1;
    // Its GL copy: the loader the names belong to, the generation they hold.
    const gl::Api* gl = nullptr;
    GLuint vbo = 0, ebo = 0;
    // Compared with the geometry's generation at each draw; uploaded_any tells new buffers from
    // filled ones.
    std::uint64_t uploaded = 0;
    bool uploaded_any = false;
    std::uint64_t uploads = 0;

    // Deleting GL buffers needs their context current, which cannot be assumed here, so the names
    // are queued for KeptMeshGl.
    ~Block() {
        if (gl == nullptr || (vbo == 0 && ebo == 0)) return;
        const std::lock_guard lock(gone_mutex());
        gone().push_back({gl, {vbo, ebo}});
    }
};

namespace {

// One counter for the whole process, starting at 1 and atomic because meshes may be recorded on
// several threads.
std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> n{0};
    return ++n;
}

// The meshes added during one context's current frame, kept alive until its next frame.
struct FrameMeshes {
    const ImGuiContext* context = nullptr;
    int frame = -1;
    std::vector<std::shared_ptr<KeptMesh::Block>> held;
};

std::mutex& frames_mutex() {
    static std::mutex m;
    return m;
}
// Guarded by frames_mutex. Several contexts can be rendering in one process, each with its own
// frame count, hence one entry per context.
std::vector<std::unique_ptr<FrameMeshes>>& frames() {
    static std::vector<std::unique_ptr<FrameMeshes>> all;
    return all;
}

void hold_for_frame(const std::shared_ptr<KeptMesh::Block>& block) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    const std::lock_guard lock(frames_mutex());
    FrameMeshes* mine = nullptr;
    for (const auto& f : frames()) {
        if (f->context == context) mine = f.get();
    }
    if (mine == nullptr) {
        frames().push_back(std::make_unique<FrameMeshes>());
        mine = frames().back().get();
        mine->context = context;
    }
    if (mine->frame != frame) {
        // The references of the previous frame go; the vector keeps its capacity.
        mine->frame = frame;
        // This can release the last reference to a block, whose destructor takes gone_mutex while
        // frames_mutex is held. Code holding gone_mutex must therefore not take frames_mutex.
        mine->held.clear();
    }
    mine->held.push_back(block);
}

// Draws `g` from its GL copy with the renderer's current program, vertex array and blending.
void draw_on_card(const gl::Api& a, KeptMesh::Block& b, const ImDrawCmd& cmd) {
    const KeptMeshGeometry& g = b.geometry;
    if (g.indices.empty() || g.vertices.empty()) return;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    if (b.gl != &a) {
        // Names of another loader belong to another context: made again here.
        b.gl = &a;
        b.vbo = b.ebo = 0;
        b.uploaded_any = false;
    }
    if (b.vbo == 0) a.GenBuffers(1, &b.vbo);
    if (b.ebo == 0) a.GenBuffers(1, &b.ebo);
    if (b.vbo == 0 || b.ebo == 0) return;
    // Both bindings are needed even with nothing to upload: attribute pointers take the bound
    // array buffer, and glDrawElements reads the bound element buffer.
    a.BindBuffer(GL_ARRAY_BUFFER, b.vbo);
    a.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
    // A mesh recorded once and drawn for 100 frames uploads once; a new recording changes the
    // generation and uploads again at the next draw.
    if (!b.uploaded_any || b.uploaded != g.generation) {
        a.BufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(g.vertices.size() * sizeof(ImDrawVert)),
                     g.vertices.data(), GL_STATIC_DRAW);
        a.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(g.indices.size() * sizeof(ImDrawIdx)),
                     g.indices.data(), GL_STATIC_DRAW);
        b.uploaded = g.generation;
        b.uploaded_any = true;
        ++b.uploads;
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program == 0) return;
    // The attributes are found by name in whatever program is bound. One without all three names
    // draws nothing.
    const GLint position = a.GetAttribLocation(static_cast<GLuint>(program), "Position");
    const GLint uv = a.GetAttribLocation(static_cast<GLuint>(program), "UV");
    const GLint colour = a.GetAttribLocation(static_cast<GLuint>(program), "Color");
    if (position < 0 || uv < 0 || colour < 0) return;

    // The scissor of the command's clip rectangle, as the renderer sets it for its own.
    const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
    // ClipRect counts down from the top in points, GL up from the bottom in pixels. For an 800 by
    // 600 display at the origin with scale 2, a clip from (10, 20) to (110, 70) becomes x 20 to
    // 220 and y 40 to 140, so the scissor is at (20, 1200 - 140 = 1060), 200 by 100.
    const float fb_height = data->DisplaySize.y * scale.y;
    const float x0 = (cmd.ClipRect.x - off.x) * scale.x, y0 = (cmd.ClipRect.y - off.y) * scale.y;
    const float x1 = (cmd.ClipRect.z - off.x) * scale.x, y1 = (cmd.ClipRect.w - off.y) * scale.y;
    // Nothing would show, and GL refuses a negative scissor size.
    if (x1 <= x0 || y1 <= y0) return;
    glScissor(static_cast<int>(x0), static_cast<int>(fb_height - y1), static_cast<int>(x1 - x0),
              static_cast<int>(y1 - y0));
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));

    std::size_t v = 0, ix = 0;
    for (const KeptMeshGeometry::Piece& piece : g.pieces) {
        if (piece.indices > 0 && piece.vertices > 0) {
            // Indices count from their piece's first vertex, so the attribute pointers move
            // instead of the indices. With 20-byte vertices, a piece that follows 60000 others
            // starts at byte 1200000.
            const std::size_t base = v * sizeof(ImDrawVert);
            const auto at = [&](std::size_t offset) {
                return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(base + offset));
            };
            a.VertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE,
                                  sizeof(ImDrawVert), at(offsetof(ImDrawVert, pos)));
            a.VertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE,
                                  sizeof(ImDrawVert), at(offsetof(ImDrawVert, uv)));
            a.VertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE,
                                  sizeof(ImDrawVert), at(offsetof(ImDrawVert, col)));
            glDrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(piece.indices),
                sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ix * sizeof(ImDrawIdx))));
        }
        // Advances past skipped pieces too, since their vertices and indices still take room in
        // the buffers.
        v += piece.vertices;
        ix += piece.indices;
    }
}

}  // namespace

KeptMesh::Block& KeptMesh::block() {
    if (!block_) block_ = std::make_shared<Block>();
    return *block_;
}

// Tells whether the recording made under this key can be used again. Validity is tested as well,
// so a key of 0 does not match a block never recorded.
bool KeptMesh::holds(std::uint64_t key) const {
    return block_ && block_->valid && block_->key == key;
}

// The context is compared too, because two contexts can be at the same frame number.
bool KeptMesh::added_this_frame() const {
    return block_ && block_->added_context == ImGui::GetCurrentContext() &&
           block_->added_frame == ImGui::GetFrameCount();
}

// Empties the geometry but keeps its capacity, for a caller that records from nothing.
KeptMeshGeometry& KeptMesh::begin_recording(std::uint64_t key) {
    KeptMeshGeometry& g = rewrite_recording(key);
    g.vertices.clear();
    g.indices.clear();
    g.pieces.clear();
    return g;
}

// Keeps the old contents for the caller to overwrite in place; the new generation is what makes
// the next draw upload them. Commands already added point at this same block, so they draw the new
// contents if rendered afterwards.
KeptMeshGeometry& KeptMesh::rewrite_recording(std::uint64_t key) {
    Block& b = block();
    b.geometry.generation = next_generation();
    b.key = key;
    b.valid = true;
    return b.geometry;
}

// Copies vertices and indices whole and reduces the commands to counts. Their clip rectangles,
// textures and callbacks are not kept: the entire mesh is later drawn with the clip and texture of
// the command add_to records.
void KeptMesh::take(const ImDrawList& list, std::uint64_t key) {
    static_assert(std::is_trivially_copyable_v<ImDrawVert>);
    KeptMeshGeometry& g = begin_recording(key);
    // A drawing that outgrows the storage takes twice what it needs: one that changes with what
    // moves (a cursor, a camera, the car along a long track) soon stops growing it.
    auto fit = [](auto& v, std::size_t n) {
        if (n > v.capacity()) v.reserve(2 * n);
        v.resize(n);
    };
    fit(g.vertices, static_cast<std::size_t>(list.VtxBuffer.Size));
    fit(g.indices, static_cast<std::size_t>(list.IdxBuffer.Size));
    if (static_cast<std::size_t>(list.CmdBuffer.Size) > g.pieces.capacity())
        g.pieces.reserve(2 * static_cast<std::size_t>(list.CmdBuffer.Size));
    // An empty ImVector may have a null Data, which memcpy must not be given.
    if (list.VtxBuffer.Size > 0)
        std::memcpy(static_cast<void*>(g.vertices.data()), list.VtxBuffer.Data,
                    g.vertices.size() * sizeof(ImDrawVert));
    if (list.IdxBuffer.Size > 0)
        std::memcpy(g.indices.data(), list.IdxBuffer.Data, g.indices.size() * sizeof(ImDrawIdx));
    // One piece per vertex offset: its vertices up to the next offset, its commands' indices
    // (consecutive in the buffer).
    for (int k = 0; k < list.CmdBuffer.Size;) {
        const unsigned offset = list.CmdBuffer[k].VtxOffset;
        KeptMeshGeometry::Piece piece;
        int e = k;
        for (; e < list.CmdBuffer.Size && list.CmdBuffer[e].VtxOffset == offset; ++e)
            piece.indices += list.CmdBuffer[e].ElemCount;
        const unsigned end = e < list.CmdBuffer.Size ? list.CmdBuffer[e].VtxOffset
                                                     : static_cast<unsigned>(list.VtxBuffer.Size);
        piece.vertices = end - offset;
        g.pieces.push_back(piece);
        k = e;
    }
}

// Keeps the storage and the GL buffers for the next recording. Commands already added this frame
// still draw, as the callback does not test validity.
void KeptMesh::invalidate() {
    if (block_) block_->valid = false;
}

void KeptMesh::add_to(ImDrawList* dl) const {
    if (!block_ || !block_->valid || block_->geometry.indices.empty()) return;
    block_->added_context = ImGui::GetCurrentContext();
    block_->added_frame = ImGui::GetFrameCount();
    // The command below stores a bare pointer, so this reference is what keeps the block alive if
    // the mesh is destroyed before rendering.
    hold_for_frame(block_);
    dl->AddCallback(kept_mesh_callback, block_.get());
    // Without it, the widgets that follow would be drawn with the mesh's buffers, attribute
    // pointers and scissor.
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

const KeptMeshGeometry* KeptMesh::geometry() const {
    return block_ && block_->valid ? &block_->geometry : nullptr;
}

std::uint64_t KeptMesh::uploads() const { return block_ ? block_->uploads : 0; }

void kept_mesh_callback(const ImDrawList*, const ImDrawCmd* cmd) {
    if (t_gl == nullptr || cmd == nullptr || cmd->UserCallbackData == nullptr) return;
    draw_on_card(*t_gl, *static_cast<KeptMesh::Block*>(cmd->UserCallbackData), *cmd);
}

// Recognises a kept mesh by the address of its callback; any other command gives null.
const KeptMeshGeometry* kept_mesh_at(const ImDrawCmd& cmd) {
    if (cmd.UserCallback != kept_mesh_callback || cmd.UserCallbackData == nullptr) return nullptr;
    return &static_cast<const KeptMesh::Block*>(cmd.UserCallbackData)->geometry;
}

// Open it with the context of `api` current, because the waiting buffers of that loader are
// deleted here. Scopes may nest: the previous loader is restored at the end, so they must close in
// reverse order on the same thread.
KeptMeshGl::KeptMeshGl(const gl::Api* api) : previous_(t_gl) {
    t_gl = api;
    if (api == nullptr) return;
    const std::lock_guard lock(gone_mutex());
    auto& names = gone();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].api == api) {
            for (GLuint n : names[i].buffers)
                if (n != 0) api->DeleteBuffers(1, &n);
        } else {
            // Entries of other loaders slide to the front: opening a scope of A on a list of A, B,
            // A deletes the first and third and leaves B alone at index 0.
            names[kept++] = names[i];
        }
    }
    names.resize(kept);
}

KeptMeshGl::~KeptMeshGl() { t_gl = previous_; }

namespace {

// The calling thread's recording lists, the innermost recording's at `depth - 1`.
struct RecordingLists {
    // Held by pointer so that an outer recording's list stays where it is when a nested one makes
    // the vector grow.
    std::vector<std::unique_ptr<ImDrawList>> lists;
    std::size_t depth = 0;
};
thread_local RecordingLists t_recording;

}  // namespace

RecordingList::RecordingList(const ImDrawList* dl) {
    RecordingLists& r = t_recording;
    if (r.depth == r.lists.size()) r.lists.push_back(std::make_unique<ImDrawList>(dl->_Data));
    list_ = r.lists[r.depth++].get();
    // A reused list may have served another context, so the shared data is set before the reset,
    // which reads it. Flags and fringe scale come after, since the reset would overwrite the
    // flags.
    list_->_Data = dl->_Data;
    list_->_ResetForNewFrame();
    list_->Flags = dl->Flags;
    list_->_FringeScale = dl->_FringeScale;
}

// The list stays in the pool with its memory. Recordings must end in reverse order, as only the
// depth says which list is in use.
RecordingList::~RecordingList() { --t_recording.depth; }

// Replaces each kept-mesh command in place by one ordinary command per piece, so the drawing order
// is unchanged, and appends the geometry to the list's own buffers. A second call finds no kept
// mesh and changes nothing.
void inline_kept_meshes(ImDrawData& data) {
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList* list = data.CmdLists[l];
        bool any = false;
        for (const ImDrawCmd& cmd : list->CmdBuffer) any = any || kept_mesh_at(cmd) != nullptr;
        if (!any) continue;
        // The commands rebuilt in a buffer kept from list to list.
        static thread_local ImVector<ImDrawCmd> cmds;
        cmds.resize(0);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const KeptMeshGeometry* g = kept_mesh_at(cmd);
            if (g == nullptr) {
                cmds.push_back(cmd);
                continue;
            }
            std::size_t v = 0, ix = 0;
            for (const KeptMeshGeometry::Piece& piece : g->pieces) {
                if (piece.indices > 0 && piece.vertices > 0) {
                    ImDrawCmd drawn;
                    drawn.ClipRect = cmd.ClipRect;
                    drawn.TextureId = cmd.TextureId;
                    // The offset is the buffer's size before the piece is appended, so its indices
                    // are copied unchanged. The renderer must honour VtxOffset.
                    drawn.VtxOffset = static_cast<unsigned>(list->VtxBuffer.Size);
                    drawn.IdxOffset = static_cast<unsigned>(list->IdxBuffer.Size);
                    drawn.ElemCount = piece.indices;
                    const int nv = list->VtxBuffer.Size, ni = list->IdxBuffer.Size;
                    // Growing may move the buffers, so Data is read only after both resizes.
                    list->VtxBuffer.resize(nv + static_cast<int>(piece.vertices));
                    list->IdxBuffer.resize(ni + static_cast<int>(piece.indices));
                    std::memcpy(static_cast<void*>(list->VtxBuffer.Data + nv),
                                g->vertices.data() + v, piece.vertices * sizeof(ImDrawVert));
                    std::memcpy(list->IdxBuffer.Data + ni, g->indices.data() + ix,
                                piece.indices * sizeof(ImDrawIdx));
                    // Renderers may size their buffers from these totals, so they must include
                    // what was appended.
                    data.TotalVtxCount += static_cast<int>(piece.vertices);
                    data.TotalIdxCount += static_cast<int>(piece.indices);
                    cmds.push_back(drawn);
                }
                v += piece.vertices;
                ix += piece.indices;
            }
        }
        // The list takes the rebuilt commands, and its old buffer becomes the scratch storage for
        // the next list.
        list->CmdBuffer.swap(cmds);
    }
}

}  // namespace platform
