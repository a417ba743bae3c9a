// Frames of one X/Y window drawn through the windowless harness at 1600 × 1000: an X curve and
// three Y curves of 10 M samples each, as lines, as points and as a density map, each as a steady
// frame (nothing changed) and as the cold frame after a zoom (every iteration zooms to another
// box), beside a plain loop that maps the same three curves' pairs to pixels on one thread. The
// time is the wall time of the frame's own work (the harness reading the draw lists back left
// out): the time the interface waits, workers included; `cpu_ms` is the processor time of every
// thread over that work, `ui_cpu_ms` the interface thread's own. `vertices` counts the vertices
// the window kept for its curves, `allocs_per_steady_frame` / `allocs_per_frame` the heap
// allocations of the frame's work; after a zoom, `plain_loop_ms` is the plain loop timed in the
// same run and `wall_to_plain_loop` / `cpu_to_plain_loop` the frame's ratios to it.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "plots/plot_curve.hpp"
#include "views/ui/xy_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "windows/plot_window.hpp"

namespace {

constexpr std::size_t kSamples = 10'000'000;

const SessionData& big_session() {
    static const SessionData s = [] {
        SessionData out;
        std::vector<double> t(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) t[i] = 1e-3 * static_cast<double>(i);
        out.time = t;
        const char* names[4] = {"speed", "rpm", "throttle", "lat_g"};
        for (int c = 0; c < 4; ++c) {
            Channel ch;
            ch.name = names[c];
            ch.values.resize(kSamples);
            for (std::size_t i = 0; i < kSamples; ++i) {
                const double x = t[i];
                ch.values[i] = c == 0 ? 150.0 + 100.0 * std::sin(0.05 * x)
                               : c == 1
                                   ? 9000.0 * (0.5 + 0.5 * std::sin(0.05 * x + 0.3 * std::sin(x)))
                               : c == 2 ? 100.0 * (0.5 + 0.5 * std::cos(0.21 * x))
                                        : 2.0 * std::sin(0.9 * x) * std::cos(0.05 * x);
            }
            out.channels.push_back(std::move(ch));
        }
        return out;
    }();
    return s;
}

double clock_s(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}
double thread_cpu_s() { return clock_s(CLOCK_THREAD_CPUTIME_ID); }
double wall_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Fixture {
    test_ui::HeadlessUi ui{{1600, 1000}};
    PlotWindow window;
    double cursor = 5000.0;
    double body_wall_s = 0.0;
    double body_cpu_s = 0.0;     // every thread
    double body_ui_cpu_s = 0.0;  // the interface thread
    std::uint64_t body_allocs = 0;
    explicit Fixture(XyMode mode, bool points) {
        ui.load_fonts(theme::fonts());
        const SessionData& s = big_session();
        window = new_plot_window(1, "xy", {}, YLayout{});
        window.kind = PlotKind::Xy;
        window.xy_mode = mode;
        window.xy_points = points;
        for (std::size_t c = 0; c < 4; ++c) {
            PlotCurve curve = new_curve(c, {static_cast<std::uint8_t>(60 * c), 180, 90, 255});
            refresh_curve_values(curve, s);
            (c == 0 ? window.xy_x_curves : window.curves).push_back(std::move(curve));
        }
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = allocations_so_far();
            const double w0 = wall_s();
            const double c0 = clock_s(CLOCK_PROCESS_CPUTIME_ID);
            const double t0 = thread_cpu_s();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            draw_xy_window(window, {{0, 0}, {1600, 1000}}, big_session(), cursor, env);
            ImGui::End();
            body_ui_cpu_s = thread_cpu_s() - t0;
            body_cpu_s = clock_s(CLOCK_PROCESS_CPUTIME_ID) - c0;
            body_wall_s = wall_s() - w0;
            body_allocs = allocations_so_far() - a0;
        });
    }
    std::size_t vertices() const {
        std::size_t n = 0;
        for (const XyBatch& b : window.xy.batches) n += b.vertices.size();
        return n;
    }
};

double plain_pixel_loop_s();

void run(benchmark::State& state, XyMode mode, bool points, bool cold) {
    Fixture f(mode, points);
    for (int i = 0; i < 3; ++i) f.frame();
    std::uint64_t k = 0;
    double wall = 0.0, cpu = 0.0, ui_cpu = 0.0, allocs = 0.0, frames = 0.0;
    for (auto _ : state) {
        if (cold) {
            const double w = 20.0 + static_cast<double>(k++ % 7);
            // The frame that applies the bounds rebuilds every curve's vertices.
            f.window.xy.pending_bounds = XyBounds{100.0 - w, 100.0 + w, 0.1, 0.9};
        }
        f.frame();
        state.SetIterationTime(f.body_wall_s);
        wall += f.body_wall_s;
        cpu += f.body_cpu_s;
        ui_cpu += f.body_ui_cpu_s;
        allocs += static_cast<double>(f.body_allocs);
        frames += 1.0;
    }
    frames = std::max(frames, 1.0);
    state.counters["vertices"] = benchmark::Counter(static_cast<double>(f.vertices()));
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * cpu / frames);
    state.counters["ui_cpu_ms"] = benchmark::Counter(1e3 * ui_cpu / frames);
    state.counters[cold ? "allocs_per_frame" : "allocs_per_steady_frame"] =
        benchmark::Counter(allocs / frames);
    if (cold) {
        // The yardstick in the same run, the best of three: the ratio quoted beside it.
        double plain = plain_pixel_loop_s();
        for (int i = 0; i < 2; ++i) plain = std::min(plain, plain_pixel_loop_s());
        state.counters["plain_loop_ms"] = benchmark::Counter(1e3 * plain);
        state.counters["wall_to_plain_loop"] =
            benchmark::Counter(state.iterations() ? 1e3 * wall / frames / (1e3 * plain) : 0.0);
        state.counters["cpu_to_plain_loop"] = benchmark::Counter(cpu / frames / plain);
    }
}

// The yardstick: each pair of the three Y curves mapped to a pixel, nothing drawn, on one
// thread; its processor time in seconds.
double plain_pixel_loop_s() {
    const SessionData& s = big_session();
    const std::vector<double>& xs = s.channels[0].values;
    const double t0 = thread_cpu_s();
    std::uint64_t sum = 0;
    for (int c = 1; c < 4; ++c) {
        const std::vector<double>& ys = s.channels[c].values;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const float px = static_cast<float>((xs[i] - 50.0) * 1600.0 / 200.0);
            const float py = static_cast<float>(1000.0 - ys[i] * 0.1);
            sum += static_cast<std::uint64_t>(px) ^ static_cast<std::uint64_t>(py);
        }
    }
    benchmark::DoNotOptimize(sum);
    return thread_cpu_s() - t0;
}

void BM_PlainPixelLoop(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(plain_pixel_loop_s());
}

void BM_XyLinesSteady(benchmark::State& s) { run(s, XyMode::Graph, false, false); }
void BM_XyLinesAfterZoom(benchmark::State& s) { run(s, XyMode::Graph, false, true); }
void BM_XyPointsSteady(benchmark::State& s) { run(s, XyMode::Graph, true, false); }
void BM_XyPointsAfterZoom(benchmark::State& s) { run(s, XyMode::Graph, true, true); }
void BM_XySmoothSteady(benchmark::State& s) { run(s, XyMode::Smooth, false, false); }

}  // namespace

BENCHMARK(BM_PlainPixelLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyLinesSteady)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyLinesAfterZoom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyPointsSteady)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyPointsAfterZoom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XySmoothSteady)->UseManualTime()->Unit(benchmark::kMillisecond);
