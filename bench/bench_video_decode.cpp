// The video decode engine against ffmpeg alone: the picture readers and step assembly on a
// two-track 4096 × 1344 NV12 stream at 30 fps (labelled at the rate, or by presentation time),
// next to the same two ffmpeg commands with their output discarded; and nv12_to_rgba on a
// 1920 × 1080 picture next to libswscale (ffmpeg -benchmark with "scale,format=rgba" into
// "-f null", less the same run without the conversion).
// Inputs are made by ffmpeg in a private temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "video/video_decode.hpp"
#include "vorl-video/nv12.hpp"

namespace {

namespace fs = std::filesystem;

// Runs ffmpeg; its standard error when asked, else nothing; none on failure.
std::optional<std::string> run_ffmpeg(std::vector<std::string> args, bool keep_err = false) {
    if (!ffmpeg_path()) return std::nullopt;
    args.insert(args.begin(), {"-hide_banner", "-y", "-nostdin"});
    auto child = process::spawn({*ffmpeg_path(), std::move(args), process::Output::Discard,
                                 keep_err ? process::Output::Pipe : process::Output::Discard});
    if (!child) return std::nullopt;
    std::string err;
    if (keep_err) {
        std::uint8_t buf[4096];
        for (;;) {
            auto r = child->err().read(buf);
            if (!r || *r == 0) break;
            err.append(reinterpret_cast<const char*>(buf), *r);
        }
    }
    auto code = child->wait();
    if (!code || *code != 0) return std::nullopt;
    return err;
}

// The private folder of this run, removed when the program ends.
struct Scratch {
    fs::path dir;
    Scratch() {
        auto base = private_temp_dir();
        if (!base) return;
        std::string tmpl = (*base / "bench_video_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};
Scratch& scratch() {
    static Scratch s;
    return s;
}

constexpr std::uint32_t kW = 4096, kH = 1344;
constexpr int kSeconds = 4;

// Two video tracks of 4096 × 1344 at 30 fps, streams 0 and 1.
const fs::path& two_track_file() {
    static const fs::path path = []() -> fs::path {
        if (scratch().dir.empty()) return {};
        const fs::path f = scratch().dir / "two_tracks.mp4";
        const std::string src =
            "testsrc2=size=4096x1344:rate=30:duration=" + std::to_string(kSeconds);
        if (!run_ffmpeg({"-loglevel", "error",   "-f",      "lavfi",   "-i",      src,
                         "-f",        "lavfi",   "-i",      src,       "-map",    "0:v",
                         "-map",      "1:v",     "-c:v",    "libx264", "-preset", "ultrafast",
                         "-pix_fmt",  "yuv420p", f.string()}))
            return {};
        return f;
    }();
    return path;
}

DecodeJob two_track_job() {
    DecodeJob j;
    j.ffmpeg = *ffmpeg_path();
    j.file = two_track_file();
    j.tracks = {0, 1};
    j.track_count = 2;
    j.codec = "avc1";
    j.source_width = kW, j.source_height = kH;
    j.fps = 30;
    return j;
}

// The job's two ffmpeg commands, standard error discarded; none when one does not start.
std::optional<std::vector<process::Child>> spawn_commands(const DecodeJob& job,
                                                          process::Output out) {
    auto input = ffmpeg_input(job.file);
    if (!input) return std::nullopt;
    std::vector<process::Child> children;
    for (std::size_t t : job.tracks) {
        auto c = process::spawn(
            {job.ffmpeg,
             decode_arguments(*input, t, DecodeWay::Processor, std::nullopt, job.fps, 0, 8), out,
             process::Output::Discard});
        if (!c) return std::nullopt;
        children.push_back(std::move(*c));
    }
    return children;
}

void BM_FfmpegAloneTwoTracks(benchmark::State& state) {
    if (two_track_file().empty()) return state.SkipWithError("no ffmpeg to make the input");
    const DecodeJob job = two_track_job();
    for (auto _ : state) {
        auto children = spawn_commands(job, process::Output::Discard);
        if (!children) return state.SkipWithError("ffmpeg did not start");
        for (auto& c : *children) (void)c.wait();
    }
    state.counters["steps/s"] = benchmark::Counter(
        static_cast<double>(kSeconds * 30) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegAloneTwoTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same commands with their pictures drained from a pipe into one reused buffer: what the
// pipe alone costs, before any picture is kept.
void BM_FfmpegIntoPipeTwoTracks(benchmark::State& state) {
    if (two_track_file().empty()) return state.SkipWithError("no ffmpeg to make the input");
    const DecodeJob job = two_track_job();
    for (auto _ : state) {
        auto children = spawn_commands(job, process::Output::Pipe);
        if (!children) return state.SkipWithError("ffmpeg did not start");
        std::vector<std::thread> readers;
        for (auto& c : *children) {
            c.out().set_capacity(std::size_t{1} << 20);
            readers.emplace_back([pipe = std::move(c.out())]() mutable {
                std::vector<std::uint8_t> buf(std::size_t{1} << 20);
                for (;;) {
                    auto r = pipe.read(buf);
                    if (!r || *r == 0) break;
                }
            });
        }
        for (auto& r : readers) r.join();
        for (auto& c : *children) (void)c.wait();
    }
}
BENCHMARK(BM_FfmpegIntoPipeTwoTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument 0: pictures labelled at the frame rate (the export's way); 1: by their presentation
// time, as the lanes decode (showinfo in the chain, the error output read with the pictures).
void BM_DecodeStepsTwoTracks(benchmark::State& state) {
    if (two_track_file().empty()) return state.SkipWithError("no ffmpeg to make the input");
    DecodeJob job = two_track_job();
    job.labels = state.range(0) == 0 ? FrameLabels::Rate : FrameLabels::Presentation;
    std::size_t steps = 0;
    for (auto _ : state) {
        auto attempt = start_decode_process(job, DecodeWay::Processor, {}, 0.0);
        if (!attempt) return state.SkipWithError(attempt.error().c_str());
        for (;;) {
            PollResult r = poll_time_step(*attempt);
            if (auto* s = std::get_if<TimeStep>(&r)) {
                benchmark::DoNotOptimize(s->frames.data());
                picture_pool::give(std::move(*s));  // as the reserve does with shown steps
                ++steps;
            } else if (std::holds_alternative<std::string>(r) || attempt->all_ended()) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    if (steps != static_cast<std::size_t>(kSeconds * 30) * state.iterations())
        state.SkipWithError("steps missing");
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStepsTwoTracks)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

DecodedFrame hd_frame() {
    DecodedFrame f;
    f.width = 1920, f.height = 1080;
    f.data.resize(std::size_t{1920} * 1080 * 3 / 2);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i * 7);
    return f;
}

void BM_Nv12ToRgba1080(benchmark::State& state) {
    const DecodedFrame f = hd_frame();
    for (auto _ : state) {
        auto rgba = nv12_to_rgba(f);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_Nv12ToRgba1080)->Unit(benchmark::kMillisecond);

// ffmpeg's real time per picture for 120 raw 1080p NV12 pictures through `filter`.
std::optional<double> swscale_ms(const std::string& filter) {
    if (scratch().dir.empty()) return std::nullopt;
    const fs::path raw = scratch().dir / "hd.nv12";
    if (!fs::exists(raw)) {
        const DecodedFrame f = hd_frame();
        std::FILE* out = std::fopen(raw.c_str(), "wb");
        if (!out) return std::nullopt;
        for (int i = 0; i < 120; ++i) std::fwrite(f.data.data(), 1, f.data.size(), out);
        std::fclose(out);
    }
    auto err = run_ffmpeg({"-benchmark", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", "1920x1080",
                           "-i", "file:" + raw.string(), "-vf", filter, "-f", "null", "-"},
                          true);
    if (!err) return std::nullopt;
    const std::size_t at = err->find("rtime=");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(err->substr(at + 6)) * 1000.0 / 120.0;
}

void BM_SwscaleRgba1080(benchmark::State& state) {
    double with = 0, without = 0;
    for (auto _ : state) {
        auto a = swscale_ms("scale,format=rgba");
        auto b = swscale_ms("null");
        if (!a || !b) return state.SkipWithError("no ffmpeg");
        with += *a, without += *b;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms/picture"] = (with - without) / n;
    state.counters["ms/picture, with reading"] = with / n;
}
BENCHMARK(BM_SwscaleRgba1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
