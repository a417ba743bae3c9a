// The mesh drawing's uniform, target size and prepare rules.
#include "scene3d/mesh_gpu.hpp"

#include <algorithm>

// Turns each paint request into device calls: mesh_uniform packs the matrices and light,
// mesh_target_size bounds the picture, and draw_mesh_rules uploads what changed before drawing.
// MeshBufferState carries the uploaded version, groups and material count from one call to the
// next, so an unchanged mesh and size cost one uniform write and the pass. Uploads, target and
// uniform come before begin_pass.
MeshUniform mesh_uniform(const MeshPaint& p) {
    MeshUniform u;
    std::copy(p.vp.begin(), p.vp.end(), u.words.begin());
    for (std::size_t c = 0; c < 3; ++c) {
        u.words[16 + c * 4 + 0] = p.m[c][0];
        u.words[16 + c * 4 + 1] = p.m[c][1];
        u.words[16 + c * 4 + 2] = p.m[c][2];
        u.words[16 + c * 4 + 3] = 0.0f;
    }
    u.words[28] = p.t[0], u.words[29] = p.t[1], u.words[30] = p.t[2], u.words[31] = 0.0f;
    u.words[32] = p.light[0], u.words[33] = p.light[1], u.words[34] = p.light[2];
    u.words[35] = 0.0f;
    return u;
}

std::array<std::uint32_t, 2> mesh_target_size(std::array<std::uint32_t, 2> s) {
    return {std::max<std::uint32_t>(s[0], 16), std::max<std::uint32_t>(s[1], 16)};
}

bool draw_mesh_rules(MeshBufferState& s, const MeshPaint& p, MeshDevice& device) {
    // A null mesh skips the upload and keeps the earlier buffers and groups, which are then drawn
    // again.
    if (p.mesh && p.mesh_version != s.mesh_version) {
        device.create_buffers(p.mesh->vertices, p.mesh->indices);
        s.buffers = true;
        s.groups = p.mesh->groups;
        s.materials = device.upload_textures(p.mesh->textures);
        s.mesh_version = p.mesh_version;
    }
    const auto size = mesh_target_size(p.size);
    if (!s.target || s.target_size != size) {
        device.create_target(size[0], size[1]);
        s.target = true;
        s.target_size = size;
    }
    device.write_uniform(mesh_uniform(p));
    if (!s.target || !s.buffers) return false;
    device.begin_pass();
    for (const MeshGroup& g : s.groups) {
        if (g.material < s.materials) device.draw_group(g);
    }
    device.end_pass();
    return true;
}
