// The studio export's frame rate on a 10 s flat source at 720p, 1080p and 4K (decoded to
// yuv420p, the default layout's elements drawn off screen inside their rectangles and laid over
// the planes, piped to libx264 medium) next to ffmpeg alone re-encoding the same clip at the
// same size, codec, preset and rates, with the processor time each spends a frame (the export's
// includes its decoder and encoder) and the machine's load average over one minute; once with
// nothing moving on the dials (no session), once with a session whose values move every frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "studio/export_run.hpp"
#include "studio/layouts.hpp"
#include "studio/ui/rendu.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private folder for the sources and outputs, removed with everything in it at the end.
struct Scratch {
    fs::path dir;
    bool made = false;
    Scratch() {
        auto base = private_temp_dir();
        std::string t =
            ((base ? *base : fs::temp_directory_path()) / "bench_export_XXXXXX").string();
        made = ::mkdtemp(t.data()) != nullptr;
        dir = made ? fs::path(t) : fs::temp_directory_path();
    }
    ~Scratch() {
        std::error_code ec;
        if (made) fs::remove_all(dir, ec);
    }
};
fs::path scratch() {
    static const Scratch s;
    return s.dir;
}

bool run_quiet(const fs::path& ffmpeg, std::vector<std::string> args) {
    process::Command c{ffmpeg, std::move(args)};
    c.out = process::Output::Discard;
    auto r = process::run(c);
    return r && r->exit_code == 0;
}

// A 10 s testsrc2 source at `size`, 30 frames a second, made once.
fs::path source(const fs::path& ffmpeg, const std::string& size) {
    const fs::path p = scratch() / ("source_" + size + ".mp4");
    if (!fs::exists(p)) {
        run_quiet(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f", "lavfi",
                           "-i", "testsrc2=size=" + size + ":rate=30:duration=10", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", p.string()});
    }
    return p;
}

// CPU seconds of this process and of its ended children, user and system.
double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}
double cpu_now() { return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN); }

struct Run {
    double fps = 0.0;
    double cpu_per_frame = 0.0;   // seconds
    double self_per_frame = 0.0;  // of this process alone (renderer, pipes), seconds
};

// ffmpeg alone re-encoding the clip at its own size with the export's codec, preset and rates,
// into an MP4 file as the export writes one.
Run ffmpeg_alone(const fs::path& ffmpeg, const fs::path& src, std::uint32_t mbps,
                 std::uint64_t frames) {
    const fs::path out = scratch() / "alone.mp4";
    const std::string b = std::to_string(mbps);
    const double cpu0 = cpu_now();
    const auto t0 = Clock::now();
    run_quiet(ffmpeg, {"-hide_banner",
                       "-loglevel",
                       "error",
                       "-y",
                       "-nostdin",
                       "-i",
                       src.string(),
                       "-map",
                       "0:v",
                       "-c:v",
                       "libx264",
                       "-preset",
                       "medium",
                       "-pix_fmt",
                       "yuv420p",
                       "-b:v",
                       b + "M",
                       "-maxrate",
                       std::to_string(3 * mbps / 2) + "M",
                       "-bufsize",
                       std::to_string(2 * mbps) + "M",
                       "-movflags",
                       "+faststart",
                       out.string()});
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code ec;
    fs::remove(out, ec);
    return {double(frames) / s, (cpu_now() - cpu0) / double(frames)};
}

// A 10 s lap sampled at 30 Hz: speed, lateral and longitudinal acceleration and a closed track,
// so the dials' needles and values, the trail and the car move every frame.
SessionData lap_session(std::vector<std::array<double, 2>>& outline) {
    std::vector<double> t, kmh, glat, glon, lat, lng;
    for (int i = 0; i <= 300; ++i) {
        const double a = i * 2 * 3.14159265358979 / 300;
        t.push_back(i / 30.0);
        kmh.push_back(100 + 30 * std::sin(3 * a));
        glat.push_back(1.1 * std::cos(2 * a));
        glon.push_back(0.6 * std::sin(3 * a));
        lat.push_back(45.0 + 0.004 * std::sin(a));
        lng.push_back(5.0 + 0.006 * std::cos(a) * (1 + 0.3 * std::sin(2 * a)));
    }
    SessionData s;
    s.time = TimeBase(t);
    const auto channel = [](std::string name, std::vector<double> v) {
        Channel c;
        c.name = std::move(name);
        c.values = std::move(v);
        return c;
    };
    s.channels = {channel("gps_speed_kmh", kmh), channel("gps_a_lat", glat),
                  channel("gps_a_long", glon), channel("gps_lat", lat), channel("gps_lng", lng)};
    outline.clear();
    for (std::size_t i = 0; i < lat.size(); ++i) outline.push_back({lat[i], lng[i]});
    return s;
}

