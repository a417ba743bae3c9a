// What the GPU mesh drawing needs on the processor side: the paint request of the 3D render
// view, its 144-byte uniform, the off-screen target size, and the rules of the prepare step
// (upload once per mesh version, targets recreated on a size change, one draw per group whose
// material exists) against any device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scene3d/mesh.hpp"

// One paint request, built by the view every frame.
struct MeshPaint {
    std::shared_ptr<const MeshModel> mesh;
    std::uint64_t mesh_version = 0;  // changes whenever `mesh` is another model
    // Column-major, world to clip with depth 0 (near) … 1 (far) after the division; the program
    // maps it to GL's −1 … 1.
    std::array<float, 16> vp{};
    std::array<std::uint32_t, 2> size{0, 0};  // physical pixels of the view
    std::array<std::array<float, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // columns
    std::array<float, 3> t{0, 0, 0};
    std::array<float, 3> light{-0.35f, -0.45f, 0.82f};
};

// The uniform block: vp (16 floats), the three columns of m each padded to four, t and 0, light
// and 0.
struct MeshUniform {
    std::array<float, 36> words{};
};
static_assert(sizeof(MeshUniform) == 144);
MeshUniform mesh_uniform(const MeshPaint& paint);

// The off-screen picture's size: each side at least 16 pixels.
std::array<std::uint32_t, 2> mesh_target_size(std::array<std::uint32_t, 2> view_size);

// The device's mesh objects as the rules see them.
struct MeshBufferState {
    bool buffers = false;
    bool target = false;
    std::array<std::uint32_t, 2> target_size{0, 0};
    std::uint64_t mesh_version = ~std::uint64_t{0};
    std::vector<MeshGroup> groups;
    std::uint32_t materials = 0;  // material bindings made
};

// What the rules ask of a GPU; the GL renderer implements it, the tests use a recording fake.
class MeshDevice {
  public:
    virtual ~MeshDevice() = default;
    // Vertex and index buffers of a new mesh (the old ones released).
    virtual void create_buffers(std::span<const MeshVertex> vertices,
                                std::span<const std::uint32_t> indices) = 0;
    // One texture and material binding per texture, replacing the old list; returns how many
    // were made.
    virtual std::uint32_t upload_textures(std::span<const MeshTexture> textures) = 0;
    // Colour and depth targets of this size, and the blit's binding of the colour target.
    virtual void create_target(std::uint32_t width, std::uint32_t height) = 0;
    virtual void write_uniform(const MeshUniform& uniform) = 0;
    // The off-screen pass: cleared to transparent black and depth 1, then the groups drawn.
    virtual void begin_pass() = 0;
    virtual void draw_group(const MeshGroup& group) = 0;
    virtual void end_pass() = 0;
};

// The prepare step. Returns true when the off-screen pass was drawn (the paint step then lays
// the picture over the view). Groups whose material has no binding are skipped.
bool draw_mesh_rules(MeshBufferState& state, const MeshPaint& paint, MeshDevice& device);
