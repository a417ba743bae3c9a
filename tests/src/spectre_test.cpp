// The PSD and rainfall computations: effective lengths and range, the analysed period and slice,
// the spectrum cache and its keys, the spectrogram levels and pictures, and the picture cache
// with its textures.
#include "spectre.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <vector>

#include "base/i18n.hpp"
#include "motec.hpp"
#include "plot_curve.hpp"
#include "session.hpp"
#include "tests/support/fixtures.hpp"
#include "xy_window.hpp"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// "tone": 12 Hz sine sampled at 100 Hz over 0 … 60 s on the session's base; "short": 5 samples.
SessionData tone_session() {
    SessionData s;
    std::vector<double> t;
    Channel tone, shorty;
    tone.name = "tone";
    shorty.name = "short";
    // The 6000 samples are 0.01 s apart, so the last time is 59.99 s.
    for (std::size_t i = 0; i < 6000; ++i) {
        const double x = 0.01 * static_cast<double>(i);
        t.push_back(x);
        tone.values.push_back(std::sin(2.0 * std::numbers::pi * 12.0 * x));
    }
    shorty.values = {1, 2, 3, 4, 5};
    // Five samples at 1 Hz on a time base of their own: too few for a spectrum, which gives the
    // cache tests a curve that yields nothing.
    shorty.time = TimeBase(std::vector<double>{0, 1, 2, 3, 4});
    s.time = TimeBase(t);
    s.channels = {tone, shorty};
    return s;
}

// The refresh does more than fill in the values: the caches treat a refreshed curve as changed,
// and the tests call it again to force a recomputation.
PlotCurve curve_on(const SessionData& s, std::size_t channel) {
    PlotCurve c = new_curve(channel, Rgba{255, 0, 0, 255});
    refresh_curve_values(c, s);
    return c;
}

