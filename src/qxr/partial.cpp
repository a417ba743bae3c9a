// Partial reads of a QXR file: its metadata text, and its start and end in UTC with its video
// link, each read in a few pieces bounded by what is left of the file.
#include <functional>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

using namespace qxr_detail;

namespace {

// Where the pieces come from: a file, or bytes already in memory.
class Source {
  public:
    virtual ~Source() = default;
    // Appends up to n further bytes (fewer at the end).
    virtual Result<void> append(std::vector<std::uint8_t>& out, std::uint64_t n) = 0;
    // head_from calls this twice on its Array path, so an override must accept a second call.
    virtual void close() {}
};

// Holds a view, not a copy: the caller's bytes must outlive the source.
class SpanSource final : public Source {
  public:
    explicit SpanSource(Bytes data) : data_(data) {}
    Result<void> append(std::vector<std::uint8_t>& out, std::uint64_t n) override {
        // pos_ never passes the size, so the difference cannot wrap; the minimum is taken in 64
        // bits before narrowing.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - pos_));
        append_bytes(out, data_.subspan(pos_, take));
        pos_ += take;
        return ok();
    }

  private:
    Bytes data_;
    std::size_t pos_ = 0;
};

// Puts the description from ReadFile into the open or read error text. A short read is not an
// error here and is left to the header checks.
class FileSource final : public Source {
  public:
    Result<void> open(const std::filesystem::path& path) {
        if (auto res = file_.open(path); !res) return open_error(res.error());
        return ok();
    }
    Result<void> append(std::vector<std::uint8_t>& out, std::uint64_t n) override {
        if (auto res = file_.append(out, n); !res) return read_error(res.error());
        return ok();
    }
    void close() override { file_.close(); }

  private:
    ReadFile file_;
};

std::string_view as_text(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        const char32_t c = decode_utf8(s, pos);
        // U+FFFD marks a bad sequence but can also be real text, encoded EF BF BD, which is passed
        // over. For the bytes 61 FF 62 the result is 1.
        if (c == 0xFFFD && s.substr(at, 3) != "\xEF\xBF\xBD") return at;
    }
    return s.size();
}

Result<std::string> meta_text_from(Source& src) {
    std::vector<std::uint8_t> bytes;
    // The first 16 bytes give the metadata length, so the rest takes a second read.
    if (auto res = src.append(bytes, 16); !res) return fail(res.error());
    TRY(meta_len, check_qxr_magic(bytes));
    if (auto res = src.append(bytes, meta_len); !res) return fail(res.error());
    src.close();
    TRY(header, read_qxr_header(bytes));
    const std::string_view text = as_text(header.meta);
    if (!is_valid_utf8(text)) {
        return meta_error(trf("séquence UTF-8 invalide à l’octet {}",
                              "invalid UTF-8 sequence at byte {}", first_invalid_utf8(text)));
    }
    // Copied, because text only views header, which ends with this function.
    return std::string(text);
}

Result<QxrHead> head_from(Source& src) {
    std::vector<std::uint8_t> bytes;
    if (auto res = src.append(bytes, 16); !res) return fail(res.error());
    TRY(meta_len, check_qxr_magic(bytes));
    // The metadata block, the blob count and the head of the first blob.
    if (auto res = src.append(bytes, static_cast<std::uint64_t>(meta_len) + 12); !res) {
        return fail(res.error());
    }
    TRY(header, read_qxr_header(bytes));
    // e is the offset of the blob count; the first blob starts at e + 4 with its stored size, and
    // its content at e + 12.
    const std::size_t e = header.end;
    auto parsed = deserialize_meta(as_text(header.meta));
    if (!parsed) return meta_error(parsed.error());
    const Meta& meta = *parsed;

    std::optional<double> first;
    std::optional<double> last;
    switch (meta.time.kind) {
        case TimeEnc::Kind::Shared:
            break;
        case TimeEnc::Kind::Segments:
            for (const TimeSegment& s : meta.time.segments) {
                // An empty run has no last sample. Runs (0, 0.5, 3) and (10, 0.5, 2) give first 0
                // and last 10.5.
                if (s.n == 0) continue;
                if (!first) first = s.t0;
                last = s.t0 + s.dt * static_cast<double>(s.n - 1);
            }
            break;
        case TimeEnc::Kind::Array: {
            // The size field read next ends at e + 8; a shorter file stops here.
            if (bytes.size() < static_cast<std::uint64_t>(e) + 8) return truncated_file_error();
            const std::uint32_t c = load_le<std::uint32_t>(bytes.data() + e + 4);
            if (auto res = src.append(bytes, c); !res) return fail(res.error());
            src.close();
            std::size_t cursor = e + 4;
            TRY(blob, read_qxr_blob(bytes, cursor));
            const std::size_t count = blob.size() / 8;
            if (count > 0) {
                // Only the two end values are decoded; with a single value both are the same 8
                // bytes.
                const std::vector<double> ends = decode_f64_le(Bytes(blob).first(8));
                const std::vector<double> tail =
                    decode_f64_le(Bytes(blob).subspan((count - 1) * 8, 8));
                first = ends[0];
                last = tail[0];
            }
            break;
        }
    }
    src.close();

    QxrHead head;
    head.video = meta.video;
    // first and last are set together, so last is present here. A Shared or empty time base leaves
    // the UTC fields as QxrHead starts them, while the video link is still returned.
    if (first) {
        if (const std::optional<double> epoch = usable_epoch(meta, first)) {
            head.first_utc = *first + *epoch;
            head.last_utc = *last + *epoch;
        }
    }
    return head;
}

}  // namespace

Result<std::string> read_qxr_meta(const std::filesystem::path& path) {
    FileSource src;
    if (auto res = src.open(path); !res) return fail(res.error());
    return meta_text_from(src);
}

// The returned text is a copy, so the caller's bytes are needed only during the call.
Result<std::string> read_qxr_meta(Bytes file) {
    SpanSource src(file);
    return meta_text_from(src);
}

Result<QxrHead> read_qxr_head(const std::filesystem::path& path) {
    FileSource src;
    if (auto res = src.open(path); !res) return fail(res.error());
    return head_from(src);
}

Result<QxrHead> read_qxr_head(Bytes file) {
    SpanSource src(file);
    return head_from(src);
}
