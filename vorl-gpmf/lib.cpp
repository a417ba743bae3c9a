// Telemetry extraction from an MP4/MOV file.
#include "vorl-gpmf/lib.hpp"

#include <algorithm>
#include <exception>

namespace {

// Disparity maps decompress from a few bytes to many; what an extraction keeps of them is bounded
// by the telemetry it read, so a small file cannot ask for gigabytes.
constexpr std::uint64_t kDisparityFloor = 64ull << 20;
// Worked example: 1 MiB of samples allows 64 MiB + 64 × 1 MiB = 128 MiB of decompressed maps for
// the whole extraction.
constexpr std::uint64_t kDisparityPerByte = 64;

// Sets the kind together with the inner error, since display_gpmf_error looks at `mp4` for that
// kind alone.
GpmfError mp4_error(Mp4Error e) {
    GpmfError g;
    g.kind = GpmfError::Kind::Mp4;
    g.mp4 = std::move(e);
    return g;
}

}  // namespace

std::string display_gpmf_error(const GpmfError& e) {
    if (e.kind == GpmfError::Kind::NoTelemetryTrack)
        return "no GPMF telemetry track ('gpmd') in this file";
    return display_mp4_format_error(e.mp4);
}

// Times can be given only after a stream has been walked to its end, because the spacing depends
// on how many of its maps were kept.
void gpmf_payloads(const GpmfEntry& devc, double start_s, double duration_s,
                   std::vector<DisparityMap>& out, std::uint64_t* budget) {
    GpmfCursor c{devc.payload};
    while (auto strm = next_klv_entry(c)) {
        if (!strm->nested()) continue;
        // `out` may already hold maps of earlier streams or samples, so this stream's own begin at
        // this index.
        const std::size_t first = out.size();
        GpmfCursor inner{strm->payload};
        while (auto e = next_klv_entry(inner)) {
            if (e->key != FourCc("DISP") || e->type != '#') continue;
            auto d = decompress_payload(
                e->payload, budget ? *budget : std::numeric_limits<std::uint64_t>::max());
            // A map that does not decompress within the limit is skipped, and it does not count in
            // the spacing below either.
            if (!d) continue;
            // The budget is unsigned, so this relies on decompress_payload returning no more bytes
            // than the limit it was given.
            if (budget) *budget -= d->bytes.size();
            out.push_back({std::move(d->bytes), 0.0});
        }
        // Four maps in a sample that starts at 10 s and lasts 1 s get 10, 10.25, 10.5 and 10.75.
        // With n = 0 the loop does not run, so nothing is divided by zero.
        const std::size_t n = out.size() - first;
        for (std::size_t k = 0; k < n; ++k)
            out[first + k].time_s =
                start_s + duration_s / static_cast<double>(n) * static_cast<double>(k);
    }
}

GpmfResult<GpmfExtraction> gpmf_extract(Mp4Movie movie) {
    auto track = std::find_if(movie.tracks.begin(), movie.tracks.end(), [](const Mp4Track& t) {
        return t.codec == FourCc("gpmd") || t.handler == HandlerKind::Metadata;
    });
    if (track == movie.tracks.end()) return GpmfError{};

    GpmfExtraction x;
    if (track->timescale != 0)
        x.duration_s = static_cast<double>(track->duration) / static_cast<double>(track->timescale);
    // A timescale of 0 counts as 1 here, which keeps the divisions below finite.
    const double timescale = std::max<double>(track->timescale, 1.0);
    if (movie.user_data.gpmf) x.metadata = gopro_metadata(*movie.user_data.gpmf);

    // Telemetry samples lie apart inside the file; a table whose samples add up to more than the
    // file repeats bytes and would only multiply the work.
    auto file_size = movie.file.size();
    if (!file_size) return mp4_error(std::move(file_size).error());
    std::uint64_t total = 0;
    for (const Mp4Sample& s : track->samples) {
        // The running sum is checked for overflow before it is compared. The bound also limits the
        // `resize` of a single sample below to the size of the file.
        auto sum = checked_add(total, s.size);
        if (!sum || *sum > *file_size)
            return mp4_error(Mp4Error::sample_table("samples exceed the file size"));
        total = *sum;
    }
    std::uint64_t budget = kDisparityFloor + kDisparityPerByte * total;

    std::vector<GpmfSampleDevices> devices;
    std::vector<std::uint8_t> bytes;
    for (const Mp4Sample& s : track->samples) {
        // One buffer serves all samples. Entries parsed from it are views, so a sample's maps must
        // be extracted before the next turn overwrites the bytes.
        bytes.resize(s.size);
        movie.file.seek(s.offset);
        if (auto e = movie.file.read_exact(bytes)) return mp4_error(std::move(*e));
        const double start_s = static_cast<double>(s.decode_time) / timescale;
        const double duration_s = static_cast<double>(s.duration) / timescale;
        for (std::size_t off : find_devc_offsets(bytes)) {
            GpmfCursor c{bytes, off};
            auto entry = next_klv_entry(c);
            // An offset that yields no entry or no device is passed over, and the other containers
            // of the sample are still read.
            if (!entry) continue;
            auto device = parse_klv(*entry);
            if (!device) continue;
            if (x.device_name.empty()) x.device_name = device->name;
            // The budget is shared by all samples, so maps early in the file use it up first.
            gpmf_payloads(*entry, start_s, duration_s, x.disparity, &budget);
            devices.push_back({std::move(*device), start_s, duration_s});
        }
    }
    // build_series keeps pointers into `devices` while it works, so it runs once the vector has
    // stopped growing.
    x.series = build_series(devices);
    x.devc_count = devices.size();
    return x;
}

GpmfResult<GpmfExtraction> gpmf_read_file(const std::filesystem::path& path) {
    auto movie = mp4_open_path(path);
    if (!movie) return mp4_error(std::move(movie).error());
    return gpmf_extract(std::move(movie).value());
}

std::optional<GpmfExtraction> read_gpmf_thread(std::filesystem::path path) {
    // An exception that left a thread's function would end the process, so failures such as
    // exhausted memory also become an empty result.
    try {
        auto x = gpmf_read_file(path);
        if (!x) return std::nullopt;
        return std::move(x).value();
    } catch (...) {
        return std::nullopt;
    }
}

GpmfReadThread::GpmfReadThread(std::filesystem::path path) {
    std::promise<std::optional<GpmfExtraction>> promise;
    // The future must be taken before the promise moves into the lambda.
    result_ = promise.get_future();
    // The lambda owns the path and the promise and does not refer to this object, so the object
    // may be moved or destroyed while the thread runs. `mutable` lets it move the path out and set
    // the promise.
    thread_ = std::thread([path = std::move(path), promise = std::move(promise)]() mutable {
        promise.set_value(read_gpmf_thread(std::move(path)));
    });
}

GpmfReadThread::~GpmfReadThread() {
    // Destroying a joinable std::thread terminates the process. After join() or a move the thread
    // is not joinable and nothing is left to do.
    if (thread_.joinable()) thread_.detach();
}

std::optional<GpmfExtraction> GpmfReadThread::join() {
    // Covers a second call and a moved-from reader, whose future can no longer be read.
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    // The thread has ended by now, so the value is already set and get() does not wait.
    return result_.get();
}
