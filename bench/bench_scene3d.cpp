// The 3D view: one frame's geometry (784 ground cells, 600 buildings, the car, the track) on a
// one-hour 1 kHz session next to the same frame on a one-minute session, and on a one-hour
// session of laps that pass the car again and again; the smoothed-track rebuild over 3.6 million
// samples (smoothing, keys and cell runs) next to one plain pass over the two arrays.
// Allocations per steady frame are counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "alloc_count.hpp"
#include "scene3d/scene3d.hpp"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kLat0 = 45.0, kLon0 = 7.0;

double lat_of(double north) { return kLat0 + north / 6378137.0 / kDeg; }
double lon_of(double east) { return kLon0 + east / (6378137.0 * std::cos(kLat0 * kDeg)) / kDeg; }

// `seconds` at 1 kHz at 40 m/s: along a winding road heading east, or round a 400 m circle.
SessionData session_of(double seconds, bool laps) {
    const std::size_t n = static_cast<std::size_t>(seconds * 1000);
    std::vector<double> t(n), lat(n), lon(n), yaw(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i) / 1000.0;
        const double d = 40.0 * s;
        double e, nn;
        if (laps) {
            e = 400 * std::cos(d / 400);
            nn = 400 * std::sin(d / 400);
        } else {
            e = d;
            nn = 150 * std::sin(d / 600);
        }
        t[i] = s;
        lat[i] = lat_of(nn);
        lon[i] = lon_of(e);
        yaw[i] = 90.0;
    }
    SessionData session;
    session.source = laps ? "laps" : "road";
    session.time = std::move(t);
    for (auto& [name, values] :
         {std::pair{"gps_lat", &lat}, {"gps_lng", &lon}, {"fused_yaw", &yaw}}) {
        Channel c;
        c.name = name;
        c.values = std::move(*values);
        session.channels.push_back(std::move(c));
    }
    return session;
}

// The view around the car at `t`: a ground image centred on it, a coarse relief and 600
// buildings of 6 m squares 8 m apart around it.
void surroundings(Scene3dState& s, const CarPose& pose) {
    s.ground_image_info =
        GroundImageInfo{pose.latitude, pose.longitude, 384, 384, 0.3, 18, GroundSource::Satellite};
    ElevationGridRelief r;
    r.heights.resize(17 * 17);
    for (std::size_t i = 0; i < r.heights.size(); ++i) r.heights[i] = 100.0 + 0.1 * i;
    r.lat0 = pose.latitude;
    r.lon0 = pose.longitude;
    s.relief_grid = TerrainRelief(r);
    BuildingSet set;
    set.latitude = pose.latitude;
    set.longitude = pose.longitude;
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 24; ++j) {
            const double e = -100 + 8.0 * i, n = -96 + 8.0 * j;
            set.buildings.push_back(
                Building{{{e, n}, {e + 6, n}, {e + 6, n + 6}, {e, n + 6}}, 5.0 + (i + j) % 7});
        }
    }
    s.building_set = std::move(set);
}

void frame_bench(benchmark::State& state, double seconds, bool laps) {
    const SessionData session = session_of(seconds, laps);
    Scene3dState s;
    const double t = seconds / 2;
    const CarPose first = *scene3d_car_pose(s, session, t);
    surroundings(s, first);
    Scene3dDrawing d;
    build_scene3d_drawing(s, first, {0, 0, 1280, 720}, d);  // the storage of a steady frame
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations_so_far();
        const std::optional<CarPose> pose = scene3d_car_pose(s, session, t);
        build_scene3d_drawing(s, *pose, {0, 0, 1280, 720}, d);
        allocations += allocations_so_far() - before;
        ++frames;
        benchmark::DoNotOptimize(d.painted.items.data());
    }
    state.counters["cells"] = static_cast<double>(d.ground_cells.size());
    state.counters["faces"] = static_cast<double>(d.painted.items.size());
    state.counters["track_segments"] = static_cast<double>(d.track_segments.size());
    state.counters["track_keys"] = static_cast<double>(s.track_keys.size());
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
}

void BM_scene3d_view_one_hour(benchmark::State& st) { frame_bench(st, 3600, false); }
void BM_scene3d_view_one_minute(benchmark::State& st) { frame_bench(st, 60, false); }
void BM_scene3d_view_one_hour_of_laps(benchmark::State& st) { frame_bench(st, 3600, true); }
BENCHMARK(BM_scene3d_view_one_hour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scene3d_view_one_minute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scene3d_view_one_hour_of_laps)->Unit(benchmark::kMicrosecond);

// The rebuild a change of smoothing makes: the track smoothed again, its keys and cell runs.
void BM_smoothed_track_rebuild(benchmark::State& st) {
    const SessionData session = session_of(3600, true);
    Scene3dState s;
    int k = 0;
    for (auto _ : st) {
        s.smoothing_ms = (k++ & 1) ? 400.0 : 401.0;
        benchmark::DoNotOptimize(scene3d_car_pose(s, session, 1800.0));
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(session.time.size()));
    st.counters["track_keys"] = static_cast<double>(s.track_keys.size());
}
BENCHMARK(BM_smoothed_track_rebuild)->Unit(benchmark::kMillisecond);

void BM_plain_pass_over_positions(benchmark::State& st) {
    const SessionData session = session_of(3600, true);
    const std::vector<double>& lat = session.channels[0].values;
    const std::vector<double>& lon = session.channels[1].values;
    for (auto _ : st) {
        double a = 0, b = 0;
        for (std::size_t i = 0; i < lat.size(); ++i) {
            a += lat[i];
            b += lon[i];
        }
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(lat.size()));
}
BENCHMARK(BM_plain_pass_over_positions)->Unit(benchmark::kMillisecond);

}  // namespace
