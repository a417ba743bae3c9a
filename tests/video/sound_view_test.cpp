// The estimator window's computations: its texts, the spectrum view at an instant, the
// rainfall's columns (which a moved cursor reuses), its path, displayed bins and picture.
#include "video/sound_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "base/i18n.hpp"
#include "views/xy_window.hpp"

namespace {

constexpr double kPi = std::numbers::pi;

struct Lang {
    explicit Lang(std::uint8_t l) : saved(LANG.load()) { LANG = l; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

// `seconds` of sound at 22050 Hz from a function of time (full scale = 1).
AudioPcm synth(double seconds, const std::function<double(double)>& f) {
    AudioPcm pcm;
    pcm.path = "synth.mp4";
    const auto n = static_cast<std::size_t>(seconds * pcm.rate);
    pcm.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        pcm.samples[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(f(static_cast<double>(i) / pcm.rate), -1.0, 0.999) * 32767.0));
    return pcm;
}

// A 100 Hz engine: the fundamental and its harmonics up to 600 Hz, equally strong.
double engine(double t) {
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += 0.1 * std::sin(2.0 * kPi * 100.0 * h * t);
    return v;
}

}  // namespace

TEST(SoundWindowTexts, BothLanguages) {
    struct Case {
        std::uint8_t lang;
        float fraction;
        const char* text;
    } cases[] = {
        {1, 0.456f, "Decoding the sound… 46%"},
        {0, 0.456f, "Décodage du son… 46 %"},
        {1, 0.0f, "Decoding the sound… 0%"},
        {1, 1.0f, "Decoding the sound… 100%"},
    };
    for (const Case& c : cases) {
        Lang l(c.lang);
        EXPECT_EQ(sound_decoding_text(c.fraction), c.text);
    }
    struct Label {
        double hz;
        const char* text;
    } labels[] = {{0.5, "0.50 Hz"}, {88.0, "88 Hz"}, {1.0, "1 Hz"}, {0.999, "1.00 Hz"},
                  {0.0, ""},        {-3.0, ""},      {std::nan(""), ""}};
    for (const Label& c : labels) EXPECT_EQ(rainfall_frequency_label(c.hz), c.text) << c.hz;

    SpectrumView v;
    v.fundamental = 50.0;
    v.bin_width = 22050.0 / 2048.0;
    Lang en(1);
    EXPECT_EQ(comb_label(v, 4),
              "Harmonic comb at this instant: 50 Hz, i.e. 1500 rpm · resolution 10.8 Hz");
    LANG = 0;
    EXPECT_EQ(comb_label(v, 4), "Peigne harmonique à cet instant : 50 Hz, soit 1500 tr/min · "
                                "résolution 10,8 Hz");
}

TEST(SpectrumView, TheCombAndThePlottedBins) {
    const AudioPcm pcm = synth(2.0, engine);
    AnalyseurConfig a;  // 2048, 30 … 300 Hz
    const auto v = spectrum_view(pcm, a, 1.0);
    ASSERT_TRUE(v);
    const double df = 22050.0 / 2048.0;
    EXPECT_DOUBLE_EQ(v->bin_width, df);
    // Level indices 0 (⌊30 / Δf⌋ − 2 < 0) up to ⌈300 / Δf⌉ + 1 = 29, at (j + 1) Δf.
    ASSERT_EQ(v->hz.size(), 29u);
    EXPECT_DOUBLE_EQ(v->hz.front(), df);
    EXPECT_DOUBLE_EQ(v->hz.back(), 29.0 * df);
    EXPECT_NEAR(v->fundamental, 100.0, 1.5);
    // Harmonics 2 and 3 fall inside the plotted 10.8 … 312 Hz.
    ASSERT_EQ(v->harmonic_hz.size(), 2u);
    EXPECT_NEAR(v->harmonic_hz[0], 2.0 * v->fundamental, 1e-9);
    EXPECT_GT(v->fundamental_db, -30.0);

    a.pics_min = 150.0;
    a.pics_max = 1000.0;
    const auto high = spectrum_view(pcm, a, 1.0);
    ASSERT_TRUE(high);
    EXPECT_EQ(high->hz.size(), static_cast<std::size_t>(std::ceil(1000.0 / df) + 1.0) -
                                   static_cast<std::size_t>(std::floor(150.0 / df) - 2.0));
    EXPECT_GE(high->fundamental, 150.0) << "the comb cannot go below the studied range";

    // Outside the sound (the window would reach before the first or past the last sample) and
    // an FFT length that is not a power of two: nothing.
    EXPECT_FALSE(spectrum_view(pcm, AnalyseurConfig{}, 0.0));
    EXPECT_FALSE(spectrum_view(pcm, AnalyseurConfig{}, 5.0));
    AnalyseurConfig odd;
    odd.nfft = 1000;
    EXPECT_FALSE(spectrum_view(pcm, odd, 1.0));
}

TEST(RainfallColumns, IndexAndDuration) {
    EXPECT_DOUBLE_EQ(rainfall_column_s(10.0), 0.0625);
    EXPECT_DOUBLE_EQ(rainfall_column_s(0.0), 0.001);
    EXPECT_DOUBLE_EQ(rainfall_column_s(std::nan("")), 0.001);
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    struct Case {
        double t;
        std::optional<std::int64_t> k;
    } cases[] = {
        {1.0, 16},
        {0.0624, 0},
        {-0.01, -1},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, hi},
        {-1e300, lo + 160},
    };
    for (const Case& c : cases) EXPECT_EQ(newest_column(c.t, 0.0625), c.k) << c.t;
}

