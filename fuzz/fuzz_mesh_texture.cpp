// Fuzz target of the texture decoder of OBJ meshes: any file a material names decodes to RGBA
// within the size bounds, or is refused (the mesh then keeps a flat colour).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "scene3d/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto t = decode_mesh_texture(std::span<const std::uint8_t>(data, size));
    if (!t) return 0;
    if (t->width == 0 || t->height == 0 || t->width > MESH_TEXTURE_MAX_SIDE ||
        t->height > MESH_TEXTURE_MAX_SIDE ||
        t->pixels.size() != std::size_t{t->width} * t->height * 4)
        std::abort();
    return 0;
}
