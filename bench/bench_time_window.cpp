// Frames of time windows drawn through the windowless harness. The first two cases: a tab with
// four time windows of eight curves each, on a one-hour session at 100 Hz with 200 channels, the
// whole hour in view and a minute of it. The others: one window of three curves (speed, a
// calibrated and filtered rpm, throttle) on a generated session of 10 M samples per curve at
// 1 kHz, on a time axis, on a distance axis, with the readouts' Min, Max and Average, and in
// comparison mode with three laps from two files on time and on distance; each as a steady frame
// (nothing changed) and as the cold frame after a zoom (every iteration zooms to another range).
// The time is the CPU time of the frame's own work on the UI thread (the update of the windows,
// their drawing and ImGui's frame), without the harness reading the draw lists back (given apart
// as `with_readback_ms`); `allocs` counts the heap allocations of one frame.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "plots/curve_reduction.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"
#include "windows/plot_window.hpp"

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
            const std::uint64_t a0 = allocations_so_far();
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
            body_allocs = allocations_so_far() - a0;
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

// ---- one window on 10 M samples per curve ----

constexpr std::size_t kBig = 10'000'000;
constexpr double kRate = 1000.0;  // Hz
constexpr double kLap = 100.0;    // s

// A generated recording: speed (km/h) over laps of 100 s, its distance, rpm and throttle; `phase`
// sets a second file apart. rpm is calibrated (krpm) and low-pass filtered at 5 Hz.
SessionData big_session(double phase, const SessionData* share_time) {
    SessionData out;
    if (share_time) {
        out.time = share_time->time;
    } else {
        out.time.resize(kBig);
        std::vector<double> t(kBig);
        for (std::size_t i = 0; i < kBig; ++i) t[i] = static_cast<double>(i) / kRate;
        out.time = TimeBase(std::move(t));
    }
    Channel speed, dist, rpm, throttle;
    speed.name = "speed";
    dist.name = "distance";
    rpm.name = "rpm";
    throttle.name = "throttle";
    speed.values.resize(kBig);
    dist.values.resize(kBig);
    rpm.values.resize(kBig);
    throttle.values.resize(kBig);
    double d = 0.0;
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(phase * 100.0);
    for (std::size_t i = 0; i < kBig; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double a = 2.0 * M_PI * (t / kLap + phase);
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        const double v = 150.0 + 80.0 * std::sin(a) + 20.0 * std::sin(5.0 * a);
        speed.values[i] = v + noise;
        if (i > 0) d += v / 3.6 / kRate;
        dist.values[i] = d;
        rpm.values[i] = 4000.0 + 25.0 * v + 200.0 * noise;
        throttle.values[i] = std::clamp(50.0 + 60.0 * std::cos(a) + 5.0 * noise, 0.0, 100.0);
    }
    rpm.cal = ChannelCal{0.001, 0.0, "krpm"};
    rpm.filter = Filter::low_pass(5.0);
    out.channels = {std::move(speed), std::move(dist), std::move(rpm), std::move(throttle)};
    return out;
}

const SessionData& big_a() {
    static const SessionData s = big_session(0.0, nullptr);
    return s;
}
const SessionData& big_b() {
    static const SessionData s = big_session(0.03, &big_a());
    return s;
}

enum class BigCase { Time, Distance, CompareTime, CompareDistance, Min, Max, Average };

struct BigWindow {
    test_ui::HeadlessUi ui{{1600, 400}};
    std::vector<PlotWindow> windows;
    platform::PlotLinks links;
    std::vector<ComparedLap> compared;
    double cursor = 5050.0;
    double body_cpu_s = 0.0;
    std::uint64_t body_allocs = 0;

