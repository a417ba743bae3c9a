// In-place rewrites of a QXR file: the metadata edited as a generic JSON document, the existing
// blobs copied byte for byte, the new file written beside the old one and renamed over it.
#include <algorithm>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "qxr.hpp"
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

// The new file: the old magic and version, the document compressed, then the tail.
Result<std::vector<std::uint8_t>> new_image(Bytes old_file, const json::Value& doc,
                                            std::span<const Bytes> tail_parts) {
    TRY(text, metadata_text(json::write(doc)));
    const std::vector<std::uint8_t> packed = deflate_zlib(text_bytes(text), 6);
    if (packed.size() > std::numeric_limits<std::uint32_t>::max()) {
        return too_large_error(tr("la métadonnée", "the metadata"));
    }
    std::uint64_t total = 16 + packed.size();
    for (Bytes part : tail_parts) total += part.size();
    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(total));
    append_bytes(image, old_file.first(8));
    append_u32_le(image, static_cast<std::uint32_t>(packed.size()));
    append_u32_le(image, static_cast<std::uint32_t>(text.size()));
    append_bytes(image, packed);
    for (Bytes part : tail_parts) append_bytes(image, part);
    return image;
}

Result<void> replace_qxr(const std::filesystem::path& path, Bytes image) {
    return replace_file_via(path, qxr_temp_path(path), image);
}

}  // namespace

std::filesystem::path qxr_temp_path(const std::filesystem::path& path) {
    std::filesystem::path temp = path;
    temp.replace_extension("qxr.tmp");
    return temp;
}

Result<void> rewrite_qxr_infos(const std::filesystem::path& path,
                               const std::optional<Infos>& infos) {
    std::optional<json::Value> block;
    if (infos) block = session_info_to_value(*infos);

    TRY(file, read_whole_file(path));
    TRY(header, read_qxr_header(file));
    TRY(doc, parse_document(as_text(header.meta)));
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
    const Bytes tail[] = {Bytes(file).subspan(header.end)};
    TRY(image, new_image(file, doc, tail));
    return replace_qxr(path, image);
}

Result<void> rewrite_qxr_channels(const std::filesystem::path& path,
                                  std::span<const Channel> channels,
                                  const std::optional<QxrExtraEntry>& extra) {
    TRY(file, read_whole_file(path));
    TRY(header, read_qxr_header(file));
    TRY(doc, parse_document(as_text(header.meta)));
    auto read_meta = meta_from_value(doc);
    if (!read_meta) return meta_error(read_meta.error());
    const Meta& meta = *read_meta;
    const std::size_t e = header.end;

    // The existing blob records, as byte ranges; nothing is decompressed.
    if (static_cast<std::uint64_t>(e) + 4 > file.size()) return truncated_file_error();
    const std::uint32_t count = load_u32_le(file.data() + e);
    std::vector<Bytes> records;
    records.reserve(std::min<std::size_t>(count, (file.size() - e - 4) / 8));
    std::size_t pos = e + 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (file.size() - pos < 4) return truncated_blob_error();
        const std::uint64_t c = load_u32_le(file.data() + pos);
        if (8 + c > file.size() - pos) return truncated_blob_error();
        records.push_back(Bytes(file).subspan(pos, static_cast<std::size_t>(8 + c)));
        pos += static_cast<std::size_t>(8 + c);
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
        append_u32_le(heads[g], static_cast<std::uint32_t>(packed[g].size()));
        append_u32_le(heads[g], raw_lengths[g]);
    }

    // Each entry of the file keeps its place: taken by the first given channel of its name, or
    // kept as it is. A computed channel never takes the place of a recorded or formula channel;
    // it is appended beside it.
    json::Array& old_entries = entries->as_array();
    json::Array new_entries;
    std::vector<Bytes> tail;  // blob count, then each record as head + data
    std::vector<bool> used(channels.size(), false);
    std::uint32_t new_count = 0;
    std::vector<std::uint8_t> count_bytes;
    tail.push_back({});  // the count, filled in below
    if (time_blob) {
        tail.push_back(records[0]);
        ++new_count;
    }
    const auto add_given = [&](std::size_t g) {
        new_entries.push_back(given_entries[g]);
        tail.push_back(heads[g]);
        tail.push_back(packed[g]);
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

    append_u32_le(count_bytes, new_count);
    tail[0] = count_bytes;
    TRY(image, new_image(file, doc, tail));
    return replace_qxr(path, image);
}
