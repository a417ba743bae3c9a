// Engine speed from sound and the playback callback: a whole estimate over 10 minutes and one
// hour of synthetic engine sound (wall time, peak memory), the spectrum step next to FFTW3 at the
// same FFT size, and the output callback's duration and jitter next to a plain copy.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "video/sound_playback.hpp"
#include "signal/fourier.hpp"
#include "video/sound_engine_speed.hpp"

namespace {

constexpr double kPi = std::numbers::pi;

// An engine between 40 and 120 Hz (slow sweeps), six harmonics and some noise, at 22050 Hz.
AudioPcm engine_sound(double seconds) {
    AudioPcm pcm;
    pcm.rate = 22050;
    const auto n = static_cast<std::size_t>(seconds * pcm.rate);
    pcm.samples.resize(n);
    double phase = 0.0;
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        const double f = 80.0 + 40.0 * std::sin(2 * kPi * t / 20.0);
        phase += 2 * kPi * f / pcm.rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += 0.12 / h * std::sin(h * phase);
        noise = noise * 1664525u + 1013904223u;
        v += 0.02 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
        pcm.samples[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
    return pcm;
}

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The whole run: minutes of sound, candidates from the studied range (30–300 Hz: 232; 1–3000
// Hz: 800).
void BM_Estimate(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0)) * 60.0;
    const double top = static_cast<double>(state.range(1));
    const AudioPcm pcm = engine_sound(seconds);
    const double rss_sound = peak_rss_mib();
    std::size_t steps = 0;
    for (auto _ : state) {
        FrequencyTrack t = frequency_extraction(pcm, 2048, top > 300 ? 1.0 : 30.0, top, 0.2);
        steps = t.times.size();
        benchmark::DoNotOptimize(t.freqs.data());
    }
    const std::size_t r = candidate_grid(top > 300 ? 1.0 : 30.0, top).freqs.size();
    state.counters["candidates"] = static_cast<double>(r);
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["backptr_MiB"] = static_cast<double>(steps * r * 2) / (1 << 20);
    state.counters["sound_MiB"] = static_cast<double>(pcm.samples.size() * 2) / (1 << 20);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["peak_over_sound_MiB"] = peak_rss_mib() - rss_sound;
}
BENCHMARK(BM_Estimate)
    ->Args({10, 300})
    ->Args({10, 3000})
    ->Args({60, 3000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// One spectrum of the estimate: window, FFT and levels in dB.
void BM_SoundSpectrum(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const AudioPcm pcm = engine_sound(2.0);
    for (auto _ : state) {
        auto levels = sound_spectrum_at(pcm, n, 1.0);
        benchmark::DoNotOptimize(levels->data());
    }
}
BENCHMARK(BM_SoundSpectrum)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192);

// The same step with FFTW3 (a measured real-to-complex plan made once): window, transform, dB.
void BM_SoundSpectrumFftw(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const AudioPcm pcm = engine_sound(2.0);
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    std::vector<double> hann(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        hann[i] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / (n - 1));
        sum += hann[i];
    }
    std::vector<float> levels(n / 2);
    for (auto _ : state) {
        auto w = pcm_window(pcm, n, 1.0);
        double mean = 0.0;
        for (double v : *w) mean += v;
        mean /= static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) in[i] = ((*w)[i] - mean) * hann[i];
        fftw_execute(plan);
        for (std::size_t k = 1; k <= n / 2; ++k) {
            const double mag = std::hypot(out[k][0], out[k][1]) / (sum / 2);
            levels[k - 1] = static_cast<float>(20.0 * std::log10(std::max(mag, 1e-9)));
        }
        benchmark::DoNotOptimize(levels.data());
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_SoundSpectrumFftw)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192);

// Per-call times of `call` over many device buffers: the median, 99th percentile and maximum.
template <class Prepare, class Call>
void timed_calls(benchmark::State& state, Prepare prepare, Call call) {
    using clock = std::chrono::steady_clock;
    std::vector<double> ns;
    ns.reserve(1 << 20);
    for (auto _ : state) {
        prepare();
        const auto a = clock::now();
        call();
        const auto b = clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(b - a).count());
    }
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
    state.counters["max_ns"] = ns.back();
}

// The stream's data callback on a float device: 480 stereo frames from a well-fed queue.
void BM_OutputCallback(benchmark::State& state) {
    auto shared = std::make_shared<SoundShared>();
    shared->active = true;
    std::vector<float> second(96000, 0.25f);
    shared->queue.reserve(4 * second.size());
    auto cb = sound_detail::make_data_callback(shared, 2, audio::SampleFormat::F32);
    std::vector<float> device(960);
    timed_calls(
        state,
        [&] {
            // About 1 in 100 calls finds the queue refilled (outside the timed call).
            if (shared->queue.size() < device.size()) shared->queue.push(second);
        },
        [&] { cb(device.data(), device.size()); });
}
BENCHMARK(BM_OutputCallback);

// The yardstick: a plain copy of the same buffer.
void BM_PlainCopy(benchmark::State& state) {
    std::vector<float> src(960, 0.25f), device(960);
    timed_calls(
        state, [] {},
        [&] {
            std::memcpy(device.data(), src.data(), device.size() * sizeof(float));
            benchmark::DoNotOptimize(device.data());
        });
}
BENCHMARK(BM_PlainCopy);

}  // namespace
