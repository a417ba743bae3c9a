// Uniform resampling, the radix-2 FFT, the Welch PSD, spectrogram columns and decibels.
#include "signal/fourier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// Times 0, 1/fs, ... for n points and values f(t).
template <class F>
std::pair<std::vector<double>, std::vector<double>> sampled(std::size_t n, double fs, F f) {
    std::vector<double> t(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing the index by fs, instead of adding 1/fs repeatedly, keeps rounding errors from
        // building up over long records.
        t[i] = static_cast<double>(i) / fs;
        v[i] = f(t[i]);
    }
    return {t, v};
}

TEST(ResampleUniform, RefusesAndCounts) {
    struct Case {
        const char* name;
        std::vector<double> t, v;
        double fs;
        std::size_t points;  // 0: nothing
    };
    // The expected count is the whole part of span × fs, plus one for the starting point: 0.7 s at
    // 10 Hz gives 7 + 1 = 8. The six-point case has valid times and a valid rate, so it is refused
    // for its length alone. NaN needs its own row because a comparison such as fs <= 0 is false
    // for it.
    const Case cases[] = {
        {"empty", {}, {}, 10.0, 0},
        {"fs zero", {0, 1}, {0, 1}, 0.0, 0},
        {"fs negative", {0, 1}, {0, 1}, -5.0, 0},
        {"fs NaN", {0, 1}, {0, 1}, kNaN, 0},
        {"last not after first", {1, 1}, {0, 1}, 10.0, 0},
        {"six points", {0, 1}, {0, 1}, 5.0, 0},
        {"eight points", {0, 0.7}, {0, 1}, 10.0, 8},
        {"eleven points", {0, 1}, {0, 1}, 10.0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = resample_uniform(c.t, c.v, c.fs);
        if (c.points == 0) {
            EXPECT_FALSE(r);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->values.size(), c.points);
            EXPECT_DOUBLE_EQ(r->t0, c.t[0]);
        }
    }
}

