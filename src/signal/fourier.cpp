#include "signal/fourier.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "base/jobs.hpp"
#include "session/session.hpp"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The smallest power of two not below `nfft`, within [64, cap]; nfft < 2 gives 64.
std::size_t fft_length(std::size_t nfft, std::size_t cap) {
    if (nfft < 2) return 64;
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
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const double theta = -kTwoPi / static_cast<double>(m);
        const double step_re = std::cos(theta);
        const double step_im = std::sin(theta);
        const std::size_t half = m / 2;
        for (std::size_t start = 0; start < n; start += m) {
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
                const double next_re = w_re * step_re - w_im * step_im;
                w_im = w_re * step_im + w_im * step_re;
                w_re = next_re;
            }
        }
    }
}

// The tables that every transform of one run shares: the taper's weights and, stage by stage,
// the twiddles that fft_in_place's running recurrence reaches, so that a transform through them
// gives fft_radix2's bits without a cosine per sample or a rotation per butterfly.
struct FftTables {
    std::size_t n = 0;
    std::vector<double> weights;  // window_weight(window, i, n)
    std::vector<double> tw_re;    // the stage of half-length h at offset h - 1
    std::vector<double> tw_im;
};

FftTables fft_tables(std::size_t n, PsdWindow window) {
    FftTables t;
    t.n = n;
    t.weights.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.weights[i] = window_weight(window, i, n);
    t.tw_re.resize(n > 0 ? n - 1 : 0);
    t.tw_im.resize(t.tw_re.size());
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const double theta = -kTwoPi / static_cast<double>(m);
        const double step_re = std::cos(theta);
        const double step_im = std::sin(theta);
        const std::size_t half = m / 2;
        double w_re = 1.0;
        double w_im = 0.0;
        for (std::size_t k = 0; k < half; ++k) {
            t.tw_re[half - 1 + k] = w_re;
            t.tw_im[half - 1 + k] = w_im;
            const double next_re = w_re * step_re - w_im * step_im;
            w_im = w_re * step_im + w_im * step_re;
            w_re = next_re;
        }
    }
    return t;
}

// One butterfly of fft_in_place with the twiddle w.
inline void butterfly(const double* w_re, const double* w_im, double* a_re, double* a_im,
                      double* b_re, double* b_im) {
    const double t_re = *w_re * *b_re - *w_im * *b_im;
    const double t_im = *w_re * *b_im + *w_im * *b_re;
    *b_re = *a_re - t_re;
    *b_im = *a_im - t_im;
    *a_re += t_re;
    *a_im += t_im;
}

// Two neighbouring butterflies in the lanes of a vector of two doubles: the lanes compute as
// `butterfly` does, operation for operation (no fused multiply-add), so the bits are the same.
using Double2 = double __attribute__((vector_size(16)));
inline Double2 load2(const double* p) {
    Double2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store2(double* p, Double2 v) { std::memcpy(p, &v, sizeof v); }
inline void butterfly_pair(const double* w_re, const double* w_im, double* a_re, double* a_im,
                           double* b_re, double* b_im) {
    const Double2 wr = load2(w_re);
    const Double2 wi = load2(w_im);
    const Double2 br = load2(b_re);
    const Double2 bi = load2(b_im);
    const Double2 ar = load2(a_re);
    const Double2 ai = load2(a_im);
    const Double2 t_re = wr * br - wi * bi;
    const Double2 t_im = wr * bi + wi * br;
    store2(b_re, ar - t_re);
    store2(b_im, ai - t_im);
    store2(a_re, ar + t_re);
    store2(a_im, ai + t_im);
}

// fft_radix2 of the t.n samples at `segment` into re/im (t.n each) through the tables: the same
// operations in the same order, so the same result. False when a sample is not finite.
bool transform(const FftTables& t, const double* segment, double* re, double* im) {
    const std::size_t n = t.n;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(segment[i])) return false;
        sum += segment[i];
    }
    const double mean = sum / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = (segment[i] - mean) * t.weights[i];
        im[i] = 0.0;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const std::size_t half = m / 2;
        const double* const w_re = t.tw_re.data() + (half - 1);
        const double* const w_im = t.tw_im.data() + (half - 1);
        for (std::size_t start = 0; start < n; start += m) {
            double* const a_re = re + start;
            double* const a_im = im + start;
            double* const b_re = a_re + half;
            double* const b_im = a_im + half;
            if (half == 1) {
                butterfly(w_re, w_im, a_re, a_im, b_re, b_im);
                continue;
            }
            // Two butterflies at once: each lane does the scalar operations in their order.
            for (std::size_t k = 0; k < half; k += 2)
                butterfly_pair(w_re + k, w_im + k, a_re + k, a_im + k, b_re + k, b_im + k);
        }
    }
    return true;
}

}  // namespace