TEST(SpectreLengths, PowersOfTwoWithinTheirRanges) {
    struct Case {
        std::uint64_t asked;
        std::size_t psd, rain;
    };
    // The length asked for goes up to the next power of two and is then held within 256 to 16384
    // for the PSD and 64 to 4096 for the rainfall. So 100 becomes 128, which the PSD raises to
    // 256, and 10000 becomes 16384, which the rainfall cuts to 4096.
    const Case cases[] = {{0, 256, 64},         {1, 256, 64},         {100, 256, 128},
                          {1000, 1024, 1024},   {3000, 4096, 4096},   {10000, 16384, 4096},
                          {20000, 16384, 4096}, {16384, 16384, 4096}, {256, 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(psd_fft_length(c.asked), c.psd);
        EXPECT_EQ(rainfall_fft_length(c.asked), c.rain);
    }
    struct Range {
        float asked, used;
    };
    // The range is held within 20 to 140. NaN needs care, since its comparisons are all false and
    // a plain clamp would let it through; here it must give 20.
    for (const Range r : {Range{5, 20},
                          {200, 140},
                          {80, 80},
                          {20, 20},
                          {140, 140},
                          {std::numeric_limits<float>::quiet_NaN(), 20}}) {
        SCOPED_TRACE(r.asked);
        EXPECT_EQ(rainfall_range(r.asked), r.used);
    }
}

TEST(SpectrePeriod, FollowsOnlyAKnownPeriod) {
    // A period is used only when following is on and the period is known; in the other
    // combinations the whole series is analysed.
    EXPECT_TRUE(psd_period(true, std::nullopt).whole());
    EXPECT_TRUE(psd_period(false, std::pair{1.0, 2.0}).whole());
    const PsdPeriod p = psd_period(true, std::pair{1.0, 2.0});
    EXPECT_FALSE(p.whole());
    EXPECT_EQ(p.t0, 1.0);
    EXPECT_EQ(p.t1, 2.0);
    EXPECT_EQ(psd_period(false, std::nullopt).t1, kInf);
}

TEST(SpectreSlice, BoundsShiftAndOutsideThePeriod) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> v{0, 10, 20, 30, 40, 50, 60, 70};  // shorter than the times
    struct Case {
        const char* name;
        PsdPeriod period;
        double shift;
        std::size_t t_first, t_count, v_first, v_count;
    };
    // Both ends of a period are included, so 2 to 5 gives four samples. A shift of 2 s moves the
    // curve later, so the period 4 to 7 reads its own times 2 to 5. The whole period trims the
    // times to the 8 values, but a bounded one does not: 6 to 9 gives four times and only two
    // values.
    const Case cases[] = {
        {"whole", {}, 0.0, 0, 8, 0, 8},
        {"inside", {2.0, 5.0}, 0.0, 2, 4, 2, 4},
        {"shifted by 2 s", {4.0, 7.0}, 2.0, 2, 4, 2, 4},
        {"past the values", {6.0, 9.0}, 0.0, 6, 4, 6, 2},
        {"after the data", {20.0, 30.0}, 0.0, 10, 0, 8, 0},
        {"before the data", {-5.0, -1.0}, 0.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PsdSlice s = psd_slice(t, v, c.shift, c.period);
        EXPECT_EQ(s.times.size(), c.t_count);
        EXPECT_EQ(s.values.size(), c.v_count);
        // The slice points into `t` and `v`, so its address proves where it starts. An empty slice
        // has no first element, and its address is left unchecked.
        if (c.t_count > 0) {
            EXPECT_EQ(s.times.data(), t.data() + c.t_first);
        }
        if (c.v_count > 0) {
            EXPECT_EQ(s.values.data(), v.data() + c.v_first);
        }
    }
}

TEST(SpectrePsdCache, EqualsWelchOfTheSliceAndKeepsItsKey) {
    const SessionData s = tone_session();
    std::vector<PlotCurve> curves{curve_on(s, 0), curve_on(s, 1)};
    std::vector<PsdCacheEntry> cache;
    // The result counts the curves worked on, including the one too short to give a spectrum. That
    // empty result is cached as well, which is why the unchanged call further down returns 0.
    EXPECT_EQ(refresh_psd_cache(curves, cache, s, 1024, PsdWindow::Hann, {}), 2u);
    ASSERT_EQ(cache.size(), 2u);
    const double fs = estimate_sample_rate(s, s.channels[0]);
    EXPECT_NEAR(fs, 100.0, 1e-6);
    const auto whole = welch_psd(s.time, s.channels[0].values, 1024, PsdWindow::Hann, fs);
    ASSERT_TRUE(whole);
    EXPECT_EQ(cache[0].frequencies, whole->freqs);
    EXPECT_EQ(cache[0].psd, whole->psd);
    // The strongest bin is the tone's.
    const auto peak = std::max_element(cache[0].psd.begin(), cache[0].psd.end());
    // The bins are 100 / 1024, about 0.098 Hz, apart. The one nearest to 12 Hz is bin 123 at about
    // 12.01 Hz, well within the tolerance.
    EXPECT_NEAR(cache[0].frequencies[peak - cache[0].psd.begin()], 12.0, 0.1);
    EXPECT_TRUE(cache[1].frequencies.empty());  // too short

    // Nothing changed: nothing computed.
    EXPECT_EQ(refresh_psd_cache(curves, cache, s, 1024, PsdWindow::Hann, {}), 0u);
    struct Change {
        const char* name;
        std::size_t nfft;
        PsdWindow window;
        PsdPeriod period;
        std::size_t computed;
    };
    // The order of these steps matters: each is compared with the key left by the one before, and
    // the "same" steps count 0 only because they repeat their predecessor. A change of settings
    // concerns both curves, hence 2.
    const Change changes[] = {
        {"FFT length", 2048, PsdWindow::Hann, {}, 2},
        {"same again", 2048, PsdWindow::Hann, {}, 0},
        {"taper", 2048, PsdWindow::Hamming, {}, 2},
        {"period", 2048, PsdWindow::Hamming, {10.0, 40.0}, 2},
        {"same period", 2048, PsdWindow::Hamming, {10.0, 40.0}, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refresh_psd_cache(curves, cache, s, c.nfft, c.window, c.period), c.computed);
    }
    // The cache has just been left at 2048, Hamming and 10 to 40 s, so it must equal a direct
    // computation on that slice. The sample rate is still the one estimated for the whole channel.
    const PsdSlice slice = psd_slice(s.time, s.channels[0].values, 0.0, {10.0, 40.0});
    const auto part = welch_psd(slice.times, slice.values, 2048, PsdWindow::Hamming, fs);
    ASSERT_TRUE(part);
    EXPECT_EQ(cache[0].psd, part->psd);

    // A refreshed curve (another filter or calibration) recomputes even with the same count.
    refresh_curve_values(curves[0], s);
    // Only the first curve was refreshed, so the second keeps its entry.
    EXPECT_EQ(refresh_psd_cache(curves, cache, s, 2048, PsdWindow::Hamming, {10.0, 40.0}), 1u);
    // A period outside the data: no spectrum.
    refresh_psd_cache(curves, cache, s, 2048, PsdWindow::Hamming, {500.0, 600.0});
    EXPECT_TRUE(cache[0].frequencies.empty());
    // Fewer curves: the cache follows.
    curves.pop_back();
    refresh_psd_cache(curves, cache, s, 2048, PsdWindow::Hamming, {});
    EXPECT_EQ(cache.size(), 1u);
}

TEST(SpectrePsd, PlottedValuesAndHoverText) {
    // Zero has no logarithm, so zero and NaN are both drawn at a floor of -300 dB. The scale is
    // that of power, 10 log10: 100 gives 20 dB. Without decibels the value passes unchanged.
    EXPECT_EQ(psd_plot_value(0.0, true), -300.0);
    EXPECT_EQ(psd_plot_value(kNan, true), -300.0);
    EXPECT_DOUBLE_EQ(psd_plot_value(100.0, true), 20.0);
    EXPECT_EQ(psd_plot_value(2.5, false), 2.5);
    // `LANG` is shared by the whole program, so its value is put back at the end for the tests
    // that follow.
    const auto saved = LANG.load();
    LANG.store(1);
    // Language 1 writes a decimal point and language 0 a comma. Decibels carry an explicit sign,
    // and the minus is the character U+2212, not a hyphen.
    EXPECT_EQ(psd_hover_label(125.0, 3.21, true), "125.00 Hz\n+3.2 dB");
    EXPECT_EQ(psd_hover_label(125.0, 1.2341e-5, false), "125.00 Hz\n1.234e-5");
    LANG.store(0);
    EXPECT_EQ(psd_hover_label(125.0, -3.21, true), "125,00 Hz\n\u22123,2 dB");
    LANG.store(saved);
}

// Each column is one moment in time, with its bins from the lowest frequency up. Unequal lengths
// are allowed here, as one test needs them.
Spectrogram two_columns(std::vector<float> a, std::vector<float> b) {
    Spectrogram s;
    s.columns = {std::move(a), std::move(b)};
    s.fs = 8.0;
    s.t_first = 1.0;
    s.t_last = 2.0;
    return s;
}

// Pixels are stored row by row from the top, four bytes each.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::size_t width,
                                  std::size_t row, std::size_t col) {
    const std::uint8_t* p = &rgba[(row * width + col) * 4];
    return {p[0], p[1], p[2], p[3]};
}
std::array<std::uint8_t, 4> colour(double level) {
    const Rgba c = value_colormap(level);
    return {c[0], c[1], c[2], c[3]};
}

