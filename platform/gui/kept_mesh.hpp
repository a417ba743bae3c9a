// A piece of a window's picture kept between frames as the draw list's own geometry (vertices,
// 16-bit indices in pieces of one vertex window each), drawn from the draw list through a
// callback in its place: a steady frame adds one command instead of copying or drawing the
// geometry again, and the window's renderer keeps it in a GL buffer uploaded only when it
// changes. A frame that records a mesh also keeps it alive until that context's next frame, so a
// window closed at the end of a frame leaves nothing dangling in its draw data.
//
// Renderers: the window's (ImGui's OpenGL 3 renderer) draws the callback itself inside a
// KeptMeshGl scope; DrawDataGl recognises the callback and streams the mesh's copy; without GL
// (the windowless harness) nothing is uploaded and inline_kept_meshes writes the geometry back
// into the draw lists, as if it had been drawn there.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

namespace gl {
struct Api;
}

// The geometry of one kept mesh.
struct KeptMeshGeometry {
    // A run of vertices and the indices that use them, indexed from its first vertex.
    struct Piece {
        std::uint32_t vertices = 0;
        std::uint32_t indices = 0;
    };
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Piece> pieces;
    // Changes with every new recording: what a GL copy is checked against.
    std::uint64_t generation = 0;
};

class KeptMesh {
  public:
    KeptMesh() = default;
    // A copy starts empty: two owners never share one recording.
    KeptMesh(const KeptMesh&) {}
    KeptMesh& operator=(const KeptMesh& other) {
        if (this != &other) block_.reset();
        return *this;
    }
    KeptMesh(KeptMesh&&) noexcept = default;
    KeptMesh& operator=(KeptMesh&&) noexcept = default;
    ~KeptMesh() = default;

    // Whether the mesh holds a recording made under `key`.
    bool holds(std::uint64_t key) const;
    // Whether the mesh was added to a draw list of the current context in its current frame
    // (recording it again now would change what that command draws).
    bool added_this_frame() const;
    // Starts a recording under `key`: the geometry is emptied, to be filled by `take`.
    KeptMeshGeometry& begin_recording(std::uint64_t key);
    // The same with the geometry's lists left as they are, for a caller that writes them over
    // whole (resizing them to the lengths it needs): lists of the same length are not filled
    // twice.
    KeptMeshGeometry& rewrite_recording(std::uint64_t key);
    // Keeps what `list` holds (its vertices, indices and commands' vertex offsets) as the mesh's
    // geometry, recorded under `key`.
    void take(const ImDrawList& list, std::uint64_t key);
    // Forgets the recording (the next frame records again).
    void invalidate();
    // Adds the mesh to `dl` at its current clip rectangle and texture: one callback, then the
    // render-state reset. Nothing when the mesh holds no geometry.
    void add_to(ImDrawList* dl) const;

    const KeptMeshGeometry* geometry() const;
    // How many times the mesh's geometry went to a GL buffer.
    std::uint64_t uploads() const;

    struct Block;

  private:
    Block& block();
    std::shared_ptr<Block> block_;
};

// The callback a kept mesh adds to a draw list; the geometry behind such a command, else null.
void kept_mesh_callback(const ImDrawList* list, const ImDrawCmd* cmd);
const KeptMeshGeometry* kept_mesh_at(const ImDrawCmd& cmd);

// While alive on a thread, kept meshes met by ImGui's OpenGL 3 renderer on that thread draw
// through `api` on the current context (made current for the whole scope), uploading their
// geometry when it changed. GL names of meshes gone since the last scope are deleted first.
class KeptMeshGl {
  public:
    explicit KeptMeshGl(const gl::Api* api);
    ~KeptMeshGl();
    KeptMeshGl(const KeptMeshGl&) = delete;
    KeptMeshGl& operator=(const KeptMeshGl&) = delete;

  private:
    const gl::Api* previous_;
};

// Writes every kept mesh of `data` back into its draw list in place of its callback, as
// commands of the callback's clip rectangle and texture: the draw data then reads as if the
// meshes had been drawn into the lists. For renderers without GL (the windowless harness).
void inline_kept_meshes(ImDrawData& data);

// A key mixed from what a drawing depends on (FNV-1a over 64-bit words).
class MeshKey {
  public:
    MeshKey& integer(std::uint64_t v) {
        h_ = (h_ ^ v) * 0x100000001b3ull;
        h_ ^= h_ >> 29;
        return *this;
    }
    MeshKey& number(double v) { return integer(std::bit_cast<std::uint64_t>(v)); }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// The key of a draw list's set-up that a recording depends on (its shared data, white pixel,
// tessellation, flags and fringe).
inline MeshKey& mix_list_setup(MeshKey& k, const ImDrawList* dl) {
    const ImDrawListSharedData* data = dl->_Data;
    return k.integer(reinterpret_cast<std::uintptr_t>(data))
        .number(data->TexUvWhitePixel.x)
        .number(data->TexUvWhitePixel.y)
        .number(data->CurveTessellationTol)
        .integer(static_cast<std::uint64_t>(dl->Flags))
        .number(dl->_FringeScale);
}

// A draw list to record a kept mesh into, set up as `dl` (its shared data, flags and fringe) and
// empty; taken from the calling thread's own lists, which keep their storage from recording to
// recording (a recording made inside another takes the next list), so that drawing a mesh again
// allocates only when it outgrows every earlier recording.
class RecordingList {
  public:
    explicit RecordingList(const ImDrawList* dl);
    ~RecordingList();
    RecordingList(const RecordingList&) = delete;
    RecordingList& operator=(const RecordingList&) = delete;
    ImDrawList* list() const { return list_; }

  private:
    ImDrawList* list_;
};

// Draws `draw(list)` into `dl` through `mesh`: recorded into a list of its own when the mesh
// holds no recording under `key` (with the list's set-up mixed in), then added. Drawn into `dl`
// directly when the list takes no vertex offset, when `keep` is false, or when the mesh was
// already added this frame under another key.
template <class Draw>
void draw_kept(ImDrawList* dl, KeptMesh& mesh, std::uint64_t key, Draw&& draw, bool keep = true) {
    if (!keep || (dl->Flags & ImDrawListFlags_AllowVtxOffset) == 0) {
        draw(dl);
        return;
    }
    MeshKey k;
    k.integer(key);
    const std::uint64_t full = mix_list_setup(k, dl).value();
    if (!mesh.holds(full)) {
        if (mesh.added_this_frame()) {
            draw(dl);
            return;
        }
        const RecordingList tmp(dl);
        draw(tmp.list());
        mesh.take(*tmp.list(), full);
    }
    mesh.add_to(dl);
}

}  // namespace platform
