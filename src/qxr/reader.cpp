// The QXR reader: the whole file in memory, the metadata read as a Meta, then the common time base
// and each channel rebuilt from its blob, the blobs inflated and decoded on workers.
#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>

#include "base/budget.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/text.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"
#include "base/paths.hpp"

using namespace qxr_detail;

namespace qxr_detail {

bool time_runs_fit(std::uint64_t run_times, std::uint64_t longest, std::uint64_t file_bytes) {
    return run_times <= longest ||
           within_sample_budget(sample_bytes_of(run_times, kValueBytes), file_bytes);
}

// Files of fewer inflated bytes than this are read on the calling thread.
constexpr std::uint64_t kParallelBytes = 4u << 20;

}  // namespace qxr_detail

std::optional<double> usable_epoch(const Meta& meta, std::optional<double> first_time) {
    if (!meta.epoch_utc) return std::nullopt;
    if (meta.app_version != kQxrBoxAppVersion) return meta.epoch_utc;
    if (*meta.epoch_utc > 1e9) return *meta.epoch_utc - first_time.value_or(0.0);
    return std::nullopt;
}

Result<QxrContents> read_qxr(const std::filesystem::path& path) {
    TRY(image, read_file_image(path));
    return read_qxr(image.bytes(), path_text(path));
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

    // Where every blob lies, read in file order up to the first one that does not fit; then
    // the blobs before it are inflated and decoded on workers. The first failure in file order
    // is the one reported, as a reading from start to end would.
    const bool time_blob = meta.time.kind == TimeEnc::Kind::Array;
    if (meta.time.kind == TimeEnc::Kind::Shared) return shared_time_error();
    const std::size_t blob_total = meta.channels.size() + (time_blob ? 1 : 0);
    std::vector<BlobPlace> places;
    places.reserve(blob_total);
    std::optional<Failure> cut;
    while (places.size() < blob_total) {
        auto place = locate_qxr_blob(file, cursor);
        if (!place) {
            cut = fail(place.error());
            break;
        }
        places.push_back(*place);
    }

    struct Task {
        bool done = false;
        std::optional<std::string> error;
        std::vector<double> values;  // the common times for the time blob
        std::optional<std::vector<double>> time;
    };
    std::vector<Task> tasks(places.size());
    auto run = [&](std::size_t i, std::vector<std::uint8_t>& scratch) {
        Task& task = tasks[i];
        task.done = true;
        auto blob = inflate_qxr_blob(file, places[i], scratch);
        if (!blob) {
            task.error = blob.error();
            return;
        }
        if (time_blob && i == 0) {
            task.values = decode_f64_le(*blob);
            return;
        }
        auto decoded = decode_channel(meta.channels[i - (time_blob ? 1 : 0)], *blob, false);
        if (!decoded) {
            task.error = decoded.error();
            return;
        }
        task.values = std::move(decoded->values);
        task.time = std::move(decoded->time);
    };
    std::uint64_t stored_bytes = 0;
    for (const BlobPlace& p : places) stored_bytes += p.size;
    if (places.size() < 2 || stored_bytes < kParallelBytes) {
        std::vector<std::uint8_t> scratch;  // one blob at a time, its room reused
        for (std::size_t i = 0; i < places.size(); ++i) {
            run(i, scratch);
            if (tasks[i].error) break;
        }
    } else {
        // Largest blobs first, so that no worker is left with a big one at the end.
        std::vector<std::size_t> order(places.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return places[a].size > places[b].size;
        });
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        parallel_for(worker_count(order.size()), [&](std::size_t) {
            std::vector<std::uint8_t> scratch;
            for (std::size_t j; !failed && (j = next.fetch_add(1)) < order.size();) {
                run(order[j], scratch);
                if (tasks[order[j]].error) failed = true;
            }
        });
    }
    // The workers stop at a failure: the blobs before it that were left undone are read now,
    // so that the earliest failure in file order is the one reported.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!tasks[i].done) {
            std::vector<std::uint8_t> scratch;
            run(i, scratch);
        }
        if (tasks[i].error) return fail(*tasks[i].error);
    }
    if (cut) return *cut;

    SessionData session;
    std::uint64_t segment_times = 0;
    if (time_blob) {
        session.time = std::move(tasks[0].values);
    } else {
        for (const TimeSegment& s : meta.time.segments) segment_times += s.n;
    }

    // Own run lists are built once each, and channels of the same runs share the result.
    std::vector<std::pair<const std::vector<TimeSegment>*, TimeBase>> runs;
    auto same_runs = [](const std::vector<TimeSegment>& a, const std::vector<TimeSegment>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(), [](const TimeSegment& x, const TimeSegment& y) {
                return std::bit_cast<std::uint64_t>(x.t0) == std::bit_cast<std::uint64_t>(y.t0) &&
                       std::bit_cast<std::uint64_t>(x.dt) == std::bit_cast<std::uint64_t>(y.dt) &&
                       x.n == y.n;
            });
    };
    auto runs_base = [&](const std::vector<TimeSegment>& segments) -> const TimeBase& {
        for (const auto& [known, base] : runs) {
            if (same_runs(*known, segments)) return base;
        }
        runs.emplace_back(&segments, TimeBase(rebuild_time_axis(segments)));
        return runs.back().second;
    };

    session.channels.reserve(meta.channels.size());
    std::uint64_t longest = 0;
    bool own_arrays = false;
    for (std::size_t k = 0; k < meta.channels.size(); ++k) {
        ChanMeta& cm = meta.channels[k];
        Task& task = tasks[k + (time_blob ? 1 : 0)];
        longest = std::max<std::uint64_t>(longest, task.values.size());
        Channel c;
        c.filter = cm.filter;
        c.name = std::move(cm.name);
        c.values = std::move(task.values);
        if (cm.time.kind == TimeEnc::Kind::Segments) {
            c.time = runs_base(cm.time.segments);
        } else if (task.time) {
            c.time = std::move(*task.time);
            own_arrays = true;
        }
        c.cal = std::move(cm.cal);
        c.formula = std::move(cm.formula);
        c.computed = cm.is_virtual;
        session.channels.push_back(std::move(c));
    }

    // The run list is rebuilt once the channels have shown how many samples the file holds.
    if (meta.time.kind == TimeEnc::Kind::Segments) {
        if (!time_runs_fit(segment_times, longest, file.size())) return time_too_long_error();
        session.time = runs_base(meta.time.segments);
    }
    // Own times stored as arrays are shared where they are equal.
    if (own_arrays || time_blob) share_equal_time_bases(session);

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
