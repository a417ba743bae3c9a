// Telemetry extraction from a one-hour recording: a gpmd track of 200 Hz ACCL and GYRO and 10 Hz
// GPS5 and GPS9, one sample per second, interleaved with 2 MB of video per second in one large
// mdat (7.2 GB, written sparse so the benchmark needs little disk). The reader must seek past the
// video: the counters compare the bytes it read (/proc/self/io) with the telemetry track's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/lib.hpp"

namespace {

using namespace mp4w;

// At 2 MiB (2097152 bytes) of video per second, the offsets pass 4 GiB after about 2048 of the
// 3600 seconds. The 64-bit sizes and offsets below depend on that, so a much shorter recording
// would no longer exercise them.
constexpr int kSeconds = 3600;
constexpr std::uint64_t kVideoPerSecond = 2u << 20;

struct IoCounters {
    std::uint64_t rchar = 0, read_bytes = 0;
};

// Keys are compared with their colon because >> splits only at white space. If the file can't be
// opened the loop never runs and both counters stay 0. On Linux rchar counts bytes returned by
// read calls, also from the page cache, while read_bytes counts what storage delivered.
IoCounters read_io() {
    IoCounters c;
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value;
    while (in >> key >> value) {
        if (key == "rchar:") c.rchar = value;
        if (key == "read_bytes:") c.read_bytes = value;
    }
    return c;
}

// Depends on s alone, so each run writes the same telemetry.
TelemetrySecond second(int s) {
    TelemetrySecond t;
    // The cast comes before the product because 3599 * 1000000 doesn't fit a 32-bit int.
    t.stmp = static_cast<std::uint64_t>(s) * 1000000;
    for (int i = 0; i < 200; ++i) {
        // The phase runs on across seconds: second 0 ends at x = 1.99 and second 1 starts at 2.00.
        // The amplitudes below keep each value within int16_t, the largest being 4100 + 300 =
        // 4400.
        const double x = (s * 200 + i) * 0.01;
        t.accl.push_back({static_cast<std::int16_t>(4100 + 300 * std::sin(x)),
                          static_cast<std::int16_t>(200 * std::cos(x)),
                          static_cast<std::int16_t>(-100 + 50 * std::sin(3 * x))});
        t.gyro.push_back({static_cast<std::int16_t>(500 * std::sin(x / 2)),
                          static_cast<std::int16_t>(30 * std::cos(x)),
                          static_cast<std::int16_t>(-20)});
    }
    for (int i = 0; i < 10; ++i) {
        // Index of the fix over the whole recording, at most 35999, which keeps the sums below
        // inside int32_t.
        const double k = s * 10 + i;
        const std::int32_t lat = static_cast<std::int32_t>(488566000 + 50 * k);
        const std::int32_t lon = static_cast<std::int32_t>(23522000 + 80 * k);
        t.gps5.push_back({lat, lon, 35000, 25000, 2600});
        t.gps9.push_back({lat, lon, 35000, 25000, 2600, 8766,
                          static_cast<std::int32_t>(43200000 + 100 * k), 110, 3});
    }
    return t;
}

// The generated recording, removed with its private folder at exit.
struct Recording {
    std::filesystem::path dir, path;
    // The first sums only the gpmd payloads and is what the reads are measured against. The second
    // is the logical file size, holes included.
    std::uint64_t telemetry_bytes = 0, file_bytes = 0;

