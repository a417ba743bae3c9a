// Fuzz target of the RINEX 2 and 3 observation reader, over every epoch.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/rinex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto obs = read_rinex_obs(text, -1e300, 1e300);
    (void)obs;
    return 0;
}
