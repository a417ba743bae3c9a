// The PSD and rainfall windows on a 1 kHz channel of one hour, drawn through the windowless
// harness at 1600 × 1000: a PSD frame following a zoom (every iteration another period of 60 s or
// 30 min, N 1024 and 16384) beside welch_psd alone on the same slice, and the frame that hits the
// cache; a rainfall picture at N 4096 with 4,096 columns beside spectrogram alone, the frame
// after a move of the dB-range slider beside a plain copy of the picture's bytes, and the steady
// rainfall frame. The recomputations run on all cores while the frame waits, so their times are
// the wall time of the frame's own work (`ui_cpu_ms` the UI thread's own CPU time beside it);
// steady frames count `allocs_per_steady_frame`, the allocations of the window's own work.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "alloc_count.hpp"
#include "bench_support.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/palette_textures_gl.hpp"
#include "platform/gui/textures.hpp"
#include "plots/plot_curve.hpp"
#include "views/ui/spectre_view.hpp"
#include "session/session.hpp"
#include "views/spectre.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "windows/plot_window.hpp"

namespace {

using bench_support::thread_cpu_s;

double wall_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::size_t kSamples = 3'600'000;  // 1 h at 1 kHz

const SessionData& hour_session() {
    static const SessionData s = [] {
        SessionData out;
        std::vector<double> t(kSamples);
        Channel ch;
        ch.name = "accel";
        ch.values.resize(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) {
            t[i] = 1e-3 * static_cast<double>(i);
            ch.values[i] = std::sin(2.0 * std::numbers::pi * 37.0 * t[i]) +
                           0.3 * std::sin(2.0 * std::numbers::pi * 211.0 * t[i] + 0.01 * t[i]);
        }
        out.time = TimeBase(std::move(t));
        out.channels.push_back(std::move(ch));
        return out;
    }();
    return s;
}

struct Fixture {
    test_ui::HeadlessUi ui{{1600, 1000}};
    PlotWindow window;
    double cursor = 100.0;
    double body_cpu_s = 0.0;
    double body_wall_s = 0.0;
    std::uint64_t body_allocs = 0;
    explicit Fixture(PlotKind kind) {
        ui.load_fonts(theme::fonts());
        window = new_plot_window(1, "spectre", {}, YLayout{});
        window.kind = kind;
        PlotCurve c = new_curve(0, {60, 180, 90, 255});
        refresh_curve_values(c, hour_session());
        window.curves.push_back(std::move(c));
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = allocations_so_far();
            const double t0 = thread_cpu_s();
            const double w0 = wall_s();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            if (window.kind == PlotKind::Psd) {
                draw_psd(window, {{0, 0}, {1600, 1000}}, hour_session(), env);
            } else {
                draw_rainfall(window, {{0, 0}, {1600, 1000}}, hour_session(), cursor, env);
            }
            ImGui::End();
            body_cpu_s = thread_cpu_s() - t0;
            body_wall_s = wall_s() - w0;
            body_allocs = allocations_so_far() - a0;
        });
    }
};

// Period k of a zoom: `span` seconds starting at another place each iteration.
std::pair<double, double> period(std::uint64_t k, double span) {
    const double t0 = 10.0 + static_cast<double>(k % 7) * 0.37;
    return {t0, t0 + span};
}

// The UI thread's own CPU time per iteration, in ms.
struct UiCpu {
    double total_s = 0.0;
    void add(const Fixture& f) { total_s += f.body_cpu_s; }
    void report(benchmark::State& state) const {
        state.counters["ui_cpu_ms"] =
            1e3 * total_s / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    }
};

void BM_PsdFollowingZoom(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    Fixture f(PlotKind::Psd);
    f.window.psd_nfft = static_cast<std::uint64_t>(state.range(1));
    std::uint64_t k = 0;
    f.window.follow_period = period(k++, span);
    for (int i = 0; i < 3; ++i) f.frame();
    UiCpu cpu;
    for (auto _ : state) {
        f.window.follow_period = period(k++, span);
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        cpu.add(f);
    }
    cpu.report(state);
}

