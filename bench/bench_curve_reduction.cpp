// Curve reduction of a 10-million-sample channel to a 3,840-point-wide plot: the reducer with
// its min/max pyramid, cold (the view changed) and cached (nothing changed), for the full view
// and a 1 % zoom, beside a plain scan of the visible samples (the same bucket walk without the
// pyramid), and the one-off pyramid build after load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "plots/curve_reduction.hpp"
#include "plots/plot_curve.hpp"

namespace {

constexpr std::size_t kSamples = 10'000'000;
constexpr std::uint64_t kWidth = 3840;

// 1 kHz for 10,000 s: a noisy random walk with a few NaN gaps.
struct Fixture {
    SessionData session;
    PlotCurve curve;
    Fixture() {
        std::mt19937_64 rng(42);
        std::normal_distribution<double> noise(0.0, 1.0);
        session.time.resize(kSamples);
        Channel ch;
        ch.name = "signal";
        ch.values.resize(kSamples);
        double walk = 0.0;
        for (std::size_t i = 0; i < kSamples; ++i) {
            session.time[i] = static_cast<double>(i) * 1e-3;
            walk += noise(rng) * 0.01;
            ch.values[i] = walk + noise(rng);
            if (i % 1'000'003 < 50) ch.values[i] = std::nan("");
        }
        session.channels.push_back(std::move(ch));
        curve = new_curve(0, {});
        refresh_curve_values(curve, session);
        // Built once after load: the first reduction that walks buckets builds it.
        visible_points(curve, session, kWidth, 0.0, 1e4);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The view: the whole session, or 1 % of it in the middle.
std::pair<double, double> view(bool zoom) {
    return zoom ? std::pair{4950.0, 5050.0} : std::pair{0.0, 1e4};
}

void reducer(benchmark::State& state, bool zoom, bool cached) {
    Fixture& f = fixture();
    const auto [t0, t1] = view(zoom);
    for (auto _ : state) {
        // A view change: the key no longer matches (the entry's storage is kept, as when panning).
        if (!cached) f.curve.reduction->t0 = std::nan("");
        const ReducedPoints& r = visible_points(f.curve, f.session, kWidth, t0, t1);
        benchmark::DoNotOptimize(r.points.data());
    }
    state.counters["points"] =
        static_cast<double>(visible_points(f.curve, f.session, kWidth, t0, t1).points.size());
}

void plain_scan(benchmark::State& state, bool zoom) {
    Fixture& f = fixture();
    const auto [t0, t1] = view(zoom);
    const std::span<const double> times = f.session.time;
    const std::span<const double> values = f.session.channels[0].values;
    std::size_t points = 0;
    for (auto _ : state) {
        const ReducedPoints r = reduce_samples(times, values, 0.0, kWidth, t0, t1, nullptr);
        points = r.points.size();
        benchmark::DoNotOptimize(r.points.data());
    }
    state.counters["points"] = static_cast<double>(points);
}

void pyramid_build(benchmark::State& state) {
    Fixture& f = fixture();
    MinMaxPyramid p;
    for (auto _ : state) {
        p.build(f.session.channels[0].values);
        benchmark::DoNotOptimize(&p);
    }
}

// The machine may be shared: each case runs ten times and reports its minimum beside the mean.
benchmark::internal::Benchmark* steady(benchmark::internal::Benchmark* b, benchmark::TimeUnit u) {
    return b->Unit(u)->Repetitions(10)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const bool registered = [] {
    using benchmark::RegisterBenchmark;
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    steady(RegisterBenchmark("reducer/full/cold", reducer, false, false), kMillisecond);
    steady(RegisterBenchmark("reducer/full/cached", reducer, false, true), kMicrosecond);
    steady(RegisterBenchmark("reducer/zoom_1pct/cold", reducer, true, false), kMillisecond);
    steady(RegisterBenchmark("reducer/zoom_1pct/cached", reducer, true, true), kMicrosecond);
    steady(RegisterBenchmark("plain_scan/full", plain_scan, false), kMillisecond);
    steady(RegisterBenchmark("plain_scan/zoom_1pct", plain_scan, true), kMillisecond);
    RegisterBenchmark("pyramid_build", pyramid_build)->Unit(kMillisecond);
    return true;
}();

}  // namespace