    Recording() {
        const char* base = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp then replaces the X's
        // inside this string, so it must be writable.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/ostrale_bench_XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();  // mode 0700
        dir = templ;
        path = dir / "hour.mp4";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) std::abort();
        // Writes at an absolute offset, so pieces can go out in any order and skipped ranges stay
        // holes. A short write aborts like a failed one.
        const auto put = [&](std::uint64_t at, const Buf& b) {
            if (::pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)) !=
                static_cast<ssize_t>(b.size()))
                std::abort();
        };

        const Buf head = ftyp("mp42");
        put(0, head);
        const std::uint64_t mdat_at = head.size();
        // The mdat header takes 16 bytes: a 32-bit size, the type and a 64-bit size. It is filled
        // in after the loop, once the end is known.
        std::uint64_t at = mdat_at + 16;
        Track video;
        video.handler = "vide";
        video.codec = "avc1";
        video.width = 3840, video.height = 2160;
        video.timescale = 30000;
        video.co64 = true;
        Track gpmd;
        gpmd.id = 2;
        gpmd.co64 = true;
        for (int s = 0; s < kSeconds; ++s) {
            video.offsets.push_back(at);
            video.sizes.push_back(static_cast<std::uint32_t>(kVideoPerSecond));
            video.durations.push_back(30000);
            at += kVideoPerSecond;  // left as a hole
            const Buf sample = devc(second(s));
            put(at, sample);
            gpmd.offsets.push_back(at);
            gpmd.sizes.push_back(static_cast<std::uint32_t>(sample.size()));
            gpmd.durations.push_back(1000);
            telemetry_bytes += sample.size();
            at += sample.size();
        }
        Buf mdat_header;
        // A 32-bit size of 1 tells readers that the real size follows the type as 64 bits. That
        // size counts from mdat_at, so it includes the header itself.
        u32(mdat_header, 1), text(mdat_header, "mdat"), u64(mdat_header, at - mdat_at);
        put(mdat_at, mdat_header);
        Movie m;
        m.duration = kSeconds * 1000ull;
        m.tracks = {video, gpmd};
        // The index goes after the media data, since it needs the offset of every sample.
        const Buf tail = moov(m);
        put(at, tail);
        file_bytes = at + tail.size();
        ::close(fd);
    }
    ~Recording() {
        // The error_code overload doesn't throw on a file system error, which in a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const Recording& recording() {
    // Built on the first call and shared. Both benchmarks call this before their loop, so writing
    // the file isn't timed.
    static const Recording r;
    return r;
}

void BM_Mp4OpenHour(benchmark::State& state) {
    const Recording& r = recording();
    std::size_t samples = 0;
    for (auto _ : state) {
        auto movie = mp4_open_path(r.path);
        if (!movie)
            state.SkipWithError(display_mp4_format_error(movie.error()).c_str());
        else
            samples = movie->tracks.at(0).samples.size() + movie->tracks.at(1).samples.size();
    }
    // Two tracks with one sample per second give 3600 + 3600 = 7200.
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_Mp4OpenHour)->Unit(benchmark::kMillisecond);

void BM_GpmfExtractHour(benchmark::State& state) {
    const Recording& r = recording();
    std::uint64_t rchar = 0, read_bytes = 0, runs = 0;
    std::size_t values = 0;
    for (auto _ : state) {
        const IoCounters before = read_io();
        auto x = gpmf_read_file(r.path);
        const IoCounters after = read_io();
        if (!x) {
            state.SkipWithError(display_gpmf_error(x.error()).c_str());
            // SkipWithError doesn't leave the loop by itself.
            break;
        }
        // Reset each time, so the counter shows one extraction and not the sum of all.
        values = 0;
        for (const GpmfSeries& s : x->series) values += s.values.size();
        benchmark::DoNotOptimize(values);
        rchar += after.rchar - before.rchar;
        read_bytes += after.read_bytes - before.read_bytes;
        ++runs;
    }
    // Nothing succeeded, and the averages below would divide by zero.
    if (runs == 0) return;
    const double track = static_cast<double>(r.telemetry_bytes);
    state.counters["file_GB"] = static_cast<double>(r.file_bytes) / 1e9;
    state.counters["track_MB"] = track / 1e6;
    state.counters["read_MB"] = static_cast<double>(rchar) / static_cast<double>(runs) / 1e6;
    // Near 1 when little beyond the telemetry is read: 12 MB read for a 10 MB track gives 1.2.
    state.counters["read_over_track"] =
        static_cast<double>(rchar) / static_cast<double>(runs) / track;
    // Can be 0 when the page cache already holds the pages.
    state.counters["disk_MB"] = static_cast<double>(read_bytes) / static_cast<double>(runs) / 1e6;
    state.counters["values"] = static_cast<double>(values);
    state.SetBytesProcessed(static_cast<std::int64_t>(r.telemetry_bytes * runs));
}
BENCHMARK(BM_GpmfExtractHour)->Unit(benchmark::kMillisecond);

}  // namespace
