// The studio export's frame renderer: one frame of the default layout over a flat picture
// (upload, render, read back, unpad) at 1080p and 4K; ffmpeg's libx264 at "-preset medium" on
// the same raw RGBA frames alone; the unpad copy next to memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/process.hpp"
#include "studio/layouts.hpp"
#include "studio/ui/rendu.hpp"
#include "vorl-video/nv12.hpp"

namespace {

FlatPicture picture(std::uint32_t w, std::uint32_t h) {
    FlatPicture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const std::size_t px = i / 4;
        p.rgba[i] = static_cast<std::uint8_t>(px % w * 255 / w);
        p.rgba[i + 1] = static_cast<std::uint8_t>(px / w * 255 / h);
        p.rgba[i + 2] = static_cast<std::uint8_t>(px * 7);
        p.rgba[i + 3] = 255;
    }
    return p;
}

void BM_studio_render_frame(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    auto made = StudioRenderer::create(w, h);
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    StudioRenderer& r = **made;
    const MiseEnPage layout = default_studio_layout(nullptr);
    const ExportPicture pic = picture(w, h);
    StudioPaintContext ctx;
    const StudioRanges ranges{{"gps_speed_kmh", {0, 237}}};
    ctx.ranges = &ranges;
    (void)studio_render_frame(r, layout, pic, ctx);  // the atlas is made on the first frame
    for (auto _ : state) {
        auto frame = studio_render_frame(r, layout, pic, ctx);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_studio_render_frame)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 30 s lap: speed, lateral and longitudinal acceleration and a closed track, for dials that move.
struct Lap {
    SessionData s;
    StudioRanges ranges{{"gps_speed_kmh", {70, 130}}};
    std::vector<std::array<double, 2>> outline;
    Lap() {
        std::vector<double> t, kmh, glat, glon, lat, lng;
        for (int i = 0; i <= 900; ++i) {
            const double a = i * 2 * 3.14159265358979 / 900;
            t.push_back(i / 30.0);
            kmh.push_back(100 + 30 * std::sin(3 * a));
            glat.push_back(1.1 * std::cos(2 * a));
            glon.push_back(0.6 * std::sin(3 * a));
            lat.push_back(45.0 + 0.004 * std::sin(a));
            lng.push_back(5.0 + 0.006 * std::cos(a) * (1 + 0.3 * std::sin(2 * a)));
        }
        s.time = TimeBase(t);
        const auto channel = [](std::string name, std::vector<double> v) {
            Channel c;
            c.name = std::move(name);
            c.values = std::move(v);
            return c;
        };
        s.channels = {channel("gps_speed_kmh", kmh), channel("gps_a_lat", glat),
                      channel("gps_a_long", glon), channel("gps_lat", lat),
                      channel("gps_lng", lng)};
        for (std::size_t i = 0; i < lat.size(); ++i) outline.push_back({lat[i], lng[i]});
    }
};

// One frame of the default layout over a yuv420p picture through the planes: the layout's other
// elements drawn inside their rectangles, read back and laid over the planes. With range(2) the
// dials read a lap that moves on a thirtieth of a second each frame (needle, values, trail and
// car change; their grounds and scales do not); without, nothing moves.
void BM_studio_render_yuv_planes(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    const bool moving = state.range(2) != 0;
    static const Lap lap;
    auto made = StudioRenderer::create(w, h);
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    StudioRenderer& r = **made;
    const MiseEnPage layout = default_studio_layout(moving ? &lap.s : nullptr);
    const FlatPicture flat = picture(w, h);
    PlanarPicture planar;
    planar.frame.width = w;
    planar.frame.height = h;
    rgba_to_yuv420p(flat.rgba.data(), w, h, YuvMatrix::Bt709, planar.frame.data);
    StudioPaintContext ctx;
    const StudioRanges ranges{{"gps_speed_kmh", {0, 237}}};
    ctx.ranges = &ranges;
    if (moving) {
        ctx.session = &lap.s;
        ctx.ranges = &lap.ranges;
        ctx.outline = lap.outline;
        ctx.position = {"gps_lat", "gps_lng"};
    }
    std::vector<std::uint8_t> out;
    const auto frame = [&] {
        ExportPicture pic = planar;
        auto done = studio_render_yuv(r, layout, pic, ctx, out);
        benchmark::DoNotOptimize(done);
    };
    frame();  // the atlas is made on the first frame
    for (auto _ : state) {
        state.PauseTiming();
        ExportPicture pic = planar;
        if (moving) ctx.time = std::fmod(ctx.time + 1.0 / 30.0, 30.0);
        state.ResumeTiming();
        auto done = studio_render_yuv(r, layout, pic, ctx, out);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_studio_render_yuv_planes)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// ffmpeg encoding raw RGBA frames read from a file in a private folder, alone.
void BM_ffmpeg_x264_medium(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    constexpr int kFrames = 30;
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    char tmpl[] = "/tmp/ostrale-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);  // mode 0700
    if (!dir) {
        state.SkipWithError("no private folder");
        return;
    }
    const std::filesystem::path raw = std::filesystem::path(dir) / "frames.rgba";
    {
        const FlatPicture p = picture(w, h);
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < kFrames; ++i) {
            out.write(reinterpret_cast<const char*>(p.rgba.data()),
                      static_cast<std::streamsize>(p.rgba.size()));
        }
    }
    for (auto _ : state) {
        process::Command cmd;
        cmd.program = "/usr/bin/ffmpeg";
        cmd.args = {"-v",       "error",   "-f",      "rawvideo",
                    "-pix_fmt", "rgba",    "-s",      std::to_string(w) + "x" + std::to_string(h),
                    "-r",       "30",      "-i",      "file:" + raw.string(),
                    "-c:v",     "libx264", "-preset", "medium",
                    "-pix_fmt", "yuv420p", "-f",      "null",
                    "-"};
        const auto done = process::run(cmd);
        if (!done || done->exit_code != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ffmpeg_x264_medium)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The read-back's row copy (padded rows, bottom first) next to one memcpy of the same bytes.
void BM_unpad(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    const std::size_t stride = readback_stride(w);
    std::vector<std::uint8_t> padded(stride * h, 7), out;
    for (auto _ : state) {
        unpad_rows(padded, stride, w, h, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w) * h * 4);
}
BENCHMARK(BM_unpad)->Args({1920, 1080})->Args({3840, 2160});

void BM_memcpy_same_bytes(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0)) * state.range(1) * 4;
    std::vector<std::uint8_t> from(n, 7), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_memcpy_same_bytes)->Args({1920, 1080})->Args({3840, 2160});

}  // namespace
