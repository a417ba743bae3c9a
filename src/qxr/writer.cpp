// The QXR writer: every channel's encoding chosen, the metadata written as compact JSON and
// compressed, then the blobs made and compressed on all processors and handed out in file order,
// either into one image or streamed to a temporary file renamed over the target.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "base/budget.hpp"
#include "base/buffers.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/text.hpp"
#include "qxr/qxr.hpp"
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

Result<FileChannel> prepare_for_file(const Channel& c, std::vector<std::string>* warnings) {
    Channel finite_cal;  // the channel's fields but its samples, with a finite calibration
    const Channel* described = &c;
    const bool cal_finite = !c.cal || (std::isfinite(c.cal->scale) && std::isfinite(c.cal->offset));
    if (!cal_finite && warnings) {
        // The samples are stored as they are; only the calibration's non-finite numbers give way.
        finite_cal.name = c.name;
        finite_cal.computed = c.computed;
        finite_cal.cal = c.cal;
        finite_cal.filter = c.filter;
        finite_cal.formula = c.formula;
        if (!std::isfinite(finite_cal.cal->scale)) finite_cal.cal->scale = 1.0;
        if (!std::isfinite(finite_cal.cal->offset)) finite_cal.cal->offset = 0.0;
        described = &finite_cal;
    }
    if (auto res = check_channel_numbers(*described); !res) return fail(res.error());
    // Values and own times pair index by index and readers stop at the shorter list: only the
    // pairs are stored, so that the file's counts agree and it reads back.
    FileChannel out;
    out.values = c.values;
    if (c.time) {
        out.time = c.time->span();
        const std::size_t n = std::min(c.values.size(), c.time->size());
        out.values = out.values.first(n);
        out.time = out.time->first(n);
    }
    if (out.values.size() > kMaxU32) return channel_too_large(c.name);
    out.meta = entry_of(*described, out.values, out.time);
    // The blob's size is known from the entry: values, then own times when stored in full.
    const std::uint64_t blob_bytes =
        std::uint64_t{out.meta.n} * out.meta.enc.width() +
        (out.meta.time.kind == TimeEnc::Kind::Array ? std::uint64_t{out.time->size()} * 8 : 0);
    if (blob_bytes > kMaxU32) return channel_too_large(c.name);
    if (described != &c) {
        warnings->push_back(
            trf("Calibration non finie du canal « {} » : enregistrée avec l'échelle 1 et le "
                "décalage 0 à la place de ses nombres non finis",
                "Non-finite calibration of channel “{}”: saved with scale 1 and offset 0 in place "
                "of its non-finite numbers",
                c.name));
    }
    return out;
}

Result<EncodedChannel> encode_for_file(const Channel& c, std::vector<std::string>* warnings) {
    TRY(prepared, prepare_for_file(c, warnings));
    EncodedChannel enc;
    enc.blob = prepared.blob();
    enc.meta = std::move(prepared.meta);
    return enc;
}

BlobOrder::BlobOrder(std::span<const std::uint64_t> raw_sizes, std::size_t workers)
    : sizes_(raw_sizes.begin(), raw_sizes.end()),
      by_size_(raw_sizes.size()),
      taken_(raw_sizes.size(), false),
      workers_(std::max<std::size_t>(workers, 1)) {
    for (std::size_t k = 0; k < by_size_.size(); ++k) by_size_[k] = k;
    std::stable_sort(by_size_.begin(), by_size_.end(),
                     [&](std::size_t a, std::size_t b) { return sizes_[a] > sizes_[b]; });
    for (const std::uint64_t n : sizes_) left_ = saturating_add(left_, n);
}

