// Fuzz target of the 3D view's Overpass answer reader (buildings and their height tags).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene3d/scene3d.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_buildings(text, 45.0, 7.0);
    (void)parse_tag_number(text);
    return 0;
}
