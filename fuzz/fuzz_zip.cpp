// Fuzz target of the ZIP reader: the directory, every member's extraction and a lookup by name.
#include <cstddef>
#include <cstdint>

#include "formats/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes archive(data, size);
    // A smaller bound than the reader's keeps a deflate bomb within the fuzzer's memory limit.
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    if (auto dir = zip_read_directory(archive)) {
        std::size_t n = 0;
        for (const ZipEntry& e : *dir) {
            if (++n > 256) break;
            auto bytes = zip_extract_entry(archive, e, kLimit);
            (void)bytes;
        }
    }
    auto member = zip_read_member(archive, "index.seu");
    (void)member;
    return 0;
}