TEST(SpectreRainfallPicture, LevelsRowsAndMissingColumns) {
    // Column 0: bins of 1, 1e-4, 1e-8 (0, -40, -80 dB); column 1 held a missing value (zeros).
    const auto cells = rainfall_cells(two_columns({1.0f, 1e-4f, 1e-8f}, {0.0f, 0.0f, 0.0f}));
    // The levels are decibels, and the strongest bin of the whole picture, here 1.0 or 0 dB,
    // serves as the reference for the colours.
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->columns, 2u);
    EXPECT_EQ(cells->bins, 3u);
    EXPECT_NEAR(cells->max_db, 0.0, 1e-9);
    EXPECT_EQ(cells->first_time, 1.0);
    std::vector<std::uint8_t> rgba;
    rainfall_pixels(*cells, 80.0f, rgba);
    ASSERT_EQ(rgba.size(), 2u * 3u * 4u);
    // The bottom row is the lowest bin, the top row the highest.
    EXPECT_EQ(pixel(rgba, 2, 2, 0), colour(1.0));
    // The colour level is 1 + (dB - maximum) / range: -40 dB over a range of 80 gives 0.5, and -80
    // dB gives 0.
    EXPECT_EQ(pixel(rgba, 2, 1, 0), colour(0.5));
    EXPECT_EQ(pixel(rgba, 2, 0, 0), colour(0.0));
    // The zeros of the missing column are drawn as the lowest level and leave the maximum
    // unchanged.
    for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(pixel(rgba, 2, row, 1), colour(0.0));
    // Over 40 dB the middle bin is already at the bottom.
    rainfall_pixels(*cells, 40.0f, rgba);
    EXPECT_EQ(pixel(rgba, 2, 1, 0), colour(0.0));
    // Every column missing: every cell is the maximum.
    const auto flat = rainfall_cells(two_columns({0.0f, 0.0f}, {0.0f, 0.0f}));
    ASSERT_TRUE(flat);
    rainfall_pixels(*flat, 80.0f, rgba);
    // The picture is 2 by 2, so `i / 2` is the row and `i % 2` the column.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pixel(rgba, 2, i / 2, i % 2), colour(1.0));
    EXPECT_EQ(colour(1.0), (std::array<std::uint8_t, 4>{224, 58, 58, 190}));
    // Columns of unequal length are refused.
    EXPECT_FALSE(rainfall_cells(two_columns({1.0f}, {1.0f, 2.0f})));
}

