// ZIP reader: end-record search, central-directory walk, local headers and bounded inflate.
#include "formats/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "base/i18n.hpp"
#include "base/guard.hpp"
#include "base/text.hpp"

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEndSearch = 65'558;  // end record plus the longest comment
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

// Position of the end record: searched backwards, the first signature whose comment length fits
// the bytes after it wins (a comment may itself hold the signature); when none fits, the last
// signature in the file.
std::optional<std::size_t> find_end_record(Bytes archive) {
    const std::size_t n = archive.size();
    const std::size_t lowest = n > kEndSearch ? n - kEndSearch : 0;
    std::optional<std::size_t> last_seen;
    for (std::size_t pos = n - kEndSize + 1; pos-- > lowest;) {
        if (archive[pos] != 0x50 || le_at<std::uint32_t>(archive, pos) != kEndSignature) continue;
        if (!last_seen) last_seen = pos;
        const std::size_t comment = le_at<std::uint16_t>(archive, pos + 20);
        if (comment <= n - pos - kEndSize) return pos;
    }
    return last_seen;
}

// An archive's bytes by position: held whole in memory, or read from a file a window at a time.
// `at(pos, n)` gives the n bytes at pos (pos + n ≤ size()), valid until the next call.
class MemorySource {
  public:
    explicit MemorySource(Bytes bytes) : bytes_(bytes) {}
    std::uint64_t size() const { return bytes_.size(); }
    Result<Bytes> at(std::uint64_t pos, std::size_t n) const {
        return bytes_.subspan(static_cast<std::size_t>(pos), n);
    }
    // The end of the archive that holds the end record's search range (here the whole).
    Result<Bytes> tail() const { return bytes_; }

  private:
    Bytes bytes_;
};

class FileSource {
  public:
    explicit FileSource(const ReadOnlyFile& file) : file_(file) {}
    std::uint64_t size() const { return file_.size(); }
    Result<Bytes> at(std::uint64_t pos, std::size_t n) {
        if (pos >= base_ && n <= window_.size() && pos - base_ <= window_.size() - n) {
            return Bytes(window_).subspan(static_cast<std::size_t>(pos - base_), n);
        }
        // A directory record is small: one read brings the next ones along.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindow), size() - pos));
        window_.resize(want);
        base_ = pos;
        if (auto r = file_.read_at(pos, window_); !r) {
            window_.clear();
            return fail(r.error());
        }
        return Bytes(window_).first(n);
    }
    // The last kEndSearch bytes.
    Result<Bytes> tail() {
        const std::uint64_t n = size();
        const std::uint64_t start = n > kEndSearch ? n - kEndSearch : 0;
        return at(start, static_cast<std::size_t>(n - start));
    }

  private:
    static constexpr std::size_t kWindow = std::size_t{1} << 16;
    const ReadOnlyFile& file_;
    std::vector<std::uint8_t> window_;
    std::uint64_t base_ = 0;
};

template <class Source>
Result<std::vector<ZipEntry>> read_directory(Source& src) {
    const std::uint64_t n = src.size();
    if (n < kEndSize)
        return fail(
            std::string(tr("Fichier trop court pour un zip.", "File too short to be a zip.")));
    // The end record's fields are read from the tail, which ends where the archive ends.
    TRY(tail, src.tail());
    const auto found = find_end_record(tail);
    if (!found) {
        return fail(std::string(tr("Zip invalide (fin de répertoire central introuvable).",
                                   "Invalid zip (end of central directory not found).")));
    }
    if (tail.size() - *found < 20)
        return fail(std::string(tr("Zip tronqué (EOCD).", "Truncated zip (EOCD).")));
    const std::uint16_t total = le_at<std::uint16_t>(tail, *found + 10);
    std::uint64_t pos = le_at<std::uint32_t>(tail, *found + 16);

    std::vector<ZipEntry> entries;
    // Each record takes at least 46 bytes: a false count cannot reserve more than the data holds.
    entries.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(total, pos < n ? (n - pos) / kCentralSize : 0)));
    for (std::size_t i = 0; i < total; ++i) {
        if (pos > n || n - pos < 4) break;
        TRY(sig, src.at(pos, 4));
        if (le_at<std::uint32_t>(sig, 0) != kCentralSignature) break;
        const auto truncated = [] {
            return fail(std::string(
                tr("Zip tronqué (répertoire central).", "Truncated zip (central directory).")));
        };
        if (n - pos < kCentralSize) return truncated();
        TRY(record, src.at(pos, kCentralSize));
        const std::size_t name_len = le_at<std::uint16_t>(record, 28);
        const std::size_t extra_len = le_at<std::uint16_t>(record, 30);
        const std::size_t comment_len = le_at<std::uint16_t>(record, 32);
        ZipEntry e;
        e.method = le_at<std::uint16_t>(record, 10);
        e.compressed_size = le_at<std::uint32_t>(record, 20);
        e.uncompressed_size = le_at<std::uint32_t>(record, 24);
        e.local_header_offset = le_at<std::uint32_t>(record, 42);
        if (n - pos - kCentralSize < name_len) return truncated();
        TRY(name, src.at(pos + kCentralSize, name_len));
        e.name = from_utf8_lossy(name);
        entries.push_back(std::move(e));
        // Extra field and comment are only stepped over; the next record's check bounds them.
        pos += kCentralSize + name_len + extra_len + comment_len;
    }
    return entries;
}

