/*
 * Turns time series into power spectral densities, time-frequency columns and decibel magnitudes.
 * The density and the spectrogram both put the series on a uniform grid at fs, pick a power-of-two
 * segment length and slide over the grid. Each segment loses its mean, is weighted by the window
 * and goes through an in-place radix-2 FFT in buffers reused between segments. The density
 * averages power over the segments, while the spectrogram keeps one column per segment. Bin 0 is
 * left out of the results, so index k - 1 holds bin k. An empty optional stands for unusable input
 * or a lack of memory.
 */
#include "fourier.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "session.hpp"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// n & (n - 1) clears the lowest set bit: 64 & 63 is 0, 12 & 11 is 8. Zero needs its own test
// because it would pass the mask.
bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The smallest power of two not below `nfft`, within [64, cap]; nfft < 2 gives 64.
std::size_t fft_length(std::size_t nfft, std::size_t cap) {
    if (nfft < 2) return 64;
    // Doubling from 64 lands exactly on the cap because both callers pass a power of two: 1000
    // gives 1024, and 100000 under a cap of 65536 gives 65536.
    std::size_t n = 64;
    while (n < nfft && n < cap) n <<= 1;
    return n;
}

double window_weight(PsdWindow window, std::size_t i, std::size_t n) {
    if (window != PsdWindow::Hann && window != PsdWindow::Hamming) return 1.0;
    const double c =
        n > 1 ? std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n - 1)) : 1.0;
    return window == PsdWindow::Hann ? 0.5 - 0.5 * c : 0.54 - 0.46 * c;
}

// Bit reversal, then radix-2 butterflies with a running twiddle per block size.
void fft_in_place(double* re, double* im, std::size_t n) {
    // j is i with its bits reversed, kept up to date by adding one from the top bit down. For n =
    // 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Each pair is swapped only once, from its lower index; swapping again at the higher one
        // would undo it.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t m = 2; m <= n; m <<= 1) {
        // The minus sign makes this the forward transform. No 1/n factor is applied, so callers do
        // their own scaling.
        const double theta = -kTwoPi / static_cast<double>(m);
        const double step_re = std::cos(theta);
        const double step_im = std::sin(theta);
        const std::size_t half = m / 2;
        for (std::size_t start = 0; start < n; start += m) {
            // The twiddle restarts at 1 in each block, which keeps the rounding of the repeated
            // products from building up across blocks.
            double w_re = 1.0;
            double w_im = 0.0;
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t a = start + k;
                const std::size_t b = a + half;
                const double t_re = w_re * re[b] - w_im * im[b];
                const double t_im = w_re * im[b] + w_im * re[b];
                re[b] = re[a] - t_re;
                im[b] = im[a] - t_im;
                re[a] += t_re;
                im[a] += t_im;
                // w_im below still needs the old w_re, hence the temporary.
                const double next_re = w_re * step_re - w_im * step_im;
                w_im = w_re * step_im + w_im * step_re;
                w_re = next_re;
            }
        }
    }
}

}  // namespace

namespace {

// The series resampled at fs when it gives at least n points.
std::optional<UniformSeries> resample_at_least(std::span<const double> times,
                                               std::span<const double> values, double fs,
                                               std::size_t n) {
    // Callers rely on at least n points: one full segment then exists, and the unsigned m - n in
    // the spectrogram cannot wrap.
    std::optional<UniformSeries> series = resample_uniform(times, values, fs);
    if (series && series->values.size() < n) series.reset();
    return series;
}

}  // namespace

