// Fuzz target of the vector tile decoder (protobuf reader, layers, values, geometry) and of the
// Terrain-RGB tile image decoding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "map/terrain.hpp"
#include "map/vector_tiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)decode_vector_tile(bytes);
    ProtoReader r{bytes, 0};
    while (r.pos < r.data.size()) {
        auto key = read_varint(r);
        if (!key || !skip_field(r, static_cast<std::uint32_t>(*key & 7))) break;
    }
    (void)decode_rgb_image(bytes);
    return 0;
}
