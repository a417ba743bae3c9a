// Frames of the per-frame update on a 1 h session at 100 Hz (360,000 samples of position and
// speed), through the windowless harness:
// - BM_UpdateFrame: the mini-map open (the car at the cursor), the engine-speed estimate on with
//   its RPM_VIDEO channel in place, a video window beside the session (its file missing, so no
//   decoder runs), the 3D view (its downloads started by stand-ins that never answer) and the 3D
//   Render window without a model, next to the same frame with all of them closed. `ratio` is the
//   open frame's time over the closed one's.
// - BM_NamedWindowsFrame: the studio window, the GNSS correction window and the GPS map (no
//   background picture) open together.
// - BM_CursorOverTimeWindow: one time window on the speed, the pointer moving across its plot each
//   frame (the cursor follows it), next to the same window drawn alone in a harness of its own
//   with the same cursor times, as bench_time_window draws its windows: `app_ms` is the whole
//   update's own work, `window_ms` the window's alone and `ratio` the first over the second.
// `allocs` (and `closed_allocs`) count each frame's heap allocations on the interface thread once
// it is steady (the two harnesses of BM_UpdateFrame share the process, so other threads' jobs
// are left out).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "alloc_count.hpp"
#include "app/barre_menus.hpp"
#include "app/engine_speed_estimate.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "workspace/ui/tab_strip.hpp"
#include "app/panels.hpp"
#include "app/time_windows.hpp"
#include "bench_support.hpp"
#include "private_app.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/keys.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "workspace/prefs.hpp"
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

// What a harness puts in place beside the session.
enum class Setup { Closed, Open, Named, OneTimeWindow };

// An application over the hour, its profile in a private folder, drawn in the windowless
// harness.
struct Harness {
    bench_support::Scratch scratch{"ostrale-bench-frames-"};
    test_ui::HeadlessUi ui{{1600, 1000}};
    std::unique_ptr<App> app;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    explicit Harness(Setup setup) {
        ui.load_fonts(theme::fonts());
        app = bench_support::private_app(scratch);
        app->install_session(hour_session(), std::nullopt);
        app->dialogs.about_open = false;
        app->workspace.cursor_time = 1234.5;
        if (setup == Setup::Open) {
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
        if (setup == Setup::Named) {
            app->studio.fenetre_ouverte = true;
            app->rtk_window.window_open = true;
            open_map_window(*app);
            app->workspace.map->background = MapBackground::Aucun;
        }
        if (setup == Setup::OneTimeWindow) open_channel_window(*app, 2);
        for (int i = 0; i < 5; ++i) frame();  // fonts, the first run and the outline settle
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = thread_allocations_so_far();
            const double t0 = thread_cpu_s();
            update_frame(*app, ui.context(), platform::frame_keys());
            frame_s = thread_cpu_s() - t0;
            frame_allocs = thread_allocations_so_far() - a0;
        });
    }
};

void BM_UpdateFrame(benchmark::State& st) {
    Harness closed(Setup::Closed);
    Harness open(Setup::Open);
    double open_s = 0.0, closed_s = 0.0;
    std::uint64_t allocs = 0, closed_allocs = 0, frames = 0;
    for (auto _ : st) {
        open.frame();
        st.SetIterationTime(open.frame_s);
        open_s += open.frame_s;
        allocs += open.frame_allocs;
        ++frames;
    }
    // The closed frames after the open ones, not between them: the frame keeps its texts for the
    // one application a program has, and two taking turns would make each other's again.
    for (int i = 0; i < 5; ++i) closed.frame();
    for (std::uint64_t i = 0; i < frames; ++i) {
        closed.frame();
        closed_s += closed.frame_s;
        closed_allocs += closed.frame_allocs;
    }
    const double n = static_cast<double>(frames);
    st.counters["open_ms"] = benchmark::Counter(1e3 * open_s / n);
    st.counters["closed_ms"] = benchmark::Counter(1e3 * closed_s / n);
    st.counters["ratio"] = benchmark::Counter(closed_s > 0 ? open_s / closed_s : 0.0);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    st.counters["closed_allocs"] = benchmark::Counter(static_cast<double>(closed_allocs) / n);
}

