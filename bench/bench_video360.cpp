// 360-degree views on the processor: a 1280 × 720 view from two 4096 × 1344 cubemap pictures,
// rendered directly and from a table on 1 and 8 workers, and the seam measurement of 672-pixel
// faces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "eac_layout.hpp"
#include "video/stitch.hpp"
#include "video/video360.hpp"

namespace {

// Multiplication binds tighter than ^, so each coordinate is scattered before the two are mixed,
// and unsigned overflow simply wraps. The remainder, 0 to 219, plus 16 gives 16 to 235, which fits
// the byte it is stored in.
int texture(std::uint32_t x, std::uint32_t y) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return 16 + static_cast<int>(v % 220);
}

EacLayout layout(std::uint32_t face) { return gopro_bench_layout(face); }

// Two textured pictures; on the side faces columns c … c + h − 1 repeat the h before them.
std::vector<DecodedFrame> pictures(const EacLayout& l, std::uint32_t c, std::uint32_t h) {
    std::vector<DecodedFrame> out(2);
    for (std::uint32_t t = 0; t < 2; ++t) {
        DecodedFrame& f = out[t];
        f.width = l.width;
        f.height = l.height;
        // One luma byte per pixel, then half as many chroma bytes. 128 is neutral chroma and the
        // loops below write luma only, so the pictures stay grey.
        f.data.assign(std::size_t{f.width} * f.height * 3 / 2, 128);
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x) {
                std::uint32_t col = x;
                // The subtraction wraps for x left of x_origin, so rel means nothing there and the
                // x >= x_origin test below is needed. With c = 336 and h = 24, rel 340 takes the
                // texture of rel 316; with h = 0 no column qualifies.
                const std::uint32_t rel = (x - l.x_origin) % l.face_size;
                if (x >= l.x_origin && rel >= c && rel < c + h) col -= h;
                f.data[std::size_t{y} * f.width + x] =
                    static_cast<std::uint8_t>(texture(col + 5000 * t, y));
            }
    }
    return out;
}

// Members initialise in declaration order and frames reads l, so l must come first. key() repeats
// the angles and size given to basis: change both together, or the direct and table benchmarks
// draw different views.
struct Scene {
    EacLayout l = layout(1344);
    std::vector<DecodedFrame> frames = pictures(l, 672, 0);
    RayBasis basis = ray_basis(view_rotation({}, 30, 10), 100, 1280, 720);
    ReprojectionKey key() const {
        ReprojectionKey k;
        k.source = {l.width, l.height, l.face_size, l.column_pitch, l.x_origin};
        k.yaw = 30;
        k.pitch = 10;
        k.fov = 100;
        k.width = 1280;
        k.height = 720;
        return k;
    }
};
const Scene& scene() {
    static const Scene s;
    return s;
}

void BM_Direct(benchmark::State& st) {
    const Scene& s = scene();
    const auto workers = static_cast<std::size_t>(st.range(0));
    for (auto _ : st) {
        RgbaImage img =
            render_rows_direct(s.l, s.frames, s.basis, 1280, 720, std::nullopt, workers);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
// Wall-clock time, because the default CPU time covers the calling thread and would miss work done
// on other threads.
BENCHMARK(BM_Direct)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FromTable(benchmark::State& st) {
    const Scene& s = scene();
    const ReprojectionKey key = s.key();
    // Built once before the loop, so the figure is rendering alone; BM_TableBuild times this step.
    const ReprojectionTable t = build_eac_table(key, s.l, std::nullopt);
    const auto workers = static_cast<std::size_t>(st.range(0));
    for (auto _ : st) {
        RgbaImage img = render_from_table(t, s.l, s.frames, std::nullopt, workers);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_FromTable)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableBuild(benchmark::State& st) {
    const Scene& s = scene();
    const ReprojectionKey key = s.key();
    for (auto _ : st) {
        ReprojectionTable t = build_eac_table(key, s.l, std::nullopt);
        benchmark::DoNotOptimize(t.entries.data());
    }
}
BENCHMARK(BM_TableBuild)->Unit(benchmark::kMillisecond);

void BM_SeamMeasurement(benchmark::State& st) {
    const EacLayout l = layout(672);
    const std::vector<DecodedFrame> frames = pictures(l, 336, 24);
    // The 24 matches the width of the repeated band passed to pictures above.
    const std::vector<std::uint8_t> table(256, 24);
    for (auto _ : st) {
        SeamResult r = stitch_eac_faces(l, frames, table, 1.0f);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SeamMeasurement)->Unit(benchmark::kMillisecond);

}  // namespace
