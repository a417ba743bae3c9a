// The QXR writer: every channel encoded, the metadata written as compact JSON, metadata and blobs
// compressed, the file image assembled once at its final size and written through a temporary
// file renamed over the target.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/files.hpp"
#include "base/i18n.hpp"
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

Result<std::vector<std::uint8_t>> build_qxr_image(const SessionData& session,
                                                  const std::optional<LapConfig>& laps,
                                                  std::span<const AliasConfig> aliases,
                                                  const std::optional<VideoLien>& video,
                                                  const std::optional<Infos>& infos,
                                                  std::vector<std::string>* warnings) {
    std::vector<std::string> unreported;
    if (!warnings) warnings = &unreported;
    Meta meta;
    std::vector<std::vector<std::uint8_t>> blobs;
    blobs.reserve(session.channels.size() + 1);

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
    if (meta.time.kind == TimeEnc::Kind::Array) {
        if (session.time.size() > kMaxU32 / 8) {
            return too_large_error(tr("l’axe de temps", "the time base"));
        }
        blobs.push_back(f64_le_bytes(session.time));
    }
    meta.channels.reserve(session.channels.size());
    for (const Channel& c : session.channels) {
        TRY(enc, encode_for_file(c, warnings));
        meta.channels.push_back(std::move(enc.meta));
        blobs.push_back(std::move(enc.blob));
    }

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
    const std::vector<std::uint8_t> meta_z = deflate_zlib(text_bytes(text), 6);
    if (meta_z.size() > kMaxU32) return too_large_error(tr("la métadonnée", "the metadata"));

    std::vector<std::uint64_t> raw_lengths;
    raw_lengths.reserve(blobs.size());
    for (const auto& b : blobs) raw_lengths.push_back(b.size());
    const std::size_t blob_count = blobs.size();
    std::vector<std::vector<std::uint8_t>> packed = compress_blobs_parallel(std::move(blobs), 6);

    std::uint64_t total = 20 + meta_z.size();
    for (const auto& p : packed) total += 8 + p.size();
    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(total));
    append_bytes(image, text_bytes("QXR1"));
    append_u32_le(image, kQxrVersion);
    append_u32_le(image, static_cast<std::uint32_t>(meta_z.size()));
    append_u32_le(image, static_cast<std::uint32_t>(text.size()));
    append_bytes(image, meta_z);
    append_u32_le(image, static_cast<std::uint32_t>(blob_count));
    const bool has_time_blob = meta.time.kind == TimeEnc::Kind::Array;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        if (packed[i].size() > kMaxU32) {
            if (has_time_blob && i == 0)
                return too_large_error(tr("l’axe de temps", "the time base"));
            return channel_too_large(meta.channels[has_time_blob ? i - 1 : i].name);
        }
        append_u32_le(image, static_cast<std::uint32_t>(packed[i].size()));
        append_u32_le(image, static_cast<std::uint32_t>(raw_lengths[i]));
        append_bytes(image, packed[i]);
        std::vector<std::uint8_t>().swap(packed[i]);
    }
    return image;
}

Result<void> write_qxr(const std::filesystem::path& path, const SessionData& session,
                       const std::optional<LapConfig>& laps, std::span<const AliasConfig> aliases,
                       const std::optional<VideoLien>& video, const std::optional<Infos>& infos,
                       std::vector<std::string>* warnings) {
    TRY(image, build_qxr_image(session, laps, aliases, video, infos, warnings));
    return replace_file(path, std::span<const std::uint8_t>(image));
}
