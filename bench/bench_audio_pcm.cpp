// Sound extraction of one hour of AAC stereo, next to the same ffmpeg command run alone with its
// output discarded: what the pipe reading and sample assembly add to ffmpeg's own decoding.
// The hour is made once (ten minutes encoded by ffmpeg, looped six times by stream copy) and
// kept in the user's private temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "video/audio_pcm.hpp"
#include "base/files.hpp"
#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"

namespace {

namespace fs = std::filesystem;

bool run_ffmpeg(std::vector<std::string> args) {
    if (!ffmpeg_path()) return false;
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y", "-nostdin"});
    auto child = process::spawn(
        {*ffmpeg_path(), std::move(args), process::Output::Discard, process::Output::Discard});
    if (!child) return false;
    auto code = child->wait();
    return code && *code == 0;
}

// The hour-long file, made on first use; empty when it cannot be made.
const fs::path& hour_file() {
    static const fs::path path = []() -> fs::path {
        auto dir = private_temp_dir();
        if (!dir) return {};
        const fs::path hour = *dir / "bench_audio_pcm_hour.m4a";
        std::error_code ec;
        if (fs::file_size(hour, ec) > 0 && !ec) return hour;
        const fs::path ten = *dir / "bench_audio_pcm_ten.m4a",
                       part = *dir / "bench_audio_pcm_hour.part.m4a";
        const bool made =
            run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600",
                        "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=600",
                        "-filter_complex", "amerge=inputs=2", "-c:a", "aac", "-b:a", "128k",
                        ten.string()}) &&
            run_ffmpeg(
                {"-stream_loop", "5", "-i", "file:" + ten.string(), "-c", "copy", part.string()});
        fs::remove(ten, ec);
        if (!made) return {};
        fs::rename(part, hour, ec);
        return ec ? fs::path() : hour;
    }();
    return path;
}

void BM_ExtractPcmHour(benchmark::State& state) {
    if (hour_file().empty()) return state.SkipWithError("no ffmpeg to make the hour of sound");
    std::size_t samples = 0;
    for (auto _ : state) {
        auto [tx, rx] = make_channel<PcmMessage>();
        auto pcm = extract_pcm(hour_file(), tx);
        if (!pcm) return state.SkipWithError(pcm.error().c_str());
        samples = pcm->samples.size();
        benchmark::DoNotOptimize(pcm->samples.data());
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_ExtractPcmHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegAloneHour(benchmark::State& state) {
    if (hour_file().empty()) return state.SkipWithError("no ffmpeg to make the hour of sound");
    for (auto _ : state) {
        auto command = ffmpeg_pcm_command(hour_file(), 1, 22050, "s16le", 0.0);
        if (!command) return state.SkipWithError(command.error().c_str());
        command->out = process::Output::Discard;
        command->err = process::Output::Discard;
        auto child = process::spawn(*command);
        if (!child) return state.SkipWithError(child.error().c_str());
        auto code = child->wait();
        if (!code || *code != 0) return state.SkipWithError("ffmpeg failed");
    }
}
BENCHMARK(BM_FfmpegAloneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