std::optional<UniformSeries> resample_uniform(std::span<const double> times,
                                              std::span<const double> values, double fs) {
    const std::size_t m = std::min(times.size(), values.size());
    // Written as a negated comparison so that a NaN rate is refused too; the time test below does
    // the same.
    if (m == 0 || !(fs > 0.0)) return std::nullopt;
    const double first = times[0];
    const double last = times[m - 1];
    if (!(last > first)) return std::nullopt;
    // Both ends count: 2 s at 10 Hz gives 21 points.
    const double count = std::floor(fs * (last - first)) + 1.0;
    if (!std::isfinite(count) || count < 8.0) return std::nullopt;
    // The comparison is made in double because converting an out-of-range double to an integer is
    // undefined. Past the cap the grid keeps its step and loses its end.
    const std::size_t n = count > static_cast<double>(kMaxUniformPoints)
                              ? kMaxUniformPoints
                              : static_cast<std::size_t>(count);
    try {
        std::vector<double> grid(n);
        // Times come from the index rather than from repeated addition, so rounding does not
        // accumulate.
        for (std::size_t i = 0; i < n; ++i) grid[i] = first + static_cast<double>(i) / fs;
        UniformSeries out;
        out.t0 = first;
        out.values = resample_linear(times.first(m), values.first(m), grid);
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The checks come before the first write, so a false return leaves re and im untouched. One
// non-finite sample refuses the whole segment.
bool fft_radix2(std::span<const double> segment, PsdWindow window, std::span<double> re,
                std::span<double> im) {
    const std::size_t n = segment.size();
    const std::size_t len = std::min(re.size(), im.size());
    if (!is_power_of_two(len) || n > len) return false;
    double sum = 0.0;
    for (const double v : segment) {
        if (!std::isfinite(v)) return false;
        sum += v;
    }
    // The mean is removed before windowing; otherwise a constant offset would leak into the low
    // bins.
    const double mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = (segment[i] - mean) * window_weight(window, i, n);
        im[i] = 0.0;
    }
    fft_in_place(re.data(), im.data(), len);
    return true;
}

std::optional<PsdEstimate> welch_psd(std::span<const double> times, std::span<const double> values,
                                     std::size_t nfft, PsdWindow window, double fs) {
    const std::size_t n = fft_length(nfft, 65536);
    try {
        const std::optional<UniformSeries> series = resample_at_least(times, values, fs, n);
        if (!series) return std::nullopt;
        const std::vector<double>& x = series->values;
        double u = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = window_weight(window, i, n);
            u += w * w;
        }
        // u is the window's summed power (n without a window), so dividing by it makes levels
        // comparable between windows; the 2 folds the negative frequencies in.
        const double scale = 2.0 / (fs * u);
        const std::size_t bins = n / 2;
        std::vector<double> acc(bins, 0.0);
        std::vector<double> re(n);
        std::vector<double> im(n);
        std::size_t accepted = 0;
        // Segments overlap by half and a partial tail is dropped: 2560 points with n = 1024 start
        // at 0, 512, 1024 and 1536.
        for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
            if (!fft_radix2(std::span(x).subspan(start, n), window, re, im)) continue;
            for (std::size_t k = 1; k <= bins; ++k)
                acc[k - 1] += (re[k] * re[k] + im[k] * im[k]) * scale;
            ++accepted;
        }
        // Refused segments are left out of the average's divisor; with none accepted there is
        // nothing to divide by.
        if (accepted == 0) return std::nullopt;
        PsdEstimate out;
        out.freqs.resize(bins);
        out.psd.resize(bins);
        for (std::size_t k = 1; k <= bins; ++k) {
            out.freqs[k - 1] = static_cast<double>(k) * fs / static_cast<double>(n);
            out.psd[k - 1] = acc[k - 1] / static_cast<double>(accepted);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<Spectrogram> spectrogram(std::span<const double> times,
                                       std::span<const double> values, std::size_t nfft,
                                       std::size_t max_columns, PsdWindow window, double fs) {
    const std::size_t n = fft_length(nfft, 8192);
    try {
        const std::optional<UniformSeries> series = resample_at_least(times, values, fs, n);
        if (!series) return std::nullopt;
        const std::vector<double>& x = series->values;
        const std::size_t m = x.size();
        const std::size_t c = max_columns < 2 ? 1 : max_columns;
        // The + 1 keeps the column count within c: m = 1000, n = 64, c = 10 gives a hop of 94 and
        // 10 columns. The hop is never below half a segment.
        const std::size_t hop = std::max((m - n) / c + 1, n / 2);
        const std::size_t bins = n / 2;
        std::vector<double> re(n);
        std::vector<double> im(n);
        Spectrogram out;
        out.fs = fs;
        out.columns.reserve((m - n) / hop + 1);
        for (std::size_t start = 0; start + n <= m; start += hop) {
            // A refused segment still yields a column, of zeros, so the columns stay evenly spaced
            // in time.
            std::vector<float> column(bins, 0.0f);
            if (fft_radix2(std::span(x).subspan(start, n), window, re, im)) {
                for (std::size_t k = 1; k <= bins; ++k)
                    column[k - 1] = static_cast<float>(re[k] * re[k] + im[k] * im[k]);
            }
            // A column is dated at the middle of its segment, not at its start.
            const double t = series->t0 + static_cast<double>(start + n / 2) / fs;
            if (out.columns.empty()) out.t_first = t;
            out.t_last = t;
            out.columns.push_back(std::move(column));
        }
        if (out.columns.empty()) return std::nullopt;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::vector<float> magnitude_db(std::span<const double> re, std::span<const double> im,
                                double reference) {
    const std::size_t n = std::min(re.size(), im.size());
    std::vector<float> out;
    out.reserve(n / 2);
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const double mag = std::sqrt(re[k] * re[k] + im[k] * im[k]) / reference;
        // The floor of 1e-9 keeps a zero magnitude from giving minus infinity; it comes out as
        // -180 dB.
        out.push_back(static_cast<float>(20.0 * std::log10(std::max(mag, 1e-9))));
    }
    return out;
}
