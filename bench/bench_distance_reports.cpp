// The distance reports over a synthetic hour (the two-bend circuit at 25 Hz GPS and 100 Hz
// speed, about 70 laps): the delta rows (Sectors with three split lines, Corners, Step 200 m)
// and the corner rows made again when the lap under the cursor changes, alone and with three
// compared laps, beside lap_path_metres of the same laps (what no rebuild skips); and a drawn
// delta-report frame on an unchanged key through the windowless harness (the CPU time of the
// frame's own work). `allocs` counts the heap allocations per iteration.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "alloc_count.hpp"
#include "bench_support.hpp"
#include "windows/plot_window.hpp"
#include "reports/ui/distance_reports_view.hpp"
#include "session/session.hpp"
#include "tests/support/circuit_laps.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using namespace circuit_laps;

struct Hour {
    SessionData session;
    std::vector<Lap> laps;
    std::vector<Seg> lines;
};

const Hour& hour() {
    static const Hour h = [] {
        Hour out;
        const double lap = lap_time(0);
        const double end = 3600.0;
        const double east = 111320.0 * std::cos(kLat0 * std::numbers::pi / 180.0);
        std::vector<double> t, lat, lon, vt, v;
        for (int i = 0; static_cast<double>(i) * 0.04 <= end; ++i) {
            const double ti = static_cast<double>(i) * 0.04;
            const auto p = position_at(std::fmod(distance_at(0, std::fmod(ti, lap)), kLapLength));
            t.push_back(ti);
            lat.push_back(kLat0 + p[1] / 111320.0);
            lon.push_back(kLon0 + p[0] / east);
        }
        for (int i = 0; static_cast<double>(i) * 0.01 <= end; ++i) {
            vt.push_back(static_cast<double>(i) * 0.01);
            v.push_back(kFast * 3.6);
        }
        out.session.source = "hour.qxr";
        out.session.time = TimeBase(t);
        out.session.channels.push_back(test_channels::chan("gps_lat", lat));
        out.session.channels.push_back(test_channels::chan("gps_lng", lon));
        out.session.channels.push_back(test_channels::chan("gps_speed_kmh", v, vt));
        for (std::uint64_t n = 0; static_cast<double>(n + 1) * lap <= end; ++n)
            out.laps.push_back(
                Lap{n + 1, static_cast<double>(n) * lap, static_cast<double>(n + 1) * lap, false});
        for (double x : {200.0, 225.0, 250.0})
            out.lines.push_back(Seg{{kLat0 - 10.0 / 111320.0, kLon0 + x / east},
                                    {kLat0 + 10.0 / 111320.0, kLon0 + x / east}});
        return out;
    }();
    return h;
}

std::vector<ComparedLap> three_compared(const Hour& h) {
    std::vector<ComparedLap> out;
    for (std::size_t i : {3u, 20u, 40u}) {
        ComparedLap c;
        c.label = "L" + std::to_string(i + 1);
        c.session = &h.session;
        c.start = h.laps[i].start;
        c.end = h.laps[i].end;
        out.push_back(c);
    }
    return out;
}

PlotWindow window_of(PlotKind kind, SegMode mode) {
    const Hour& h = hour();
    PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
    w.kind = kind;
    w.seg_mode = mode;
    w.laps = h.laps;
    w.split_lines = h.lines;
    return w;
}

// range(0): the mode (0 Sectors, 1 Corners, 2 Step); range(1): 0 or 3 compared laps. The
// compared laps move between iterations as the cursor does alone, so every call rebuilds.
void BM_DeltaRebuild(benchmark::State& state) {
    const Hour& h = hour();
    PlotWindow w = window_of(PlotKind::DeltaReport, static_cast<SegMode>(state.range(0)));
    std::vector<ComparedLap> compared =
        state.range(1) ? three_compared(h) : std::vector<ComparedLap>{};
    std::size_t i = 0;
    for (auto _ : state) {
        const double cursor = h.laps[5 + (i % 2)].start + 1.0;
        if (!compared.empty()) compared[0].label = i % 2 ? "a" : "b";
        benchmark::DoNotOptimize(
            delta_report_rows(w, h.session, compared, cursor).table.rows.data());
        ++i;
    }
}
BENCHMARK(BM_DeltaRebuild)
    ->ArgsProduct({{0, 1, 2}, {0, 3}})
    ->ArgNames({"mode", "compared"})
    ->Unit(benchmark::kMillisecond);

void BM_CornerRebuild(benchmark::State& state) {
    const Hour& h = hour();
    PlotWindow w = window_of(PlotKind::CornerReport, SegMode::Sectors);
    std::vector<ComparedLap> compared =
        state.range(0) ? three_compared(h) : std::vector<ComparedLap>{};
    std::size_t i = 0;
    for (auto _ : state) {
        const double cursor = h.laps[5 + (i % 2)].start + 1.0;
        if (!compared.empty()) compared[0].label = i % 2 ? "a" : "b";
        benchmark::DoNotOptimize(corner_report_view(w, h.session, compared, cursor).rows.data());
        ++i;
    }
}
BENCHMARK(BM_CornerRebuild)->Arg(0)->Arg(3)->ArgName("compared")->Unit(benchmark::kMillisecond);

// The paths alone: two laps (the current and the best) or the three compared ones.
void BM_LapPathMetres(benchmark::State& state) {
    const Hour& h = hour();
    const std::vector<std::size_t> laps =
        state.range(0) ? std::vector<std::size_t>{3, 20, 40} : std::vector<std::size_t>{5, 0};
    const auto source = resolve_position_source(h.session);
    for (auto _ : state)
        for (std::size_t l : laps)
            benchmark::DoNotOptimize(lap_path_metres(h.session, source.first, source.second,
                                                     h.laps[l].start, h.laps[l].end));
}
BENCHMARK(BM_LapPathMetres)->Arg(0)->Arg(3)->ArgName("compared")->Unit(benchmark::kMillisecond);

using bench_support::thread_cpu_s;

// range(0): 0 the delta report (Corners, three compared laps), 1 the corner report.
void BM_SteadyFrame(benchmark::State& state) {
    const Hour& h = hour();
    const bool corner = state.range(0) == 1;
    PlotWindow w =
        window_of(corner ? PlotKind::CornerReport : PlotKind::DeltaReport, SegMode::Corners);
    const std::vector<ComparedLap> compared = three_compared(h);
    test_ui::HeadlessUi ui{{1200, 800}};
    ui.load_fonts(theme::fonts());
    double body_s = 0.0;
    std::uint64_t allocs = 0;
    auto frame = [&] {
        ui.frame([&] {
            const std::uint64_t a0 = allocations_so_far();
            const double t0 = thread_cpu_s();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1200, 800});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (corner)
                draw_corner_report(w, {{0, 0}, {1200, 800}}, h.session, compared, 1.0);
            else
                draw_delta_report(w, {{0, 0}, {1200, 800}}, h.session, compared, 1.0);
            ImGui::End();
            body_s = thread_cpu_s() - t0;
            allocs = allocations_so_far() - a0;
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    std::uint64_t total = 0;
    for (auto _ : state) {
        frame();
        state.SetIterationTime(body_s);
        total += allocs;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyFrame)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("corner")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
