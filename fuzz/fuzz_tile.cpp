// Fuzz target of the raster tile decoders: the map's imagery tiles (PNG or JPEG, 256 × 256) and
// the 3D view's Terrain-RGB and ground pictures (WebP, else any format the image reader knows),
// from the bytes a tile server sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/core/tile_fetch.hpp"
#include "map/terrain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto tile = tiles::decode_tile(bytes); tile && tile->size() != std::size_t{256} * 256 * 4)
        std::abort();
    if (auto image = decode_rgb_image(bytes)) {
        if (image->width <= 0 || image->height <= 0 ||
            image->rgb.size() != static_cast<std::size_t>(image->width) * image->height * 3)
            std::abort();
    }
    return 0;
}
