// The QXR reader: the whole file in memory, the metadata read as a Meta, then the common time base
// and each channel rebuilt from its blob, one blob at a time.
#include <algorithm>

#include "base/budget.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "qxr.hpp"
#include "qxr/internal.hpp"
#include "statut.hpp"

using namespace qxr_detail;

namespace qxr_detail {

bool time_runs_fit(std::uint64_t run_times, std::uint64_t longest, std::uint64_t file_bytes) {
    return run_times <= longest ||
           within_sample_budget(sample_bytes_of(run_times, kValueBytes), file_bytes);
}

}  // namespace qxr_detail

std::optional<double> usable_epoch(const Meta& meta, std::optional<double> first_time) {
    if (!meta.epoch_utc) return std::nullopt;
    if (meta.app_version != kQxrBoxAppVersion) return meta.epoch_utc;
    if (*meta.epoch_utc > 1e9) return *meta.epoch_utc - first_time.value_or(0.0);
    return std::nullopt;
}

Result<QxrContents> read_qxr(const std::filesystem::path& path) {
    TRY(bytes, read_whole_file(path));
    return read_qxr(bytes, path_text(path));
}

Result<QxrContents> read_qxr(Bytes file, std::string_view source_path) {
    TRY(header, read_qxr_header(file));
    const std::string_view text(reinterpret_cast<const char*>(header.meta.data()),
                                header.meta.size());
    auto parsed = deserialize_meta(text);
    if (!parsed) return meta_error(parsed.error());
    Meta& meta = *parsed;
    std::vector<std::uint8_t>().swap(header.meta);

    if (static_cast<std::uint64_t>(header.end) + 4 > file.size()) return truncated_file_error();
    std::size_t cursor = header.end + 4;  // blob_count is not needed: the metadata says it all

    SessionData session;
    std::vector<std::uint8_t> scratch;  // one blob at a time, its room reused
    std::uint64_t segment_times = 0;
    switch (meta.time.kind) {
        case TimeEnc::Kind::Shared:
            return shared_time_error();
        case TimeEnc::Kind::Array: {
            TRY(blob, read_qxr_blob_into(file, cursor, scratch));
            session.time = decode_f64_le(blob);
            break;
        }
        case TimeEnc::Kind::Segments:
            for (const TimeSegment& s : meta.time.segments) segment_times += s.n;
            break;
    }

    session.channels.reserve(meta.channels.size());
    std::uint64_t longest = 0;
    for (ChanMeta& cm : meta.channels) {
        TRY(blob, read_qxr_blob_into(file, cursor, scratch));
        auto decoding = decode_channel(cm, blob);
        if (!decoding) return fail(decoding.error());
        DecodedChannel& decoded = *decoding;
        longest = std::max<std::uint64_t>(longest, decoded.values.size());
        Channel c;
        c.filter = cm.filter;
        c.name = std::move(cm.name);
        c.values = std::move(decoded.values);
        if (decoded.time) c.time = std::move(*decoded.time);
        c.cal = std::move(cm.cal);
        c.formula = std::move(cm.formula);
        c.computed = cm.is_virtual;
        session.channels.push_back(std::move(c));
    }

    // The run list is rebuilt once the channels have shown how many samples the file holds.
    if (meta.time.kind == TimeEnc::Kind::Segments) {
        if (!time_runs_fit(segment_times, longest, file.size())) return time_too_long_error();
        session.time = rebuild_time_axis(meta.time.segments);
    }

    std::optional<double> first;
    if (!session.time.empty()) first = session.time.front();
    session.epoch_utc = usable_epoch(meta, first);
    session.epoch_hint_utc = meta.epoch_hint_utc;
    session.source = std::string(source_path);

    QxrContents out;
    out.session = std::move(session);
    out.laps = std::move(meta.laps);
    out.video = std::move(meta.video);
    out.aliases = std::move(meta.aliases);
    out.source = std::move(meta.source);
    return out;
}
