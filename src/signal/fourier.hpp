// Spectra of a channel sampled at irregular times: uniform resampling, a windowed radix-2 FFT, the
// Welch power spectral density, spectrogram columns and decibel levels. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The analysis window. Any value other than Hann and Hamming is taken as rectangular.
enum class PsdWindow : std::uint8_t { Hann = 0, Hamming = 1, Rect = 2 };

// A channel on a uniform grid: values[i] at t0 + i / fs (fs is the caller's rate).
struct UniformSeries {
    double t0 = 0.0;
    std::vector<double> values;
};

// One-sided power spectral density of bins k = 1 ... N/2 (the last bin is fs/2), in unit^2/Hz.
struct PsdEstimate {
    std::vector<double> freqs;
    std::vector<double> psd;
};

// Spectrogram frames in time order, each N/2 unnormalised powers re^2 + im^2 of bins 1 ... N/2; a
// frame that held a non-finite sample is all zeros. t_first/t_last are frame centre times.
struct Spectrogram {
    std::vector<std::vector<float>> columns;
    double fs = 0.0;
    double t_first = 0.0;
    double t_last = 0.0;
};

// The most points a resampled series holds; a longer span is cut to its beginning.
inline constexpr std::size_t kMaxUniformPoints = 4'000'000;

// Linear interpolation of (times, values) at t_first + i / fs, i < floor(fs * span) + 1 (capped at
// kMaxUniformPoints). Nothing for an empty series, fs <= 0 or NaN, a span that is not positive or
// fewer than 8 points. NaN next to a non-finite sample.
std::optional<UniformSeries> resample_uniform(std::span<const double> times,
                                              std::span<const double> values, double fs);

// Forward transform X_k = sum x_j e^(-2 pi i jk/N), unscaled, of the mean-removed, windowed segment
// (n samples) in caller buffers re/im of length N (a power of two, N >= n). Entries n ... N-1 are
// not written before the transform: pass zeroed buffers for zero padding. Returns false, buffers
// untouched, when the segment holds a non-finite value (or does not fit the buffers).
bool fft_radix2(std::span<const double> segment, PsdWindow window, std::span<double> re,
                std::span<double> im);

// Welch PSD: N = the power of two >= nfft within [64, 65536], 50 % overlapping segments of the
// series resampled at fs; segments touching a non-finite value are skipped. Nothing when the
// series resamples to fewer than N points or no segment is accepted.
std::optional<PsdEstimate> welch_psd(std::span<const double> times, std::span<const double> values,
                                     std::size_t nfft, PsdWindow window, double fs);

// At most max(max_columns, 1) frames of N points (N: power of two >= nfft within [64, 8192]) of
// the series resampled at fs. Nothing when the series resamples to fewer than N points.
std::optional<Spectrogram> spectrogram(std::span<const double> times,
                                       std::span<const double> values, std::size_t nfft,
                                       std::size_t max_columns, PsdWindow window, double fs);

// Levels of bins 1 ... N/2 (N = the shorter of re and im) in dB relative to `reference`:
// 20 log10(max(|X_k| / reference, 1e-9)), so the floor is -180 dB.
std::vector<float> magnitude_db(std::span<const double> re, std::span<const double> im,
                                double reference);