void BM_WelchSameSlice(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    const auto nfft = static_cast<std::size_t>(state.range(1));
    const SessionData& s = hour_session();
    const double fs = estimate_sample_rate(s, s.channels[0]);
    std::uint64_t k = 1;
    for (auto _ : state) {
        const auto [t0, t1] = period(k++, span);
        const double start = wall_s();
        const PsdSlice slice = psd_slice(s.time, s.channels[0].values, 0.0, {t0, t1});
        auto r = welch_psd(slice.times, slice.values, nfft, PsdWindow::Hann, fs);
        benchmark::DoNotOptimize(r);
        state.SetIterationTime(wall_s() - start);
    }
}

void BM_PsdCacheHit(benchmark::State& state) {
    Fixture f(PlotKind::Psd);
    f.window.psd_nfft = 16384;
    f.window.follow_period = period(0, 60.0);
    for (int i = 0; i < 3; ++i) f.frame();
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        allocs += f.body_allocs;
    }
    state.counters["allocs_per_steady_frame"] = static_cast<double>(allocs) / state.iterations();
}

void BM_RainfallPicture(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    f.window.rain_nfft = 4096;
    f.frame();
    UiCpu cpu;
    for (auto _ : state) {
        f.window.rainfall_cache.clear();
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        cpu.add(f);
    }
    cpu.report(state);
    state.counters["columns"] =
        benchmark::Counter(static_cast<double>(f.window.rainfall_cache.at(0).cells->columns));
}

void BM_SpectrogramAlone(benchmark::State& state) {
    const SessionData& s = hour_session();
    const double fs = estimate_sample_rate(s, s.channels[0]);
    for (auto _ : state) {
        const double start = wall_s();
        auto r = spectrogram(s.time, s.channels[0].values, 4096, 4096, PsdWindow::Hann, fs);
        benchmark::DoNotOptimize(r);
        state.SetIterationTime(wall_s() - start);
    }
}

// The memory textures without their indexed kind: the pictures are straight RGBA, recoloured
// cell by cell on every move of the slider (the road of a backend without indexed textures).
class StraightTextures final : public platform::TextureBackend {
  public:
    ImTextureID create(const platform::RgbaPixels& p) override { return memory_.create(p); }
    void destroy(ImTextureID id) override { memory_.destroy(id); }
    bool update(ImTextureID id, const platform::RgbaPixels& p) override {
        return memory_.update(id, p);
    }

  private:
    platform::MemoryTextures memory_;
};

// A move of the dB-range slider to another whole dB each frame: with indexed textures (state
// range 1) only the palette changes; straight ones (0) are recoloured and copied.
void BM_RainfallSliderFrame(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    if (state.range(0) == 0) platform::set_texture_backend(std::make_shared<StraightTextures>());
    f.window.rain_nfft = 4096;
    f.frame();
    std::uint64_t k = 0;
    UiCpu cpu;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        f.window.rain_db = 40.0f + static_cast<float>(k++ % 50);
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        cpu.add(f);
        allocs += f.body_allocs;
    }
    cpu.report(state);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / state.iterations();
}

// The yardstick of a slider move: the picture's bytes copied once, as a plain loop would.
void BM_PictureCopy(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    f.window.rain_nfft = 4096;
    f.frame();
    const RainfallCells& cells = *f.window.rainfall_cache.at(0).cells;
    const std::vector<std::uint8_t> from(cells.columns * cells.bins * 4, 7);
    std::vector<std::uint8_t> to(from.size());
    for (auto _ : state) {
        const double start = wall_s();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        state.SetIterationTime(wall_s() - start);
    }
    state.counters["bytes"] = static_cast<double>(from.size());
}

// The recolour of a slider move alone: rainfall_pixels of the kept cells into a kept buffer.
void BM_RainfallRecolour(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    f.window.rain_nfft = 4096;
    f.frame();
    const RainfallCells& cells = *f.window.rainfall_cache.at(0).cells;
    std::vector<std::uint8_t> rgba;
    std::uint64_t k = 0;
    for (auto _ : state) {
        const double start = wall_s();
        rainfall_pixels(cells, 40.0f + static_cast<float>(k++ % 50), rgba);
        benchmark::DoNotOptimize(rgba.data());
        state.SetIterationTime(wall_s() - start);
    }
}

