// One frame of the GPS map's body in the windowless harness: a 1-hour track at 10 Hz (36,000
// points) coloured by speed, the period of the time windows emphasised, 20 corners with their
// labels, the legend and the car, over the "Plan" tiles (served by the loopback tile server and
// all in memory once the frames settle); next to it, in the same run, platform::draw_polyline of
// the same points already projected. `ratio` is the body's time over the polyline's; `allocs`
// counts the heap allocations of the program (every thread) during the body, per frame (after
// the first frames). The profile folder is a private one, so the tile cache is too.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "alloc_count.hpp"
#include "map/ui/gps_map_window.hpp"
#include "map/ui/map_tiles.hpp"
#include "base/mercator.hpp"
#include "map/map_window.hpp"
#include "platform/gui/plot_area.hpp"
#include "tests/support/tile_test_server.hpp"
#include "tests/support_ui/headless_ui.hpp"

namespace {

constexpr std::size_t kPoints = 36000;

// A 1.3 km loop driven 36 times in the hour, speed between 60 and 180 km/h.
SessionData loop_session() {
    SessionData s;
    s.source = "/data/hour.ld";
    std::vector<double> t(kPoints), lat(kPoints), lon(kPoints), speed(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double a = 2.0 * 3.141592653589793 * static_cast<double>(i % 1000) / 1000.0;
        t[i] = 0.1 * static_cast<double>(i);
        lat[i] = 48.0 + 0.002 * std::sin(a) + 1e-7 * static_cast<double>(i / 1000);
        lon[i] = 2.0 + 0.003 * std::cos(a) * (1.0 + 0.2 * std::sin(3 * a));
        speed[i] = 120.0 + 60.0 * std::sin(5 * a);
    }
    s.time = std::move(t);
    const char* names[] = {"gps_lat", "gps_lng", "speed"};
    std::vector<double>* values[] = {&lat, &lon, &speed};
    for (int k = 0; k < 3; ++k) {
        Channel c;
        c.name = names[k];
        c.values = std::move(*values[k]);
        if (k == 2) c.cal = ChannelCal{1.0, 0.0, "km/h"};
        s.channels.push_back(std::move(c));
    }
    return s;
}

// A private profile folder and the loopback tile server, serving the tiles around the loop at
// the zooms the fit can choose.
struct World {
    std::filesystem::path base;
    std::unique_ptr<tile_server::Server> server;
    World() {
        char t[] = "/tmp/ostrale-bench-map-XXXXXX";
        base = ::mkdtemp(t);
        setenv("HOME", (base / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base / "home" / "data").c_str(), 1);
        unsetenv("USERPROFILE");
        const std::array<double, 2> u = mercator::unit(2.0, 48.0);
        for (std::uint32_t z = 16; z <= 19; ++z) {
            const double n = std::exp2(z);
            const auto x = static_cast<std::uint32_t>(u[0] * n);
            const auto y = static_cast<std::uint32_t>(u[1] * n);
            tile_server::write_tiles(base / "served", z, x - 4, x + 4, y - 3, y + 3);
        }
        server = tile_server::Server::start(base / "served");
    }
    ~World() {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

World& world() {
    static World w;
    return w;
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Harness {
    test_ui::HeadlessUi ui{{1200, 900}};
    SessionData session = loop_session();
    MapView view = new_map_view(session, 1, "gps_lat", "gps_lng");
    std::vector<ImVec2> projected;
    double body_s = 0.0, line_s = 0.0;
    std::uint64_t body_allocs = 0;

    Harness() {
        // After the harness, which points the tile services at a port nobody serves.
        tiles::hosts().osm = world().server->origin() + "/ok";
        tiles::hosts().allow_loopback_http = true;
        view.color_channel = "speed";
        refresh_map_track(view, session);
        view.follow_period = std::pair{600.0, 900.0};
        view.show_corners = true;
        for (int k = 0; k < 20; ++k) {
            CornerMarker m;
            m.text = "T" + std::to_string(k + 1) + (k % 2 ? " G" : " D");
            const std::size_t at = static_cast<std::size_t>(k) * 50;
            for (std::size_t i = at; i < at + 30; ++i)
                m.line.push_back(view.track.points_latlon[i]);
            m.label_lat = m.line[15][0];
            m.label_lon = m.line[15][1];
            m.color = {232, 59, 46, 255};
            m.speeds = {{80.0 + k, {232, 59, 46, 255}}};
            view.corner_markers.push_back(std::move(m));
        }
        // The fit, fonts and buffers settle, and the tiles come.
        for (int i = 0; i < 3000 && (i < 3 || (view.plan_tiles && view.plan_tiles->loading()));
             ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 3; ++i) frame();
    }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1200, 900});
            ImGui::Begin("bench_map", nullptr, ImGuiWindowFlags_NoDecoration);
            const platform::Rect area{{0, 0}, {1200, 900}};
            const std::uint64_t a0 = allocations_so_far();
            const double t0 = thread_cpu_s();
            map_window_body(view, area, &session, 750.0);
            body_s = thread_cpu_s() - t0;
            body_allocs = allocations_so_far() - a0;
            // The same points already projected, as one polyline.
            const platform::MapProjector pr({{0, 40}, {1200, 900}},
                                            view.map_center.value_or(view.center), view.zoom);
            projected.resize(view.track_world.size());
            for (std::size_t i = 0; i < projected.size(); ++i)
                projected[i] = pr.project_unit(view.track_world[i]);
            const double t1 = thread_cpu_s();
            benchmark::DoNotOptimize(platform::draw_polyline(ImGui::GetWindowDrawList(), projected,
                                                             IM_COL32(0, 120, 255, 255), 2.8f));
            line_s = thread_cpu_s() - t1;
            ImGui::End();
        });
    }
};

void BM_MapFrame(benchmark::State& st) {
    if (!world().server) return st.SkipWithError("no tile server");
    Harness h;
    double body = 0.0, line = 0.0;
    std::uint64_t allocs = 0, frames = 0;
    for (auto _ : st) {
        h.frame();
        st.SetIterationTime(h.body_s);
        body += h.body_s;
        line += h.line_s;
        allocs += h.body_allocs;
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["body_ms"] = benchmark::Counter(1e3 * body / n);
    st.counters["polyline_ms"] = benchmark::Counter(1e3 * line / n);
    st.counters["ratio"] = benchmark::Counter(line > 0 ? body / line : 0.0);
    st.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / n);
    st.counters["tiles"] = benchmark::Counter(
        h.view.plan_tiles ? static_cast<double>(h.view.plan_tiles->textures()) : 0.0);
}

}  // namespace

BENCHMARK(BM_MapFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