TEST(RainfallCache, AMovedCursorComputesOnlyTheNewColumns) {
    const AudioPcm pcm = synth(12.0, engine);
    AnalyseurConfig a;
    a.mode = AnalyseurMode::Rainfall;  // 10 s: columns of 62.5 ms
    RainfallCache cache;
    RainfallTrack key;
    std::size_t spectra = 0;
    const ColumnSpectrum counting = [&](double t) {
        ++spectra;
        return sound_spectrum_at(pcm, a.nfft, t);
    };
    auto update = [&](double t) { return update_rainfall(cache, key, pcm, a, t, counting); };

    EXPECT_EQ(update(11.0), 160u);
    EXPECT_EQ(cache.columns.size(), 160u);
    EXPECT_EQ(cache.columns.rbegin()->first, 176);  // ⌊11 / 0.0625⌋
    ASSERT_EQ(cache.tracked.size(), 160u);
    for (double f : cache.tracked) EXPECT_NEAR(f, 100.0, 2.0);
    EXPECT_EQ(update(11.0), 0u) << "the same frame again computes nothing";
    EXPECT_EQ(update(11.0 + 0.0625), 1u) << "one column scrolled in";
    EXPECT_EQ(cache.columns.size(), 160u);
    EXPECT_EQ(cache.columns.begin()->first, 177 - 159);
    EXPECT_EQ(update(11.0), 1u) << "back by one: the older column it dropped comes back";
    EXPECT_EQ(spectra, 162u);

    // Near the start, the columns before the sound are kept empty.
    update(2.0);
    EXPECT_TRUE(cache.columns.at(0).empty());
    EXPECT_TRUE(cache.columns.at(-100).empty());
    EXPECT_FALSE(cache.columns.at(32).empty());
    EXPECT_TRUE(std::isnan(cache.tracked.back())) << "the oldest column lies before the sound";

    // A new key (FFT length, column duration or sound) empties the cache.
    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"nfft", [&] { a.nfft = 4096; }},
        {"duree_s", [&] { a.duree_s = 20.0; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        EXPECT_EQ(update(2.0), 160u);
    }
    AudioPcm other = pcm;
    other.path = "other.mp4";
    EXPECT_EQ(update_rainfall(cache, key, other, a, 2.0, counting), 160u);

    // A cursor that is not a time shows no column and computes none.
    EXPECT_EQ(update_rainfall(cache, key, other, a, std::nan(""), counting), 0u);
    EXPECT_TRUE(cache.tracked.empty());
    // A saturated newest column is still worked out without overflow (all outside the sound).
    EXPECT_EQ(update_rainfall(cache, key, other, a, 1e300, counting), 160u);
    EXPECT_TRUE(cache.columns.rbegin()->second.empty());
}