// What a new picture adds for its indexed texture: the level classes of the kept cells and the
// class of every cell.
void BM_RainfallClasses(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    f.window.rain_nfft = 4096;
    f.frame();
    const RainfallCells& cells = *f.window.rainfall_cache.at(0).cells;
    std::vector<std::uint16_t> index;
    std::size_t classes = 0;
    for (auto _ : state) {
        const double start = wall_s();
        const std::optional<RainfallLevels> levels = rainfall_levels(cells.max_db);
        if (levels) rainfall_indices(cells, *levels, index);
        classes = levels ? levels->classes() : 0;
        benchmark::DoNotOptimize(index.data());
        state.SetIterationTime(wall_s() - start);
    }
    state.counters["classes"] = static_cast<double>(classes);
}

// The picture's change on a GL context without a window (Mesa's, drawing on the processor: a
// card does its share far faster), each until the context has finished: with indexed textures
// (1) the new palette computed and painted into the picture, straight (0) the recoloured
// picture's upload alone.
void BM_GlPictureChange(benchmark::State& state) {
    auto made = platform::HeadlessGl::create(3, 3);
    if (!made || !(*made)->make_current()) {
        state.SkipWithError("no GL 3.3 context without a window");
        return;
    }
    const std::unique_ptr<platform::TextureBackend> textures =
        platform::gl_palette_textures((*made)->api());
    const SessionData& s = hour_session();
    const auto cells =
        rainfall_cells(*spectrogram(s.time, s.channels[0].values, 4096, kRainfallMaxColumns,
                                    PsdWindow::Hann, estimate_sample_rate(s, s.channels[0])));
    const std::optional<RainfallLevels> levels = rainfall_levels(cells->max_db);
    platform::IndexedPixels indexed;
    indexed.width = static_cast<int>(cells->columns);
    indexed.height = static_cast<int>(cells->bins);
    rainfall_indices(*cells, *levels, indexed.index);
    std::vector<std::uint32_t> palette;
    rainfall_palette(*levels, 80.0f, palette);
    platform::RgbaPixels straight;
    straight.width = indexed.width;
    straight.height = indexed.height;
    rainfall_pixels(*cells, 80.0f, straight.rgba);
    const bool by_palette = state.range(0) == 1;
    const ImTextureID id =
        by_palette ? textures->create_indexed(indexed, palette) : textures->create(straight);
    glFinish();
    std::uint64_t k = 0;
    for (auto _ : state) {
        const double start = wall_s();
        const float range = 40.0f + static_cast<float>(k++ % 50);
        if (by_palette) {
            rainfall_palette(*levels, range, palette);
            textures->set_palette(id, palette);
        } else {
            textures->update(id, straight);
        }
        glFinish();
        state.SetIterationTime(wall_s() - start);
    }
    textures->destroy(id);
    (*made)->release();
}

// A rainfall frame with nothing changed: the picture drawn from its texture.
void BM_RainfallSteadyFrame(benchmark::State& state) {
    Fixture f(PlotKind::Rainfall);
    f.window.rain_nfft = 4096;
    for (int i = 0; i < 3; ++i) f.frame();
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        f.cursor = 100.0 + static_cast<double>(state.iterations() % 1000);
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        allocs += f.body_allocs;
    }
    state.counters["allocs_per_steady_frame"] = static_cast<double>(allocs) / state.iterations();
}

}  // namespace

// Periods of 60 s and 30 min, N 1024 and 16384.
void zoom_cases(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{60, 1800}, {1024, 16384}})->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PsdFollowingZoom)->Apply(zoom_cases);
BENCHMARK(BM_WelchSameSlice)->Apply(zoom_cases);
BENCHMARK(BM_PsdCacheHit)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RainfallPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpectrogramAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RainfallSliderFrame)
    ->ArgName("indexed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_RainfallRecolour)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RainfallClasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlPictureChange)
    ->ArgName("indexed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RainfallSteadyFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
