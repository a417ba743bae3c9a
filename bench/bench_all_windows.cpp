// The whole update frame with every window kind open in one tiled tab (tests/support_ui/
// every_window.hpp: the window-kinds table's plot kinds, the 3D time view and the other windows)
// through the windowless harness, on a generated hour at 1 kHz (tests/support/
// generated_session.hpp: 36 channels at 1 kHz, GPS at 25 Hz with latitude, longitude, speed and
// heading: 40 channels; 40 s laps) and on a generated minute of the same.
//
// Counters, the hour's then the minute's (`_minute`):
// - steady_ms: the interface thread's CPU time of a steady frame (nothing moves), mean;
// - allocs_per_steady_frame: the heap allocations of a steady frame on the interface thread,
//   mean;
// - allocs_any_thread_per_steady_frame: every thread's allocations while the frame ran, mean:
//   the background threads' too (the tile fetcher retrying, the video monitor's probe), which
//   land in a frame by chance;
// - worst_frame_ms: the longest frame (wall clock) of a scripted minute at 60 frames a second:
//   the cursor moving every frame (and the pointer over the first time window), a wheel zoom on
//   each window in turn every 100 frames, and a lap change (the Down key) half-way;
// - minute_mean_ms: that minute's mean frame (wall clock), and allocs_per_minute_frame (the
//   interface thread's, mean);
// The script is tests/support_ui/scripted_minute.hpp's. The allocations counted are every call of
// malloc, calloc, realloc, the aligned allocations and operator new (alloc_count.hpp).
// - hour_over_minute: steady_ms over steady_ms_minute.
// OSTRALE_BENCH_SCRIPT_FRAMES shortens the scripted minute (3600 frames) for a quick look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.hpp"
#include "app/chargement.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "bench_support.hpp"
#include "private_app.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/keys.hpp"
#include "workspace/prefs.hpp"
#include "tests/support/generated_session.hpp"
#include "tests/support_ui/every_window.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "tests/support_ui/scripted_minute.hpp"
#include "theme.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int script_frames() {
    if (const char* v = std::getenv("OSTRALE_BENCH_SCRIPT_FRAMES"))
        return std::max(1, std::atoi(v));
    return scripted_minute::kFrames;
}

struct Figures {
    double steady_ms = 0, steady_wall_ms = 0, steady_allocs = 0, steady_allocs_any = 0;
    double worst_ms = 0, minute_mean_ms = 0, minute_allocs = 0;
    double settle_s = 0;
    std::size_t windows = 0, plot_kinds = 0;
    std::size_t laps = 0;
};

// An application over a generated session with every window kind open, its profile in a private
// folder, drawn in the windowless harness.
struct Harness {
    bench_support::Scratch scratch{"ostrale-bench-all-windows-"};
    test_ui::HeadlessUi ui{{1920, 1080}};
    std::unique_ptr<App> app;
    double frame_cpu_s = 0.0;
    double frame_wall_s = 0.0;
    std::uint64_t frame_allocs = 0;
    std::uint64_t frame_allocs_any = 0;

    explicit Harness(double seconds) {
        ui.load_fonts(theme::fonts());
        app = bench_support::private_app(scratch);
        app->install_session(generated_session::session(seconds, 1000.0), std::nullopt);
        app->dialogs.about_open = false;
        // The laps: a cut every lap.
        app->data.lap_config.manual = generated_session::lap_cuts(seconds);
        after_load_setup(*app);
        app->set_cursor_time(0.37 * seconds);
        every_window::open_all(*app);
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = thread_allocations_so_far();
            const std::uint64_t any0 = allocations_so_far();
            const double c0 = bench_support::thread_cpu_s();
            const auto w0 = Clock::now();
            update_frame(*app, ui.context(), platform::frame_keys());
            frame_wall_s = std::chrono::duration<double>(Clock::now() - w0).count();
            frame_cpu_s = bench_support::thread_cpu_s() - c0;
            frame_allocs = thread_allocations_so_far() - a0;
            frame_allocs_any = allocations_so_far() - any0;
        });
    }
};

Figures run(double seconds) {
    Figures f;
    Harness h(seconds);
    const auto s0 = Clock::now();
    // Settling: the fonts, the first reductions, what the workers compute for the windows.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20; ++i) h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    f.settle_s = std::chrono::duration<double>(Clock::now() - s0).count();
    f.windows = h.app->workspace.plot_windows.size();
    for (const every_window::Kind& k : every_window::kinds()) f.plot_kinds += k.plot;
    f.laps = h.app->data.laps.size();

    constexpr int kSteady = 120;
    for (int i = 0; i < kSteady; ++i) {
        h.frame();
        f.steady_ms += 1e3 * h.frame_cpu_s / kSteady;
        f.steady_wall_ms += 1e3 * h.frame_wall_s / kSteady;
        f.steady_allocs += static_cast<double>(h.frame_allocs) / kSteady;
        f.steady_allocs_any += static_cast<double>(h.frame_allocs_any) / kSteady;
    }

    const int frames = script_frames();
    scripted_minute::Script script(*h.app, h.ui, seconds, frames);
    for (int i = 0; i < frames; ++i) {
        script.before_frame(i);
        h.frame();
        f.worst_ms = std::max(f.worst_ms, 1e3 * h.frame_wall_s);
        f.minute_mean_ms += 1e3 * h.frame_wall_s / frames;
        f.minute_allocs += static_cast<double>(h.frame_allocs) / frames;
    }
    return f;
}

void BM_AllWindows(benchmark::State& st) {
    Figures hour, minute;
    for (auto _ : st) {
        minute = run(60.0);
        hour = run(3600.0);
        st.SetIterationTime(hour.steady_ms * 1e-3);
    }
    auto put = [&](const Figures& f, const std::string& suffix) {
        st.counters["steady_ms" + suffix] = f.steady_ms;
        st.counters["steady_wall_ms" + suffix] = f.steady_wall_ms;
        st.counters["allocs_per_steady_frame" + suffix] = f.steady_allocs;
        st.counters["allocs_any_thread_per_steady_frame" + suffix] = f.steady_allocs_any;
        st.counters["worst_frame_ms" + suffix] = f.worst_ms;
        st.counters["minute_mean_ms" + suffix] = f.minute_mean_ms;
        st.counters["allocs_per_minute_frame" + suffix] = f.minute_allocs;
        st.counters["settle_s" + suffix] = f.settle_s;
        st.counters["windows" + suffix] = static_cast<double>(f.windows);
        st.counters["plot_kinds" + suffix] = static_cast<double>(f.plot_kinds);
        st.counters["laps" + suffix] = static_cast<double>(f.laps);
    };
    put(hour, "");
    put(minute, "_minute");
    st.counters["hour_over_minute"] = minute.steady_ms > 0 ? hour.steady_ms / minute.steady_ms : 0;
}

}  // namespace

BENCHMARK(BM_AllWindows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
