// The studio export's frame rate on a 10 s flat source (decode, convert, draw, pipe, libx264
// medium) next to ffmpeg encoding the same number of raw RGBA frames alone, at 1080p and at 4K.
// The frame renderer here is a stand-in that copies the source picture into the output frame
// (the picture is already at the output size); the real one adds the layout's drawing and the
// read-back on top.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "studio/export_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies the source picture into the frame: the cost of a renderer that draws nothing.
class CopyRenderer : public ExportFrameRenderer {
  public:
    CopyRenderer(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
    Result<void> render(const ExportPicture& picture, double,
                        std::vector<std::uint8_t>& rgba) override {
        rgba.resize(std::size_t{w_} * h_ * 4);
        if (const auto* flat = std::get_if<FlatPicture>(&picture)) {
            std::memcpy(rgba.data(), flat->rgba.data(), std::min(rgba.size(), flat->rgba.size()));
        }
        return ok();
    }

  private:
    std::uint32_t w_, h_;
};

fs::path scratch() {
    static const fs::path dir = [] {
        auto base = private_temp_dir();
        std::string t =
            ((base ? *base : fs::temp_directory_path()) / "bench_export_XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) return fs::temp_directory_path();
        return fs::path(t);
    }();
    return dir;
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

// ffmpeg alone: `frames` raw RGBA frames of w × h on its standard input, libx264 medium, no file.
double ffmpeg_alone_fps(const fs::path& ffmpeg, std::uint32_t w, std::uint32_t h,
                        std::uint64_t frames) {
    process::Command c{ffmpeg,
                       {"-hide_banner",
                        "-loglevel",
                        "error",
                        "-f",
                        "rawvideo",
                        "-pix_fmt",
                        "rgba",
                        "-s",
                        std::to_string(w) + "x" + std::to_string(h),
                        "-r",
                        "30",
                        "-i",
                        "pipe:0",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "medium",
                        "-pix_fmt",
                        "yuv420p",
                        "-f",
                        "null",
                        "-"}};
    c.in = process::Input::Pipe;
    c.out = process::Output::Discard;
    c.err = process::Output::Discard;
    const auto t0 = Clock::now();
    auto child = process::spawn(c);
    if (!child) return 0.0;
    std::vector<std::uint8_t> frame(std::size_t{w} * h * 4, 0x80);
    for (std::uint64_t i = 0; i < frames; ++i) {
        frame[i % frame.size()] ^= 0xff;  // not all frames the same
        if (!child->in().write_all(frame)) break;
    }
    child->in().close();
    (void)child->wait();
    return static_cast<double>(frames) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_StudioExport(benchmark::State& state, Definition definition, const char* size,
                     std::uint32_t w, std::uint32_t h) {
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg) {
        state.SkipWithError("ffmpeg not found");
        return;
    }
    const fs::path src = source(*ffmpeg, size);
    double export_fps = 0.0, alone_fps = 0.0;
    for (auto _ : state) {
        ExportRequest r;
        r.source = src;
        r.ffmpeg = *ffmpeg;
        r.output = scratch() / "out.mp4";
        r.settings = {definition, Codec::h264, Encodeur::processeur, Plage::film, 0};
        auto [tx, rx] = make_channel<ExportMessage>();
        std::atomic<std::uint8_t> cancel{0};
        const ExportRendererFactory copy =
            [](std::uint32_t fw, std::uint32_t fh,
               const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
            return std::unique_ptr<ExportFrameRenderer>(std::make_unique<CopyRenderer>(fw, fh));
        };
        const auto t0 = Clock::now();
        auto done = studio_export(r, copy, tx, cancel);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!done) {
            state.SkipWithError(done.error().c_str());
            return;
        }
        std::uint64_t frames = 0;
        while (auto m = rx.try_recv()) {
            if (auto* p = std::get_if<ExportProgress>(&*m)) frames = p->done;
        }
        export_fps = static_cast<double>(frames) / s;
        alone_fps = ffmpeg_alone_fps(*ffmpeg, w, h, frames);
        std::error_code ec;
        fs::remove(r.output, ec);
    }
    state.counters["export_fps"] = export_fps;
    state.counters["ffmpeg_alone_fps"] = alone_fps;
    state.counters["ratio"] = alone_fps > 0 ? export_fps / alone_fps : 0.0;
}

BENCHMARK_CAPTURE(BM_StudioExport, hd_1080p, Definition::hd, "1920x1080", 1920, 1080)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StudioExport, uhd_4k, Definition::quatre_k, "3840x2160", 3840, 2160)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
