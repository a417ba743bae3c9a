// One frame of the per-frame update on a 1 h session at 100 Hz (360,000 samples of position and
// speed) with the mini-map open (the car at the cursor), the engine-speed estimate on with its
// RPM_VIDEO channel in place, a video window beside the session (its file missing, so no
// decoder runs), the 3D view (its downloads started by stand-ins that never answer) and the 3D
// Render window without a model, next to the same frame with all of them closed. `ratio` is the open frame's time
// over the closed one's; `allocs` and `closed_allocs` count each frame's heap allocations once
// it is steady.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "alloc_count.hpp"
#include "app/estimation_regime.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "bench_support.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/keys.hpp"
#include "prefs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr std::size_t kSamples = 360000;

// A 1.3 km loop driven for an hour at 100 Hz.
SessionData hour_session() {
    SessionData s;
    s.source = "/data/hour.ld";
    std::vector<double> t(kSamples), lat(kSamples), lon(kSamples), speed(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double a = 2.0 * 3.141592653589793 * static_cast<double>(i % 9000) / 9000.0;
        t[i] = 0.01 * static_cast<double>(i);
        lat[i] = 48.0 + 0.002 * std::sin(a);
        lon[i] = 2.0 + 0.003 * std::cos(a);
        speed[i] = 120.0 + 60.0 * std::sin(5 * a);
    }
    s.time = std::move(t);
    const char* names[] = {"gps_lat", "gps_lng", "speed"};
    std::vector<double>* values[] = {&lat, &lon, &speed};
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

// An application over the hour, its profile in a private folder, drawn in the windowless
// harness; `open` puts the mini-map, the estimate, the video window and both 3D windows in place.
struct Harness {
    bench_support::Scratch scratch{"ostrale-bench-frames-"};
    test_ui::HeadlessUi ui{{1600, 1000}};
    std::unique_ptr<App> app;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    explicit Harness(bool open) {
        setenv("HOME", scratch.dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch.dir / "data").c_str(), 1);
        ui.load_fonts(theme::fonts());
        AppStart start;
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        start.prefs = std::make_unique<PrefsStore>(scratch.dir / "prefs.json", *start.keyring);
        app = std::make_unique<App>(std::move(start));
        app->install_session(hour_session(), std::nullopt);
        app->dialogs.about_open = false;
        app->workspace.cursor_time = 1234.5;
        if (open) {
            app->workspace.minimap.open = true;
            app->video.emplace();
            app->video->path = scratch.dir / "missing.mp4";
            app->video->open_error = "missing";
            // A stored estimate of the hour (a step every 50 ms) already made into RPM_VIDEO.
            std::vector<double> times(72000), hz(72000);
            for (std::size_t i = 0; i < times.size(); ++i) {
                times[i] = 0.05 * static_cast<double>(i);
                hz[i] = 100.0 + 20.0 * std::sin(1e-3 * static_cast<double>(i));
            }
            app->data.engine_speed.result.emplace(std::move(times), std::move(hz));
            app->sound.settings.estimer_regime = true;
            app->scene3d.state.open = true;
            Scene3dStarters quiet;
            quiet.imagery = [](const ImageryRequest&) { return Job<GroundImagery>{}; };
            quiet.terrain = [](const TerrainInput&) { return Job<TerrainRelief>{}; };
            quiet.buildings = [](double, double) { return Job<BuildingSet>{}; };
            app->scene3d.starters = std::move(quiet);
            app->splat_window.open = true;
        }
        for (int i = 0; i < 5; ++i) frame();  // fonts, the first run and the outline settle
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = allocations_so_far();
            const double t0 = thread_cpu_s();
            update_frame(*app, ui.context(), platform::frame_keys());
            frame_s = thread_cpu_s() - t0;
            frame_allocs = allocations_so_far() - a0;
        });
    }
};

void BM_UpdateFrame(benchmark::State& st) {
    Harness closed(false);
    Harness open(true);
    double open_s = 0.0, closed_s = 0.0;
    std::uint64_t allocs = 0, closed_allocs = 0, frames = 0;
    for (auto _ : st) {
        open.frame();
        closed.frame();
        st.SetIterationTime(open.frame_s);
        open_s += open.frame_s;
        closed_s += closed.frame_s;
        allocs += open.frame_allocs;
        closed_allocs += closed.frame_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["open_ms"] = benchmark::Counter(1e3 * open_s / n);
    st.counters["closed_ms"] = benchmark::Counter(1e3 * closed_s / n);
    st.counters["ratio"] = benchmark::Counter(closed_s > 0 ? open_s / closed_s : 0.0);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    st.counters["closed_allocs"] = benchmark::Counter(static_cast<double>(closed_allocs) / n);
}

}  // namespace

BENCHMARK(BM_UpdateFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
