// The radix-2 FFT from 64 to 65536 points next to a plain DFT (small sizes), and the Welch PSD of
// 4 M points with 65536-point segments. bench/fourier_numpy.py times numpy and scipy on the same
// inputs and measures the running twiddle's error: it runs this program with OSTRALE_FFT_DUMP set
// to a folder, where the 65536-point transform and the PSD are written as raw float64.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "signal/fourier.hpp"

namespace {

// The signal both sides rebuild: x[i] = sin(0.001 i²) + 0.5 cos(0.37 i), reduced mod 2π.
std::vector<double> signal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i);
        x[i] =
            std::sin(std::fmod(0.001 * d * d, 2.0 * std::numbers::pi)) + 0.5 * std::cos(0.37 * d);
    }
    return x;
}

void dump(const char* name, const std::vector<double>& a) {
    const char* dir = std::getenv("OSTRALE_FFT_DUMP");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(a.data(), sizeof(double), a.size(), f);
        std::fclose(f);
    }
}

void BM_FftRadix2(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> x = signal(n);
    std::vector<double> re(n), im(n);
    for (auto _ : state) {
        fft_radix2(x, PsdWindow::Rect, re, im);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n));
    if (n == 65536) {
        dump("fft_re.f64", re);
        dump("fft_im.f64", im);
    }
}
BENCHMARK(BM_FftRadix2)->RangeMultiplier(4)->Range(64, 65536);

// The transform by its definition, mean removed as fft_radix2 does, twiddles from one table.
void BM_NaiveDft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> x = signal(n);
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(n);
    std::vector<std::complex<double>> w(n);
    for (std::size_t k = 0; k < n; ++k)
        w[k] = std::polar(
            1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    std::vector<std::complex<double>> out(n);
    for (auto _ : state) {
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> s = 0.0;
            for (std::size_t j = 0; j < n; ++j) s += (x[j] - mean) * w[(j * k) % n];
            out[k] = s;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n));
}
BENCHMARK(BM_NaiveDft)->RangeMultiplier(4)->Range(64, 1024);

// 4,000,000 points (the resampling cap) at 1 kHz on a uniform time base, symmetric Hann, 65536-point segments.
void BM_WelchPsd4M(benchmark::State& state) {
    const std::size_t n = kMaxUniformPoints;
    const double fs = 1000.0;
    const std::vector<double> x = signal(n);
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / fs;
    std::optional<PsdEstimate> r;
    for (auto _ : state) {
        r = welch_psd(t, x, 65536, PsdWindow::Hann, fs);
        benchmark::DoNotOptimize(r);
    }
    if (r) dump("welch_psd.f64", r->psd);
}
BENCHMARK(BM_WelchPsd4M)->Unit(benchmark::kMillisecond);

}  // namespace
