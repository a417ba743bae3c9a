// The windowed least-squares slope on a 30-minute standstill at 20 Hz whose GPS jitter keeps
// every point inside one 15 m window, running sums next to sums taken afresh per window.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tests/support/windowed_slope_fresh.hpp"
#include "signal/vehicle.hpp"

namespace {

struct Standstill {
    std::vector<double> s;  // path distance, m: jitter steps of 0 to 0.6 mm
    std::vector<double> z;  // altitude, m: a few decimetres of noise
};

Standstill standstill() {
    const std::size_t n = 30 * 60 * 20 + 1;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> step(0.0, 0.0006), noise(-0.3, 0.3);
    Standstill out;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        s += step(rng);
        out.s.push_back(s);
        out.z.push_back(120.0 + noise(rng));
    }
    return out;
}

void BM_WindowedSlopeRunning(benchmark::State& state) {
    const Standstill d = standstill();
    for (auto _ : state) benchmark::DoNotOptimize(windowed_slope(d.s, d.z, 15.0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.s.size()));
}
BENCHMARK(BM_WindowedSlopeRunning)->Unit(benchmark::kMillisecond);

void BM_WindowedSlopeFresh(benchmark::State& state) {
    const Standstill d = standstill();
    for (auto _ : state) benchmark::DoNotOptimize(test_slope::windowed_slope_fresh(d.s, d.z, 15.0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.s.size()));
}
BENCHMARK(BM_WindowedSlopeFresh)->Unit(benchmark::kMillisecond);

}  // namespace
