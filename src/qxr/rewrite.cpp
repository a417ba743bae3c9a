// In-place rewrites of a QXR file: the metadata edited as a generic JSON document, the existing
// blobs copied byte for byte from the old file to the new one (never read into memory), the new
// file written beside the old one under a locked temporary name and renamed over it.
#include <algorithm>
#include <variant>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

using namespace qxr_detail;

namespace {

// Within each object, sorted by key, a key given twice keeps its later value.
void keep_last_duplicates(json::Value& v) {
    if (v.is_array()) {
        for (json::Value& e : v.as_array()) keep_last_duplicates(e);
        return;
    }
    if (!v.is_object()) return;
    json::Object& members = v.as_object();
    json::Object kept;
    kept.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        kept.push_back(std::move(members[i]));
    }
    members = std::move(kept);
    for (json::Member& m : members) keep_last_duplicates(m.value);
}

// The metadata as a document: every object's keys in ascending byte order, one value a key.
Result<json::Value> parse_document(std::string_view text) {
    json::ParseOptions options;
    options.duplicates = json::Duplicates::Keep;
    options.sort_keys = true;
    auto doc = json::parse(text, options);
    if (!doc) return meta_error(doc.error());
    keep_last_duplicates(*doc);
    return std::move(*doc);
}

// Sets a member of an object whose keys are in ascending order, keeping that order.
void set_sorted(json::Value& object, std::string_view key, json::Value value) {
    json::Object& members = object.as_object();
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const json::Member& m, std::string_view k) { return m.key < k; });
    if (it != members.end() && it->key == key) {
        it->value = std::move(value);
    } else {
        members.insert(it, json::Member{std::string(key), std::move(value), {}});
    }
}

void erase_key(json::Value& object, std::string_view key) {
    json::Object& members = object.as_object();
    std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
}

std::string_view as_text(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// One piece of the new file's tail: bytes made here, or a byte range of the old file.
struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
using TailPart = std::variant<Bytes, FileRange>;

// The beginning of the old file up to the end of its metadata block (as much of it as there is)
// and its header.
struct OldHead {
    std::vector<std::uint8_t> bytes;
    QxrHeader header;
};

Result<OldHead> read_old_head(const ReadOnlyFile& file) {
    OldHead head;
    const std::uint64_t size = file.size();
    head.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, 16)));
    if (auto r = file.read_at(0, head.bytes); !r) return fail(r.error());
    if (head.bytes.size() == 16 && check_qxr_magic(head.bytes)) {
        const std::uint64_t end = 16 + std::uint64_t{load_le<std::uint32_t>(head.bytes.data() + 8)};
        head.bytes.resize(static_cast<std::size_t>(std::min(size, end)));
        if (auto r = file.read_at(16, std::span(head.bytes).subspan(16)); !r)
            return fail(r.error());
    }
    TRY(header, read_qxr_header(head.bytes));
    head.header = std::move(header);
    return head;
}

// Writes the new file: the old magic and version, the document compressed, then the tail; runs
// of adjacent old ranges are copied in one go.
Result<void> write_new_file(const std::filesystem::path& path, const ReadOnlyFile& old,
                            Bytes old_head, const json::Value& doc,
                            std::span<const TailPart> tail) {
    TRY(text, metadata_text(json::write(doc)));
    const std::vector<std::uint8_t> packed = deflate_zlib(text_bytes(text), 6);
    if (packed.size() > std::numeric_limits<std::uint32_t>::max()) {
        return too_large_error(tr("la métadonnée", "the metadata"));
    }
    std::vector<std::uint8_t> head;
    head.reserve(16 + packed.size());
    append_bytes(head, old_head.first(8));
    append_le<std::uint32_t>(head, static_cast<std::uint32_t>(packed.size()));
    append_le<std::uint32_t>(head, static_cast<std::uint32_t>(text.size()));
    append_bytes(head, packed);
    return replace_file_via_streamed(path, qxr_temp_path(path), [&](ReplacementSink& sink) {
        if (!sink.write(head)) return ok();
        std::optional<FileRange> run;
        const auto flush = [&] {
            const bool copied = !run || sink.copy(old, run->offset, run->length);
            run.reset();
            return copied;
        };
        for (const TailPart& part : tail) {
            if (const auto* r = std::get_if<FileRange>(&part)) {
                if (run && run->offset + run->length == r->offset) {
                    run->length += r->length;
                    continue;
                }
                if (!flush()) return ok();
                run = *r;
                continue;
            }
            if (!flush() || !sink.write(std::get<Bytes>(part))) return ok();
        }
        flush();
        return ok();
    });
}