namespace {

// The number of grid points of resample_uniform, 0 when it gives nothing.
std::size_t grid_points(std::span<const double> times, std::span<const double> values, double fs) {
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0 || !(fs > 0.0)) return 0;
    const double first = times[0];
    const double last = times[m - 1];
    if (!(last > first)) return 0;
    const double count = std::floor(fs * (last - first)) + 1.0;
    if (!std::isfinite(count) || count < 8.0) return 0;
    return count > static_cast<double>(kMaxUniformPoints) ? kMaxUniformPoints
                                                          : static_cast<std::size_t>(count);
}

// resample_linear of the series at times[0] + i / fs, i < n, into out[0, n). While the times
// ascend the value at a grid time depends on that time alone, so runs of the grid interpolated
// on different workers give what one pass gives; each worker also checks its share of the times,
// and when one does not ascend (or is NaN) the grid is interpolated again in one pass.
void resample_into(std::span<const double> times, std::span<const double> values, double fs,
                   std::size_t n, double* out) {
    const std::size_t m = std::min(times.size(), values.size());
    const std::span<const double> t = times.first(m);
    const std::span<const double> v = values.first(m);
    const double first = t[0];
    std::atomic<bool> ascending{true};
    for_each_run(n, 1, [&](std::size_t begin, std::size_t end) {
        // This worker's share of the times, by the same fractions as its share of the grid.
        const std::size_t t_begin = m * begin / n;
        const std::size_t t_end = end == n ? m - 1 : m * end / n;
        for (std::size_t i = t_begin; i < t_end; ++i) {
            if (!(t[i + 1] >= t[i])) {
                ascending.store(false, std::memory_order_relaxed);
                return;
            }
        }
        constexpr std::size_t kBlock = 8192;
        std::vector<double> grid;
        grid.reserve(std::min(kBlock, end - begin));
        for (std::size_t b = begin; b < end; b += kBlock) {
            const std::size_t e = std::min(b + kBlock, end);
            grid.resize(e - b);
            for (std::size_t i = b; i < e; ++i) grid[i - b] = first + static_cast<double>(i) / fs;
            const std::vector<double> part = resample_linear(t, v, grid);
            std::copy(part.begin(), part.end(), out + b);
        }
    });
    if (ascending.load(std::memory_order_relaxed)) return;
    std::vector<double> grid(n);
    for (std::size_t i = 0; i < n; ++i) grid[i] = first + static_cast<double>(i) / fs;
    const std::vector<double> all = resample_linear(t, v, grid);
    std::copy(all.begin(), all.end(), out);
}

// A series on its uniform grid, in storage the workers fill without a zeroing pass first.
struct Grid {
    double t0 = 0.0;
    std::size_t size = 0;
    std::unique_ptr<double[]> x;
};

// The series resampled at fs when it gives at least n points.
std::optional<Grid> resample_at_least(std::span<const double> times, std::span<const double> values,
                                      double fs, std::size_t n) {
    const std::size_t points = grid_points(times, values, fs);
    if (points == 0 || points < n) return std::nullopt;
    Grid g;
    g.t0 = times[0];
    g.size = points;
    g.x.reset(new double[points]);
    resample_into(times, values, fs, points, g.x.get());
    return g;
}

}  // namespace

