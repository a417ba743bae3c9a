// One frame of the GNSS correction window in the own-box mode (a base file with its scan held, the
// typed position entered) through the windowless harness, on a 2 h session at 100 Hz (720 k
// latitude and longitude samples) and on a 1,000-sample session. The time is the CPU time of the
// window's frame on the UI thread; `allocs` counts its heap allocations. BM_RtkWindowExtra gives
// the difference of the two sessions' frames and their ratio.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "alloc_count.hpp"
#include "gnss/ui/correction_window.hpp"
#include "platform/core/dialogs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

SessionData gps_session(std::size_t n) {
    SessionData s;
    s.source = "/data/run_" + std::to_string(n) + ".qxr";
    s.epoch_utc = 1718618400.0;  // 2024-06-17 10:00:00 UTC
    std::vector<double> t(n), lat(n), lon(n), alt(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 0.01 * static_cast<double>(i);
        t[i] = x;
        lat[i] = 48.8 + 0.001 * std::sin(0.01 * x);
        lon[i] = 2.6 + 0.001 * std::cos(0.01 * x);
        alt[i] = 100.0 + std::sin(0.1 * x);
    }
    s.time = std::move(t);
    const char* names[] = {"gps_lat", "gps_lng", "gps_alt"};
    std::vector<double>* values[] = {&lat, &lon, &alt};
    for (int k = 0; k < 3; ++k) {
        Channel c;
        c.name = names[k];
        c.values = std::move(*values[k]);
        s.channels.push_back(std::move(c));
    }
    return s;
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Window {
    test_ui::HeadlessUi ui{{1200, 900}};
    SessionData session;
    RtkWindowState state;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    explicit Window(std::size_t n) : session(gps_session(n)) {
        ui.load_fonts(theme::fonts());
        state.window_open = true;
        state.base_source = 1;
        state.base_file = "/data/base_20240617_100000Z.rtcm";
        RtcmScan scan;
        scan.debut_utc = 1718618400.0 - 60.0;
        scan.fin_utc = 1718618400.0 + 7300.0;
        scan.nb_epoques = 7361;
        scan.cadence_hz = 1.0;
        scan.position_ecef = std::array<double, 3>{4201575.0, 189860.0, 4779064.0};
        state.base_scan = scan;
        state.manual_position = true;
        for (int i = 0; i < 5; ++i) frame();  // fonts, the caches, the window's size
        // The own-box section is drawn whole (its Correct row is the last).
        if (!ui.drew_text("Surveyed position (1005)") && !ui.drew_text("Position relevée"))
            std::abort();
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            benchmark::DoNotOptimize(show_rtk_window(state, session, AskRtcmFile{}));
            frame_s = thread_cpu_s() - t0;
            frame_allocs = allocations_so_far() - a0;
        });
    }
};

void run(benchmark::State& st, std::size_t n) {
    Window w(n);
    std::uint64_t allocs = 0, frames = 0;
    for (auto _ : st) {
        w.frame();
        st.SetIterationTime(w.frame_s);
        allocs += w.frame_allocs;
        ++frames;
    }
    st.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}

void BM_RtkWindowOwnBox(benchmark::State& st) { run(st, static_cast<std::size_t>(st.range(0))); }

// Both sessions' frames in turn: the extra time of the long one and the ratio of the two.
void BM_RtkWindowExtra(benchmark::State& st) {
    Window small(1000), large(720000);
    double small_s = 0.0, large_s = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : st) {
        small.frame();
        large.frame();
        small_s += small.frame_s;
        large_s += large.frame_s;
        st.SetIterationTime(large.frame_s);
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["small_ms"] = benchmark::Counter(1e3 * small_s / n);
    st.counters["large_ms"] = benchmark::Counter(1e3 * large_s / n);
    st.counters["extra_ms"] = benchmark::Counter(1e3 * (large_s - small_s) / n);
    st.counters["ratio"] = benchmark::Counter(small_s > 0 ? large_s / small_s : 0.0);
}

// What the cache spares each frame: the two medians and the time range computed afresh.
void BM_PositionValuesUncached(benchmark::State& st) {
    const SessionData s = gps_session(720000);
    for (auto _ : st) {
        benchmark::DoNotOptimize(channel_median(s.channels, "gps_lat"));
        benchmark::DoNotOptimize(channel_median(s.channels, "gps_lng"));
        TimeRangeCache fresh;
        benchmark::DoNotOptimize(position_time_range(fresh, position_time_base(s, "gps_lat")));
    }
}

}  // namespace

BENCHMARK(BM_PositionValuesUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtkWindowOwnBox)
    ->Arg(1000)
    ->Arg(720000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtkWindowExtra)->UseManualTime()->Unit(benchmark::kMillisecond);
