// The QXR writer: every channel encoded and compressed on all processors, the metadata written as
// compact JSON and compressed, and the pieces either assembled into one image or streamed in file
// order to a temporary file renamed over the target.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/text.hpp"
#include "qxr.hpp"
#include "qxr/internal.hpp"

namespace qxr_detail {

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

Failure channel_too_large(std::string_view name) {
    return too_large_error(trf("le canal « {} »", "channel “{}”", name));
}

}  // namespace

Failure too_large_error(std::string_view what) {
    return write_error(trf("{} dépasse la taille permise par le format QXR",
                           "{} exceeds the size the QXR format allows", what));
}

Result<void> check_channel_numbers(const Channel& c) {
    if (c.cal && !(std::isfinite(c.cal->scale) && std::isfinite(c.cal->offset))) {
        return meta_error(trf("nombre non fini dans la calibration du canal « {} »",
                              "non-finite number in the calibration of channel “{}”", c.name));
    }
    if (!c.filter.is_none() && !std::isfinite(c.filter.param)) {
        return meta_error(trf("nombre non fini dans le filtre du canal « {} »",
                              "non-finite number in the filter of channel “{}”", c.name));
    }
    return ok();
}

Result<EncodedChannel> encode_for_file(const Channel& c, std::vector<std::string>* warnings) {
    const bool cal_finite = !c.cal || (std::isfinite(c.cal->scale) && std::isfinite(c.cal->offset));
    if (!cal_finite && warnings) {
        // The samples are stored as they are; only the calibration's non-finite numbers give way.
        Channel finite = c;
        if (!std::isfinite(finite.cal->scale)) finite.cal->scale = 1.0;
        if (!std::isfinite(finite.cal->offset)) finite.cal->offset = 0.0;
        TRY(enc, encode_for_file(finite, nullptr));
        warnings->push_back(
            trf("Calibration non finie du canal « {} » : enregistrée avec l'échelle 1 et le "
                "décalage 0 à la place de ses nombres non finis",
                "Non-finite calibration of channel “{}”: saved with scale 1 and offset 0 in place "
                "of its non-finite numbers",
                c.name));
        return enc;
    }
    if (auto res = check_channel_numbers(c); !res) return fail(res.error());
    // Values and own times pair index by index and readers stop at the shorter list: only the
    // pairs are stored, so that the file's counts agree and it reads back.
    EncodedChannel enc;
    if (c.time && c.time->size() != c.values.size()) {
        const std::size_t n = std::min(c.values.size(), c.time->size());
        if (n > kMaxU32) return channel_too_large(c.name);
        Channel paired = c;
        paired.values.resize(n);
        paired.time->resize(n);
        enc = encode_channel(paired);
    } else {
        if (c.values.size() > kMaxU32) return channel_too_large(c.name);
        enc = encode_channel(c);
    }
    if (enc.blob.size() > kMaxU32) return channel_too_large(c.name);
    return enc;
}

Result<std::string> metadata_text(std::string text) {
    // Texts that are not UTF-8 (a name from a file in another encoding) would make the metadata
    // unreadable; they are kept with U+FFFD in place of the bytes that are not text.
    if (!is_valid_utf8(text)) text = from_utf8_lossy(text);
    if (text.size() > kMaxU32) return too_large_error(tr("la métadonnée", "the metadata"));
    return text;
}

}  // namespace qxr_detail

using namespace qxr_detail;

namespace {

// A blob as the file stores it: its raw length and its zlib stream.
struct PackedBlob {
    std::uint32_t raw = 0;
    std::vector<std::uint8_t> z;
};

// Everything a file holds, compressed, before it is laid out: the metadata text's length, the
// compressed metadata and the blobs in file order.
struct PackedFile {
    std::uint32_t meta_raw = 0;
    std::vector<std::uint8_t> meta_z;
    std::vector<PackedBlob> blobs;
};

// "QXR1", the version, meta_len, meta_raw_len, the metadata and blob_count.
std::vector<std::uint8_t> file_head(const PackedFile& f) {
    std::vector<std::uint8_t> head;
    head.reserve(20 + f.meta_z.size());
    append_bytes(head, text_bytes("QXR1"));
    append_u32_le(head, kQxrVersion);
    append_u32_le(head, static_cast<std::uint32_t>(f.meta_z.size()));
    append_u32_le(head, f.meta_raw);
    append_bytes(head, f.meta_z);
    append_u32_le(head, static_cast<std::uint32_t>(f.blobs.size()));
    return head;
}

// A blob's compressed and raw lengths.
std::array<std::uint8_t, 8> blob_head(const PackedBlob& b) {
    std::array<std::uint8_t, 8> h{};
    const auto z = static_cast<std::uint32_t>(b.z.size());
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<std::uint8_t>(z >> (8 * i));
        h[4 + i] = static_cast<std::uint8_t>(b.raw >> (8 * i));
    }
    return h;
}

