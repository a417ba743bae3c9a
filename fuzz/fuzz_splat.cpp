// load_splats' span entry over both formats (the extension chooses the reader), whole and
// thinned.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene3d/splat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const char* ext : {"ply", "splat"})
        for (std::uint64_t budget : {0u, 3u}) (void)parse_splats(bytes, ext, budget);
    return 0;
}