// A texture maker that keeps the pictures it was given and counts the live handles.
struct Textures {
    std::vector<RainfallPicture> made;
    // The count is held by a shared pointer because textures can outlive this struct: the tests
    // declare their cache before it, so the cache is destroyed after it and the deleters still run
    // then.
    std::shared_ptr<int> live = std::make_shared<int>(0);
    RainfallTextureMaker maker() {
        // The maker refers to this struct and must be called only while it exists; the textures it
        // returns hold just the counter.
        return [this](RainfallPicture&& p) -> std::shared_ptr<void> {
            made.push_back(std::move(p));
            ++*live;
            std::shared_ptr<int> counter = live;
            // The handle is a number dressed as a pointer and is not dereferenced. The picture is
            // stored first, so the number is at least 1; a null handle would look like a maker
            // that failed.
            return std::shared_ptr<void>(reinterpret_cast<void*>(made.size()),
                                         [counter](void*) { --*counter; });
        };
    }
};

TEST(SpectreRainfallCache, KeysRemapAndTextureLifetime) {
    const SessionData s = tone_session();
    std::vector<PlotCurve> curves{curve_on(s, 0), curve_on(s, 1)};
    std::vector<RainfallCacheEntry> cache;
    Textures tex;
    RainfallRefresh r = refresh_rainfall_cache(curves, cache, s, 256, 80.0f, tex.maker());
    EXPECT_EQ(r.computed, 2u);
    ASSERT_EQ(cache.size(), 2u);
    ASSERT_TRUE(cache[0].texture);
    EXPECT_FALSE(cache[1].texture);  // too short
    EXPECT_EQ(*tex.live, 1);
    EXPECT_NEAR(cache[0].sample_rate, 100.0, 1e-6);
    ASSERT_EQ(tex.made.size(), 1u);
    // The picture has 128 rows, half the FFT length of 256.
    EXPECT_EQ(tex.made[0].height, 128);
    EXPECT_EQ(static_cast<std::size_t>(tex.made[0].width), cache[0].cells->columns);

    // The kept entry stays; the one without a texture is tried again.
    r = refresh_rainfall_cache(curves, cache, s, 256, 80.0f, tex.maker());
    // The one computed is the short curve. Unlike the PSD cache, which keeps an empty result, this
    // one tries again at each call as long as there is no texture.
    EXPECT_EQ(r.computed, 1u);
    EXPECT_EQ(r.remapped, 0u);
    // Another range remaps the kept cells into the picture a recomputation gives.
    r = refresh_rainfall_cache(curves, cache, s, 256, 40.0f, tex.maker());
    // The range affects only the colours, so the stored levels are mapped again without a new FFT.
    // The short curve has no levels and is not counted.
    EXPECT_EQ(r.remapped, 1u);
    // A new texture was made, yet one is alive: the old one was released when it was replaced.
    EXPECT_EQ(*tex.live, 1);
    std::vector<RainfallCacheEntry> fresh;
    Textures tex2;
    refresh_rainfall_cache(curves, fresh, s, 256, 40.0f, tex2.maker());
    ASSERT_EQ(tex2.made.size(), 1u);
    EXPECT_EQ(tex.made.back().rgba, tex2.made[0].rgba);
    // Another FFT length, or refreshed values, computes again and lets the old texture go.
    r = refresh_rainfall_cache(curves, cache, s, 512, 40.0f, tex.maker());
    // Two again: the tone under its new key, and the short curve that is retried every time.
    EXPECT_EQ(r.computed, 2u);
    EXPECT_EQ(*tex.live, 1);
    refresh_curve_values(curves[0], s);
    r = refresh_rainfall_cache(curves, cache, s, 512, 40.0f, tex.maker());
    EXPECT_EQ(r.computed, 2u);
    EXPECT_EQ(*tex.live, 1);
    // A maker that fails leaves no texture and no cells.
    refresh_curve_values(curves[0], s);
    // An empty pointer is how a maker reports failure. The old texture must go as well, otherwise
    // the picture of outdated values would stay on screen.
    refresh_rainfall_cache(curves, cache, s, 512, 40.0f,
                           [](RainfallPicture&&) { return std::shared_ptr<void>(); });
    EXPECT_FALSE(cache[0].texture);
    EXPECT_FALSE(cache[0].cells);
    EXPECT_EQ(*tex.live, 0);
}

