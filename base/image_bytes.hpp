// Checks on image bytes made before the image reader (stb_image) decodes them: it sizes some of
// its buffers from the lengths the bytes declare, before it reads what they describe; it decodes
// a JPEG scan with whatever tables it holds, defined or not; it copies what deflate forbids in a
// PNG file's data; and it reads a Radiance file's pixels past its end.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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
    // The start of image, after as many fill bytes as come before it.
    std::uint64_t pos = 0;
    const std::uint64_t n = bytes.size();
    if (n == 0 || bytes[0] != 0xFF) return true;
    while (pos < n && bytes[pos] == 0xFF) ++pos;
    if (pos >= n || bytes[pos] != 0xD8) return true;
    ++pos;
    std::array<bool, 4> dc{}, ac{}, quant{};
    std::array<int, 256> component_quant;  // the frame's component ids and their tables
    component_quant.fill(-1);
    bool progressive = false;
    std::array<bool, 256> dc_begun{};  // components whose first DC scan has come
    while (pos < n) {
        // The reader skips whatever lies between segments, then the fill bytes of a marker.
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < n && bytes[pos] == 0xFF) ++pos;
        if (pos >= n) return true;
        const std::uint8_t marker = bytes[pos++];
        if (marker == 0xD9) return true;                                     // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        // Segments the reader knows; it refuses any other.
        const bool known = (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA || marker == 0xDB ||
                           marker == 0xDC || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) ||
                           marker == 0xFE;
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

// False for a Radiance (HDR) file whose pixels the reader would not find whole: a run-length
// scanline with a count of zero, or one cut short, would keep it reading nothing forever, and
// flat pixels past the end would come from uninitialised memory. True for any other bytes, those
// the reader refuses by itself included.
inline bool radiance_data_whole(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    std::uint64_t pos = 0;
    // One header line, as the reader reads it: up to a newline or the end, of which it keeps
    // 1023 bytes and looks at what comes before a NUL byte.
    auto line = [&]() -> std::string_view {
        const std::uint64_t start = pos;
        while (pos < n && bytes[pos] != '\n') ++pos;
        std::string_view text(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
        if (pos < n) ++pos;
        text = text.substr(0, 1023);
        return text.substr(0, text.find('\0'));
    };
    const std::string_view id = line();
    if (id != "#?RADIANCE" && id != "#?RGBE") return true;
    bool format = false;
    for (;;) {
        if (pos >= n) return true;
        const std::string_view l = line();
        if (l.empty()) break;
        if (l == "FORMAT=32-bit_rle_rgbe") format = true;
    }
    const std::string_view size = line();
    if (!format || !size.starts_with("-Y ")) return true;
    // "-Y height +X width", each number read as strtol reads it (white space, a sign, digits,
    // held at the range of a long) and then kept in an int, as the reader does; it refuses any
    // other form, and sizes past 2^24 or below 1.
    auto number = [](std::string_view& t) -> std::int32_t {
        std::size_t i = 0;
        while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        const std::size_t digits = i;
        // The magnitude, up to LONG_MAX (LONG_MIN's for a negative number), where it stays.
        const std::uint64_t limit = std::uint64_t{0x7FFFFFFFFFFFFFFF} + (negative ? 1 : 0);
        std::uint64_t v = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            const auto d = static_cast<std::uint64_t>(t[i] - '0');
            v = v > (limit - d) / 10 ? limit : v * 10 + d;
        }
        if (i == digits) return 0;  // no number: strtol gives 0 and reads nothing
        t.remove_prefix(i);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? 0 - v : v));
    };
    std::string_view t = size.substr(3);
    const std::int32_t h = number(t);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!t.starts_with("+X ")) return true;
    t.remove_prefix(3);
    const std::int32_t w = number(t);
    if (w <= 0 || h <= 0 || w > (1 << 24) || h > (1 << 24)) return true;
    const auto pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (w < 8 || w >= 32768) return n - pos >= 4 * pixels;
    for (std::int64_t row = 0; row < h; ++row) {
        // A scanline not marked as run-length encoded makes the reader take the rest of the
        // file as flat pixels, from the first.
        if (n - pos < 4 || bytes[pos] != 2 || bytes[pos + 1] != 2 || (bytes[pos + 2] & 0x80))
            return n - pos >= 4 * pixels;
        if (load_be<std::uint16_t>(bytes.data() + pos + 2) != w) return true;
        pos += 4;
        for (int component = 0; component < 4; ++component) {
            for (std::int64_t i = 0; i < w;) {
                if (pos >= n) return false;  // the reader would read counts of zero
                const bool run = bytes[pos] > 128;
                const std::int64_t count = run ? bytes[pos] - 128 : bytes[pos];
                ++pos;
                if (count > w - i) return true;  // refused by the reader
                if (count == 0) return false;
                const auto data = static_cast<std::uint64_t>(run ? 1 : count);
                if (data > n - pos) return false;  // the counts after the end would be zero
                pos += data;
                i += count;
            }
        }
    }
    return true;
}

// False for a PNG file whose image data is not one whole, valid deflate stream (read as zlib
// reads it): the image reader takes the distance codes deflate forbids as a distance of zero and
// copies uninitialised memory into the picture. True for any other bytes, and for a PNG without
// image data (the reader refuses it). The stream is inflated into a small buffer that is thrown
// away, so the check allocates nothing in proportion to it.
inline bool png_data_inflates(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return true;
    struct Inflater {
        z_stream z{};
        bool started = false;
        ~Inflater() {
            if (started) inflateEnd(&z);
        }
    } in;
    bool headerless = false;  // a CgBI file: raw deflate, without the zlib header
    int header_left = 2;      // the zlib header, which the reader checks by itself
    bool ended = false;
    std::array<Bytef, 16384> out;
    std::uint64_t pos = 8;
    while (!ended && bytes.size() - pos >= 12) {
        const std::uint64_t length = be_at<std::uint32_t>(bytes, pos);
        const std::uint32_t type = be_at<std::uint32_t>(bytes, pos + 4);
        if (length > bytes.size() - pos - 12) break;
        if (type == 0x49454E44u) break;                             // "IEND"
        if (type == 0x43674249u && !in.started) headerless = true;  // "CgBI"
        if (type == 0x49444154u) {                                  // "IDAT"
            const std::uint8_t* data = bytes.data() + pos + 8;
            std::uint64_t left = length;
            if (!in.started) {
                // Raw deflate: no window size to trust, no check value to refuse.
                if (inflateInit2(&in.z, -15) != Z_OK) return true;
                in.started = true;
                if (headerless) header_left = 0;
            }
            while (header_left > 0 && left > 0) --header_left, ++data, --left;
            in.z.next_in = const_cast<Bytef*>(data);
            in.z.avail_in = static_cast<uInt>(left);
            for (;;) {
                in.z.next_out = out.data();
                in.z.avail_out = static_cast<uInt>(out.size());
                const int r = inflate(&in.z, Z_NO_FLUSH);
                if (r == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                if (r != Z_OK && r != Z_BUF_ERROR) return false;
                // Stop for the next chunk once this one is read and nothing is left to give.
                if (in.z.avail_out > 0 && (in.z.avail_in == 0 || r == Z_BUF_ERROR)) break;
            }
        }
        pos += 12 + length;
    }
    return !in.started || ended;
}

// All the checks: false for bytes the image reader must not be handed.
inline bool image_structure_sound(std::span<const std::uint8_t> bytes) {
    return png_chunks_fit(bytes) && png_data_inflates(bytes) && jpeg_tables_defined(bytes) &&
           radiance_data_whole(bytes);
}
