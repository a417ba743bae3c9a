// The XYZ window's two costs. A rebuild of the cloud over a 10 M-sample period with Y and Z on
// time bases of their own (Y resampled only at the X instants it keeps), beside resample_linear
// of Y over all 10 M X instants. A steady frame painting 119 999 points through the windowless
// harness (nothing changed: the cloud is kept, only projected and painted), beside a plain loop
// writing the same squares into a reserved vertex array; `allocations` counts the heap
// allocations of the frame's drawing. Times are the CPU time of the work on this thread.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <cmath>
#include <vector>

#include "alloc_count.hpp"
#include "plots/plot_curve.hpp"
#include "views/ui/time_3d_view.hpp"
#include "views/ui/xyz_view.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "views/vues3d.hpp"
#include "windows/plot_window.hpp"

namespace {

constexpr std::size_t kBig = 10'000'000;
constexpr std::size_t kFrame = 119'999;

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// X on the common base at 1 kHz; Y on its own base at 1 kHz a third of a step later; Z on its own
// base at 400 Hz.
SessionData make_session(std::size_t n) {
    SessionData s;
    std::vector<double> t(n), ty(n), tz(n * 2 / 5);
    Channel x, y, z;
    x.name = "lat_g";
    y.name = "long_g";
    z.name = "speed";
    x.values.resize(n);
    y.values.resize(n);
    z.values.resize(tz.size());
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 1e-3 * static_cast<double>(i);
        ty[i] = t[i] + 3.3e-4;
        x.values[i] = 2.0 * std::sin(0.9 * t[i]);
        y.values[i] = 1.5 * std::cos(0.37 * ty[i]);
    }
    for (std::size_t i = 0; i < tz.size(); ++i) {
        tz[i] = 2.5e-3 * static_cast<double>(i);
        z.values[i] = 150.0 + 100.0 * std::sin(0.05 * tz[i]);
    }
    y.time = TimeBase(ty);
    z.time = TimeBase(tz);
    s.time = t;
    s.channels = {x, y, z};
    return s;
}

const SessionData& big_session() {
    static const SessionData s = make_session(kBig);
    return s;
}

PlotWindow cloud_window(const SessionData& s) {
    PlotWindow w = new_plot_window(1, "xyz", {}, YLayout{});
    w.kind = PlotKind::Xyz;
    for (std::size_t c = 0; c < 3; ++c) {
        PlotCurve curve = new_curve(c, {static_cast<std::uint8_t>(60 * c), 180, 90, 255});
        refresh_curve_values(curve, s);
        (c == 0 ? w.xy_x_curves : w.curves).push_back(std::move(curve));
    }
    return w;
}

void BM_XyzRebuild(benchmark::State& state) {
    const SessionData& s = big_session();
    PlotWindow w = cloud_window(s);
    for (auto _ : state) {
        w.xyz_cache.reset();
        const double t0 = thread_cpu_s();
        refresh_xyz_cache(w, s);
        state.SetIterationTime(thread_cpu_s() - t0);
    }
    state.counters["points"] = static_cast<double>(w.xyz_cache->points.size());
}

void BM_ResampleWholeY(benchmark::State& state) {
    const SessionData& s = big_session();
    const Channel& y = s.channels[1];
    for (auto _ : state) {
        const double t0 = thread_cpu_s();
        std::vector<double> v =
            resample_linear(channel_time(s, y), y.values, channel_time(s, s.channels[0]));
        benchmark::DoNotOptimize(v.data());
        state.SetIterationTime(thread_cpu_s() - t0);
    }
}

