// Fuzz target of ffmpeg's "Duration:" line: any text gives a finite duration or none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "video/audio_pcm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto d = parse_duration_line(text); d && !std::isfinite(*d)) std::abort();
    return 0;
}