// Where a member's data lies: checked against the local header and the end of the archive.
template <class Source>
Result<std::uint64_t> member_data_start(Source& src, const ZipEntry& entry) {
    const std::uint64_t n = src.size();
    const std::uint64_t at = entry.local_header_offset;
    const auto corrupt = [&] {
        return fail(trf("Zip corrompu (en-tête local de « {} »).",
                        "Corrupt zip (local header of “{}”).", entry.name));
    };
    if (at > n || n - at < 4) return corrupt();
    TRY(sig, src.at(at, 4));
    if (le_at<std::uint32_t>(sig, 0) != kLocalSignature) return corrupt();
    const auto truncated = [&] {
        return fail(trf("Zip tronqué (« {} »).", "Truncated zip (“{}”).", entry.name));
    };
    if (n - at < kLocalSize) return truncated();
    TRY(local, src.at(at, kLocalSize));
    const std::uint64_t data_start =
        at + kLocalSize + le_at<std::uint16_t>(local, 26) + le_at<std::uint16_t>(local, 28);
    if (data_start > n || n - data_start < entry.compressed_size) return truncated();
    return data_start;
}

Failure inflate_failure(const ZipEntry& entry, InflateStatus status, std::string detail,
                        std::size_t limit) {
    return fail(trf(
        "Décompression de « {} » échouée : {}", "Failed to inflate “{}”: {}", entry.name,
        status == InflateStatus::TooLarge ? inflate_too_large_detail(limit) : std::move(detail)));
}

Failure unsupported_method(const ZipEntry& entry) {
    return fail(trf("Méthode de compression zip non gérée ({}).",
                    "Unsupported zip compression method ({}).", entry.method));
}

}  // namespace

std::string inflate_too_large_detail(std::size_t limit) {
    return trf("trop volumineux (plus de {} Mo une fois décompressé)",
               "too large (over {} MB once inflated)", limit >> 20);
}

