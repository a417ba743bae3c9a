// Fuzz target of the linked video's movie-header read: any bytes give the creation time and
// duration or one error, never a crash or a read past the data.
#include <cstdint>

#include "formats/linked_video.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto t = read_video_times(std::span<const std::uint8_t>(data, size));
    if (t && t->creation) (void)*t->creation;
    return 0;
}
