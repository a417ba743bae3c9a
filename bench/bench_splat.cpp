// 3D models: the PLY splat reader on a 6-million-splat file next to reading the same bytes,
// the depth sort next to std::sort of (key, index) pairs, the processor projection of 300,000
// splats over 1 to 8 workers, and the model ground build next to one plain pass over its
// points.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "scene3d/splat.hpp"
#include "scene3d/splat_ground.hpp"
#include "scene3d/splat_order.hpp"

namespace {

namespace fs = std::filesystem;

// A 3DGS PLY of 6,000,000 splats with the 62 float properties of a degree-3 export, written
// once into a private temporary folder that is removed at exit.
struct BigPly {
    fs::path dir;
    fs::path file;
    BigPly() {
        // mkdtemp replaces the six X characters in place, so it needs the mutable buffer, and
        // templ holds the folder's real name only after the call.
        std::string templ = (fs::temp_directory_path() / "ostrale_bench_splat_XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir = templ;
        file = dir / "big.ply";
        // The order here fixes the column numbers used below: 9 names, then 45 f_rest, put opacity
        // at 9 + 45 = 54, the scales at 55 to 57 and the rotation at 58 to 61. A property added or
        // moved shifts those indices.
        std::vector<std::string> props = {"x",  "y",      "z",      "nx",    "ny",
                                          "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
        for (int i = 0; i < 45; ++i) props.push_back("f_rest_" + std::to_string(i));
        for (const char* n :
             {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
            props.push_back(n);
        constexpr std::size_t kN = 6'000'000;
        // The stream is local to the constructor, so it is flushed and closed before a benchmark
        // can read the file.
        std::ofstream out(file, std::ios::binary);
        std::string h =
            "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kN) + "\n";
        for (const auto& p : props) h += "property float " + p + "\n";
        h += "end_header\n";
        out.write(h.data(), static_cast<long>(h.size()));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-50, 50);
        // The columns the loop doesn't set, 51 of the 62, keep 0.1 in every row.
        std::vector<float> row(props.size(), 0.1f);
        constexpr std::size_t kBatch = 4096;
        // One write carries 4096 rows of 62 floats, 4096 * 62 * 4 = 1,015,808 bytes, instead of
        // one call per splat.
        std::vector<float> batch(row.size() * kBatch);
        for (std::size_t i = 0; i < kN; i += kBatch) {
            for (std::size_t k = 0; k < kBatch; ++k) {
                row[0] = u(rng), row[1] = u(rng), row[2] = u(rng);
                row[54] = u(rng) / 10;                                         // opacity
                row[55] = row[56] = row[57] = -3;                              // log scales
                row[58] = 1, row[59] = u(rng) / 50, row[60] = 0, row[61] = 0;  // rotation
                std::copy(row.begin(), row.end(), batch.begin() + k * row.size());
            }
            // The floats go out in the host's byte order, which agrees with the header on a
            // little-endian machine.
            out.write(reinterpret_cast<const char*>(batch.data()),
                      static_cast<long>(batch.size() * sizeof(float)));
        }
    }
    ~BigPly() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::uint64_t size() const { return fs::file_size(file); }
};

BigPly& big_ply() {
    // Built on the first call, so a run filtered to other benchmarks never writes the file. The
    // first caller pays for it before its timed loop starts.
    static BigPly ply;
    return ply;
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
    const auto& ply = big_ply();
    for (auto _ : state) {
        // The bytes are released at the end of each pass, inside the timed region, as the cloud is
        // in BM_LoadSplatsPly6M.
        auto bytes = read_file(ply.file);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ply.size()));
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadSplatsPly6M(benchmark::State& state) {
    const auto& ply = big_ply();
    for (auto _ : state) {
        auto cloud = load_splats(ply.file, SPLAT_LOAD_BUDGET);
        // SkipWithError doesn't leave the body: the rest of this pass still runs, and the loop
        // ends at its next check.
        if (!cloud) state.SkipWithError(cloud.error().c_str());
        benchmark::DoNotOptimize(cloud);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ply.size()));
}
BENCHMARK(BM_LoadSplatsPly6M)->Unit(benchmark::kMillisecond)->Iterations(3);

SplatCloud random_cloud(std::size_t n) {
    SplatCloud c;
    // The fixed seed gives the same cloud for the same n, so benchmarks compared with each other
    // work on equal points.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-100, 100);
    c.positions.resize(n);
    // Six values hold a symmetric 3x3 matrix; 0.01 at places 0, 3 and 5 is its diagonal, a
    // deviation of 0.1 along each axis.
    c.covariances.assign(n, {0.01f, 0, 0, 0.01f, 0, 0.01f});
    c.colours.assign(n, 0xC0808080u);
    for (auto& p : c.positions) p = {u(rng), u(rng), u(rng) / 10};
    return c;
}

void BM_SortSplatsByDepth(benchmark::State& state) {
    const SplatCloud c = random_cloud(static_cast<std::size_t>(state.range(0)));
    const auto subset = budget_subset(c.positions.size(), 0);
    for (auto _ : state) benchmark::DoNotOptimize(sort_splats_by_depth(c, subset, {0.3, 0.9, 0.1}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortSplatsByDepth)->Arg(1'000'000)->Arg(2'500'000)->Unit(benchmark::kMillisecond);

void BM_StdSortKeyIndexPairs(benchmark::State& state) {
    const SplatCloud c = random_cloud(static_cast<std::size_t>(state.range(0)));
    std::vector<std::pair<float, std::uint32_t>> pairs(c.positions.size());
    for (auto _ : state) {
        // The pairs are filled again on every pass because the sort leaves them ordered, and a
        // second pass would otherwise time sorted input. Computing the keys is therefore part of
        // the measured time.
        for (std::uint32_t i = 0; i < pairs.size(); ++i) {
            const auto& p = c.positions[i];
            // Same direction as in BM_SortSplatsByDepth. A point (10, -20, 5) gets 3 - 18 + 0.5 =
            // -14.5, and larger keys come first.
            pairs[i] = {0.3f * p[0] + 0.9f * p[1] + 0.1f * p[2], i};
        }
        std::sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortKeyIndexPairs)->Arg(1'000'000)->Arg(2'500'000)->Unit(benchmark::kMillisecond);

void BM_ProjectSplatsCpu300k(benchmark::State& state) {
    const SplatCloud c = random_cloud(300'000);
    const auto subset = budget_subset(c.positions.size(), 0);
    std::vector<std::array<float, 3>> pos(subset.size());
    std::vector<std::array<float, 6>> cov(subset.size());
    GeoRef g;
    g.axes = 2;
    // Placing the splats and sorting them happen once, before the loop, so the projection alone is
    // timed. pos and cov already have one slot per subset entry.
    transform_splats_parallel(c, subset, georef_matrix(g), {0, 0, 0}, pos, cov, 1);
    const auto order = sort_splats_by_depth(c, subset, {0, 1, 0});
    SplatCamera cam;
    cam.eye = {0, -150, 5};
    cam.focal = 800;
    // The middle of the 1280 by 720 clip rectangle.
    cam.centre = {640, 360};
    const ClipRect clip{0, 0, 1280, 720};
    const auto workers = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(project_splats_parallel(order.positions, pos, cov, subset,
                                                         c.colours, cam, clip, 1, 0, workers));
    state.SetItemsProcessed(state.iterations() * 300'000);
}
// Wall-clock time is needed here: the default CPU time covers the main thread alone and would miss
// work done on other threads.
BENCHMARK(BM_ProjectSplatsCpu300k)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ModelGroundBuild2_5M(benchmark::State& state) {
    const SplatCloud c = random_cloud(2'500'000);
    GeoRef g;
    g.axes = 2;
    const Mat3 m = georef_matrix(g);
    const std::vector<std::array<double, 2>> path{{-90, -90}, {90, 90}};
    // LoadedModel receives the address of c, which stays alive for the whole loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            build_model_ground(path, {0, 0, 0}, LoadedModel{&c, nullptr}, m, {0, 0, 0}));
    state.SetItemsProcessed(state.iterations() * 2'500'000);
}
BENCHMARK(BM_ModelGroundBuild2_5M)->Unit(benchmark::kMillisecond);

// The same points placed in the world and summed: what any per-point pass costs.
void BM_PlainPass2_5M(benchmark::State& state) {
    const SplatCloud c = random_cloud(2'500'000);
    GeoRef g;
    g.axes = 2;
    const Mat3 m = georef_matrix(g);
    for (auto _ : state) {
        double sum = 0;
        // The top byte of each colour from random_cloud is 0xC0 = 192, above 99, so every point is
        // transformed and the item count below holds.
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            if ((c.colours[i] >> 24) > 99) sum += model_to_world(m, {0, 0, 0}, c.positions[i])[2];
        // Handing over the sum keeps the compiler from dropping the loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2'500'000);
}
BENCHMARK(BM_PlainPass2_5M)->Unit(benchmark::kMillisecond);

}  // namespace
