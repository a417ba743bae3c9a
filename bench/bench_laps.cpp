// Lap computation on a two-hour, 100 Hz recording of an oval circuit cut by a GPS gate (the
// work done again at every step of a dragged threshold), with the sector times and the cut
// session of every lap.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "laps/laps.hpp"

namespace {

constexpr double kRate = 100.0;
constexpr double kSeconds = 2.0 * 3600.0;
constexpr double kLapSeconds = 92.5;
constexpr double kLat0 = 47.2;
constexpr double kLon0 = 3.1;

// An ellipse of about 700 m by 400 m, driven at a varying pace, with GPS noise of a few
// centimetres, a speed channel and a few engine channels on the common time base.
SessionData oval_session() {
    SessionData s;
    const std::size_t n = static_cast<std::size_t>(kSeconds * kRate) + 1;
    s.time.resize(n);
    std::vector<double> lat(n), lon(n), speed(n), rpm(n), throttle(n);
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        s.time[i] = t;
        const double phase = two_pi * t / kLapSeconds;
        const double a = phase + 0.15 * std::sin(2.0 * phase);  // faster on the straights
        const double noise = static_cast<double>((i * 2654435761u) % 1000) * 1e-10;
        lat[i] = kLat0 + 0.0018 * std::sin(a) + noise;
        lon[i] = kLon0 + 0.0046 * std::cos(a) - noise;
        speed[i] = 120.0 + 60.0 * std::cos(2.0 * phase);
        rpm[i] = 6000.0 + 3000.0 * std::cos(2.0 * phase);
        throttle[i] = 50.0 + 50.0 * std::sin(2.0 * phase);
    }
    auto add = [&](const char* name, std::vector<double> values) {
        Channel c;
        c.name = name;
        c.values = std::move(values);
        s.channels.push_back(std::move(c));
    };
    add("gps_lat", std::move(lat));
    add("gps_lng", std::move(lon));
    add("gps_speed_kmh", std::move(speed));
    add("rpm", std::move(rpm));
    add("throttle", std::move(throttle));
    return s;
}

const SessionData& session() {
    static const SessionData s = oval_session();
    return s;
}

// A 40 m line across the track where it runs north through the ellipse's eastern end.
GateConfig finish() { return GateConfig{{kLat0, kLon0 + 0.0043}, {kLat0, kLon0 + 0.0049}}; }

void BM_extract_gps_track(benchmark::State& state) {
    const SessionData& s = session();
    for (auto _ : state) {
        auto r = extract_gps_track(s, "gps_lat", "gps_lng");
        benchmark::DoNotOptimize(r.times.data());
    }
}
BENCHMARK(BM_extract_gps_track)->Unit(benchmark::kMillisecond);

// Times compute_laps with the given settings on the two-hour session.
void run_compute_laps(benchmark::State& state, const LapConfig& cfg) {
    const SessionData& s = session();
    std::size_t laps = 0;
    for (auto _ : state) {
        auto r = compute_laps(s, cfg, "gps_lat", "gps_lng");
        laps = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["laps"] = static_cast<double>(laps);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.time.size()));
}

void BM_compute_laps_gate(benchmark::State& state) {
    LapConfig cfg;
    cfg.gate = finish();
    run_compute_laps(state, cfg);
}
BENCHMARK(BM_compute_laps_gate)->Unit(benchmark::kMillisecond);

// The gate with a trigger and a standing start on the recorded speed, as a full settings record.
void BM_compute_laps_all_sources(benchmark::State& state) {
    LapConfig cfg;
    cfg.gate = finish();
    cfg.trigger = TriggerConfig{"rpm", 8500.0, Edge::Rising};
    cfg.lap0 = Lap0Config{5.0, 30.0};
    cfg.min_lap_s = 30.0;
    run_compute_laps(state, cfg);
}
BENCHMARK(BM_compute_laps_all_sources)->Unit(benchmark::kMillisecond);

// The laps of the session cut by the finish line.
std::vector<Lap> gate_laps() {
    LapConfig cfg;
    cfg.gate = finish();
    return compute_laps(session(), cfg, "gps_lat", "gps_lng");
}

void BM_sector_times(benchmark::State& state) {
    const SessionData& s = session();
    const std::vector<Lap> laps = gate_laps();
    // Lines across the northern and western ends of the ellipse.
    const std::vector<Seg> splits{{{kLat0 + 0.0015, kLon0}, {kLat0 + 0.0021, kLon0}},
                                  {{kLat0, kLon0 - 0.0049}, {kLat0, kLon0 - 0.0043}}};
    std::size_t sectors = 0;
    for (auto _ : state) {
        auto r = compute_sector_times(s, laps, splits, "gps_lat", "gps_lng");
        sectors = r.empty() ? 0 : r[1].size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["sectors_of_lap_2"] = static_cast<double>(sectors);
}
BENCHMARK(BM_sector_times)->Unit(benchmark::kMillisecond);

void BM_extract_every_lap(benchmark::State& state) {
    const SessionData& s = session();
    const std::vector<Lap> laps = gate_laps();
    for (auto _ : state) {
        auto r = extract_laps(s, laps);
        benchmark::DoNotOptimize(r.session.time.data());
    }
    state.SetBytesProcessed(
        state.iterations() *
        static_cast<std::int64_t>((s.channels.size() + 1) * s.time.size() * sizeof(double)));
}
BENCHMARK(BM_extract_every_lap)->Unit(benchmark::kMillisecond);

}  // namespace
