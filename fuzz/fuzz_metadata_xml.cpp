// The metadata.xml reader of photogrammetry exports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene3d/splat_georef.hpp"

// Hands the bytes as text to parse_photogrammetry_metadata and drops the result, so a run fails
// only by crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)parse_photogrammetry_metadata(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