std::optional<std::size_t> BlobOrder::next() {
    std::lock_guard lock(mutex_);
    while (in_order_ < taken_.size() && taken_[in_order_]) ++in_order_;
    while (largest_ < by_size_.size() && taken_[by_size_[largest_]]) ++largest_;
    if (in_order_ == taken_.size()) return std::nullopt;
    std::size_t k = in_order_;
    const std::size_t big = by_size_[largest_];
    const unsigned __int128 scaled = static_cast<unsigned __int128>(sizes_[big]) * 2 * workers_;
    if (scaled >= left_) k = big;
    taken_[k] = true;
    left_ -= sizes_[k];
    return k;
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

// A session laid out for its file: the compressed metadata, and where each blob comes from
// (blob 0 is the common time base when it is stored, the channels follow in session order).
struct Layout {
    const SessionData* session = nullptr;
    bool has_time_blob = false;
    std::vector<FileChannel> channels;
    std::uint32_t meta_raw = 0;
    std::vector<std::uint8_t> meta_z;

    std::size_t blob_count() const { return (has_time_blob ? 1 : 0) + channels.size(); }
    // Blob k's raw size, and its raw bytes written into `out`, which holds that many.
    std::size_t raw_size(std::size_t k) const {
        if (has_time_blob && k == 0) return session->time.size() * 8;
        return channels[k - (has_time_blob ? 1 : 0)].blob_size();
    }
    void write_raw(std::size_t k, std::uint8_t* out) const {
        if (has_time_blob && k == 0) return put_f64_le(session->time, out);
        channels[k - (has_time_blob ? 1 : 0)].write_blob_to(out);
    }
    // "Cannot write file: {}" naming the content of blob k, for a stream past 32 bits.
    Failure too_large(std::size_t k) const {
        if (has_time_blob && k == 0) return too_large_error(tr("l’axe de temps", "the time base"));
        return channel_too_large(channels[k - (has_time_blob ? 1 : 0)].meta.name);
    }
};

// "QXR1", the version, meta_len, meta_raw_len, the metadata and blob_count.
std::vector<std::uint8_t> file_head(const Layout& f) {
    std::vector<std::uint8_t> head;
    head.reserve(20 + f.meta_z.size());
    append_bytes(head, text_bytes("QXR1"));
    append_le<std::uint32_t>(head, kQxrVersion);
    append_le<std::uint32_t>(head, static_cast<std::uint32_t>(f.meta_z.size()));
    append_le<std::uint32_t>(head, f.meta_raw);
    append_bytes(head, f.meta_z);
    append_le<std::uint32_t>(head, static_cast<std::uint32_t>(f.blob_count()));
    return head;
}

// A blob's compressed and raw lengths.
std::vector<std::uint8_t> blob_head(const PackedBlob& b) {
    std::vector<std::uint8_t> h;
    h.reserve(8);
    append_le<std::uint32_t>(h, static_cast<std::uint32_t>(b.z.size()));
    append_le<std::uint32_t>(h, b.raw);
    return h;
}

// Every channel checked and its encoding chosen (on one worker per processor), then the
// metadata written and compressed. The errors are those of a channel after channel walk: the
// first channel that cannot be stored, then the metadata.
Result<Layout> lay_out(const SessionData& session, const std::optional<LapConfig>& laps,
                       std::span<const AliasConfig> aliases, const std::optional<VideoLien>& video,
                       const std::optional<Infos>& infos, std::vector<std::string>& warnings) {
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
    Layout out;
    out.session = &session;
    out.has_time_blob = meta.time.kind == TimeEnc::Kind::Array;
    if (out.has_time_blob && session.time.size() > kMaxU32 / 8) {
        return too_large_error(tr("l’axe de temps", "the time base"));
    }

    const std::size_t n = session.channels.size();
    std::vector<std::optional<FileChannel>> prepared(n);
    std::vector<std::vector<std::string>> channel_warnings(n);
    std::vector<std::optional<std::string>> errors(n);
    // The longest channels first, so that no worker is left with a long one at the end.
    std::vector<std::size_t> by_length(n);
    for (std::size_t i = 0; i < n; ++i) by_length[i] = i;
    const auto length = [&](std::size_t i) {
        const Channel& c = session.channels[i];
        return c.values.size() + (c.time ? c.time->size() : 0);
    };
    std::stable_sort(by_length.begin(), by_length.end(),
                     [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
    parallel_queue(n, [&](std::size_t j) {
        const std::size_t i = by_length[j];
        auto p = prepare_for_file(session.channels[i], &channel_warnings[i]);
        if (p)
            prepared[i] = std::move(*p);
        else
            errors[i] = p.error();
    });
    out.channels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::string& w : channel_warnings[i]) warnings.push_back(std::move(w));
        if (errors[i]) return fail(std::move(*errors[i]));
        out.channels.push_back(std::move(*prepared[i]));
    }

    meta.channels.reserve(n);
    for (const FileChannel& c : out.channels) meta.channels.push_back(c.meta);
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
    out.meta_z = deflate_zlib(text_bytes(text), 6);
    if (out.meta_z.size() > kMaxU32) return too_large_error(tr("la métadonnée", "the metadata"));
    out.meta_raw = static_cast<std::uint32_t>(text.size());
    return out;
}

// Makes and compresses every blob on one worker per processor and hands each to `take` in file
// order, as soon as it and every blob before it are ready, so that the file is written while the
// rest is compressed. The blobs are taken in the order of BlobOrder. Each worker makes its raw
// blobs in one buffer of its own, reused from blob to blob. Stops at the first blob whose stream
// passes 32 bits (its error) or when `take` returns false.
Result<void> pack_blobs(const Layout& layout,
                        const std::function<bool(std::size_t, PackedBlob&)>& take) {
    const std::size_t count = layout.blob_count();
    if (count == 0) return ok();
    std::vector<std::uint64_t> sizes(count);
    for (std::size_t k = 0; k < count; ++k) sizes[k] = layout.raw_size(k);
    const std::size_t workers = worker_count(count);
    BlobOrder order(sizes, workers);
    std::mutex m;
    std::vector<std::optional<PackedBlob>> ready(count);
    std::size_t next = 0;
    bool handing = false;
    std::atomic<bool> stop{false};
    std::optional<std::size_t> too_large;
    parallel_for(workers, [&](std::size_t) {
        std::vector<std::uint8_t> raw;
        while (!stop) {
            const std::optional<std::size_t> k = order.next();
            if (!k) return;
            const auto n = static_cast<std::size_t>(sizes[*k]);
            if (raw.size() < n) {
                std::vector<std::uint8_t>().swap(raw);
                raw.reserve(n);
                advise_huge_pages(raw.data(), n);
                raw.resize(n);
            }
            layout.write_raw(*k, raw.data());
            PackedBlob b;
            b.raw = static_cast<std::uint32_t>(n);
            b.z = deflate_zlib(Bytes(raw).first(n), 6);
            std::unique_lock lock(m);
            ready[*k] = std::move(b);
            if (handing) continue;  // the worker handing blobs out takes this one too
            handing = true;
            while (!stop && next < count && ready[next]) {
                PackedBlob out = std::move(*ready[next]);
                ready[next].reset();
                const std::size_t at = next++;
                lock.unlock();
                bool go = true;
                if (out.z.size() > kMaxU32) {
                    too_large = at;
                    go = false;
                } else {
                    go = take(at, out);
                }
                lock.lock();
                if (!go) stop = true;
            }
            handing = false;
        }
    });
    if (too_large) return layout.too_large(*too_large);
    return ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> build_qxr_image(const SessionData& session,
                                                  const std::optional<LapConfig>& laps,
                                                  std::span<const AliasConfig> aliases,
                                                  const std::optional<VideoLien>& video,
                                                  const std::optional<Infos>& infos,
                                                  std::vector<std::string>* warnings) {
    std::vector<std::string> unreported;
    TRY(layout, lay_out(session, laps, aliases, video, infos, warnings ? *warnings : unreported));
    std::vector<std::uint8_t> image = file_head(layout);
    auto packed = pack_blobs(layout, [&](std::size_t, PackedBlob& b) {
        const auto h = blob_head(b);
        image.insert(image.end(), h.begin(), h.end());
        append_bytes(image, b.z);
        return true;
    });
    if (!packed) return fail(packed.error());
    return image;
}

Result<void> write_qxr(const std::filesystem::path& path, const SessionData& session,
                       const std::optional<LapConfig>& laps, std::span<const AliasConfig> aliases,
                       const std::optional<VideoLien>& video, const std::optional<Infos>& infos,
                       std::vector<std::string>* warnings) {
    std::vector<std::string> unreported;
    TRY(layout, lay_out(session, laps, aliases, video, infos, warnings ? *warnings : unreported));
    remove_leftover_qxr_temp(path);
    // The blobs go to the temporary file in file order as they are compressed, each stream
    // released once written: the file's bytes are never all held at once.
    return replace_file_streamed(path, [&](const WriteSink& sink) -> Result<void> {
        if (!sink(file_head(layout))) return ok();
        return pack_blobs(layout, [&](std::size_t, PackedBlob& b) {
            const auto h = blob_head(b);
            return sink(h) && sink(b.z);
        });
    });
}
