// Resampling a long channel and finding channels by name, with a memcpy of the channel's bytes
// as the reference for one pass over memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "session.hpp"

namespace {

constexpr std::size_t kSamples = 10'000'000;
constexpr std::size_t kQueries = 1'000'000;

struct Series {
    std::vector<double> t, v, q;
    Series() : t(kSamples), v(kSamples), q(kQueries) {
        // 1 kHz with a little jitter, one missing stretch.
        for (std::size_t i = 0; i < kSamples; ++i) {
            t[i] = static_cast<double>(i) * 1e-3 + ((i * 2654435761u) % 100) * 1e-7;
            v[i] = std::sin(static_cast<double>(i) * 1e-4) * 50.0 + 100.0;
        }
        for (std::size_t i = 4'000'000; i < 4'001'000; ++i) v[i] = NAN;
        const double span = t.back() - t.front();
        for (std::size_t j = 0; j < kQueries; ++j) {
            q[j] = t.front() + span * static_cast<double>(j) / static_cast<double>(kQueries - 1);
        }
    }
};

const Series& series() {
    static const Series s;
    return s;
}

void BM_resample(benchmark::State& state) {
    const Series& s = series();
    for (auto _ : state) {
        auto r = resample_linear(s.t, s.v, s.q);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    // Bytes of the channel (times and values), the same count as BM_memcpy_channel copies.
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * sizeof(double));
}
BENCHMARK(BM_resample)->Unit(benchmark::kMillisecond);

void BM_memcpy_channel(benchmark::State& state) {
    const Series& s = series();
    std::vector<double> dt(kSamples), dv(kSamples);
    for (auto _ : state) {
        std::memcpy(dt.data(), s.t.data(), kSamples * sizeof(double));
        std::memcpy(dv.data(), s.v.data(), kSamples * sizeof(double));
        benchmark::DoNotOptimize(dt.data());
        benchmark::DoNotOptimize(dv.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * sizeof(double));
}
BENCHMARK(BM_memcpy_channel)->Unit(benchmark::kMillisecond);

SessionData many_channels() {
    SessionData s;
    for (int i = 0; i < 2000; ++i) {
        Channel c;
        c.name = (i % 4 == 0 ? "GoPro:" : "") + std::string("channel_number_") + std::to_string(i);
        s.channels.push_back(std::move(c));
    }
    return s;
}

// range(0): 0 = exact name of the last channel, 1 = found by its prefix ("channel_number_1996"
// stored as "GoPro:…"), 2 = not found.
void BM_find_channel(benchmark::State& state) {
    static const SessionData s = many_channels();
    const std::string names[] = {"channel_number_1999", "channel_number_1996", "engine_speed"};
    const std::string& name = names[state.range(0)];
    for (auto _ : state) {
        auto found = find_channel(s, name);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_find_channel)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
