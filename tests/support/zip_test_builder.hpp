// Small ZIP archives built in memory for the reader tests: stored and deflated members, directory
// entries, any method number, false declared sizes, an archive comment.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/i18n.hpp"
#include "tests/support/error_texts.hpp"

namespace ziptest {

using Buffer = std::vector<std::uint8_t>;

inline Buffer to_buffer(std::string_view s) { return Buffer(s.begin(), s.end()); }

// Raw deflate (no zlib header), or a zlib stream with `zlib_header`.
inline Buffer deflate_bytes(const Buffer& in, bool zlib_header = false, int level = 6) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, zlib_header ? MAX_WBITS : -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    Buffer out(deflateBound(&zs, in.size()));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A raw deflate stream of `text` followed by `zeros` zero bytes, compressed a mebibyte at a time
// so that the whole input is never held: about a thousandfold expansion (400 MiB of zeros take
// some 400 KB), the shape of a hostile archive's members.
inline Buffer deflate_text_and_zeros(std::string_view text, std::size_t zeros) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    const Buffer block(std::size_t{1} << 20, 0);
    Buffer out;
    std::uint8_t chunk[1 << 16];
    const auto feed = [&](const std::uint8_t* data, std::size_t n, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = chunk;
            zs.avail_out = sizeof chunk;
            if (deflate(&zs, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
            out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), Z_NO_FLUSH);
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        feed(block.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

struct Member {
    std::string name;
    Buffer data;  // as written into the archive (already compressed)
    std::uint16_t method = 0;
    std::uint32_t uncompressed_size = 0;
};

class ZipBuilder {
  public:
    ZipBuilder& stored(std::string name, Buffer data) {
        const auto size = static_cast<std::uint32_t>(data.size());
        members_.push_back({std::move(name), std::move(data), 0, size});
        return *this;
    }
    ZipBuilder& stored(std::string name, std::string_view text) {
        return stored(std::move(name), to_buffer(text));
    }
    ZipBuilder& deflated(std::string name, const Buffer& data) {
        members_.push_back(
            {std::move(name), deflate_bytes(data), 8, static_cast<std::uint32_t>(data.size())});
        return *this;
    }
    ZipBuilder& deflated(std::string name, std::string_view text) {
        return deflated(std::move(name), to_buffer(text));
    }
    // A member whose bytes and method are written as given.
    ZipBuilder& raw(std::string name, Buffer data, std::uint16_t method,
                    std::uint32_t uncompressed_size) {
        members_.push_back({std::move(name), std::move(data), method, uncompressed_size});
        return *this;
    }
    // A folder entry: a name ending with a slash and no data.
    ZipBuilder& folder(std::string name) { return stored(std::move(name), Buffer{}); }
    ZipBuilder& comment(std::string text) {
        comment_ = std::move(text);
        return *this;
    }
    // The entry count written in the end record (default: the number of members).
    ZipBuilder& declared_count(std::uint16_t n) {
        count_ = n;
        return *this;
    }
    Member& last() { return members_.back(); }

    Buffer build() const {
        ByteWriter w;
        std::vector<std::uint32_t> offsets;
        for (const Member& m : members_) {
            offsets.push_back(static_cast<std::uint32_t>(w.size()));
            w.u32_le(0x04034B50);
            w.u16_le(20);
            w.u16_le(0);
            w.u16_le(m.method);
            w.u32_le(0);  // time, date
            w.u32_le(0);  // CRC-32, never checked by the reader
            w.u32_le(static_cast<std::uint32_t>(m.data.size()));
            w.u32_le(m.uncompressed_size);
            w.u16_le(static_cast<std::uint16_t>(m.name.size()));
            w.u16_le(0);
            w.text(m.name);
            w.bytes(m.data);
        }
        const auto cd = static_cast<std::uint32_t>(w.size());
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const Member& m = members_[i];
            w.u32_le(0x02014B50);
            w.u16_le(20);
            w.u16_le(20);
            w.u16_le(0);
            w.u16_le(m.method);
            w.u32_le(0);
            w.u32_le(0);  // CRC-32, never checked by the reader
            w.u32_le(static_cast<std::uint32_t>(m.data.size()));
            w.u32_le(m.uncompressed_size);
            w.u16_le(static_cast<std::uint16_t>(m.name.size()));
            w.u16_le(0);  // extra
            w.u16_le(0);  // comment
            w.u16_le(0);  // disk
            w.u16_le(0);  // internal attributes
            w.u32_le(m.name.ends_with('/') ? 0x10 : 0);
            w.u32_le(offsets[i]);
            w.text(m.name);
        }
        const auto cd_size = static_cast<std::uint32_t>(w.size() - cd);
        const auto count = count_ ? *count_ : static_cast<std::uint16_t>(members_.size());
        w.u32_le(0x06054B50);
        w.u16_le(0);
        w.u16_le(0);
        w.u16_le(count);
        w.u16_le(count);
        w.u32_le(cd_size);
        w.u32_le(cd);
        w.u16_le(static_cast<std::uint16_t>(comment_.size()));
        w.text(comment_);
        return Buffer(w.out().begin(), w.out().end());
    }

  private:
    std::vector<Member> members_;
    std::string comment_;
    std::optional<std::uint16_t> count_;
};

using test_texts::expect_texts;

}  // namespace ziptest