TEST(SpectreRainfall, SpanOfThePictures) {
    SessionData s = tone_session();
    const double end = s.time.back();
    // The zoom is used only when following is on and it has a length. Not following, or a zoom
    // from 20 to 20, falls back to the whole session, 0 to 59.99 s.
    EXPECT_EQ(rainfall_span(s, true, std::nullopt), (std::pair{0.0, end}));
    EXPECT_EQ(rainfall_span(s, true, std::pair{10.0, 20.0}), (std::pair{10.0, 20.0}));
    EXPECT_EQ(rainfall_span(s, false, std::pair{10.0, 20.0}), (std::pair{0.0, end}));
    EXPECT_EQ(rainfall_span(s, true, std::pair{20.0, 20.0}), (std::pair{0.0, end}));
    s.time = TimeBase(std::vector<double>{3.0});
    // A single sample has no duration, so the span becomes 0 to 1 and not 3 to 3, which would have
    // no width.
    EXPECT_EQ(rainfall_span(s, false, std::nullopt), (std::pair{0.0, 1.0}));
}

TEST(SpectreMotecSample, PsdOfASuspensionChannelEqualsWelchOfItsSlices) {
    const auto path = std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    // The recording is a fixture that may be absent, in which case the test is skipped and does
    // not fail.
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < s->channels.size(); ++i)
        if (s->channels[i].name == "Susp Pos FL") index = i;
    ASSERT_TRUE(index);
    const Channel& ch = s->channels[*index];
    const double fs = estimate_sample_rate(*s, ch);
    EXPECT_NEAR(fs, 100.0, 1e-6);
    std::vector<PlotCurve> curves{curve_on(*s, *index)};
    // Both spans are views, so the curves and the session must stay alive and unrefreshed while
    // they are used.
    const std::span<const double> times = curve_time(curves[0], *s);
    const std::span<const double> values = curve_values(curves[0], *s);
    // The zoom takes 30 s on either side of the middle of the recording.
    const double mid = 0.5 * (times.front() + times.back());
    struct Case {
        const char* name;
        PsdPeriod period;
    };
    for (const Case& c : {Case{"whole series", {}}, Case{"60 s zoom", {mid - 30.0, mid + 30.0}}}) {
        SCOPED_TRACE(c.name);
        // The cache is new for each case, so the zoomed spectrum cannot be a leftover of the whole
        // one.
        std::vector<PsdCacheEntry> cache;
        refresh_psd_cache(curves, cache, *s, 1024, PsdWindow::Hann, c.period);
        const PsdSlice slice = psd_slice(times, values, 0.0, c.period);
        const auto expected = welch_psd(slice.times, slice.values, 1024, PsdWindow::Hann, fs);
        ASSERT_TRUE(expected);
        ASSERT_FALSE(cache[0].psd.empty());
        EXPECT_EQ(cache[0].frequencies, expected->freqs);
        // The comparison is bit for bit, stricter than `==`, which takes -0 and +0 as equal.
        EXPECT_EQ(0, std::memcmp(cache[0].psd.data(), expected->psd.data(),
                                 expected->psd.size() * sizeof(double)));
    }
}

}  // namespace
