// The whole update frame with every window kind open in one tiled tab (tests/support_ui/
// every_window.hpp: the window-kinds table's plot kinds, the 3D time view and the other windows)
// through the windowless harness, on a generated hour at 1 kHz (36 channels at 1 kHz, GPS at
// 25 Hz: latitude, longitude, speed and heading; 40 s laps) and on a generated minute of the same.
//
// Counters, the hour's then the minute's (`_minute`):
// - steady_ms: the interface thread's CPU time of a steady frame (nothing moves), mean;
// - allocs_per_steady_frame: the heap allocations of a steady frame (any thread), mean;
// - worst_frame_ms: the longest frame (wall clock) of a scripted minute at 60 frames a second:
//   the cursor moving every frame (and the pointer over the first time window), a wheel zoom on
//   each window in turn every 100 frames, and a lap change (the Down key) half-way;
// - minute_mean_ms: that minute's mean frame (wall clock), and allocs_per_minute_frame;
// - hour_over_minute: steady_ms over steady_ms_minute.
// OSTRALE_BENCH_SCRIPT_FRAMES shortens the scripted minute (3600 frames) for a quick look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.hpp"
#include "app/chargement.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "bench_support.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/keys.hpp"
#include "prefs.hpp"
#include "tests/support_ui/every_window.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr double kLapS = 40.0;
constexpr double kRate = 1000.0;
constexpr double kGpsRate = 25.0;
constexpr int kFastChannels = 36;

// `seconds` of a car going round a 1.2 km loop in 40 s: 36 channels at 1 kHz on the session's
// time base (speed, engine speed, throttle, brake, three accelerations, steering, then sums of
// sines), and GPS at 25 Hz on its own.
SessionData generated_session(double seconds) {
    SessionData s;
    s.source = "/data/generated-" + std::to_string(static_cast<int>(seconds)) + "s.ld";
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / kRate;
    s.time = TimeBase(std::move(t));
    constexpr double tau = 2.0 * std::numbers::pi;
    const char* named[] = {"speed", "rpm", "throttle", "brake", "acc_x", "acc_y", "acc_z", "steer"};
    for (int k = 0; k < kFastChannels; ++k) {
        Channel c;
        c.name = k < 8 ? named[k] : "ch_" + std::to_string(k);
        c.values.resize(n);
        const double f1 = (k + 1) / kLapS, f2 = 3.7 * (k + 2), amp = 10.0 * (k % 7 + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / kRate;
            c.values[i] = amp * std::sin(tau * f1 * x) + 0.1 * amp * std::sin(tau * f2 * x) +
                          0.01 * amp * static_cast<double>((i * 2654435761u) % 1000) / 1000.0;
        }
        s.channels.push_back(std::move(c));
    }
    const auto g = static_cast<std::size_t>(seconds * kGpsRate);
    std::vector<double> gt(g), lat(g), lon(g), v(g), heading(g);
    const double r = 1200.0 / tau;
    for (std::size_t i = 0; i < g; ++i) {
        const double x = static_cast<double>(i) / kGpsRate;
        const double a = tau * std::fmod(x, kLapS) / kLapS;
        gt[i] = x;
        lat[i] = 45.0 + r * std::sin(a) / 111320.0;
        lon[i] = 7.0 + r * std::cos(a) / (111320.0 * std::cos(45.0 * std::numbers::pi / 180.0));
        v[i] = 1200.0 / kLapS * 3.6 * (1.0 + 0.2 * std::sin(3.0 * a));
        heading[i] = std::fmod(360.0 - a * 180.0 / std::numbers::pi, 360.0);
    }
    const TimeBase gps_time(std::move(gt));
    const char* gps_names[] = {"gps_lat", "gps_lng", "gps_speed_kmh", "gps_heading"};
    std::vector<double>* gps_values[] = {&lat, &lon, &v, &heading};
    for (int k = 0; k < 4; ++k) {
        Channel c;
        c.name = gps_names[k];
        c.values = std::move(*gps_values[k]);
        c.time = gps_time;
        s.channels.push_back(std::move(c));
    }
    return s;
}

using Clock = std::chrono::steady_clock;

int script_frames() {
    if (const char* v = std::getenv("OSTRALE_BENCH_SCRIPT_FRAMES")) return std::max(1, std::atoi(v));
    return 3600;
}

struct Figures {
    double steady_ms = 0, steady_wall_ms = 0, steady_allocs = 0;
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

    explicit Harness(double seconds) {
        setenv("HOME", scratch.dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch.dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch.dir / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch.dir / "cache").c_str(), 1);
        ui.load_fonts(theme::fonts());
        AppStart start;
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        start.prefs = std::make_unique<PrefsStore>(scratch.dir / "prefs.json", *start.keyring);
        app = std::make_unique<App>(std::move(start));
        app->install_session(generated_session(seconds), std::nullopt);
        app->dialogs.about_open = false;
        // The laps: a cut every 40 s.
        app->data.lap_config.manual.clear();
        for (double c = kLapS; c < seconds - 1.0; c += kLapS) app->data.lap_config.manual.push_back(c);
        after_load_setup(*app);
        app->set_cursor_time(0.37 * seconds);
        every_window::open_all(*app);
    }
    void frame() {
        ui.frame([&] {
            const std::uint64_t a0 = allocations_so_far();
            const double c0 = bench_support::thread_cpu_s();
            const auto w0 = Clock::now();
            update_frame(*app, ui.context(), platform::frame_keys());
            frame_wall_s = std::chrono::duration<double>(Clock::now() - w0).count();
            frame_cpu_s = bench_support::thread_cpu_s() - c0;
            frame_allocs = allocations_so_far() - a0;
        });
    }
    // Where the wheel zooms window `id`: inside its pane, below its title row.
    std::optional<ImVec2> body_point(const PlotWindow& w) const {
        const test_ui::DrawnText* t = ui.find_text(w.title);
        if (!t) return std::nullopt;
        return ImVec2{t->pos.x + 60.0f, t->pos.y + 70.0f};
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
    }

    const int frames = script_frames();
    const double t0 = h.app->workspace.cursor_time;
    std::size_t zoomed = 0;
    for (int i = 0; i < frames; ++i) {
        // The cursor sweeps 20 s of the session each second of the minute.
        h.app->set_cursor_time(std::fmod(t0 + i * (20.0 / 60.0), seconds));
        if (!h.app->workspace.plot_windows.empty()) {
            const PlotWindow& first = h.app->workspace.plot_windows.front();
            if (auto p = h.body_point(first))
                h.ui.mouse_move({p->x + static_cast<float>(i % 120), p->y});
        }
        if (i % 100 == 50 && !h.app->workspace.plot_windows.empty()) {
            const auto& ws = h.app->workspace.plot_windows;
            const PlotWindow& w = ws[zoomed++ % ws.size()];
            if (auto p = h.body_point(w)) {
                h.ui.mouse_move(*p);
                h.ui.wheel(i % 200 == 50 ? 1.0f : -1.0f);
            }
        }
        if (i == frames / 2) h.ui.press_key(platform::Key::Down);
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
