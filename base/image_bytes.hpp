// Checks on image bytes made before the image reader (stb_image) decodes them: it sizes some of
// its buffers from the lengths the bytes declare, before it reads what they describe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "bytes.hpp"

// False for a PNG file with a chunk whose declared length runs past the bytes that follow it:
// the reader would first allocate that length (up to 1 GiB) for a file of a few bytes. True for
// any other bytes, a PNG cut short after a whole chunk included (the reader then fails by itself).
inline bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return true;
    std::uint64_t pos = 8;
    while (bytes.size() - pos >= 8) {
        const std::uint64_t length = be_at<std::uint32_t>(bytes, pos);
        // Length, type, data and CRC.
        if (length > bytes.size() - pos - 8) return false;
        if (be_at<std::uint32_t>(bytes, pos + 4) == 0x49454E44u) return true;  // "IEND"
        pos += 8 + length;
        if (bytes.size() - pos < 4) return true;
        pos += 4;
    }
    return true;
}