// The export of the whole clip on the processor row, the default layout drawn by the studio
// renderer over every frame; with `moving`, its elements read a session that moves.
Result<Run> export_run(const fs::path& ffmpeg, const fs::path& src, Definition definition,
                       bool moving) {
    ExportRequest r;
    r.source = src;
    r.ffmpeg = ffmpeg;
    r.output = scratch() / "out.mp4";
    r.settings = {definition, Codec::h264, Encodeur::processeur, Plage::film, 0};
    if (moving) {
        r.session = lap_session(r.track_outline);
        r.position_channels = std::pair<std::string, std::string>{"gps_lat", "gps_lng"};
        r.channel_ranges = {{"gps_speed_kmh", {70, 130}}};
    }
    r.layout = default_studio_layout(r.session ? &*r.session : nullptr);
    auto [tx, rx] = make_channel<ExportMessage>();
    std::atomic<std::uint8_t> cancel{0};
    const double cpu0 = cpu_now(), self0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    auto done = studio_export(r, studio_frame_renderers(), tx, cancel);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_now() - cpu0, self = cpu_seconds(RUSAGE_SELF) - self0;
    std::error_code ec;
    fs::remove(r.output, ec);
    if (!done) return fail(done.error());
    std::uint64_t frames = 0;
    while (auto m = rx.try_recv()) {
        if (auto* p = std::get_if<ExportProgress>(&*m)) frames = p->done;
    }
    if (frames == 0) return fail(std::string("no frame"));
    return Run{double(frames) / s, cpu / double(frames), self / double(frames)};
}

// Export and ffmpeg alone taken in turn, twice each, so that both see the same load; the best
// of each is kept. `ratio` is the export's frame rate over ffmpeg's alone; `cpu_ratio` ffmpeg's
// processor time a frame over the export's (the figure a fully loaded machine gives).
void BM_StudioExport(benchmark::State& state, Definition definition, const char* size,
                     bool moving = false) {
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg) {
        state.SkipWithError("ffmpeg not found");
        return;
    }
    const fs::path src = source(*ffmpeg, size);
    const DefinitionInfo def = definition_info(definition);
    Run exported, alone;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            auto e = export_run(*ffmpeg, src, definition, moving);
            if (!e) {
                state.SkipWithError(e.error().c_str());
                return;
            }
            const Run a = ffmpeg_alone(*ffmpeg, src, def.default_mbps, 300);
            if (e->fps > exported.fps) exported = *e;
            if (a.fps > alone.fps) alone = a;
        }
    }
    state.counters["export_fps"] = exported.fps;
    state.counters["ffmpeg_alone_fps"] = alone.fps;
    state.counters["ratio"] = alone.fps > 0 ? exported.fps / alone.fps : 0.0;
    state.counters["export_cpu_ms"] = exported.cpu_per_frame * 1e3;
    state.counters["export_self_cpu_ms"] = exported.self_per_frame * 1e3;
    state.counters["alone_cpu_ms"] = alone.cpu_per_frame * 1e3;
    state.counters["cpu_ratio"] =
        exported.cpu_per_frame > 0 ? alone.cpu_per_frame / exported.cpu_per_frame : 0.0;
    double load[1] = {0.0};
    if (::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

BENCHMARK_CAPTURE(BM_StudioExport, hd720, Definition::hd720, "1280x720")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StudioExport, hd_1080p, Definition::hd, "1920x1080")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StudioExport, uhd_4k, Definition::quatre_k, "3840x2160")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same with dials that move each frame (their still parts are kept, the rest drawn again).
BENCHMARK_CAPTURE(BM_StudioExport, hd720_moving, Definition::hd720, "1280x720", true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StudioExport, hd_1080p_moving, Definition::hd, "1920x1080", true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StudioExport, uhd_4k_moving, Definition::quatre_k, "3840x2160", true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
