// Resampling a long channel and finding channels by name, with a memcpy of the channel's bytes
// as the reference for one pass over memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/data.hpp"
#include "laps/laps.hpp"
#include "session/session.hpp"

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

// A 200-channel session of 1.2 M samples per channel at 1 kHz down to 1.17 k at 1 Hz, each
// channel on its own time base, channels of one rate sharing one buffer (ten in all).
const SessionData& wide_session() {
    static const SessionData s = [] {
        constexpr int kWide = 200;
        constexpr std::size_t kLong = 1'200'000;
        SessionData w;
        w.time = {0.0, 1200.0};
        UniformTimes uniform;
        for (int k = 0; k < kWide; ++k) {
            const std::size_t div = static_cast<std::size_t>(1) << (k % 10);
            const std::size_t n = kLong / div;
            Channel c;
            c.name = "ch" + std::to_string(k);
            c.values.assign(n, static_cast<double>(k));
            c.time = uniform.get(n, 1e-3 * static_cast<double>(div));
            w.channels.push_back(std::move(c));
        }
        return w;
    }();
    return s;
}

std::int64_t sample_count(const SessionData& s) {
    std::int64_t n = 0;
    for (const Channel& c : s.channels) n += static_cast<std::int64_t>(c.values.size());
    return n;
}

// range(0): 0 = the session copied (bases shared), 1 = its values alone copied (the floor),
// 2 = values and a copy of every channel's times (what unshared bases cost).
void BM_session_copy(benchmark::State& state) {
    const SessionData& s = wide_session();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            SessionData copy = s;
            benchmark::DoNotOptimize(copy.channels.data());
            state.PauseTiming();
            copy = SessionData();  // freeing is not timed
            state.ResumeTiming();
        } else {
            std::vector<std::vector<double>> copies;
            copies.reserve(2 * s.channels.size());
            for (const Channel& c : s.channels) {
                copies.push_back(c.values);
                if (state.range(0) == 2) copies.emplace_back(c.time->begin(), c.time->end());
            }
            benchmark::DoNotOptimize(copies.data());
            state.PauseTiming();
            copies = {};
            state.ResumeTiming();
        }
    }
    state.counters["time_buffers"] = static_cast<double>(distinct_time_buffers(s));
    state.SetItemsProcessed(state.iterations() * sample_count(s));
}
BENCHMARK(BM_session_copy)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same session cut to four laps of 100 s: each time base is cut once however many channels
// share it; the counter shows the cut's buffers (ten, as in the source).
void BM_session_cut_by_laps(benchmark::State& state) {
    const SessionData& s = wide_session();
    const std::vector<Lap> laps{{1, 100, 200}, {2, 300, 400}, {3, 500, 600}, {4, 700, 800}};
    std::size_t buffers = 0;
    for (auto _ : state) {
        CutSession cut = extract_laps(s, laps);
        benchmark::DoNotOptimize(cut.session.channels.data());
        state.PauseTiming();
        buffers = distinct_time_buffers(cut.session);
        cut = CutSession();
        state.ResumeTiming();
    }
    state.counters["time_buffers"] = static_cast<double>(buffers);
    state.SetItemsProcessed(state.iterations() * sample_count(s) / 3);
}
BENCHMARK(BM_session_cut_by_laps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
