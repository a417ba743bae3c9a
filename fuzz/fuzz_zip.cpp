// Fuzz target of the ZIP reader: the directory, every member's extraction and a lookup by name,
// in memory and read from a file by position, which must agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/zip.hpp"

namespace {

// The input as a file of its own, opened for reading by position; none where it cannot be made.
std::optional<ReadOnlyFile> as_file(Bytes data) {
    const int fd = ::memfd_create("fuzz_zip", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    auto file = ReadOnlyFile::open("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (done < data.size() || !file) return std::nullopt;
    return std::move(*file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes archive(data, size);
    // A smaller bound than the reader's keeps a deflate bomb within the fuzzer's memory limit.
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    const auto file = as_file(archive);
    auto dir = zip_read_directory(archive);
    if (file) {
        auto by_position = zip_read_directory(*file);
        if (bool(dir) != bool(by_position)) std::abort();
        if (dir && by_position->size() != dir->size()) std::abort();
    }
    if (dir) {
        std::size_t n = 0;
        for (const ZipEntry& e : *dir) {
            if (++n > 256) break;
            auto bytes = zip_extract_entry(archive, e, kLimit);
            if (!file) continue;
            auto read = zip_extract_entry(*file, e, kLimit);
            // A stored member past the limit is the file reader's only refusal of its own.
            if (bytes && (e.method != 0 || e.compressed_size <= kLimit) &&
                (!read || *read != *bytes))
                std::abort();
            if (!bytes && read) std::abort();
        }
    }
    auto member = zip_read_member(archive, "index.seu");
    (void)member;
    return 0;
}