void BM_NamedWindowsFrame(benchmark::State& st) {
    Harness named(Setup::Named);
    double total_s = 0.0;
    std::uint64_t allocs = 0, frames = 0;
    for (auto _ : st) {
        named.frame();
        st.SetIterationTime(named.frame_s);
        total_s += named.frame_s;
        allocs += named.frame_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["frame_ms"] = benchmark::Counter(1e3 * total_s / n);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
}

// The application's time window drawn alone over the same rectangle, as bench_time_window draws
// its windows: the window's own share of a frame.
struct BareWindow {
    test_ui::HeadlessUi ui{{1600, 1000}};
    PlotWindow window;
    platform::PlotLinks links;
    platform::Rect rect;
    double frame_s = 0.0;

    BareWindow(const PlotWindow& w, platform::Rect r) : window(w), rect(r) {
        // Its own identity: the windows keep their texts by identifier.
        window.id = w.id + 1000000;
        ui.load_fonts(theme::fonts());
    }
    void frame(const SessionData& s, double cursor, ImVec2 mouse) {
        ui.mouse_move(mouse);
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            refill_out_of_date_windows(std::span<PlotWindow>(&window, 1), s);
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 1000});
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            env.links = &links;
            double t = cursor;
            draw_time_window(window, rect, s, t, {}, env);
            ImGui::End();
            frame_s = thread_cpu_s() - t0;
        });
    }
};

void BM_CursorOverTimeWindow(benchmark::State& st) {
    Harness app(Setup::OneTimeWindow);
    const PlotWindow& shown = app.app->workspace.plot_windows.at(0);
    // The central area below the tab strip and the window's title row, where the window's plot
    // lies; the bare window is drawn over the same rectangle.
    platform::Rect body = central_area_rect(*app.app);
    body.min.y += tab_strip_height() + 28.0f;
    const platform::Rect plot{{body.min.x + 60.0f, body.min.y + 40.0f},
                              {body.max.x - 60.0f, body.max.y - 40.0f}};
    BareWindow bare(shown, body);
    const SessionData& session = *app.app->data.session;
    double app_s = 0.0, window_s = 0.0;
    std::uint64_t allocs = 0, frames = 0, moves = 0;
    for (auto _ : st) {
        // Across the middle of the plot and back, a few points a frame.
        const float u = static_cast<float>(frames % 200) / 199.0f;
        const float x = plot.min.x + 20.0f + (plot.max.x - plot.min.x - 40.0f) *
                                                 (frames / 200 % 2 ? 1.0f - u : u);
        const ImVec2 mouse{x, 0.5f * (plot.min.y + plot.max.y)};
        const double before = app.app->workspace.cursor_time;
        app.ui.mouse_move(mouse);
        app.frame();
        if (app.app->workspace.cursor_time != before) ++moves;
        bare.frame(session, app.app->workspace.cursor_time, mouse);
        st.SetIterationTime(app.frame_s);
        app_s += app.frame_s;
        window_s += bare.frame_s;
        allocs += app.frame_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["app_ms"] = benchmark::Counter(1e3 * app_s / n);
    st.counters["window_ms"] = benchmark::Counter(1e3 * window_s / n);
    st.counters["ratio"] = benchmark::Counter(window_s > 0 ? app_s / window_s : 0.0);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    // The share of frames whose pointer moved the cursor (1 when the pointer is over the plot).
    st.counters["cursor_moved"] = benchmark::Counter(static_cast<double>(moves) / n);
}

}  // namespace

BENCHMARK(BM_UpdateFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamedWindowsFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorOverTimeWindow)->UseManualTime()->Unit(benchmark::kMillisecond);
