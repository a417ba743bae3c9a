// One frame of a tab with four time windows of eight curves each, on a one-hour session at
// 100 Hz with 200 channels, drawn through the windowless harness: the whole hour in view, and a
// minute of it. The time is the CPU time of the frame's own work on the UI thread (the update of
// the windows, their drawing and ImGui's frame), without the harness reading the draw lists back
// (given apart as `with_readback_ms`); `allocs` counts the heap allocations of one steady frame.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "curve_reduction.hpp"
#include "plot_curve.hpp"
#include "plot_window/time_trace_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kSamples = 3600 * 100 + 1;
constexpr std::size_t kChannels = 200;

const SessionData& hour_session() {
    static const SessionData s = [] {
        SessionData out;
        out.time.resize(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) out.time[i] = 0.01 * static_cast<double>(i);
        out.channels.resize(kChannels);
        for (std::size_t c = 0; c < kChannels; ++c) {
            Channel& ch = out.channels[c];
            ch.name = "channel_" + std::to_string(c);
            ch.values.resize(kSamples);
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(c);
            for (std::size_t i = 0; i < kSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                ch.values[i] = 100.0 * std::sin(0.001 * static_cast<double>(i) *
                                                (1.0 + static_cast<double>(c % 7))) +
                               10.0 * noise;
            }
        }
        return out;
    }();
    return s;
}

struct Tab {
    test_ui::HeadlessUi ui{{1600, 1000}};
    std::vector<PlotWindow> windows;
    platform::PlotLinks links;
    double cursor = 1800.0;

    Tab() {
        ui.load_fonts(theme::fonts());
        const SessionData& s = hour_session();
        const YLayout layouts[4] = {YLayout{YLayout::Overlay}, YLayout{YLayout::Lanes},
                                    YLayout{YLayout::SharedAuto}, YLayout{YLayout::Overlay}};
        for (std::uint64_t w = 0; w < 4; ++w) {
            std::vector<PlotCurve> curves;
            for (std::size_t k = 0; k < 8; ++k) {
                PlotCurve c = new_curve(w * 8 + k, {static_cast<std::uint8_t>(40 + 25 * k), 160,
                                                    static_cast<std::uint8_t>(200 - 20 * k), 255});
                refresh_curve_values(c, s);
                curves.push_back(std::move(c));
            }
            windows.push_back(new_plot_window(w, "t", std::move(curves), layouts[w]));
        }
    }
    // CPU seconds of the program's part of the last frame (the harness's readback left out).
    double body_cpu_s = 0.0;
    std::uint64_t body_allocs = 0;
    static double thread_cpu_s() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = g_allocs.load();
            const SessionData& s = hour_session();
            refill_out_of_date_windows(windows, s);
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            env.links = &links;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const float top = 250.0f * static_cast<float>(i);
                draw_time_window(windows[i], {{0, top}, {1600, top + 250}}, s, cursor, {}, env);
            }
            ImGui::End();
            body_cpu_s = thread_cpu_s() - t0;
            body_allocs = g_allocs.load() - a0;
        });
    }
};

void run(benchmark::State& state, std::optional<std::pair<double, double>> zoom) {
    Tab tab;
    if (zoom) tab.windows[0].range_request = zoom;
    for (int i = 0; i < 5; ++i) tab.frame();  // settle the range, reductions and fonts
    std::uint64_t allocs = 0;
    std::uint64_t frames = 0;
    double whole = 0.0;
    for (auto _ : state) {
        const double t0 = Tab::thread_cpu_s();
        tab.frame();
        whole += Tab::thread_cpu_s() - t0;
        // The manual time is the CPU time of the windows' frame (update, drawing, ImGui).
        state.SetIterationTime(tab.body_cpu_s);
        allocs += tab.body_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    state.counters["with_readback_ms"] = benchmark::Counter(1e3 * whole / n);
}

void BM_TimeWindowsFullView(benchmark::State& state) { run(state, std::nullopt); }
void BM_TimeWindowsZoomed(benchmark::State& state) { run(state, std::pair{1770.0, 1830.0}); }

}  // namespace

BENCHMARK(BM_TimeWindowsFullView)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeWindowsZoomed)->UseManualTime()->Unit(benchmark::kMillisecond);
