// One frame of an instrument tab through the windowless harness: a G-G diagram, 8 bars (marks
// over the whole session), 8 gauges and 8 big-digit rows, with 3 compared laps (one of the open
// session, two of a compared file that has half of the channels), on channels of 3.6 M samples
// and, beside it in the same run, on channels of 1,000 samples. The time is the CPU time of the
// frame's four windows; `ratio` is the long tab's over the short one's; `allocs` counts the long
// tab's heap allocations per frame after the first frames; `cloud_points` the G-G points painted
// each frame (the short tab paints its 1,000).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "bench_support.hpp"
#include "windows/ui/plot_draw.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr std::size_t kLong = 3600000;
constexpr std::size_t kShort = 1000;

// n samples at 1 kHz: "lat", "lon" and "c0" … "c7" (every other one only when `all`).
SessionData session_of(std::size_t n, bool all) {
    SessionData s;
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = 0.001 * static_cast<double>(i);
    s.time = TimeBase(std::move(t));
    auto add = [&](std::string name, double f, double a) {
        Channel c;
        c.name = std::move(name);
        c.values.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            c.values[i] = a * std::sin(f * 0.001 * static_cast<double>(i));
        s.channels.push_back(std::move(c));
    };
    add("lat", 0.7, 1.6);
    add("lon", 0.3, 1.1);
    for (int k = 0; k < 8; ++k)
        if (all || k % 2 == 0) add("c" + std::to_string(k), 0.1 * (k + 1), 10.0 * (k + 1));
    return s;
}

using bench_support::thread_cpu_s;

struct Tab {
    test_ui::HeadlessUi ui{{1600, 1000}};
    SessionData session;
    SessionData compared_file;
    std::vector<PlotWindow> windows;
    TimeWindowEnv env;
    double cursor = 0.0;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    Tab(std::size_t n, bool gg)
        : session(session_of(n, true)), compared_file(session_of(n, false)) {
        ui.load_fonts(theme::fonts());
        const double span = session.time.back();
        auto window = [&](std::uint64_t id, PlotKind kind, std::vector<std::size_t> channels) {
            PlotWindow w = new_plot_window(id, "w", {}, YLayout{});
            w.kind = kind;
            w.bars_follow = false;
            for (std::size_t c : channels) {
                PlotCurve curve = new_curve(c, {200, 80, 40, 255});
                refresh_curve_values(curve, session);
                w.curves.push_back(std::move(curve));
            }
            windows.push_back(std::move(w));
        };
        const std::vector<std::size_t> eight = {2, 3, 4, 5, 6, 7, 8, 9};
        window(1, PlotKind::Gg, gg ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{});
        window(2, PlotKind::Bars, eight);
        window(3, PlotKind::Gauge, eight);
        window(4, PlotKind::Value, eight);
        windows[3].trace.reference_time = span * 0.1;
        for (int k = 0; k < 3; ++k) {
            ComparedLap lap;
            lap.session = k == 0 ? &session : &compared_file;
            lap.label = "L" + std::to_string(k + 1);
            lap.start = span * 0.2 * k;
            lap.end = lap.start + span * 0.3;
            lap.color = {static_cast<std::uint8_t>(60 * k), 120, 200, 255};
            lap.is_reference = k == 0;
            env.compared.push_back(lap);
        }
        cursor = span * 0.5;
        for (int i = 0; i < 4; ++i) frame();  // fonts, pyramids, clouds and lap values settle
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const float x = 800.0f * static_cast<float>(i % 2);
                const float y = 500.0f * static_cast<float>(i / 2);
                ImGui::SetNextWindowPos({x, y});
                ImGui::SetNextWindowSize({800, 500});
                ImGui::PushID(static_cast<int>(i));
                ImGui::Begin(i == 0   ? "gg"
                             : i == 1 ? "bars"
                             : i == 2 ? "gauges"
                                      : "values",
                             nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                draw_plot_window(windows[i], {{x, y}, {x + 800.0f, y + 500.0f}}, session, cursor,
                                 env);
                ImGui::End();
                ImGui::PopID();
            }
            frame_s = thread_cpu_s() - t0;
            frame_allocs = allocations_so_far() - a0;
        });
    }
};

// Argument 1: with the G-G diagram; 0: the G-G window empty (its hint), the other three alone.
void BM_InstrumentTab(benchmark::State& st) {
    const bool gg = st.range(0) != 0;
    Tab small(kShort, gg);
    Tab large(kLong, gg);
    double small_s = 0.0, large_s = 0.0;
    std::uint64_t frames = 0, allocs = 0;
    for (auto _ : st) {
        small.frame();
        large.frame();
        small_s += small.frame_s;
        large_s += large.frame_s;
        allocs += large.frame_allocs;
        st.SetIterationTime(large.frame_s);
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["small_ms"] = benchmark::Counter(1e3 * small_s / n);
    st.counters["large_ms"] = benchmark::Counter(1e3 * large_s / n);
    st.counters["ratio"] = benchmark::Counter(small_s > 0 ? large_s / small_s : 0.0);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    const auto& cloud = large.windows[0].gg_cache;
    st.counters["cloud_points"] =
        benchmark::Counter(cloud ? static_cast<double>(cloud->cloud.size()) : 0.0);
}

}  // namespace

BENCHMARK(BM_InstrumentTab)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