    explicit BigWindow(BigCase c) {
        ui.load_fonts(theme::fonts());
        const SessionData& s = big_a();
        std::vector<PlotCurve> curves;
        const std::size_t channels[3] = {0, 2, 3};
        for (std::size_t k = 0; k < 3; ++k) {
            PlotCurve curve =
                new_curve(channels[k], {static_cast<std::uint8_t>(60 + 70 * k), 160,
                                        static_cast<std::uint8_t>(220 - 60 * k), 255});
            if (k == 1) curve.filter = Filter::moving_average(20.0);
            refresh_curve_values(curve, s);
            curves.push_back(std::move(curve));
        }
        windows.push_back(new_plot_window(0, "t", std::move(curves), YLayout{YLayout::Lanes}));
        PlotWindow& w = windows[0];
        if (c == BigCase::Distance || c == BigCase::CompareDistance) {
            w.x_axis = XAxis::Distance;
            w.x_dist = true;
        }
        if (c == BigCase::Min) w.trace.readout_stat = ReadoutStat::Min;
        if (c == BigCase::Max) w.trace.readout_stat = ReadoutStat::Max;
        if (c == BigCase::Average) w.trace.readout_stat = ReadoutStat::Average;
        if (c == BigCase::CompareTime || c == BigCase::CompareDistance) {
            auto lap = [](const SessionData* session, double start, std::string label,
                          std::array<std::uint8_t, 4> colour) {
                ComparedLap l;
                l.session = session;
                l.start = start;
                l.end = start + kLap;
                l.label = std::move(label);
                l.color = colour;
                return l;
            };
            compared.push_back(lap(&big_a(), 4000.0, "A · 41", {230, 80, 60, 255}));
            compared.push_back(lap(&big_a(), 4100.0, "A · 42", {60, 160, 230, 255}));
            compared.push_back(lap(&big_b(), 6000.0, "B · 61", {90, 200, 90, 255}));
            compared[0].is_reference = true;
            cursor = 30.0;
        }
    }
    static double thread_cpu_s() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            const SessionData& s = big_a();
            // The application refills only outside comparison mode.
            if (compared.empty()) refill_out_of_date_windows(windows, s);
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 400});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            env.links = &links;
            draw_time_window(windows[0], {{0, 0}, {1600, 400}}, s, cursor, compared, env);
            ImGui::End();
            body_cpu_s = thread_cpu_s() - t0;
            body_allocs = allocations_so_far() - a0;
        });
    }
};

// Steady: the same view frame after frame. Cold: every frame zooms to one of two ranges in turn
// (a twentieth of the extent about its middle, then a slightly narrower one), so each reduces
// again.
void run_big(benchmark::State& state, BigCase c, bool cold) {
    BigWindow tab(c);
    for (int i = 0; i < 4; ++i) tab.frame();
    const auto [lo, hi] = tab.windows[0].x_range;
    const double mid = 0.5 * (lo + hi), span = hi - lo;
    const std::pair<double, double> zooms[2] = {{mid - span / 40.0, mid + span / 40.0},
                                                {mid - span / 44.0, mid + span / 44.0}};
    tab.windows[0].range_request = zooms[0];
    for (int i = 0; i < 3; ++i) tab.frame();
    std::uint64_t allocs = 0, frames = 0;
    double whole = 0.0;
    for (auto _ : state) {
        if (cold) tab.windows[0].range_request = zooms[(frames + 1) % 2];
        const double t0 = BigWindow::thread_cpu_s();
        tab.frame();
        whole += BigWindow::thread_cpu_s() - t0;
        state.SetIterationTime(tab.body_cpu_s);
        allocs += tab.body_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    state.counters["with_readback_ms"] = benchmark::Counter(1e3 * whole / n);
    state.counters["curves"] = benchmark::Counter(3.0);
}

}  // namespace

BENCHMARK(BM_TimeWindowsFullView)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeWindowsZoomed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, time_steady, BigCase::Time, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, time_cold, BigCase::Time, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, distance_steady, BigCase::Distance, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, distance_cold, BigCase::Distance, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_min_steady, BigCase::Min, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_min_cold, BigCase::Min, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_max_steady, BigCase::Max, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_max_cold, BigCase::Max, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_average_steady, BigCase::Average, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, readout_average_cold, BigCase::Average, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, compare_time_steady, BigCase::CompareTime, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, compare_time_cold, BigCase::CompareTime, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, compare_distance_steady, BigCase::CompareDistance, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_big, compare_distance_cold, BigCase::CompareDistance, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
