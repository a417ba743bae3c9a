// The estimator window's rainfall frame at FFT 8192 over 20 s of engine sound: a frame that
// computes all 160 columns (a new sound or key), next to 160 FFTW3 transforms of that size alone;
// a frame with one new column (the cursor moved by one column); a steady frame. Each frame also
// works out the tracked path (when a column came in) and fills the picture.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>

#include "video/sound_view.hpp"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kN = 8192;

const AudioPcm& engine_sound() {
    static const AudioPcm pcm = [] {
        AudioPcm p;
        p.path = "engine.mp4";
        p.samples.resize(20 * p.rate);
        for (std::size_t i = 0; i < p.samples.size(); ++i) {
            const double t = static_cast<double>(i) / p.rate;
            const double f = 80.0 + 40.0 * t / 20.0;  // a slow rise
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += 0.1 * std::sin(2.0 * kPi * f * h * t);
            p.samples[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
        }
        return p;
    }();
    return pcm;
}

AnalyseurConfig settings() {
    AnalyseurConfig a;
    a.mode = AnalyseurMode::Rainfall;
    a.nfft = kN;
    return a;
}

// One frame of the view's work: the columns, the path, the picture.
void frame(RainfallCache& cache, RainfallTrack& key, SoundRainfallPicture& picture,
           const AnalyseurConfig& a, double t) {
    const AudioPcm& pcm = engine_sound();
    update_rainfall(cache, key, pcm, a, t);
    const double df = static_cast<double>(pcm.rate) / static_cast<double>(a.nfft);
    rainfall_picture(cache, *newest_column(t, rainfall_column_s(a.duree_s)),
                     rainfall_bins(a.nfft, a.pics_min, a.pics_max, df), a.plage_db, picture);
    benchmark::DoNotOptimize(picture.rgba.data());
}

void BM_RainfallAllColumns(benchmark::State& state) {
    const AnalyseurConfig a = settings();
    SoundRainfallPicture picture;
    for (auto _ : state) {
        RainfallCache cache;
        RainfallTrack key;
        frame(cache, key, picture, a, 15.0);
    }
}
BENCHMARK(BM_RainfallAllColumns)->Unit(benchmark::kMillisecond);

// 160 transforms of 8192 samples with a measured FFTW3 plan, nothing else.
void BM_Fftw160Transforms(benchmark::State& state) {
    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(kN), in, out, FFTW_MEASURE);
    const AudioPcm& pcm = engine_sound();
    for (std::size_t i = 0; i < kN; ++i) in[i] = pcm.samples[i] / 32768.0;
    for (auto _ : state) {
        for (int c = 0; c < 160; ++c) {
            fftw_execute(plan);
            benchmark::DoNotOptimize(out[1][0]);
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_Fftw160Transforms)->Unit(benchmark::kMillisecond);

void BM_RainfallOneNewColumn(benchmark::State& state) {
    const AnalyseurConfig a = settings();
    const double h = rainfall_column_s(a.duree_s);
    RainfallCache cache;
    RainfallTrack key;
    SoundRainfallPicture picture;
    double t = 12.0;
    frame(cache, key, picture, a, t);
    for (auto _ : state) {
        t += h;
        if (t > 19.0) {  // back to the start without timing the refill
            state.PauseTiming();
            t = 12.0;
            frame(cache, key, picture, a, t);
            t += h;
            state.ResumeTiming();
        }
        frame(cache, key, picture, a, t);
    }
}
BENCHMARK(BM_RainfallOneNewColumn)->Unit(benchmark::kMillisecond);

void BM_RainfallSteady(benchmark::State& state) {
    const AnalyseurConfig a = settings();
    RainfallCache cache;
    RainfallTrack key;
    SoundRainfallPicture picture;
    frame(cache, key, picture, a, 12.0);
    for (auto _ : state) frame(cache, key, picture, a, 12.0);
}
BENCHMARK(BM_RainfallSteady)->Unit(benchmark::kMillisecond);

}  // namespace
