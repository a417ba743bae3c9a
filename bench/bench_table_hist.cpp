// The numeric table and the histogram. A table frame of 8 curves through the windowless harness,
// its cursor row on the first, middle and last of 2,000,000 rows, beside the same frame over 100
// rows (only the visible rows cost: the ratio should stay near 1); `allocs` counts the heap
// allocations of a steady frame's drawing (the harness reading it back left out). The copy of
// 200,000 cells beside std::to_chars of the same numbers into one buffer. The distribution of a 10
// M-sample curve into 40 bins, cold (the key changed, the min/max pyramid already built), first
// (the pyramid built too) and cached, beside a plain sum over the same values, and a steady
// histogram frame of that curve with its `allocs_per_steady_frame`. Times are the CPU time of the
// work itself, but for the recounts and their yardstick, which count on all cores while the frame
// waits: their wall time.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "views/histogram.hpp"
#include "views/numeric_table.hpp"
#include "plots/plot_curve.hpp"
#include "views/ui/histogram_view.hpp"
#include "views/ui/table_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"
#include "windows/plot_window.hpp"

namespace {

double wall_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// `samples` samples at 10 Hz, 8 channels of smooth values.
SessionData table_session(std::size_t samples) {
    SessionData out;
    std::vector<double> t(samples);
    for (std::size_t i = 0; i < samples; ++i) t[i] = 0.1 * static_cast<double>(i);
    out.time = t;
    for (int c = 0; c < 8; ++c) {
        Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(samples);
        for (std::size_t i = 0; i < samples; ++i)
            ch.values[i] = 100.0 * std::sin(0.01 * t[i] + c) - 20.0 * c;
        out.channels.push_back(std::move(ch));
    }
    return out;
}

const SessionData& deep_session() {
    static const SessionData s = table_session(kTableMaxRows);
    return s;
}
const SessionData& short_session() {
    static const SessionData s = table_session(100);
    return s;
}

struct TableFixture {
    test_ui::HeadlessUi ui{{1600, 1000}};
    const SessionData& session;
    PlotWindow window;
    double cursor = 0.0;
    double body_cpu_s = 0.0;
    std::uint64_t body_allocs = 0;
    TableFixture(const SessionData& s, double at) : session(s), cursor(at) {
        ui.load_fonts(theme::fonts());
        window = new_plot_window(1, "table", {}, YLayout{});
        window.kind = PlotKind::Table;
        window.table_hz = 10.0;
        for (std::size_t c = 0; c < 8; ++c) {
            PlotCurve curve = new_curve(c, {static_cast<std::uint8_t>(30 * c), 180, 90, 255});
            refresh_curve_values(curve, s);
            window.curves.push_back(std::move(curve));
        }
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            draw_table(window, {{0, 0}, {1600, 1000}}, session, cursor, env);
            ImGui::End();
            body_allocs = allocations_so_far() - a0;
            body_cpu_s = thread_cpu_s() - t0;
        });
    }
};

void run_table(benchmark::State& state, const SessionData& s, double where) {
    const TableGrid grid = table_grid(s, 10.0);
    const auto row = static_cast<std::size_t>(where * static_cast<double>(grid.rows - 1));
    TableFixture f(s, table_row_time(grid, row));
    for (int i = 0; i < 3; ++i) f.frame();
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        f.frame();
        allocs = f.body_allocs;
        state.SetIterationTime(f.body_cpu_s);
    }
    state.counters["rows"] = static_cast<double>(grid.rows);
    state.counters["allocs"] = static_cast<double>(allocs);
}

void BM_TableFrameFirstOf2M(benchmark::State& s) { run_table(s, deep_session(), 0.0); }
void BM_TableFrameMiddleOf2M(benchmark::State& s) { run_table(s, deep_session(), 0.5); }
void BM_TableFrameLastOf2M(benchmark::State& s) { run_table(s, deep_session(), 1.0); }
void BM_TableFrame100Rows(benchmark::State& s) { run_table(s, short_session(), 0.5); }

// 200,000 cells: 8 curves of 25,000 rows.
std::vector<PlotCurve> copy_curves(const SessionData& s) {
    std::vector<PlotCurve> curves;
    for (std::size_t c = 0; c < 8; ++c) {
        curves.push_back(new_curve(c, {}));
        refresh_curve_values(curves.back(), s);
    }
    return curves;
}

