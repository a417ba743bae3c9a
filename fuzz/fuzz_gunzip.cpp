// Fuzz target of the gzip decompression of downloaded archives.
#include <cstddef>
#include <cstdint>

#include "gnss/rinex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A smaller bound than the reader's keeps a gzip bomb within the fuzzer's memory limit.
    auto out = gunzip_bytes(std::span<const std::uint8_t>(data, size), std::size_t{64} << 20);
    (void)out;
    return 0;
}