// Frames of one window's drawing through the windowless harness at 1600 × 1000: the drawing's
// CPU time and heap allocations in the last frame.
struct Harness {
    test_ui::HeadlessUi ui{{1600, 1000}};
    double body_s = 0.0;
    std::uint64_t allocations = 0;
    Harness() { ui.load_fonts(theme::fonts()); }
    template <class Draw>
    void frame(Draw&& draw) {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            const std::uint64_t a0 = allocations_so_far();
            const double t0 = thread_cpu_s();
            draw(platform::Rect{{0, 0}, {1600, 1000}}, env);
            body_s = thread_cpu_s() - t0;
            allocations = allocations_so_far() - a0;
            ImGui::End();
        });
    }
    // Three frames to settle, then one steady frame per iteration.
    template <class Draw>
    void steady_frames(benchmark::State& state, Draw&& draw) {
        for (int i = 0; i < 3; ++i) frame(draw);
        std::uint64_t total = 0;
        for (auto _ : state) {
            frame(draw);
            total += allocations;
            state.SetIterationTime(body_s);
        }
        state.counters["allocations"] =
            benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    }
};

// The XYZ window over the 119 999 instants of a small session.
struct CloudFrame {
    Harness harness;
    SessionData session = make_session(kFrame);
    PlotWindow window = cloud_window(session);
    double cursor = 50.0;
    void draw(const platform::Rect& r, TimeWindowEnv& env) {
        draw_xyz_window(window, r, session, cursor, env);
    }
};

void BM_XyzSteadyFrame(benchmark::State& state) {
    CloudFrame f;
    f.harness.steady_frames(state,
                            [&](const platform::Rect& r, TimeWindowEnv& env) { f.draw(r, env); });
    state.counters["points"] = static_cast<double>(f.window.xyz_cache->points.size());
}

// A steady frame of a time window in its 3D view with the three curves of the big session over a
// 100 s period (planes of about 1400 points each); `allocations` as above.
void BM_Time3dSteadyFrame(benchmark::State& state) {
    Harness h;
    const SessionData& s = big_session();
    PlotWindow w = new_plot_window(2, "t", {}, YLayout{});
    w.fx3d = true;
    for (std::size_t c = 0; c < 3; ++c) {
        PlotCurve curve = new_curve(c, {static_cast<std::uint8_t>(60 * c), 180, 90, 255});
        refresh_curve_values(curve, s);
        w.curves.push_back(std::move(curve));
    }
    w.follow_period = std::pair{1000.0, 1100.0};
    w.trace.reference_time = 1020.0;
    double cursor = 1050.0;
    h.steady_frames(state, [&](const platform::Rect& r, TimeWindowEnv& env) {
        draw_time_3d(w, r, s, cursor, env);
    });
}

// The yardstick: the same squares (centres and colours of the kept cloud) written as four
// vertices and six indices each into arrays reserved once.
void BM_PlainSquares(benchmark::State& state) {
    CloudFrame f;
    f.harness.frame([&](const platform::Rect& r, TimeWindowEnv& env) { f.draw(r, env); });
    const XyzCache& c = *f.window.xyz_cache;
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    vtx.reserve(c.screen.size() * 4);
    idx.reserve(c.screen.size() * 6);
    for (auto _ : state) {
        const double t0 = thread_cpu_s();
        vtx.clear();
        idx.clear();
        for (std::size_t i = 0; i < c.screen.size(); ++i) {
            const float x = c.screen[i][0], y = c.screen[i][1];
            const Rgba& k = c.colours[i];
            const ImU32 col = IM_COL32(k[0], k[1], k[2], k[3]);
            const auto base = static_cast<ImDrawIdx>((i * 4) & 0xFFFF);
            vtx.push_back({{x - 1.2f, y - 1.2f}, {0, 0}, col});
            vtx.push_back({{x + 1.2f, y - 1.2f}, {0, 0}, col});
            vtx.push_back({{x + 1.2f, y + 1.2f}, {0, 0}, col});
            vtx.push_back({{x - 1.2f, y + 1.2f}, {0, 0}, col});
            for (const int d : {0, 1, 2, 0, 2, 3}) idx.push_back(static_cast<ImDrawIdx>(base + d));
        }
        benchmark::DoNotOptimize(vtx.data());
        benchmark::DoNotOptimize(idx.data());
        state.SetIterationTime(thread_cpu_s() - t0);
    }
}

}  // namespace

BENCHMARK(BM_XyzRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleWholeY)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyzSteadyFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Time3dSteadyFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSquares)->UseManualTime()->Unit(benchmark::kMillisecond);