void BM_CopyTableText(benchmark::State& state) {
    const SessionData& s = deep_session();
    const std::vector<PlotCurve> curves = copy_curves(s);
    const TableGrid grid = table_grid(s, 10.0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_s();
        const std::string text = copy_table_text(curves, s, grid);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
        state.SetIterationTime(thread_cpu_s() - t0);
    }
    state.counters["cells"] = static_cast<double>(table_copy_rows(8, grid.rows) * 8);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The yardstick: the same numbers (read by the same look-up) through std::to_chars into one
// buffer, no text layout.
void BM_ToCharsSameNumbers(benchmark::State& state) {
    const SessionData& s = deep_session();
    const std::vector<PlotCurve> curves = copy_curves(s);
    const TableGrid grid = table_grid(s, 10.0);
    const std::size_t rows = table_copy_rows(8, grid.rows);
    std::vector<char> buf(rows * 9 * 48);
    for (auto _ : state) {
        const double t0 = thread_cpu_s();
        char* p = buf.data();
        char* const end = buf.data() + buf.size();
        for (std::size_t i = 0; i < rows; ++i) {
            const double t = table_row_time(grid, i);
            p = std::to_chars(p, end, t, std::chars_format::fixed, 3).ptr;
            for (const PlotCurve& c : curves)
                p = std::to_chars(p, end, nearest_sample_value(c, s, t), std::chars_format::fixed,
                                  6)
                        .ptr;
        }
        benchmark::DoNotOptimize(p);
        state.SetIterationTime(thread_cpu_s() - t0);
    }
}

constexpr std::size_t kHistSamples = 10'000'000;

const SessionData& hist_session() {
    static const SessionData s = [] {
        SessionData out;
        std::vector<double> t(kHistSamples);
        Channel ch;
        ch.name = "speed";
        ch.values.resize(kHistSamples);
        for (std::size_t i = 0; i < kHistSamples; ++i) {
            t[i] = 1e-3 * static_cast<double>(i);
            ch.values[i] = 150.0 + 100.0 * std::sin(0.05 * t[i]) + 3.0 * std::sin(7.0 * t[i]);
        }
        out.time = t;
        out.channels.push_back(std::move(ch));
        return out;
    }();
    return s;
}

enum class HistRun { Cold, First, Cached };

void run_hist(benchmark::State& state, HistRun kind) {
    const SessionData& s = hist_session();
    PlotCurve curve = new_curve(0, {});
    refresh_curve_values(curve, s);
    HistogramCacheEntry entry;
    const auto whole = hist_period(false, std::nullopt);
    update_histogram_entry(entry, curve, s, 40, whole);
    for (auto _ : state) {
        if (kind != HistRun::Cached) entry.bins = 0;  // the key no longer matches
        if (kind == HistRun::First) curve.pyramid.clear();
        const double t0 = wall_s();
        benchmark::DoNotOptimize(update_histogram_entry(entry, curve, s, 40, whole));
        state.SetIterationTime(wall_s() - t0);
    }
    state.counters["samples"] = static_cast<double>(kHistSamples);
}

void BM_HistogramCold(benchmark::State& s) { run_hist(s, HistRun::Cold); }
void BM_HistogramFirst(benchmark::State& s) { run_hist(s, HistRun::First); }
void BM_HistogramCached(benchmark::State& s) { run_hist(s, HistRun::Cached); }

// The yardstick: a plain sum over the same values.
void BM_PlainSum(benchmark::State& state) {
    const std::vector<double>& v = hist_session().channels[0].values;
    for (auto _ : state) {
        const double t0 = wall_s();
        double sum = 0.0;
        for (const double x : v) sum += x;
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(wall_s() - t0);
    }
}

// A histogram frame of the 10 M-sample curve with nothing changed but the cursor, through the
// windowless harness: the bars, labels and the cursor's share drawn from the kept counts.
void BM_HistogramSteadyFrame(benchmark::State& state) {
    const SessionData& s = hist_session();
    test_ui::HeadlessUi ui{{1600, 1000}};
    ui.load_fonts(theme::fonts());
    PlotWindow window = new_plot_window(1, "hist", {}, YLayout{});
    window.kind = PlotKind::Histogram;
    window.hist_bins = 40;
    PlotCurve curve = new_curve(0, {60, 180, 90, 255});
    refresh_curve_values(curve, s);
    window.curves.push_back(std::move(curve));
    double cursor = 100.0;
    double body_s = 0.0;
    std::uint64_t body_allocs = 0;
    auto frame = [&] {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            draw_histogram(window, {{0, 0}, {1600, 1000}}, s, cursor, env);
            ImGui::End();
            body_allocs = allocations_so_far() - a0;
            body_s = thread_cpu_s() - t0;
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    std::uint64_t allocs = 0;
    std::uint64_t k = 0;
    for (auto _ : state) {
        cursor = 100.0 + static_cast<double>(k++ % 5000);
        frame();
        allocs += body_allocs;
        state.SetIterationTime(body_s);
    }
    state.counters["allocs_per_steady_frame"] = static_cast<double>(allocs) / state.iterations();
}

}  // namespace

BENCHMARK(BM_TableFrame100Rows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFrameFirstOf2M)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFrameMiddleOf2M)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFrameLastOf2M)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyTableText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsSameNumbers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSum)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramCold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramFirst)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramCached)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistogramSteadyFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
