// The studio export's telemetry track: 100 channels sampled at 1 kHz over 10 minutes encoded as
// one GPMF sample a second, next to a plain byte-swapping copy of the same floats into one
// buffer. Both count 4 bytes per sample written.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>

#include "studio/gpmf_writer.hpp"

namespace {

// Both benchmarks read one shared set of channels, built once before either timing loop starts, so
// filling it is never timed. Each reports the same byte count per iteration, which makes their
// throughputs directly comparable.
constexpr std::size_t kChannels = 100;
constexpr std::size_t kRate = 1000;
constexpr std::size_t kSeconds = 600;

const std::vector<GpmfChannel>& channels() {
    // Built on the first call and kept for the process; later calls return the same data.
    static const std::vector<GpmfChannel> chans = [] {
        std::vector<GpmfChannel> out(kChannels);
        for (std::size_t c = 0; c < kChannels; ++c) {
            GpmfChannel& ch = out[c];
            ch.name = "channel_" + std::to_string(c);
            ch.unit = "m/s";
            ch.times.resize(kRate * kSeconds);
            ch.values.resize(kRate * kSeconds);
            for (std::size_t i = 0; i < ch.times.size(); ++i) {
                // At i = 1500 the time is 1.5 s, and channel 2 holds about 3.5.
                ch.times[i] = static_cast<double>(i) / kRate;
                ch.values[i] = static_cast<float>(c) + static_cast<float>(i) * 0.001f;
            }
        }
        return out;
    }();
    return chans;
}

void BM_GpmfTrackSamples(benchmark::State& state) {
    const auto& chans = channels();
    for (auto _ : state) {
        // Fresh zeros for each iteration, so every pass starts from the same counts.
        std::vector<std::uint32_t> counters(kChannels, 0);
        auto samples = gpmf_track_samples(chans, counters, 0, kSeconds);
        benchmark::DoNotOptimize(samples);
    }
    // 100 × 1000 × 600 × 4 = 240,000,000 bytes an iteration: sample values only.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * kChannels * kRate * kSeconds * 4));
}
BENCHMARK(BM_GpmfTrackSamples)->Unit(benchmark::kMillisecond);

void BM_ByteSwapCopy(benchmark::State& state) {
    const auto& chans = channels();
    for (auto _ : state) {
        // Allocated and zeroed inside the loop, so that cost is part of the measured time.
        std::vector<std::uint8_t> out(kChannels * kRate * kSeconds * 4);
        std::uint8_t* p = out.data();
        for (const GpmfChannel& ch : chans) {
            for (const float v : ch.values) {
                // On a little-endian host 1.0f (0x3F800000) is stored as 3F 80 00 00.
                const std::uint32_t be = __builtin_bswap32(std::bit_cast<std::uint32_t>(v));
                std::memcpy(p, &be, 4);
                p += 4;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * kChannels * kRate * kSeconds * 4));
}
BENCHMARK(BM_ByteSwapCopy)->Unit(benchmark::kMillisecond);

}  // namespace
