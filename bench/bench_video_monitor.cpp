// The decoding monitor's costs: the UI's per-frame part (spawn_video_monitor and one
// monitor_snapshot) beside a bare lock and copy of the same record; the decode report with the
// Linux probe, as the UI thread builds it on a click; one monitor sample over procfs beside `ps`
// reading the same processes. An ffmpeg child decoding a generated source runs meanwhile, so
// that there is an ffmpeg process to measure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "video/video_monitor.hpp"
#include "video_window/video_window_state.hpp"

namespace {

// An ffmpeg child for the length of one benchmark run (none when ffmpeg is missing).
struct FfmpegChild {
    std::optional<process::Child> child;
    FfmpegChild() {
        const auto& exe = ffmpeg_path();
        if (!exe) return;
        process::Command c{*exe,
                           {"-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi",
                            "-i", "testsrc2=size=640x360:rate=30", "-t", "600", "-f", "null", "-"},
                           process::Output::Discard,
                           process::Output::Discard};
        if (auto started = process::spawn(c)) child = std::move(*started);
    }
};

void BM_MonitorPerFrame(benchmark::State& state) {
    for (auto _ : state) {
        spawn_video_monitor();
        MonitorSnapshot s = monitor_snapshot();
        benchmark::DoNotOptimize(s);
    }
    // The monitor's job ends with each run, never during static destruction.
    stop_video_monitor();
}
BENCHMARK(BM_MonitorPerFrame);

// The same record behind a bare mutex: the floor of a locked copy.
struct BareRecord {
    std::mutex mutex;
    std::optional<double> ffmpeg_load = 120.0, app_load = 30.0, decode_engine_load;
    std::vector<GpuAdapter> adapters;
    unsigned processors = 15;
};

void BM_BareLockAndCopy(benchmark::State& state) {
    BareRecord r;
    for (auto _ : state) {
        MonitorSnapshot s;
        {
            std::lock_guard lock(r.mutex);
            s.ffmpeg_load = r.ffmpeg_load;
            s.app_load = r.app_load;
            s.decode_engine_load = r.decode_engine_load;
            s.adapters = r.adapters;
            s.processors = r.processors;
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_BareLockAndCopy);

void BM_DecodeReport(benchmark::State& state) {
    FfmpegChild ffmpeg;
    VideoMonitor monitor(std::make_shared<LinuxProbe>());
    const VideoWindow w =
        new_video_window(VideoSource{std::nullopt, "/films/GS010001.360", 0.0, false});
    for (auto _ : state) {
        std::string report = decode_report(w, monitor);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_DecodeReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sample as the monitor's job takes it: both loads and the engine counter.
void BM_MonitorSample(benchmark::State& state) {
    FfmpegChild ffmpeg;
    LinuxProbe probe;
    CpuTimeMemory memory;
    for (auto _ : state) {
        auto f = process_cpu_load(memory, probe, kFfmpegImage);
        auto a = process_cpu_load(memory, probe, kAppImage);
        auto e = probe.decode_engine_load();
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_MonitorSample)->Unit(benchmark::kMillisecond)->UseRealTime();

// `ps` reading the processor time and memory of the same processes.
void BM_PsSameProcesses(benchmark::State& state) {
    FfmpegChild ffmpeg;
    const std::string self = std::to_string(::getpid());
    for (auto _ : state) {
        auto f = process::run({"/usr/bin/ps", {"-C", "ffmpeg", "-o", "pid=,uid=,cputimes=,rss="}});
        auto a = process::run({"/usr/bin/ps", {"-p", self, "-o", "pid=,cputimes=,rss="}});
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_PsSameProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