// Reads the little-endian 32-bit numbers of the blob heads, which lie far apart in a large file,
// through a window of the file: one read per window, not per number.
class HeadReader {
  public:
    explicit HeadReader(const ReadOnlyFile& file) : file_(file) {}
    // The number at `pos`, which must leave 4 bytes before the end of the file.
    Result<std::uint32_t> u32(std::uint64_t pos) {
        if (pos < start_ || pos + 4 > start_ + window_.size()) {
            constexpr std::uint64_t kWindow = 64 * 1024;
            window_.resize(static_cast<std::size_t>(std::min(kWindow, file_.size() - pos)));
            start_ = pos;
            if (auto r = file_.read_at(pos, window_); !r) return fail(r.error());
        }
        return load_le<std::uint32_t>(window_.data() + (pos - start_));
    }

  private:
    const ReadOnlyFile& file_;
    std::vector<std::uint8_t> window_;
    std::uint64_t start_ = 0;
};

}  // namespace

std::filesystem::path qxr_temp_path(const std::filesystem::path& path) {
    std::filesystem::path temp = path;
    temp.replace_extension("qxr.tmp");
    return temp;
}

void remove_leftover_qxr_temp(const std::filesystem::path& path) {
    remove_leftover_temp(qxr_temp_path(path));
}

Result<void> rewrite_qxr_infos(const std::filesystem::path& path,
                               const std::optional<Infos>& infos) {
    std::optional<json::Value> block;
    if (infos) block = session_info_to_value(*infos);

    TRY(file, ReadOnlyFile::open(path));
    TRY(old, read_old_head(file));
    TRY(doc, parse_document(as_text(old.header.meta)));
    if (!doc.is_object()) {
        return fail(std::string(
            tr("Méta QXR : objet JSON attendu.", "QXR metadata: JSON object expected.")));
    }
    if (block) {
        set_sorted(doc, "infos", std::move(*block));
    } else {
        erase_key(doc, "infos");
    }
    // The blob count, every blob and whatever follows them are kept as they are.
    const std::uint64_t e = old.header.end;
    const TailPart tail[] = {FileRange{e, file.size() - e}};
    return write_new_file(path, file, old.bytes, doc, tail);
}