namespace {

// Inflates the stream whose pieces `feed` hands over in order (an empty piece: no more input;
// a failure: the stream cannot be read further). `in_size` is the whole stream's length, which
// bounds what a size hint may reserve.
template <class Feed>
Inflated inflate_pieces(Feed&& feed, std::uint64_t in_size, InflateFormat format, std::size_t limit,
                        std::size_t size_hint) {
    Inflated result;
    z_stream zs{};
    if (inflateInit2(&zs, format == InflateFormat::Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
        result.status = InflateStatus::Damaged;
        result.detail = zs.msg ? zs.msg : "inflateInit2";
        return result;
    }
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    // The buffer never holds more than limit + 1 bytes: one byte past the limit tells "too large".
    const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    // Deflate expands at most about 1032 times; a declared size beyond that is false.
    const std::uint64_t reachable =
        in_size > (UINT64_MAX - 1024) / 1032 ? UINT64_MAX : in_size * 1032 + 1024;
    std::size_t first = std::min<std::uint64_t>(size_hint, reachable);
    // A little room past the hint lets the end marker be read without growing the buffer.
    first = first == 0 ? std::size_t{1} << 16 : first + 64;
    std::vector<std::uint8_t>& out = result.bytes;
    // The buffer is reserved whole and its size grows a step at a time, so each step is zeroed
    // by resize just before inflate writes it, while it is still in cache.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    out.reserve(std::min(first, cap));

    const std::uint8_t* next_in = nullptr;
    std::size_t left_in = 0;
    bool fed = false;  // the feed has given its last piece
    std::size_t produced = 0;
    for (;;) {
        if (left_in == 0 && !fed) {
            auto piece = feed();
            if (!piece) {
                result.status = InflateStatus::Damaged;
                result.detail = piece.error();
                out = {};
                return result;
            }
            next_in = piece->data();
            left_in = piece->size();
            fed = piece->empty();
        }
        if (produced == out.size()) {
            if (out.size() >= cap) {
                result.status = InflateStatus::TooLarge;
                out = {};
                return result;
            }
            if (out.size() == out.capacity()) {
                out.reserve(std::min(std::max(out.capacity() * 2, std::size_t{1} << 16), cap));
            }
            out.resize(std::min(out.size() + kStep, out.capacity()));
        }
        const auto chunk_in = static_cast<uInt>(std::min<std::size_t>(left_in, UINT_MAX));
        const auto chunk_out =
            static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
        zs.next_in = const_cast<Bytef*>(next_in);
        zs.avail_in = chunk_in;
        zs.next_out = out.data() + produced;
        zs.avail_out = chunk_out;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        next_in += chunk_in - zs.avail_in;
        left_in -= chunk_in - zs.avail_in;
        produced += chunk_out - zs.avail_out;
        if (ret == Z_STREAM_END) {
            if (produced > limit) {
                result.status = InflateStatus::TooLarge;
                out = {};
                return result;
            }
            out.resize(produced);
            // A false size hint or the last doubling may leave much unused room.
            if (out.capacity() - produced > produced + kStep) out.shrink_to_fit();
            return result;
        }
        if (ret == Z_OK) continue;
        if (ret == Z_BUF_ERROR && zs.avail_out == 0) continue;  // needs more room
        if (ret == Z_BUF_ERROR && left_in == 0 && !fed) continue;  // needs the next piece
        result.status = InflateStatus::Damaged;
        if (ret == Z_BUF_ERROR) {
            result.detail = tr("flux compressé tronqué", "truncated compressed stream");
        } else if (ret == Z_MEM_ERROR) {
            result.detail = out_of_memory_text();
        } else {
            result.detail = zs.msg ? zs.msg : zError(ret);
        }
        out = {};
        return result;
    }
}

}  // namespace

Inflated inflate_bounded(Bytes in, InflateFormat format, std::size_t limit, std::size_t size_hint) {
    bool given = false;
    return inflate_pieces(
        [&]() -> Result<Bytes> {
            if (given) return Bytes();
            given = true;
            return in;
        },
        in.size(), format, limit, size_hint);
}

Result<std::vector<ZipEntry>> zip_read_directory(Bytes archive) {
    MemorySource src(archive);
    return read_directory(src);
}

Result<std::vector<ZipEntry>> zip_read_directory(const ReadOnlyFile& file) {
    FileSource src(file);
    return read_directory(src);
}

Result<std::vector<std::uint8_t>> zip_extract_entry(Bytes archive, const ZipEntry& entry,
                                                    std::size_t limit) {
    MemorySource src(archive);
    TRY(data_start, member_data_start(src, entry));
    const Bytes data = archive.subspan(static_cast<std::size_t>(data_start), entry.compressed_size);
    try {
        if (entry.method == 0) return std::vector<std::uint8_t>(data.begin(), data.end());
        if (entry.method == 8) {
            Inflated inflated =
                inflate_bounded(data, InflateFormat::Raw, limit, entry.uncompressed_size);
            if (inflated.status == InflateStatus::Ok) return std::move(inflated.bytes);
            return inflate_failure(entry, inflated.status, std::move(inflated.detail), limit);
        }
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_text());
    } catch (const std::length_error&) {
        return fail(out_of_memory_text());
    }
    return unsupported_method(entry);
}

Result<std::vector<std::uint8_t>> zip_extract_entry(const ReadOnlyFile& file, const ZipEntry& entry,
                                                    std::size_t limit) {
    FileSource src(file);
    TRY(data_start, member_data_start(src, entry));
    try {
        if (entry.method == 0) {
            if (entry.compressed_size > limit) {
                return inflate_failure(entry, InflateStatus::TooLarge, {}, limit);
            }
            std::vector<std::uint8_t> out(entry.compressed_size);
            if (auto r = file.read_at(data_start, out); !r) return fail(r.error());
            return out;
        }
        if (entry.method == 8) {
            // The data is read a piece at a time as the inflate asks for it, so that no more of
            // it comes in than the output under the limit needs.
            constexpr std::size_t kPiece = std::size_t{1} << 16;
            std::vector<std::uint8_t> piece(std::min<std::size_t>(kPiece, entry.compressed_size));
            std::uint64_t pos = data_start;
            const std::uint64_t end = data_start + entry.compressed_size;
            Inflated inflated = inflate_pieces(
                [&]() -> Result<Bytes> {
                    const auto n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - pos));
                    if (n == 0) return Bytes();
                    const std::span<std::uint8_t> into(piece.data(), n);
                    if (auto r = file.read_at(pos, into); !r) return fail(r.error());
                    pos += n;
                    return Bytes(into);
                },
                entry.compressed_size, InflateFormat::Raw, limit, entry.uncompressed_size);
            if (inflated.status == InflateStatus::Ok) return std::move(inflated.bytes);
            return inflate_failure(entry, inflated.status, std::move(inflated.detail), limit);
        }
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_text());
    } catch (const std::length_error&) {
        return fail(out_of_memory_text());
    }
    return unsupported_method(entry);
}

Result<std::optional<std::vector<std::uint8_t>>> zip_read_member(Bytes archive,
                                                                 std::string_view name) {
    auto dir = zip_read_directory(archive);
    if (!dir) return fail(dir.error());
    for (const ZipEntry& e : *dir) {
        if (e.name != name) continue;
        auto bytes = zip_extract_entry(archive, e);
        if (!bytes) return fail(bytes.error());
        return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
    }
    return std::optional<std::vector<std::uint8_t>>();
}