// Encodes and compresses every blob, each on its own (the largest channels first, spread over
// one worker per processor; a worker releases a blob's raw bytes as soon as they are
// compressed), then writes and compresses the metadata. The errors are those of a channel after
// channel walk: the first channel that cannot be encoded, then the metadata, then the first blob
// whose stream passes 32 bits.
Result<PackedFile> pack_session(const SessionData& session, const std::optional<LapConfig>& laps,
                                std::span<const AliasConfig> aliases,
                                const std::optional<VideoLien>& video,
                                const std::optional<Infos>& infos,
                                std::vector<std::string>& warnings) {
    Meta meta;
    meta.time = segment_time_axis(session.time);
    // The reader takes runs for as many times as a channel pairs with, or as the file's size
    // allows (time_runs_fit); a time base that even an empty file would not allow is stored in
    // full.
    if (meta.time.kind == TimeEnc::Kind::Segments) {
        std::uint64_t longest = 0;
        for (const Channel& c : session.channels) {
            const std::size_t n =
                c.time ? std::min(c.values.size(), c.time->size()) : c.values.size();
            longest = std::max<std::uint64_t>(longest, n);
        }
        if (!time_runs_fit(session.time.size(), longest, 0))
            meta.time = TimeEnc{TimeEnc::Kind::Array, {}};
    }
    const bool has_time_blob = meta.time.kind == TimeEnc::Kind::Array;
    if (has_time_blob && session.time.size() > kMaxU32 / 8) {
        return too_large_error(tr("l’axe de temps", "the time base"));
    }

    // Blob k is the time base (when stored) or channel k - has_time_blob.
    const std::size_t first_channel = has_time_blob ? 1 : 0;
    const std::size_t count = first_channel + session.channels.size();
    PackedFile file;
    file.blobs.resize(count);
    std::vector<std::optional<ChanMeta>> entries(session.channels.size());
    std::vector<std::vector<std::string>> channel_warnings(session.channels.size());
    std::vector<std::optional<std::string>> errors(session.channels.size());

    auto cost = [&](std::size_t k) -> std::uint64_t {
        if (k < first_channel) return session.time.size();
        const Channel& c = session.channels[k - first_channel];
        return c.values.size() + (c.time ? c.time->size() : 0);
    };
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
    parallel_queue(count, [&](std::size_t j) {
        const std::size_t k = order[j];
        std::vector<std::uint8_t> raw;
        if (k < first_channel) {
            raw = f64_le_bytes(session.time);
        } else {
            const std::size_t i = k - first_channel;
            auto enc = encode_for_file(session.channels[i], &channel_warnings[i]);
            if (!enc) {
                errors[i] = enc.error();
                return;
            }
            entries[i] = std::move(enc->meta);
            raw = std::move(enc->blob);
        }
        file.blobs[k].raw = static_cast<std::uint32_t>(raw.size());
        file.blobs[k].z = deflate_zlib(raw, 6);
    });
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        for (std::string& w : channel_warnings[i]) warnings.push_back(std::move(w));
        if (errors[i]) return fail(std::move(*errors[i]));
    }

    meta.channels.reserve(session.channels.size());
    for (auto& e : entries) meta.channels.push_back(std::move(*e));
    meta.format = 1;
    meta.app_version = std::string(kQxrAppVersion);
    meta.source = session.source;
    meta.laps = laps;
    meta.aliases.assign(aliases.begin(), aliases.end());
    meta.epoch_utc = session.epoch_utc;
    meta.epoch_hint_utc = session.epoch_hint_utc;
    meta.video = video;
    meta.infos = infos;

    std::string raw_text;
    serialize_meta(meta, raw_text);
    TRY(text, metadata_text(std::move(raw_text)));
    file.meta_z = deflate_zlib(text_bytes(text), 6);
    if (file.meta_z.size() > kMaxU32) return too_large_error(tr("la métadonnée", "the metadata"));
    file.meta_raw = static_cast<std::uint32_t>(text.size());

    for (std::size_t k = 0; k < count; ++k) {
        if (file.blobs[k].z.size() <= kMaxU32) continue;
        if (k < first_channel) return too_large_error(tr("l’axe de temps", "the time base"));
        return channel_too_large(meta.channels[k - first_channel].name);
    }
    return file;
}

}  // namespace

Result<std::vector<std::uint8_t>> build_qxr_image(const SessionData& session,
                                                  const std::optional<LapConfig>& laps,
                                                  std::span<const AliasConfig> aliases,
                                                  const std::optional<VideoLien>& video,
                                                  const std::optional<Infos>& infos,
                                                  std::vector<std::string>* warnings) {
    std::vector<std::string> unreported;
    TRY(file, pack_session(session, laps, aliases, video, infos, warnings ? *warnings : unreported));
    std::vector<std::uint8_t> image = file_head(file);
    std::uint64_t total = image.size();
    for (const auto& b : file.blobs) total += 8 + b.z.size();
    image.reserve(static_cast<std::size_t>(total));
    for (PackedBlob& b : file.blobs) {
        const auto h = blob_head(b);
        image.insert(image.end(), h.begin(), h.end());
        append_bytes(image, b.z);
        std::vector<std::uint8_t>().swap(b.z);
    }
    return image;
}

Result<void> write_qxr(const std::filesystem::path& path, const SessionData& session,
                       const std::optional<LapConfig>& laps, std::span<const AliasConfig> aliases,
                       const std::optional<VideoLien>& video, const std::optional<Infos>& infos,
                       std::vector<std::string>* warnings) {
    std::vector<std::string> unreported;
    TRY(file, pack_session(session, laps, aliases, video, infos, warnings ? *warnings : unreported));
    // The pieces go to the temporary file in file order, each stream released once written: the
    // file's bytes are never held twice.
    return replace_file_streamed(path, [&](const WriteSink& sink) -> Result<void> {
        if (!sink(file_head(file))) return ok();
        for (PackedBlob& b : file.blobs) {
            const auto h = blob_head(b);
            if (!sink(h) || !sink(b.z)) return ok();
            std::vector<std::uint8_t>().swap(b.z);
        }
        return ok();
    });
}
