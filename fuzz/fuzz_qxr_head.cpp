// Fuzz target of the partial QXR reads: the metadata text and the start, end and video link of a
// file, each its result or one of the readers' error texts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qxr/qxr.hpp"
#include "qxr_texts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    LANG = size > 0 && (data[0] & 1) ? 1 : 0;

    auto meta = read_qxr_meta(bytes);
    if (meta) {
        auto header = read_qxr_header(bytes);
        qxr_fuzz::require(header.has_value() &&
                          std::string_view(reinterpret_cast<const char*>(header->meta.data()),
                                           header->meta.size()) == *meta);
    } else {
        qxr_fuzz::require(qxr_fuzz::known_error(meta.error()));
    }

    auto head = read_qxr_head(bytes);
    if (head) {
        qxr_fuzz::require(head->first_utc.has_value() == head->last_utc.has_value());
    } else {
        qxr_fuzz::require(qxr_fuzz::known_error(head.error()));
    }
    return 0;
}