TEST(ResampleUniform, InterpolatesCapsAndKeepsGaps) {
    const std::vector<double> t{10, 11, 12, 13};
    const std::vector<double> v{0, 10, kNaN, 30};
    const auto r = resample_uniform(t, v, 4.0);
    ASSERT_TRUE(r);
    // Three seconds at 4 Hz make 12 steps and 13 points, with point i at 10 + i/4 s. Point 1 is at
    // 10.25 s, a quarter of the way from 0 to 10, hence 2.5.
    ASSERT_EQ(r->values.size(), 13u);
    EXPECT_DOUBLE_EQ(r->values[1], 2.5);
    EXPECT_DOUBLE_EQ(r->values[3], 7.5);
    EXPECT_TRUE(std::isnan(r->values[4]));  // starts the segment that ends on the NaN
    EXPECT_TRUE(std::isnan(r->values[5]));  // next to the NaN
    // Point 11 is at 12.75 s, between the NaN and 30. Point 12 falls on the last sample, so it is
    // finite again.
    EXPECT_TRUE(std::isnan(r->values[11]));
    EXPECT_DOUBLE_EQ(r->values[12], 30.0);
    // A long fast span is cut to its beginning.
    const std::vector<double> tl{0, 1000}, vl{0, 1000};
    // 1000 s at 10 kHz asks for 10,000,001 points, more than the cap allows.
    const auto capped = resample_uniform(tl, vl, 10'000.0);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->values.size(), kMaxUniformPoints);
    // The values equal their times here, so the last one shows that the step is still 1/fs: the
    // cap shortens the span and does not stretch the grid.
    EXPECT_NEAR(capped->values.back(), (kMaxUniformPoints - 1) / 10'000.0, 1e-9);
}

TEST(FftRadix2, MatchesNaiveDft) {
    for (const PsdWindow w : {PsdWindow::Hann, PsdWindow::Hamming, PsdWindow::Rect}) {
        for (const std::size_t n :
             {std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{64}, std::size_t{256}}) {
            SCOPED_TRACE(n);
            std::vector<double> x(n);
            // The quadratic phase spreads energy over many bins, and the ramp gives the input a
            // nonzero mean, so a transform that skipped the mean removal would not match.
            for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * i * i) + 0.1 * i;
            std::vector<double> re(n, 0.0), im(n, 0.0);
            ASSERT_TRUE(fft_radix2(x, w, re, im));
            // Naive transform of the same mean-removed, windowed input.
            double mean = 0;
            for (double v : x) mean += v / n;
            for (std::size_t k = 0; k < n; ++k) {
                std::complex<double> s = 0;
                for (std::size_t j = 0; j < n; ++j) {
                    double weight = 1.0;
                    // A single point would divide by n - 1 = 0 below, so it keeps weight 1.
                    if (n > 1 && w != PsdWindow::Rect) {
                        // The denominator n - 1 makes the window symmetric: the first and last
                        // points both get c = 1, which is weight 0 for Hann and 0.08 for Hamming.
                        const double c = std::cos(2 * kPi * j / (n - 1));
                        weight = w == PsdWindow::Hann ? 0.5 - 0.5 * c : 0.54 - 0.46 * c;
                    }
                    // The product starts with a double, so j * k / n is never an integer division,
                    // which would truncate the phase.
                    s += (x[j] - mean) * weight * std::polar(1.0, -2 * kPi * j * k / n);
                }
                EXPECT_NEAR(re[k], s.real(), 1e-9);
                EXPECT_NEAR(im[k], s.imag(), 1e-9);
            }
        }
    }
}

TEST(FftRadix2, ConstantNonFiniteAndPadding) {
    std::vector<double> re(64, 7.0), im(64, 7.0);
    const std::vector<double> constant(64, 3.5);
    // The buffers start at 7, so zeros in them prove that the transform wrote every bin.
    ASSERT_TRUE(fft_radix2(constant, PsdWindow::Rect, re, im));
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_NEAR(re[k], 0.0, 1e-12);
        EXPECT_NEAR(im[k], 0.0, 1e-12);
    }
    // Refused segments leave the buffers as they were.
    for (const double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        std::vector<double> seg(64, 1.0);
        seg[40] = bad;
        std::vector<double> r(64, 7.0), i(64, 7.0);
        EXPECT_FALSE(fft_radix2(seg, PsdWindow::Hann, r, i));
        EXPECT_EQ(r, std::vector<double>(64, 7.0));
        EXPECT_EQ(i, std::vector<double>(64, 7.0));
    }
    // Zero padding: 3 samples {1, 2, 3} (mean 2) into zeroed buffers of 4 -> {-1, 0, 1, 0}.
    std::vector<double> r(4, 0.0), i(4, 0.0);
    // The mean is taken over the 3 samples, not the 4 buffer slots. Bin 1 is then -1 + 1·(-1) =
    // -2.
    ASSERT_TRUE(fft_radix2(std::vector<double>{1, 2, 3}, PsdWindow::Rect, r, i));
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], -2, 1e-12);
    EXPECT_NEAR(i[1], 0, 1e-12);
    EXPECT_NEAR(r[2], 0, 1e-12);
    // A buffer that is not a power of two, or shorter than the segment, is refused.
    std::vector<double> r3(3), i3(3);
    // The buffer is long enough for the segment, so only its length of 3 can cause the refusal. In
    // the next check the length 4 is a power of two, and only the shortness counts.
    EXPECT_FALSE(fft_radix2(std::vector<double>{1, 2, 3}, PsdWindow::Rect, r3, i3));
    EXPECT_FALSE(fft_radix2(std::vector<double>(8, 1.0), PsdWindow::Rect, r, i));
}

