// Checks on image bytes made before the image reader (stb_image) decodes them: it sizes some of
// its buffers from the lengths the bytes declare, before it reads what they describe, and it
// decodes a JPEG scan with whatever tables it holds, defined or not.
#pragma once

#include <algorithm>
#include <array>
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

// False for a JPEG file with a scan that uses a Huffman table, or a component whose quantization
// table, no segment before it defined, or a progressive scan that comes before the first DC scan
// of its component: the reader would decode it with the uninitialised memory it holds for that
// table or those coefficients, and index past its arrays. True for any other bytes, a JPEG cut
// short or otherwise broken included (the reader then fails by itself).
inline bool jpeg_tables_defined(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return true;
    std::array<bool, 4> dc{}, ac{}, quant{};
    std::array<int, 256> component_quant;  // the frame's component ids and their tables
    component_quant.fill(-1);
    bool progressive = false;
    std::array<bool, 256> dc_begun{};  // components whose first DC scan has come
    std::uint64_t pos = 2;
    const std::uint64_t n = bytes.size();
    while (pos < n) {
        // The reader skips whatever lies between segments, then the fill bytes of a marker.
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < n && bytes[pos] == 0xFF) ++pos;
        if (pos >= n) return true;
        const std::uint8_t marker = bytes[pos++];
        if (marker == 0xD9) return true;                             // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        // Segments the reader knows; it refuses any other.
        const bool known = (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA ||
                           marker == 0xDB || marker == 0xDC || marker == 0xDD ||
                           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (!known || n - pos < 2) return true;
        const std::uint64_t len = be_at<std::uint16_t>(bytes, pos);
        if (len < 2 || len > n - pos) return true;
        const std::uint64_t body = pos + 2, end = pos + len;
        if (marker == 0xC4) {  // Huffman tables
            for (std::uint64_t q = body; q + 17 <= end;) {
                const std::uint8_t tc = bytes[q] >> 4, th = bytes[q] & 15;
                std::uint64_t count = 0;
                for (int i = 1; i <= 16; ++i) count += bytes[q + i];
                if (th > 3 || tc > 1 || count > end - q - 17) return true;
                (tc == 0 ? dc : ac)[th] = true;
                q += 17 + count;
            }
        } else if (marker == 0xDB) {  // quantization tables
            for (std::uint64_t q = body; q < end;) {
                const std::uint8_t pq = bytes[q] >> 4, tq = bytes[q] & 15;
                const std::uint64_t size = 1 + (pq == 0 ? 64 : 128);
                if (tq > 3 || size > end - q) return true;
                quant[tq] = true;
                q += size;
            }
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {  // start of frame
            if (len < 8) return true;
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            const std::uint64_t components = bytes[body + 5];
            if (8 + 3 * components > len) return true;
            for (std::uint64_t c = 0; c < components; ++c)
                component_quant[bytes[body + 6 + 3 * c]] = bytes[body + 8 + 3 * c] & 15;
        } else if (marker == 0xDA) {  // start of scan
            if (len < 3) return true;
            const std::uint64_t components = bytes[body];
            if (6 + 2 * components > len) return true;
            const std::uint64_t tail = body + 1 + 2 * components;
            const std::uint8_t ss = bytes[tail], se = bytes[tail + 1], ah = bytes[tail + 2] >> 4;
            for (std::uint64_t c = 0; c < components; ++c) {
                const int q = component_quant[bytes[body + 1 + 2 * c]];
                const std::uint8_t td = bytes[body + 2 + 2 * c] >> 4;
                const std::uint8_t ta = bytes[body + 2 + 2 * c] & 15;
                if (q < 0 || q > 3 || td > 3 || ta > 3) return true;  // the reader refuses these
                if (!quant[q]) return false;
                // A sequential scan decodes every coefficient; a progressive one the DC first
                // (Huffman-coded unless it refines them) or a band of AC coefficients.
                if ((!progressive || (ss == 0 && ah == 0)) && !dc[td]) return false;
                if ((!progressive || se > 0) && !ac[ta]) return false;
                // A progressive component starts with its first DC scan, which sets every
                // coefficient of its blocks: a scan before it would refine what the reader's
                // memory held.
                const std::uint8_t id = bytes[body + 1 + 2 * c];
                if (progressive && ss == 0 && ah == 0) dc_begun[id] = true;
                if (progressive && !dc_begun[id]) return false;
            }
            // The entropy-coded data runs to the next marker that is not a restart.
            pos = end;
            while (pos + 1 < n && !(bytes[pos] == 0xFF && bytes[pos + 1] != 0x00 &&
                                    (bytes[pos + 1] < 0xD0 || bytes[pos + 1] > 0xD7)))
                ++pos;
            continue;
        }
        pos = end;
    }
    return true;
}

// Both checks: false for bytes the image reader must not be handed.
inline bool image_structure_sound(std::span<const std::uint8_t> bytes) {
    return png_chunks_fit(bytes) && jpeg_tables_defined(bytes);
}
