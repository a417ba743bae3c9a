// The report windows' costs over one hour of data: a rebuild of the per-lap statistics of 20
// curves of 3.6 M samples (1 kHz) over 60 laps, beside a plain min/max/sum loop over the same
// values, and the rebuild after one lap's end moved; and a session-summary frame on unchanged
// inputs (positions at 25 Hz, speed at 1 kHz), its rows alone and the whole drawn frame through
// the windowless harness (the CPU time of the frame's own work, the harness reading the draw
// lists back left out), beside the summary's full recomputation. `allocs` counts the heap
// allocations per iteration.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "alloc_count.hpp"
#include "laps/lap_stats.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"
#include "reports/ui/lap_reports_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr std::size_t kCurves = 20;
constexpr std::size_t kSamples = 3'600'000;  // 1 kHz for an hour
constexpr std::size_t kLaps = 60;

std::vector<Lap> hour_laps() {
    std::vector<Lap> laps;
    for (std::size_t i = 0; i < kLaps; ++i)
        laps.push_back(Lap{i + 1, 60.0 * static_cast<double>(i),
                           60.0 * static_cast<double>(i + 1) - 1e-3, false});
    return laps;
}

const SessionData& curves_session() {
    static const SessionData s = [] {
        SessionData out;
        std::vector<double> t(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) t[i] = static_cast<double>(i) / 1000.0;
        out.time = t;
        for (std::size_t c = 0; c < kCurves; ++c) {
            Channel ch;
            ch.name = "ch" + std::to_string(c);
            ch.values.resize(kSamples);
            for (std::size_t i = 0; i < kSamples; ++i)
                ch.values[i] = std::sin(1e-3 * static_cast<double>(i * (c + 1)));
            out.channels.push_back(std::move(ch));
        }
        return out;
    }();
    return s;
}

PlotWindow window_on(const SessionData& s, std::size_t curves) {
    std::vector<PlotCurve> list;
    for (std::size_t c = 0; c < curves; ++c) {
        list.push_back(new_curve(c, {}));
        refresh_curve_values(list.back(), s);
    }
    PlotWindow w = new_plot_window(1, "report", std::move(list), YLayout{});
    w.kind = PlotKind::LapReport;
    return w;
}

void BM_LapStatsRebuild(benchmark::State& state) {
    const SessionData& s = curves_session();
    PlotWindow w = window_on(s, kCurves);
    const std::vector<Lap> laps = hour_laps();
    for (auto _ : state) {
        w.lap_stats.table.reset();
        const LapStatsTable& t = lap_stats_cache(w, s, laps);
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["samples"] = static_cast<double>(kCurves * kSamples);
}
BENCHMARK(BM_LapStatsRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// A lap change: one lap's end moved back and forth (and the next lap's start with it), the
// other cells taken again from the kept table.
void BM_LapStatsOneLapMoved(benchmark::State& state) {
    const SessionData& s = curves_session();
    PlotWindow w = window_on(s, kCurves);
    std::vector<Lap> laps = hour_laps();
    lap_stats_cache(w, s, laps);
    std::size_t k = 0;
    for (auto _ : state) {
        const double d = (k++ % 2 == 0) ? 5.0 : -5.0;
        laps[30].end += d;
        laps[31].start += d;
        const LapStatsTable& t = lap_stats_cache(w, s, laps);
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["cells_computed"] = static_cast<double>(w.lap_stats.cells_computed);
}
BENCHMARK(BM_LapStatsOneLapMoved)->Unit(benchmark::kMillisecond);

// The yardstick: min, max and sum of every value of the 20 curves, one pass each.
void BM_PlainMinMaxSum(benchmark::State& state) {
    const SessionData& s = curves_session();
    for (auto _ : state) {
        for (std::size_t c = 0; c < kCurves; ++c) {
            const std::vector<double>& v = s.channels[c].values;
            double lo = std::numeric_limits<double>::infinity();
            double hi = -lo;
            double sum = 0.0;
            for (double x : v) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                sum += x;
            }
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
            benchmark::DoNotOptimize(sum);
        }
    }
    state.counters["samples"] = static_cast<double>(kCurves * kSamples);
}
BENCHMARK(BM_PlainMinMaxSum)->Unit(benchmark::kMillisecond)->Iterations(5);

// An hour on a round track: gps_lat/gps_lng at 25 Hz, gps_speed_kmh at 1 kHz, laps of 60 s.
const SessionData& track_session() {
    static const SessionData s = [] {
        SessionData out;
        constexpr std::size_t kGps = 90'000;
        std::vector<double> gt(kGps), st(kSamples);
        Channel lat, lng, speed;
        lat.name = "gps_lat";
        lng.name = "gps_lng";
        speed.name = "gps_speed_kmh";
        speed.cal = ChannelCal{1.0, 0.0, "km/h"};
        const double r = 200.0 / 6'371'000.0 * 180.0 / M_PI;
        for (std::size_t i = 0; i < kGps; ++i) {
            gt[i] = static_cast<double>(i) / 25.0;
            const double a = 2.0 * M_PI * gt[i] / 60.0;
            lat.values.push_back(45.0 + r * std::sin(a));
            lng.values.push_back(7.0 + r * std::cos(a) / std::cos(45.0 * M_PI / 180.0));
        }
        for (std::size_t i = 0; i < kSamples; ++i) {
            st[i] = static_cast<double>(i) / 1000.0;
            speed.values.push_back(75.0 + 5.0 * std::sin(st[i]));
        }
        lat.time = TimeBase(gt);
        lng.time = TimeBase(gt);
        speed.time = TimeBase(st);
        out.time = st;
        out.channels = {lat, lng, speed};
        return out;
    }();
    return s;
}

PlotWindow summary_window() {
    PlotWindow w = new_plot_window(2, "summary", {}, YLayout{});
    w.kind = PlotKind::SessionStats;
    w.laps = hour_laps();
    for (std::size_t i = 0; i < kLaps; ++i)
        w.trace.sector_times.push_back({20.0 + 0.01 * static_cast<double>(i % 7), 20.0, 19.999});
    return w;
}

void BM_SummarySteadyFrame(benchmark::State& state) {
    const SessionData& s = track_session();
    PlotWindow w = summary_window();
    benchmark::DoNotOptimize(session_summary_view(w, s).rows.data());
    const std::uint64_t before = allocations_so_far();
    for (auto _ : state) benchmark::DoNotOptimize(session_summary_view(w, s).rows.data());
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(allocations_so_far() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SummarySteadyFrame)->Unit(benchmark::kMicrosecond);

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_SummaryDrawnFrame(benchmark::State& state) {
    const SessionData& s = track_session();
    PlotWindow w = summary_window();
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
            draw_session_stats(w, {{0, 0}, {1200, 800}}, s);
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
BENCHMARK(BM_SummaryDrawnFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SummaryRecompute(benchmark::State& state) {
    const SessionData& s = track_session();
    PlotWindow w = summary_window();
    for (auto _ : state) {
        build_session_summary(w.reports.summary, w, s);
        benchmark::DoNotOptimize(w.reports.summary.rows.data());
    }
}
BENCHMARK(BM_SummaryRecompute)->Unit(benchmark::kMillisecond);

}  // namespace