std::optional<UniformSeries> resample_uniform(std::span<const double> times,
                                              std::span<const double> values, double fs) {
    const std::size_t n = grid_points(times, values, fs);
    if (n == 0) return std::nullopt;
    try {
        UniformSeries out;
        out.t0 = times[0];
        out.values.resize(n);
        resample_into(times, values, fs, n, out.values.data());
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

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
        const std::optional<Grid> series = resample_at_least(times, values, fs, n);
        if (!series) return std::nullopt;
        const double* const x = series->x.get();
        const FftTables tables = fft_tables(n, window);
        double u = 0.0;
        for (const double w : tables.weights) u += w * w;
        const double scale = 2.0 / (fs * u);
        const std::size_t bins = n / 2;
        const std::size_t hop = n / 2;
        const std::size_t segments = (series->size - n) / hop + 1;

        // Every segment's scaled powers, each transformed on some worker; then every bin summed
        // over the accepted segments in their order, so the sums are the serial loop's.
        const std::unique_ptr<double[]> powers(new double[segments * bins]);
        std::vector<std::uint8_t> accepted(segments, 0);
        for_each_run(segments, n, [&](std::size_t first, std::size_t end) {
            std::vector<double> re(n);
            std::vector<double> im(n);
            for (std::size_t s = first; s < end; ++s) {
                if (!transform(tables, x + s * hop, re.data(), im.data())) continue;
                accepted[s] = 1;
                double* p = powers.get() + s * bins;
                for (std::size_t k = 1; k <= bins; ++k)
                    p[k - 1] = (re[k] * re[k] + im[k] * im[k]) * scale;
            }
        });
        const auto count =
            static_cast<std::size_t>(std::count(accepted.begin(), accepted.end(), std::uint8_t{1}));
        if (count == 0) return std::nullopt;
        std::vector<double> acc(bins, 0.0);
        constexpr std::size_t kBinBlock = 256;
        const std::size_t blocks = (bins + kBinBlock - 1) / kBinBlock;
        for_each_run(blocks, segments * kBinBlock, [&](std::size_t first, std::size_t end) {
            const std::size_t k0 = first * kBinBlock;
            const std::size_t k1 = std::min(end * kBinBlock, bins);
            for (std::size_t s = 0; s < segments; ++s) {
                if (!accepted[s]) continue;
                const double* p = powers.get() + s * bins;
                for (std::size_t k = k0; k < k1; ++k) acc[k] += p[k];
            }
        });
        PsdEstimate out;
        out.freqs.resize(bins);
        out.psd.resize(bins);
        for (std::size_t k = 1; k <= bins; ++k) {
            out.freqs[k - 1] = static_cast<double>(k) * fs / static_cast<double>(n);
            out.psd[k - 1] = acc[k - 1] / static_cast<double>(count);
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
        const std::optional<Grid> series = resample_at_least(times, values, fs, n);
        if (!series) return std::nullopt;
        const double* const x = series->x.get();
        const std::size_t m = series->size;
        const std::size_t c = max_columns < 2 ? 1 : max_columns;
        const std::size_t hop = std::max((m - n) / c + 1, n / 2);
        const std::size_t bins = n / 2;
        const std::size_t count = (m - n) / hop + 1;
        const FftTables tables = fft_tables(n, window);
        Spectrogram out;
        out.fs = fs;
        out.columns.resize(count);
        for_each_run(count, n, [&](std::size_t first, std::size_t end) {
            std::vector<double> re(n);
            std::vector<double> im(n);
            for (std::size_t j = first; j < end; ++j) {
                std::vector<float> column(bins, 0.0f);
                if (transform(tables, x + j * hop, re.data(), im.data())) {
                    for (std::size_t k = 1; k <= bins; ++k)
                        column[k - 1] = static_cast<float>(re[k] * re[k] + im[k] * im[k]);
                }
                out.columns[j] = std::move(column);
            }
        });
        out.t_first = series->t0 + static_cast<double>(n / 2) / fs;
        out.t_last = series->t0 + static_cast<double>((count - 1) * hop + n / 2) / fs;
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
        out.push_back(static_cast<float>(20.0 * std::log10(std::max(mag, 1e-9))));
    }
    return out;
}
