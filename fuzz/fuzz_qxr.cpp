// Fuzz target of the whole-file QXR reader: any input gives a session whose own time bases pair
// with their values, or one of the reader's error texts. An input that starts like JSON is first
// wrapped into a file (metadata text up to a zero byte, then blobs of 8 × n bytes, each led by its
// count n), so that the fuzzer reaches the metadata and channel readers past the compression.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"
#include "qxr_texts.hpp"

namespace {

std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> in) {
    using namespace qxr_detail;
    const std::uint8_t* zero =
        static_cast<const std::uint8_t*>(std::memchr(in.data(), 0, in.size()));
    const std::size_t meta_len = zero ? static_cast<std::size_t>(zero - in.data()) : in.size();
    const std::vector<std::uint8_t> meta = deflate_zlib(in.first(meta_len), 6);
    std::vector<std::uint8_t> out{'Q', 'X', 'R', '1'};
    append_le<std::uint32_t>(out, 1);
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(meta.size()));
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(meta_len));
    append_bytes(out, meta);
    std::vector<std::vector<std::uint8_t>> blobs;
    std::size_t pos = meta_len + 1;
    while (pos < in.size()) {
        const std::size_t n = std::min<std::size_t>(in[pos] * std::size_t{8}, in.size() - pos - 1);
        blobs.emplace_back(in.begin() + static_cast<long>(pos + 1),
                           in.begin() + static_cast<long>(pos + 1 + n));
        pos += 1 + n;
    }
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(blobs.size()));
    for (const auto& b : blobs) {
        const std::vector<std::uint8_t> z = deflate_zlib(b, 1);
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(z.size()));
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(b.size()));
        append_bytes(out, z);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // The first byte picks the language of the texts.
    LANG = size > 0 && (data[0] & 1) ? 1 : 0;
    std::vector<std::uint8_t> wrapped;
    if (size > 0 && (data[0] == '{' || data[0] == '[')) {
        wrapped = wrap(bytes);
        bytes = wrapped;
    }
    auto read = read_qxr(bytes, "fuzz.qxr");
    if (!read) {
        qxr_fuzz::require(qxr_fuzz::known_error(read.error()));
        return 0;
    }
    for (const Channel& c : read->session.channels) {
        if (c.time) qxr_fuzz::require(c.time->size() == c.values.size());
    }
    qxr_fuzz::require(read->session.source == "fuzz.qxr");
    return 0;
}
