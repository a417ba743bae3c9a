// Fuzz target of both Compact RINEX decoders (the version on the first line picks the one that
// goes past the header), and of the observation reader on what they rebuild.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/rinex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A smaller bound than the decoders' keeps a crafted header within the fuzzer's memory.
    constexpr std::size_t kLimit = std::size_t{16} << 20;
    for (auto decoded : {decode_crinex(text, kLimit), decode_crinex3(text, kLimit)}) {
        if (!decoded) continue;
        auto obs = read_rinex_obs(*decoded, -1e300, 1e300);
        (void)obs;
    }
    return 0;
}