TEST(WelchPsd, LengthFromNfft) {
    const auto [t, v] = sampled(200'000, 1000.0, [](double x) { return std::sin(x * 40); });
    struct Case {
        std::size_t nfft, bins;
    };
    for (const Case c :
         {Case{100, 64}, Case{1, 32}, Case{0, 32}, Case{64, 32}, Case{100'000, 32768}}) {
        SCOPED_TRACE(c.nfft);
        const auto r = welch_psd(t, v, c.nfft, PsdWindow::Hann, 1000.0);
        ASSERT_TRUE(r);
        // There are N/2 bins, where N is nfft rounded up to a power of two and kept within limits:
        // 100 gives N = 128 and 64 bins, 0 and 1 give N = 64, and 100,000 stops at N = 65,536.
        EXPECT_EQ(r->psd.size(), c.bins);
        EXPECT_EQ(r->freqs.size(), c.bins);
        // The zero frequency is left out, so entry i holds bin i + 1. With 64 bins the first is
        // 1000/128 = 7.8125 Hz and the last is fs/2.
        EXPECT_DOUBLE_EQ(r->freqs.front(), 1000.0 / (2 * c.bins));
        EXPECT_DOUBLE_EQ(r->freqs.back(), 500.0);
    }
    const auto s = spectrogram(t, v, 10'000, 4096, PsdWindow::Hann, 1000.0);
    ASSERT_TRUE(s);
    // The spectrogram has a lower ceiling than the PSD: 10,000 would round up to 16,384, but 4096
    // bins mean N = 8192.
    EXPECT_EQ(s->columns.front().size(), 4096u);
}

TEST(WelchPsd, CosineAtABinAndSegmentCount) {
    const double fs = 256.0, a = 3.0;
    const std::size_t n = 64, k = 5;
    // Exactly N points, N + N/2 - 1 and N + N/2: one, one and two segments. The cosine sits on
    // bin k of every segment (a shift of N/2 only flips its sign).
    for (const std::size_t points : {n, n + n / 2 - 1, n + n / 2}) {
        SCOPED_TRACE(points);
        const auto [t, v] =
            sampled(points, fs, [&](double x) { return a * std::cos(2 * kPi * (k * fs / n) * x); });
        const auto r = welch_psd(t, v, n, PsdWindow::Rect, fs);
        ASSERT_TRUE(r);
        // Index k - 1 is bin k. There |X| = aN/2 = 96, and the one-sided density 2·96²/(fs·N) is
        // 1.125, the same as a²N/(2fs).
        EXPECT_NEAR(r->psd[k - 1], a * a * n / (2 * fs), 1e-9);
        EXPECT_NEAR(r->psd[k + 2], 0.0, 1e-9);
    }
    // Fewer than N points: nothing.
    const auto [t, v] = sampled(n - 1, fs, [](double) { return 1.0; });
    EXPECT_FALSE(welch_psd(t, v, n, PsdWindow::Rect, fs));
}

TEST(WelchPsd, NanSegmentsAreSkipped) {
    const double fs = 64.0;
    // Five half-overlapping segments of 64 over 192 points; a NaN at 10 touches only the first.
    auto [t, v] = sampled(192, fs, [](double x) { return std::sin(2 * kPi * 4 * x); });
    const auto clean = welch_psd(t, v, 64, PsdWindow::Hann, fs);
    v[10] = kNaN;
    // The average must divide by the four segments used; dividing by five would make the result 20
    // % too low.
    const auto with_nan = welch_psd(t, v, 64, PsdWindow::Hann, fs);
    ASSERT_TRUE(clean && with_nan);
    // The other four segments are copies in phase of one another (period 16 points, hop 32).
    for (std::size_t k = 0; k < 32; ++k) EXPECT_NEAR(with_nan->psd[k], clean->psd[k], 1e-9);

    const auto s = spectrogram(t, v, 64, 100, PsdWindow::Hann, fs);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->columns.size(), 5u);  // hop max(128/100 + 1, 32) = 32
    // A skipped segment still takes up a column, filled with zeros, so later columns keep their
    // place in time.
    EXPECT_EQ(s->columns[0], std::vector<float>(32, 0.0f));
    // Index 3 is bin 4, which is 4 Hz at 1 Hz per bin: the frequency of the sine.
    EXPECT_GT(s->columns[1][3], 1.0f);
    // Column times are segment centres: the first is 32 points in, at 0.5 s, and the last segment
    // starts at 128, so its centre is at 2.5 s.
    EXPECT_DOUBLE_EQ(s->t_first, 32 / fs);
    EXPECT_DOUBLE_EQ(s->t_last, (128 + 32) / fs);
    EXPECT_DOUBLE_EQ(s->fs, fs);

    std::vector<double> all_nan(v.size(), kNaN);
    EXPECT_FALSE(welch_psd(t, all_nan, 64, PsdWindow::Hann, fs));
}

TEST(Spectrogram, FrameCountBoundedByMaxColumns) {
    const auto [t, v] = sampled(10'000, 100.0, [](double x) { return std::sin(x); });
    for (const std::size_t c :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        SCOPED_TRACE(c);
        const auto s = spectrogram(t, v, 64, c, PsdWindow::Rect, 100.0);
        ASSERT_TRUE(s);
        // A limit of 0 counts as 1. For 3 columns the hop is 9936/3 + 1 = 3313, which gives 3
        // frames; without the + 1 a fourth would fit.
        EXPECT_LE(s->columns.size(), std::max<std::size_t>(c, 1));
        EXPECT_GE(s->columns.size(), 1u);
    }
}

TEST(MagnitudeDb, FloorAndLevel) {
    const std::vector<double> zero(16, 0.0);
    // Silence gives the floor of -180 dB instead of the logarithm of zero.
    EXPECT_EQ(magnitude_db(zero, zero, 1.0), std::vector<float>(8, -180.0f));
    std::vector<double> re(4, 0.0), im(4, 0.0);
    re[1] = 3;
    im[1] = 4;  // |X_1| = 5
    const auto db = magnitude_db(re, im, 0.5);
    ASSERT_EQ(db.size(), 2u);
    // Entry 0 is bin 1, as in the PSD. A ratio of 5 / 0.5 = 10 is 20 dB.
    EXPECT_NEAR(db[0], 20.0, 1e-5);
    EXPECT_FLOAT_EQ(db[1], -180.0f);
}

}  // namespace
