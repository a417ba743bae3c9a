// A new picture on screen in the video view: a 1920 × 1080 frame converted from NV12 and put into
// the view's texture, a 1280 × 720 360-degree view from its table and the same update, and a
// four-lane grid of flat lanes; each next to the 33.3 ms between pictures of a 30 fps source. The
// texture backend is the memory one (an update copies the pixels into the kept buffer, as
// glTexSubImage2D copies them to the card). A frame reusing its texture allocates nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "alloc_count.hpp"
#include "eac_layout.hpp"
#include "platform/gui/textures.hpp"
#include "video/video360.hpp"
#include "video_window/video_view_rules.hpp"
#include "vorl-video/nv12.hpp"

namespace {

constexpr double kFrameIntervalMs = 1000.0 / 30.0;

DecodedFrame nv12_frame(std::uint32_t w, std::uint32_t h) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t{w} * h * 3 / 2);
    for (std::size_t i = 0; i < f.data.size(); ++i)
        f.data[i] = static_cast<std::uint8_t>(16 + (i * 2654435761u >> 24) % 220);
    return f;
}

// The picture put into the texture the view already holds (same size: updated in place).
ImTextureID show(platform::MemoryTextures& textures, ImTextureID current, std::uint32_t w,
                 std::uint32_t h, std::vector<std::uint8_t>&& rgba) {
    platform::RgbaPixels px;
    px.width = static_cast<int>(w);
    px.height = static_cast<int>(h);
    px.rgba = std::move(rgba);
    return platform::upload_texture(textures, current, px);
}

void frame_interval(benchmark::State& st) {
    st.counters["frame_interval_ms"] = kFrameIntervalMs;
}

void BM_FlatPictureOnScreen(benchmark::State& st) {
    const DecodedFrame frame = nv12_frame(1920, 1080);
    platform::MemoryTextures textures;
    ImTextureID tex{};
    for (auto _ : st) {
        tex = show(textures, tex, 1920, 1080, nv12_to_rgba(frame));
        benchmark::DoNotOptimize(tex);
    }
    frame_interval(st);
}
BENCHMARK(BM_FlatPictureOnScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_View360OnScreen(benchmark::State& st) {
    const EacLayout l = gopro_bench_layout(1344);
    const std::vector<DecodedFrame> frames{nv12_frame(l.width, l.height),
                                           nv12_frame(l.width, l.height)};
    ReprojectionCache cache;
    // A still view: the first call renders directly, the second builds the table.
    for (int i = 0; i < 2; ++i)
        (void)reproject_360_cpu(cache, l, frames, 1280, 720, std::nullopt, std::nullopt, 30, 10,
                                100);
    platform::MemoryTextures textures;
    ImTextureID tex{};
    for (auto _ : st) {
        RgbaImage img = reproject_360_cpu(cache, l, frames, 1280, 720, std::nullopt, std::nullopt,
                                          30, 10, 100);
        tex = show(textures, tex, img.width, img.height, std::move(img.pixels));
        benchmark::DoNotOptimize(tex);
    }
    frame_interval(st);
}
BENCHMARK(BM_View360OnScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FourFlatLanes(benchmark::State& st) {
    const DecodedFrame frame = nv12_frame(1920, 1080);
    platform::MemoryTextures textures;
    std::vector<ImTextureID> tex(4);
    for (auto _ : st) {
        const LaneGrid g = lane_grid(4, 1600.0f, 900.0f, 16.0f / 9.0f);
        benchmark::DoNotOptimize(g);
        for (ImTextureID& t : tex) t = show(textures, t, 1920, 1080, nv12_to_rgba(frame));
        benchmark::DoNotOptimize(tex.data());
    }
    frame_interval(st);
}
BENCHMARK(BM_FourFlatLanes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The update of a texture of the same size: the pixels are copied into the kept buffer.
void BM_TextureReuseAllocations(benchmark::State& st) {
    platform::MemoryTextures textures;
    platform::RgbaPixels px;
    px.width = 1920;
    px.height = 1080;
    px.rgba.assign(std::size_t{1920} * 1080 * 4, 7);
    ImTextureID tex = textures.create(px);
    std::uint64_t allocations = 0;
    for (auto _ : st) {
        const std::uint64_t before = allocations_so_far();
        tex = platform::upload_texture(textures, tex, px);
        allocations += allocations_so_far() - before;
        benchmark::DoNotOptimize(tex);
    }
    st.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_TextureReuseAllocations)->Unit(benchmark::kMillisecond);

}  // namespace