TEST(RainfallCache, TheStudiedRangeMovesThePathWithoutNewColumns) {
    const AudioPcm pcm = synth(12.0, engine);
    AnalyseurConfig a;
    RainfallCache cache;
    RainfallTrack key;
    update_rainfall(cache, key, pcm, a, 11.0);
    ASSERT_FALSE(cache.tracked.empty());
    EXPECT_NEAR(cache.tracked.front(), 100.0, 2.0);
    a.pics_min = 150.0;
    a.pics_max = 400.0;
    EXPECT_EQ(update_rainfall(cache, key, pcm, a, 11.0), 0u);
    EXPECT_NEAR(cache.tracked.front(), 200.0, 4.0);
}

TEST(RainfallBins, TheDisplayedBins) {
    const double df = 22050.0 / 2048.0;
    struct Case {
        std::uint64_t nfft;
        double pics_min, pics_max, df;
        RainfallBins bins;
    } cases[] = {
        {2048, 30, 300, df, {1, 27}},      // ⌊2.8⌋ = 2 → 1; ⌈27.9⌉ − 1
        {2048, 5, 10, df, {0, 2}},         // at least 2 bins
        {2048, 0, 300, df, {0, 28}},       // a bottom bin of 0 counts as 1
        {2048, 30, 1e9, df, {1, 1023}},    // at most N/2 − lo
        {2048, 20000, 30000, df, {1022, 2}},  // lo at most N/2 − 2
        {8, 0, 1e9, 1.0, {0, 4}},
        {4, 5, 10, 1.0, {0, 2}},
        {2, 5, 10, 1.0, {0, 0}},  // too short to show
        {2048, 30, 300, 0.0, {0, 0}},
    };
    for (const Case& c : cases) {
        const RainfallBins b = rainfall_bins(c.nfft, c.pics_min, c.pics_max, c.df);
        EXPECT_EQ(b.lo, c.bins.lo) << c.nfft << " " << c.pics_min << " " << c.pics_max;
        EXPECT_EQ(b.count, c.bins.count) << c.nfft << " " << c.pics_min << " " << c.pics_max;
    }
}

TEST(SoundRainfallPicture, LevelsToColoursNewestOnTop) {
    RainfallCache cache;
    cache.columns[10] = {0.0f, -40.0f, -80.0f, -200.0f};
    cache.columns[9] = {};  // outside the sound
    SoundRainfallPicture p;
    rainfall_picture(cache, 10, {1, 3}, 80.0f, p);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 160);
    ASSERT_EQ(p.rgba.size(), 3u * 160u * 4u);
    auto pixel = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 3 + static_cast<std::size_t>(x)) * 4;
        return Rgba{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
    };
    EXPECT_EQ(pixel(0, 0), value_colormap(0.5));  // bin 1: −40 dB of 80
    EXPECT_EQ(pixel(1, 0), value_colormap(0.0));
    EXPECT_EQ(pixel(2, 0), value_colormap(0.0)) << "below the range: the bottom colour";
    const Rgba background{16, 19, 25, 255};
    EXPECT_EQ(pixel(0, 1), background) << "an empty column";
    EXPECT_EQ(pixel(0, 159), background) << "a column not in the cache";
    rainfall_picture(cache, 10, {0, 1}, 0.0f, p);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(pixel(0, 0), value_colormap(1.0)) << "0 dB is the top colour; D is at least 1";
    rainfall_picture(cache, 10, {0, kRainfallMaxBins + 1}, 80.0f, p);
    EXPECT_EQ(p.width, 0);
    EXPECT_TRUE(p.rgba.empty());
}