Result<void> rewrite_qxr_channels(const std::filesystem::path& path,
                                  std::span<const Channel> channels,
                                  const std::optional<QxrExtraEntry>& extra) {
    TRY(file, ReadOnlyFile::open(path));
    TRY(old, read_old_head(file));
    TRY(doc, parse_document(as_text(old.header.meta)));
    auto read_meta = meta_from_value(doc);
    if (!read_meta) return meta_error(read_meta.error());
    const Meta& meta = *read_meta;
    const std::uint64_t e = old.header.end;
    const std::uint64_t size = file.size();

    // The existing blob records, as ranges of the file; nothing is read of them but their
    // compressed length, and nothing is decompressed.
    if (e + 4 > size) return truncated_file_error();
    HeadReader heads_of_file(file);
    TRY(count, heads_of_file.u32(e));
    std::vector<FileRange> records;
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, (size - e - 4) / 8)));
    std::uint64_t pos = e + 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (size - pos < 4) return truncated_blob_error();
        TRY(c, heads_of_file.u32(pos));
        if (8 + std::uint64_t{c} > size - pos) return truncated_blob_error();
        records.push_back({pos, 8 + std::uint64_t{c}});
        pos += 8 + std::uint64_t{c};
    }
    const bool time_blob = meta.time.kind == TimeEnc::Kind::Array;
    if (count != meta.channels.size() + (time_blob ? 1 : 0)) {
        return fail(
            std::string(tr("Fichier QXR incohérent (blobs).", "Inconsistent QXR file (blobs).")));
    }
    json::Value* entries = doc.is_object() ? doc.find("channels") : nullptr;
    if (entries == nullptr || !entries->is_array() ||
        entries->as_array().size() != meta.channels.size()) {
        return fail(std::string(tr("Méta QXR sans canaux.", "QXR metadata without channels.")));
    }

    // The given channels, encoded and compressed as the writer does.
    std::vector<json::Value> given_entries;
    std::vector<std::vector<std::uint8_t>> given_blobs;
    std::vector<std::uint32_t> raw_lengths;
    given_entries.reserve(channels.size());
    given_blobs.reserve(channels.size());
    for (const Channel& c : channels) {
        TRY(enc, encode_for_file(c));
        given_entries.push_back(chan_meta_to_value(enc.meta));
        raw_lengths.push_back(static_cast<std::uint32_t>(enc.blob.size()));
        given_blobs.push_back(std::move(enc.blob));
    }
    std::vector<std::vector<std::uint8_t>> packed =
        compress_blobs_parallel(std::move(given_blobs), 6);
    std::vector<std::vector<std::uint8_t>> heads(packed.size());
    for (std::size_t g = 0; g < packed.size(); ++g) {
        if (packed[g].size() > std::numeric_limits<std::uint32_t>::max()) {
            return too_large_error(trf("le canal « {} »", "channel “{}”", channels[g].name));
        }
        append_le<std::uint32_t>(heads[g], static_cast<std::uint32_t>(packed[g].size()));
        append_le<std::uint32_t>(heads[g], raw_lengths[g]);
    }

    // Each entry of the file keeps its place: taken by the first given channel of its name, or
    // kept as it is. A computed channel never takes the place of a recorded or formula channel;
    // it is appended beside it.
    json::Array& old_entries = entries->as_array();
    json::Array new_entries;
    std::vector<TailPart> tail;  // blob count, then each record as head + data
    std::vector<bool> used(channels.size(), false);
    std::uint32_t new_count = 0;
    std::vector<std::uint8_t> count_bytes;
    tail.push_back(Bytes{});  // the count, filled in below
    if (time_blob) {
        tail.push_back(records[0]);
        ++new_count;
    }
    const auto add_given = [&](std::size_t g) {
        new_entries.push_back(given_entries[g]);
        tail.push_back(Bytes(heads[g]));
        tail.push_back(Bytes(packed[g]));
        ++new_count;
    };
    for (std::size_t k = 0; k < meta.channels.size(); ++k) {
        const ChanMeta& old = meta.channels[k];
        std::size_t g = 0;
        while (g < channels.size() &&
               !(channels[g].name == old.name && (old.is_virtual || !channels[g].computed))) {
            ++g;
        }
        if (g < channels.size()) {
            add_given(g);
            used[g] = true;
        } else {
            new_entries.push_back(std::move(old_entries[k]));
            tail.push_back(records[k + (time_blob ? 1 : 0)]);
            ++new_count;
        }
    }
    for (std::size_t g = 0; g < channels.size(); ++g) {
        if (!used[g]) add_given(g);
    }
    *entries = json::Value(std::move(new_entries));
    if (extra) {
        json::Value value = extra->value;
        json::sort_keys(value);
        keep_last_duplicates(value);
        set_sorted(doc, extra->key, std::move(value));
    }

    append_le<std::uint32_t>(count_bytes, new_count);
    tail[0] = Bytes(count_bytes);
    return write_new_file(path, file, old.bytes, doc, tail);
}
