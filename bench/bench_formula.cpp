// Formula evaluation over four 10-million-sample channels: the evaluator on one time base, the
// whole virtual-channel recomputation on one and on four time bases (resampling included), and a
// hand-written loop doing the same arithmetic. Counters give the time per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "session/vchan.hpp"

namespace {

constexpr std::size_t kSamples = 10'000'000;
constexpr const char* kFormula = "(a + b) * 0.5 - sin(c) / max(d, 1)";

std::vector<double> times(double start, double step) {
    std::vector<double> t(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) t[i] = start + step * static_cast<double>(i);
    return t;
}

Channel input(const char* name, std::size_t salt) {
    Channel c;
    c.name = name;
    c.values.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double x = static_cast<double>((i * 2654435761u + salt * 40503u) % 100000);
        c.values[i] = x * 1e-3 - 20.0;
    }
    return c;
}

// Four inputs on the session's common time base (1 kHz), then the formula channel.
const SessionData& one_base_session() {
    static const SessionData s = [] {
        SessionData out;
        out.time = times(0.0, 1e-3);
        out.channels = {input("a", 1), input("b", 2), input("c", 3), input("d", 4)};
        Channel v;
        v.name = "v";
        v.formula = kFormula;
        out.channels.push_back(std::move(v));
        return out;
    }();
    return s;
}

// The same inputs, each on its own time base (rates and starts differ; d, listed last, is the
// master, so a, b and c are resampled onto it).
const SessionData& four_base_session() {
    static const SessionData s = [] {
        SessionData out = one_base_session();
        out.time = {0.0, 10000.0};
        out.channels[0].time = times(0.0, 1e-3);
        out.channels[1].time = times(0.0003, 0.999e-3);
        out.channels[2].time = times(-0.5, 1.0001e-3);
        out.channels[3].time = times(0.25, 1.0002e-3);
        return out;
    }();
    return s;
}

void per_sample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(kSamples),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EvalOneTimeBase(benchmark::State& state) {
    const SessionData& s = one_base_session();
    const auto parsed = tokenize_formula(s, kFormula);
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    EvalContext ctx;
    ctx.time = s.time;
    for (std::size_t c : parsed->inputs) ctx.inputs.emplace_back(c, s.channels[c].values);
    for (auto _ : state) {
        FormulaValue v = eval_formula(parsed->expr, ctx);
        benchmark::DoNotOptimize(v.series.data());
    }
    per_sample(state);
}

void BM_RecomputeOneTimeBase(benchmark::State& state) {
    SessionData s = one_base_session();
    for (auto _ : state) {
        benchmark::DoNotOptimize(recompute_virtual_channels(s));
        benchmark::DoNotOptimize(s.channels[4].values.data());
    }
    per_sample(state);
}

void BM_RecomputeFourTimeBases(benchmark::State& state) {
    SessionData s = four_base_session();
    for (auto _ : state) {
        benchmark::DoNotOptimize(recompute_virtual_channels(s));
        benchmark::DoNotOptimize(s.channels[4].values.data());
    }
    per_sample(state);
}

// The same arithmetic by hand, max keeping its NaN rule, into a fresh output as the evaluator's.
void BM_HandLoop(benchmark::State& state) {
    const SessionData& s = one_base_session();
    const double* a = s.channels[0].values.data();
    const double* b = s.channels[1].values.data();
    const double* c = s.channels[2].values.data();
    const double* d = s.channels[3].values.data();
    for (auto _ : state) {
        std::vector<double> out(kSamples);
        double* r = out.data();
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double m = std::isnan(d[i]) ? 1.0 : (1.0 > d[i] ? 1.0 : d[i]);
            r[i] = (a[i] + b[i]) * 0.5 - std::sin(c[i]) / m;
        }
        benchmark::DoNotOptimize(out.data());
    }
    per_sample(state);
}

BENCHMARK(BM_HandLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvalOneTimeBase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecomputeOneTimeBase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecomputeFourTimeBases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
