// One frame of the GPS map's body in the windowless harness: a 1-hour track at 10 Hz (36,000
// points) coloured by speed, the period of the time windows emphasised, 20 corners with their
// labels, the legend and the car; next to it, in the same run, platform::draw_polyline of the same
// points already projected. `ratio` is the body's time over the polyline's; `allocs` counts the
// body's heap allocations per frame (after the first frames).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "alloc_count.hpp"
#include "app/fenetre_carte.hpp"
#include "map_window.hpp"
#include "platform/gui/plot_area.hpp"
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
        for (int i = 0; i < 3; ++i) frame();  // the fit, fonts and buffers settle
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
}

}  // namespace

BENCHMARK(BM_MapFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
