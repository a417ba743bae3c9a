// The PSD and rainfall computations: effective lengths and range, the analysed period and slice,
// the spectrum cache and its keys, the spectrogram levels and pictures, and the picture cache
// with its textures.
#include "views/spectre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <vector>

#include "base/i18n.hpp"
#include "formats/motec.hpp"
#include "plots/plot_curve.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "views/xy_window.hpp"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// A period that reaches to infinity means the whole series.
constexpr double kInf = std::numeric_limits<double>::infinity();

// "tone": 12 Hz sine sampled at 100 Hz over 0 … 60 s on the session's base; "short": 5 samples.
SessionData tone_session() {
    SessionData s;
    std::vector<double> t;
    Channel tone, shorty;
    tone.name = "tone";
    shorty.name = "short";
    // The last sample lies at 59.99 s. Taking each time from the index, not from a running sum,
    // keeps rounding errors from building up.
    for (std::size_t i = 0; i < 6000; ++i) {
        const double x = 0.01 * static_cast<double>(i);
        t.push_back(x);
        tone.values.push_back(std::sin(2.0 * std::numbers::pi * 12.0 * x));
    }
    // Five samples on a base of their own give too few points for any transform, so this channel
    // stands for the curve that has no spectrum and no picture.
    shorty.values = {1, 2, 3, 4, 5};
    shorty.time = TimeBase(std::vector<double>{0, 1, 2, 3, 4});
    s.time = TimeBase(t);
    // The tests rely on this order: channel 0 is the tone, channel 1 the short one.
    s.channels = {tone, shorty};
    return s;
}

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
    // A length is raised to the next power of two and held within 256 to 16384 for the PSD and 64
    // to 4096 for the rainfall. So 3000 becomes 4096, 10000 becomes 16384 or stops at 4096, and a
    // power of two inside the limits is kept.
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
    // The range is held within 20 to 140 dB. NaN must come out as 20: it compares false with both
    // limits, so a plain clamp would pass it on.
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
    // A finite period needs both conditions, following switched on and a period that is known.
    // Otherwise both ends stay infinite.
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
    // Two times have no value, so the two spans of a slice may differ in length.
    const std::vector<double> v{0, 10, 20, 30, 40, 50, 60, 70};  // shorter than the times
    struct Case {
        const char* name;
        PsdPeriod period;
        double shift;
        std::size_t t_first, t_count, v_first, v_count;
    };
    // Both ends of the period belong to the slice: 2 .. 5 holds four samples. The shift is taken
    // off the period, so 4 .. 7 with a shift of 2 selects the same four. For 6 .. 9 there are four
    // times but just two values, 60 and 70. After the data the value index stops at 8, the end of
    // the shorter series.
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
        // Equal addresses show that the slice is a view into the source and not a copy. An empty
        // slice has no element to point at, so only its size is checked.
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
    // The result counts the curves worked on, including the short one, which ends up without a
    // spectrum.
    EXPECT_EQ(refresh_psd_cache(curves, cache, s, 1024, PsdWindow::Hann, {}), 2u);
    ASSERT_EQ(cache.size(), 2u);
    const double fs = estimate_sample_rate(s, s.channels[0]);
    EXPECT_NEAR(fs, 100.0, 1e-6);
    const auto whole = welch_psd(s.time, s.channels[0].values, 1024, PsdWindow::Hann, fs);
    ASSERT_TRUE(whole);
    // The cache must hold exactly what a direct call gives, so the vectors are compared without
    // tolerance.
    EXPECT_EQ(cache[0].frequencies, whole->freqs);
    EXPECT_EQ(cache[0].psd, whole->psd);
    // The strongest bin is the tone's.
    const auto peak = std::max_element(cache[0].psd.begin(), cache[0].psd.end());
    // Bins are 100 / 1024, about 0.098 Hz apart. The one nearest the tone is bin 123 at 12.01 Hz,
    // which the tolerance of 0.1 admits.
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
    // The rows build on each other, since the cache carries over: each changes one part of the key
    // or nothing. A change applies to both curves, hence 2.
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
    // The loop ended on this length, taper and period, so the cache must now equal the direct
    // estimate of that slice.
    const PsdSlice slice = psd_slice(s.time, s.channels[0].values, 0.0, {10.0, 40.0});
    const auto part = welch_psd(slice.times, slice.values, 2048, PsdWindow::Hamming, fs);
    ASSERT_TRUE(part);
    EXPECT_EQ(cache[0].psd, part->psd);

    // A refreshed curve (another filter or calibration) recomputes even with the same count.
    refresh_curve_values(curves[0], s);
    // Only curve 0 was refreshed, so the other entry is kept.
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
    // Decibels are 10 × log10, so 100 gives 20. Zero has no logarithm, and it and NaN are drawn at
    // a floor of -300 dB; the linear scale passes the value through.
    EXPECT_EQ(psd_plot_value(0.0, true), -300.0);
    EXPECT_EQ(psd_plot_value(kNan, true), -300.0);
    EXPECT_DOUBLE_EQ(psd_plot_value(100.0, true), 20.0);
    EXPECT_EQ(psd_plot_value(2.5, false), 2.5);
    // The language is one setting for the whole program, so it is put back at the end for the
    // tests that follow.
    const auto saved = LANG.load();
    LANG.store(1);
    // In decibels the sign is written even when positive. The linear value uses a short exponent,
    // e-5 and not e-05.
    EXPECT_EQ(psd_hover_label(125.0, 3.21, true), "125.00 Hz\n+3.2 dB");
    EXPECT_EQ(psd_hover_label(125.0, 1.2341e-5, false), "125.00 Hz\n1.234e-5");
    LANG.store(0);
    EXPECT_EQ(psd_hover_label(125.0, -3.21, true), "125,00 Hz\n\u22123,2 dB");
    LANG.store(saved);
}

Spectrogram two_columns(std::vector<float> a, std::vector<float> b) {
    Spectrogram s;
    s.columns = {std::move(a), std::move(b)};
    s.fs = 8.0;
    s.t_first = 1.0;
    s.t_last = 2.0;
    return s;
}

// Pixels lie row by row from the top, four bytes each, so column c of row r starts at (r × width +
// c) × 4.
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
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->columns, 2u);
    EXPECT_EQ(cells->bins, 3u);
    EXPECT_NEAR(cells->max_db, 0.0, 1e-9);
    EXPECT_EQ(cells->first_time, 1.0);
    std::vector<std::uint8_t> rgba;
    rainfall_pixels(*cells, 80.0f, rgba);
    // The size is checked first because pixel() indexes the bytes without a check.
    ASSERT_EQ(rgba.size(), 2u * 3u * 4u);
    // The bottom row is the lowest bin, the top row the highest.
    EXPECT_EQ(pixel(rgba, 2, 2, 0), colour(1.0));
    EXPECT_EQ(pixel(rgba, 2, 1, 0), colour(0.5));
    EXPECT_EQ(pixel(rgba, 2, 0, 0), colour(0.0));
    // A power of zero is held at a floor far below the range, so the missing column takes the
    // lowest colour.
    for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(pixel(rgba, 2, row, 1), colour(0.0));
    // Over 40 dB the middle bin is already at the bottom.
    rainfall_pixels(*cells, 40.0f, rgba);
    EXPECT_EQ(pixel(rgba, 2, 1, 0), colour(0.0));
    // Every column missing: every cell is the maximum.
    const auto flat = rainfall_cells(two_columns({0.0f, 0.0f}, {0.0f, 0.0f}));
    ASSERT_TRUE(flat);
    rainfall_pixels(*flat, 80.0f, rgba);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pixel(rgba, 2, i / 2, i % 2), colour(1.0));
    // The top colour is pinned by its bytes. The other expectations go through the same colour map
    // and would not notice a change in it.
    EXPECT_EQ(colour(1.0), (std::array<std::uint8_t, 4>{224, 58, 58, 190}));
    // Columns of unequal length are refused.
    EXPECT_FALSE(rainfall_cells(two_columns({1.0f}, {1.0f, 2.0f})));
}

// A texture maker that keeps the pictures it was given and counts the live handles.
struct Textures {
    std::vector<RainfallPicture> made;
    // The counter is shared with every deleter. In the cache test below the cache is declared
    // before this struct and so destroyed after it, when its textures still count themselves down.
    std::shared_ptr<int> live = std::make_shared<int>(0);
    RainfallTextureMaker maker() {
        // The function keeps a pointer to this struct, so it must not be called once the struct is
        // gone.
        return [this](RainfallPicture&& p) -> std::shared_ptr<void> {
            made.push_back(std::move(p));
            ++*live;
            std::shared_ptr<int> counter = live;
            // The handle is only a number, 1 for the first picture and so on. It is never null and
            // nobody may dereference it; the deleter just lowers the count.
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
    // Both curves are computed, but only the tone yields a texture.
    EXPECT_EQ(r.computed, 2u);
    ASSERT_EQ(cache.size(), 2u);
    ASSERT_TRUE(cache[0].texture);
    EXPECT_FALSE(cache[1].texture);  // too short
    EXPECT_EQ(*tex.live, 1);
    EXPECT_NEAR(cache[0].sample_rate, 100.0, 1e-6);
    ASSERT_EQ(tex.made.size(), 1u);
    // One row per bin, and a length of 256 has 128 bins.
    EXPECT_EQ(tex.made[0].height, 128);
    EXPECT_EQ(static_cast<std::size_t>(tex.made[0].width), cache[0].cells->columns);

    // The kept entry stays; the one without a texture is tried again.
    r = refresh_rainfall_cache(curves, cache, s, 256, 80.0f, tex.maker());
    // Unlike the spectrum cache, this one does not keep a failure: an entry without a texture is
    // computed on every refresh. That is the 1 here and part of the 2 in the later counts.
    EXPECT_EQ(r.computed, 1u);
    EXPECT_EQ(r.remapped, 0u);
    // Another range remaps the kept cells into the picture a recomputation gives.
    r = refresh_rainfall_cache(curves, cache, s, 256, 40.0f, tex.maker());
    // No updater is passed, so the new range needs a new texture. The live count stays 1 because
    // the old one is let go.
    EXPECT_EQ(r.remapped, 1u);
    EXPECT_EQ(*tex.live, 1);
    std::vector<RainfallCacheEntry> fresh;
    Textures tex2;
    refresh_rainfall_cache(curves, fresh, s, 256, 40.0f, tex2.maker());
    ASSERT_EQ(tex2.made.size(), 1u);
    // The remapped picture must equal, byte for byte, the one a new cache makes at 40 dB.
    EXPECT_EQ(tex.made.back().rgba, tex2.made[0].rgba);
    // Another FFT length, or refreshed values, computes again and lets the old texture go.
    r = refresh_rainfall_cache(curves, cache, s, 512, 40.0f, tex.maker());
    EXPECT_EQ(r.computed, 2u);
    EXPECT_EQ(*tex.live, 1);
    refresh_curve_values(curves[0], s);
    r = refresh_rainfall_cache(curves, cache, s, 512, 40.0f, tex.maker());
    // One for the refreshed tone and one for the short curve, which still has no texture.
    EXPECT_EQ(r.computed, 2u);
    EXPECT_EQ(*tex.live, 1);
    // A maker that fails leaves no texture and no cells.
    refresh_curve_values(curves[0], s);
    // This maker returns an empty pointer, as when a texture cannot be created. The entry then
    // drops its former texture too, so the live count reaches 0.
    refresh_rainfall_cache(curves, cache, s, 512, 40.0f,
                           [](RainfallPicture&&) { return std::shared_ptr<void>(); });
    EXPECT_FALSE(cache[0].texture);
    EXPECT_FALSE(cache[0].cells);
    EXPECT_EQ(*tex.live, 0);
}

TEST(SpectreRainfall, SpanOfThePictures) {
    SessionData s = tone_session();
    const double end = s.time.back();
    EXPECT_EQ(rainfall_span(s, true, std::nullopt), (std::pair{0.0, end}));
    EXPECT_EQ(rainfall_span(s, true, std::pair{10.0, 20.0}), (std::pair{10.0, 20.0}));
    EXPECT_EQ(rainfall_span(s, false, std::pair{10.0, 20.0}), (std::pair{0.0, end}));
    // A followed period of no width falls back to the whole recording.
    EXPECT_EQ(rainfall_span(s, true, std::pair{20.0, 20.0}), (std::pair{0.0, end}));
    s.time = TimeBase(std::vector<double>{3.0});
    // A single time spans nothing, so the axis gets 0 .. 1 and not 3 .. 3.
    EXPECT_EQ(rainfall_span(s, false, std::nullopt), (std::pair{0.0, 1.0}));
}

TEST(SpectreMotecSample, PsdOfASuspensionChannelEqualsWelchOfItsSlices) {
    const auto path = test_fixtures::path("motec/Sample1.ld");
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < s->channels.size(); ++i)
        if (s->channels[i].name == "Susp Pos FL") index = i;
    // Without the channel there is no index to use, so the test ends here.
    ASSERT_TRUE(index);
    const Channel& ch = s->channels[*index];
    const double fs = estimate_sample_rate(*s, ch);
    EXPECT_NEAR(fs, 100.0, 1e-6);
    std::vector<PlotCurve> curves{curve_on(*s, *index)};
    const std::span<const double> times = curve_time(curves[0], *s);
    const std::span<const double> values = curve_values(curves[0], *s);
    // The zoom is placed around the middle so that both its ends lie inside the recording.
    const double mid = 0.5 * (times.front() + times.back());
    struct Case {
        const char* name;
        PsdPeriod period;
    };
    for (const Case& c : {Case{"whole series", {}}, Case{"60 s zoom", {mid - 30.0, mid + 30.0}}}) {
        SCOPED_TRACE(c.name);
        // Each period starts from an empty cache, so nothing can be carried over from the one
        // before.
        std::vector<PsdCacheEntry> cache;
        refresh_psd_cache(curves, cache, *s, 1024, PsdWindow::Hann, c.period);
        const PsdSlice slice = psd_slice(times, values, 0.0, c.period);
        const auto expected = welch_psd(slice.times, slice.values, 1024, PsdWindow::Hann, fs);
        ASSERT_TRUE(expected);
        ASSERT_FALSE(cache[0].psd.empty());
        EXPECT_EQ(cache[0].frequencies, expected->freqs);
        // The bytes are compared, which is stricter than ==: it also tells 0.0 from -0.0.
        EXPECT_EQ(0, std::memcmp(cache[0].psd.data(), expected->psd.data(),
                                 expected->psd.size() * sizeof(double)));
    }
}

// ---- the work spread over cores, held against one core's routines ----

// The routines as one core ran them before their work was spread over workers, kept as the
// reference the faster ones must equal bit for bit.
namespace serial {

// The length starts at 64 and doubles until it reaches nfft or the cap: 3000 gives 4096, and 10000
// under a cap of 8192 gives 8192. The cap has to be a power of two, or the last doubling would
// pass it.
std::size_t fft_length(std::size_t nfft, std::size_t cap) {
    if (nfft < 2) return 64;
    std::size_t n = 64;
    while (n < nfft && n < cap) n <<= 1;
    return n;
}

double window_weight(PsdWindow window, std::size_t i, std::size_t n) {
    if (window != PsdWindow::Hann && window != PsdWindow::Hamming) return 1.0;
    // Dividing by n - 1 makes the window symmetric, with both ends alike: 0 for Hann and 0.08 for
    // Hamming. A length of 1 would divide by zero, so it takes the cosine as 1.
    const double c =
        n > 1
            ? std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1))
            : 1.0;
    return window == PsdWindow::Hann ? 0.5 - 0.5 * c : 0.54 - 0.46 * c;
}

std::optional<UniformSeries> resample(std::span<const double> times, std::span<const double> values,
                                      double fs, std::size_t n) {
    const std::size_t m = std::min(times.size(), values.size());
    // Writing the test as !(fs > 0.0) also refuses a NaN rate; the check of the two end times does
    // the same.
    if (m == 0 || !(fs > 0.0)) return std::nullopt;
    const double first = times[0];
    const double last = times[m - 1];
    if (!(last > first)) return std::nullopt;
    // One point per period of the rate, both ends included: 0 .. 4 s at 1 Hz gives 5 points, which
    // is under the minimum of 8 and refused.
    const double count = std::floor(fs * (last - first)) + 1.0;
    if (!std::isfinite(count) || count < 8.0) return std::nullopt;
    // The count is compared as a double before the conversion, because converting a value too
    // large for the integer type is undefined.
    const std::size_t points = count > static_cast<double>(kMaxUniformPoints)
                                   ? kMaxUniformPoints
                                   : static_cast<std::size_t>(count);
    std::vector<double> grid(points);
    // Each grid time is computed from the index. A running sum would collect rounding errors and
    // give other bits.
    for (std::size_t i = 0; i < points; ++i) grid[i] = first + static_cast<double>(i) / fs;
    UniformSeries out;
    out.t0 = first;
    out.values = resample_linear(times.first(m), values.first(m), grid);
    // At least one full block must fit. The spectrogram relies on this when it subtracts n from
    // the size.
    if (out.values.size() < n) return std::nullopt;
    return out;
}

std::optional<PsdEstimate> welch(std::span<const double> times, std::span<const double> values,
                                 std::size_t nfft, PsdWindow window, double fs) {
    const std::size_t n = fft_length(nfft, 65536);
    const auto series = resample(times, values, fs, n);
    if (!series) return std::nullopt;
    const std::vector<double>& x = series->values;
    // u is the sum of the squared weights. Dividing by fs × u makes the estimate independent of
    // the window and gives power per hertz; the factor 2 adds the negative frequencies. For the
    // rectangular window u is simply n.
    double u = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = window_weight(window, i, n);
        u += w * w;
    }
    const double scale = 2.0 / (fs * u);
    const std::size_t bins = n / 2;
    std::vector<double> acc(bins, 0.0);
    std::vector<double> re(n);
    std::vector<double> im(n);
    std::size_t accepted = 0;
    // Blocks overlap by half: 4096 points with n = 1024 give starts 0, 512 up to 3072, seven
    // blocks. Points left over at the end are not used.
    for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
        // A refused block adds nothing and is not counted in the divisor, so it does not pull the
        // average down.
        if (!fft_radix2(std::span(x).subspan(start, n), window, re, im)) continue;
        // Bin 0, the constant part, is left out, so frequency k is stored at k - 1. The blocks are
        // added one after another in time order; floating-point sums depend on that order, and the
        // faster routine must give the same bits.
        for (std::size_t k = 1; k <= bins; ++k)
            acc[k - 1] += (re[k] * re[k] + im[k] * im[k]) * scale;
        ++accepted;
    }
    if (accepted == 0) return std::nullopt;
    PsdEstimate out;
    for (std::size_t k = 1; k <= bins; ++k) {
        // At 1000 Hz and n = 256 the frequencies run from 3.90625 Hz to 500 Hz, half the rate.
        out.freqs.push_back(static_cast<double>(k) * fs / static_cast<double>(n));
        out.psd.push_back(acc[k - 1] / static_cast<double>(accepted));
    }
    return out;
}

std::optional<Spectrogram> spectrogram(std::span<const double> times,
                                       std::span<const double> values, std::size_t nfft,
                                       std::size_t max_columns, PsdWindow window, double fs) {
    const std::size_t n = fft_length(nfft, 8192);
    const auto series = resample(times, values, fs, n);
    if (!series) return std::nullopt;
    const std::vector<double>& x = series->values;
    const std::size_t m = x.size();
    // A limit of 0 or 1 becomes 1, so the division below is defined.
    const std::size_t c = max_columns < 2 ? 1 : max_columns;
    // The step is at least half a block and large enough to keep within c columns. With m =
    // 3,600,000, n = 1024 and c = 1000 it is 3598 + 1 = 3599, which gives 1000 columns. Without
    // the + 1 the rounding down could add a column too many.
    const std::size_t hop = std::max((m - n) / c + 1, n / 2);
    const std::size_t bins = n / 2;
    std::vector<double> re(n);
    std::vector<double> im(n);
    Spectrogram out;
    out.fs = fs;
    for (std::size_t start = 0; start + n <= m; start += hop) {
        // A refused block still gets its column, filled with zeros. Leaving it out would shift the
        // later columns in time.
        std::vector<float> column(bins, 0.0f);
        if (fft_radix2(std::span(x).subspan(start, n), window, re, im)) {
            for (std::size_t k = 1; k <= bins; ++k)
                column[k - 1] = static_cast<float>(re[k] * re[k] + im[k] * im[k]);
        }
        // A column is dated at the middle of its block, so the first time is half a block after
        // the start of the series.
        const double t = series->t0 + static_cast<double>(start + n / 2) / fs;
        if (out.columns.empty()) out.t_first = t;
        out.t_last = t;
        out.columns.push_back(std::move(column));
    }
    if (out.columns.empty()) return std::nullopt;
    return out;
}

RainfallCells cells(const Spectrogram& s) {
    RainfallCells out;
    out.columns = s.columns.size();
    out.bins = s.columns.front().size();
    // Starting at 1e-30 keeps the maximum at -300 dB or more, so the logarithm is defined even
    // when all powers are zero.
    double p_max = 1e-30;
    for (const auto& col : s.columns) {
        for (const float p : col) {
            // NaN compares false and so cannot become the maximum; as a level it is written as the
            // floor.
            if (p > p_max) p_max = p;
            const double v = std::isnan(p) ? 1e-30 : std::max(static_cast<double>(p), 1e-30);
            // Levels are stored column by column as floats, while the maximum stays a double. A
            // rounded level can therefore lie slightly above the maximum, which the clamp in
            // pixels() takes care of.
            out.level_db.push_back(static_cast<float>(10.0 * std::log10(v)));
        }
    }
    out.max_db = 10.0 * std::log10(p_max);
    out.sample_rate = s.fs;
    out.first_time = s.t_first;
    out.last_time = s.t_last;
    return out;
}

std::vector<std::uint8_t> pixels(const RainfallCells& cells, float range) {
    std::vector<std::uint8_t> rgba(cells.columns * cells.bins * 4);
    const double r = rainfall_range(range);
    // The scale hangs from the loudest cell: with a maximum of 0 dB and a range of 80, a level of
    // -20 gives (-20 + 80) / 80 = 0.75.
    const double bottom = cells.max_db - r;
    for (std::size_t c = 0; c < cells.columns; ++c) {
        const float* col = cells.level_db.data() + c * cells.bins;
        for (std::size_t k = 0; k < cells.bins; ++k) {
            const Rgba px = value_colormap(std::clamp((col[k] - bottom) / r, 0.0, 1.0));
            // Cells are stored by column with the lowest bin first, pixels by row from the top.
            // Row bins - 1 - k therefore puts the lowest bin at the bottom.
            std::copy(px.begin(), px.end(), &rgba[((cells.bins - 1 - k) * cells.columns + c) * 4]);
        }
    }
    return rgba;
}

}  // namespace serial

// Comparing bytes treats two NaN of the same pattern as equal and tells 0.0 from -0.0, which ==
// would not. It suits element types without padding, such as the numbers used here.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// One hour at 1 kHz on times jittered by up to ±0.2 ms: a 37 Hz tone, a 211 Hz tone whose phase
// drifts, a deterministic noise, and one second of missing values at 1000 s.
const SessionData& generated_hour() {
    // The hour is built at the first call and then shared. It is constant, so no test can change
    // it for another.
    static const SessionData s = [] {
        constexpr std::size_t kSamples = 3'600'000;
        SessionData out;
        std::vector<double> t(kSamples);
        Channel ch;
        ch.name = "accel";
        ch.values.resize(kSamples);
        // The fixed start makes the series the same in every run.
        std::uint64_t seed = 0x9e3779b97f4a7c15u;
        auto noise = [&seed] {
            // Unsigned arithmetic wraps at 2^64 by definition, which the generator depends on.
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // The upper 53 bits, scaled by 2^-53, give a number from 0 up to but not including 1;
            // the subtraction centres it on 0.
            return static_cast<double>(seed >> 11) * 0x1p-53 - 0.5;
        };
        for (std::size_t i = 0; i < kSamples; ++i) {
            // The jitter stays under half a step, so neighbouring times are at least about 0.6 ms
            // apart and remain in increasing order.
            t[i] = 1e-3 * static_cast<double>(i) + 0.0004 * noise();
            const double x = t[i];
            ch.values[i] = std::sin(2.0 * std::numbers::pi * 37.0 * x) +
                           0.3 * std::sin(2.0 * std::numbers::pi * 211.0 * x + 0.01 * x) +
                           0.05 * noise();
            // The gap is set after the noise is drawn, so the samples behind it do not depend on
            // it. It makes some blocks contain missing values.
            if (x >= 1000.0 && x < 1001.0) ch.values[i] = kNan;
        }
        out.time = TimeBase(std::move(t));
        out.channels.push_back(std::move(ch));
        return out;
    }();
    return s;
}

// A series to analyse: its name, times, values and rate.
struct Series {
    std::string name;
    // The spans do not own their data, so the session they point into has to outlive the series.
    std::span<const double> times, values;
    double fs = 0.0;
};

// The generated hour and, when the fixture is there, two channels of the MoTeC sample (a 100 Hz
// suspension position and a 10 Hz temperature).
std::vector<Series> test_series(std::optional<SessionData>& motec) {
    // The sample session is stored in the caller's optional, because the returned spans point into
    // it.
    std::vector<Series> out;
    const SessionData& h = generated_hour();
    out.push_back(
        {"hour at 1 kHz", h.time, h.channels[0].values, estimate_sample_rate(h, h.channels[0])});
    const auto path = test_fixtures::path("motec/Sample1.ld");
    if (std::filesystem::exists(path)) {
        auto read = read_motec_ld(path);
        // An ASSERT returns without a value and so cannot be used in a function that returns one.
        // The check on read below guards the access instead.
        EXPECT_TRUE(read.has_value());
        if (read) motec = std::move(*read);
    }
    if (motec) {
        for (const char* name : {"Susp Pos FL", "Brake Temp FL"}) {
            for (std::size_t i = 0; i < motec->channels.size(); ++i) {
                const Channel& ch = motec->channels[i];
                if (ch.name != name) continue;
                PlotCurve c = curve_on(*motec, i);
                const std::span<const double> t = curve_time(c, *motec);
                // The times are cut to the number of values, so both spans have the same length.
                out.push_back({std::string("MoTeC ") + name, t.first(ch.values.size()), ch.values,
                               estimate_sample_rate(*motec, ch)});
            }
        }
        // The generated hour and the two named channels; a renamed channel would otherwise leave
        // the tests with less data unnoticed.
        EXPECT_EQ(out.size(), 3u);
    }
    return out;
}

TEST(SpectreParallel, WelchEqualsTheSerialRoutine) {
    std::optional<SessionData> motec;
    const std::vector<Series> all = test_series(motec);
    struct Case {
        const char* name;
        std::size_t nfft;
        PsdWindow window;
        double from, span;  // the period as fractions of the series; span 0: the whole series
    };
    // The cases combine short and long blocks, whole and partial periods and all three windows, so
    // that many small and few large pieces of work are both tried.
    const Case cases[] = {
        {"whole, N 256, Hann", 256, PsdWindow::Hann, 0.0, 0.0},
        {"half, N 16384, Hann", 16384, PsdWindow::Hann, 0.25, 0.5},
        {"a tenth, N 1024, Hamming", 1024, PsdWindow::Hamming, 0.1, 0.1},
        {"whole, N 4096, rectangular", 4096, PsdWindow::Rect, 0.0, 0.0},
    };
    for (const Series& series : all) {
        for (const Case& c : cases) {
            SCOPED_TRACE(series.name + ", " + c.name);
            PsdPeriod period;
            if (c.span > 0.0) {
                // The fractions become times: from 0.25 with span 0.5 covers the second and third
                // quarter of the series.
                const double a = series.times.front();
                const double d = series.times.back() - a;
                period = {a + c.from * d, a + (c.from + c.span) * d};
            }
            const PsdSlice slice = psd_slice(series.times, series.values, 0.0, period);
            const auto expected =
                serial::welch(slice.times, slice.values, c.nfft, c.window, series.fs);
            const auto got = welch_psd(slice.times, slice.values, c.nfft, c.window, series.fs);
            // A series too short for the length has no estimate. Both routines must then decline,
            // and there is nothing more to compare.
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (!got) continue;
            EXPECT_TRUE(same_bits(got->freqs, expected->freqs));
            EXPECT_TRUE(same_bits(got->psd, expected->psd));
        }
    }
}

TEST(SpectreParallel, SpectrogramsAndPicturesEqualTheSerialRoutines) {
    std::optional<SessionData> motec;
    const std::vector<Series> all = test_series(motec);
    for (const Series& series : all) {
        // The smallest and largest rainfall lengths and one between them.
        for (const std::size_t nfft : {64u, 1024u, 4096u}) {
            SCOPED_TRACE(series.name + ", N " + std::to_string(nfft));
            const auto expected = serial::spectrogram(
                series.times, series.values, nfft, kRainfallMaxColumns, PsdWindow::Hann, series.fs);
            const auto got = spectrogram(series.times, series.values, nfft, kRainfallMaxColumns,
                                         PsdWindow::Hann, series.fs);
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (!got) continue;
            ASSERT_EQ(got->columns.size(), expected->columns.size());
            // ASSERT stops at the first column that differs, which keeps one fault from filling
            // the log.
            for (std::size_t j = 0; j < got->columns.size(); ++j)
                ASSERT_TRUE(same_bits(got->columns[j], expected->columns[j])) << "column " << j;
            EXPECT_EQ(got->t_first, expected->t_first);
            EXPECT_EQ(got->t_last, expected->t_last);
            const auto cells = rainfall_cells(*got);
            ASSERT_TRUE(cells);
            // The reference cells come from the reference spectrogram, so the chain does not rest
            // on the routines being tested.
            const RainfallCells reference = serial::cells(*expected);
            EXPECT_TRUE(same_bits(cells->level_db, reference.level_db));
            EXPECT_EQ(cells->max_db, reference.max_db);
            std::vector<std::uint8_t> rgba;
            // Both limits of the range and two values inside, one of them not a whole number.
            for (const float range : {20.0f, 47.5f, 80.0f, 140.0f}) {
                SCOPED_TRACE(range);
                rainfall_pixels(*cells, range, rgba);
                EXPECT_TRUE(same_bits(rgba, serial::pixels(reference, range)));
            }
        }
    }
}

TEST(SpectreParallel, ColourStepsGiveTheColourMapAtEveryLevel) {
    // 4 M levels swept finely from 150 dB under the top to just over it, with the floor and a
    // NaN among them, under ranges whose steps fall anywhere between the map's colours.
    RainfallCells cells;
    cells.columns = 1024;
    cells.bins = 4096;
    cells.max_db = 17.3;
    const std::size_t n = cells.columns * cells.bins;
    cells.level_db.resize(n);
    // The step between levels is about 150 dB / 4.2 million, far finer than a colour step. The
    // last levels end 0.01 dB above the maximum, where the scale has to be clamped.
    for (std::size_t i = 0; i < n; ++i)
        cells.level_db[i] = static_cast<float>(
            cells.max_db - 150.0 + 150.01 * static_cast<double>(i) / static_cast<double>(n - 1));
    // These two are set after the sweep, which would overwrite them.
    cells.level_db[5] = -300.0f;
    cells.level_db[n / 2] = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::uint8_t> rgba;
    // 20.000002 is the float next to 20, so the two differ by the smallest change of range that
    // can be asked for.
    for (const float range : {20.0f, 20.000002f, 33.3f, 60.0f, 100.7f, 140.0f}) {
        SCOPED_TRACE(range);
        rainfall_pixels(cells, range, rgba);
        EXPECT_TRUE(same_bits(rgba, serial::pixels(cells, range)));
    }
}

TEST(SpectreParallel, TheRangeRecoloursTheKeptTextureInPlace) {
    const SessionData& hour = generated_hour();
    std::vector<PlotCurve> curves{curve_on(hour, 0)};
    std::vector<RainfallCacheEntry> cache;
    std::vector<RainfallPicture> made;
    std::vector<std::vector<std::uint8_t>> updated;
    // Setting this makes the updater report failure, which is how the fallback to a new texture is
    // reached.
    bool refuse = false;
    const RainfallTextureMaker make = [&](RainfallPicture&& p) {
        made.push_back(std::move(p));
        // The handle is the number of pictures made so far, so the updater can tell whether it is
        // given the latest texture.
        return std::shared_ptr<void>(reinterpret_cast<void*>(made.size()), [](void*) {});
    };
    const RainfallTextureUpdater update = [&](void* texture, RainfallPicture& p) {
        if (refuse) return false;
        EXPECT_EQ(texture, reinterpret_cast<void*>(made.size()));
        // The bytes are copied because the picture belongs to the cache and is only lent to the
        // updater.
        updated.push_back(p.rgba);
        return true;
    };
    // There is no texture yet, so the first refresh goes through the maker.
    RainfallRefresh r = refresh_rainfall_cache(curves, cache, hour, 1024, 80.0f, make, update);
    EXPECT_EQ(r.computed, 1u);
    ASSERT_EQ(made.size(), 1u);
    const RainfallCells reference = serial::cells(
        *serial::spectrogram(hour.time, hour.channels[0].values, 1024, kRainfallMaxColumns,
                             PsdWindow::Hann, estimate_sample_rate(hour, hour.channels[0])));
    EXPECT_TRUE(same_bits(made[0].rgba, serial::pixels(reference, 80.0f)));
    // Two moves of the slider: the same texture takes each new picture, nothing is computed.
    for (const float range : {33.0f, 121.5f}) {
        SCOPED_TRACE(range);
        r = refresh_rainfall_cache(curves, cache, hour, 1024, range, make, update);
        EXPECT_EQ(r.computed, 0u);
        EXPECT_EQ(r.remapped, 1u);
        // back() on an empty vector is undefined, so a missing update has to end the test first.
        ASSERT_FALSE(updated.empty());
        EXPECT_TRUE(same_bits(updated.back(), serial::pixels(reference, range)));
        // The entry has to remember the new range; otherwise the next refresh would remap again.
        EXPECT_EQ(cache[0].range, range);
    }
    EXPECT_EQ(made.size(), 1u);
    // The range equals the one last applied, so there is nothing to do.
    EXPECT_EQ(refresh_rainfall_cache(curves, cache, hour, 1024, 121.5f, make, update).remapped, 0u);
    // A texture that cannot take the picture is made again from the kept cells.
    refuse = true;
    r = refresh_rainfall_cache(curves, cache, hour, 1024, 50.0f, make, update);
    // The cells are still valid, so only the picture is built again: nothing computed, a second
    // texture made.
    EXPECT_EQ(r.computed, 0u);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(same_bits(made[1].rgba, serial::pixels(reference, 50.0f)));
    ASSERT_TRUE(cache[0].texture);
}

}  // namespace

namespace {

// The picture of the cells through their classes and the palette of `range`: palette[class] of
// each pixel, as an indexed texture shows it.
std::vector<std::uint8_t> through_palette(const RainfallCells& cells, const RainfallLevels& levels,
                                          float range) {
    std::vector<std::uint16_t> index;
    rainfall_indices(cells, levels, index);
    std::vector<std::uint32_t> palette;
    // The palette holds one 32-bit colour for each class of the levels.
    EXPECT_TRUE(rainfall_palette(levels, range, palette));
    EXPECT_EQ(palette.size(), levels.classes());
    std::vector<std::uint8_t> rgba(index.size() * 4);
    for (std::size_t k = 0; k < index.size(); ++k) {
        // An index past the palette returns an empty picture. The size check of same_bits then
        // fails, and nothing is read outside the palette.
        if (index[k] >= palette.size()) return {};
        // The colour is copied as four bytes in memory order, so the result does not depend on the
        // byte order of the machine.
        std::memcpy(&rgba[k * 4], &palette[index[k]], 4);
    }
    return rgba;
}

TEST(SpectreRainfallPalette, ClassesGiveTheRecolourOfEveryCellOverEveryWholeRange) {
    // Levels swept over 150 dB under the top to just over it, the floor, a NaN, infinities, and
    // every bound of the classes with the level just under it: where a class that mixed two
    // colours of some range would show.
    for (const double max_db : {17.3, 0.0, -250.0}) {
        SCOPED_TRACE(max_db);
        const std::optional<RainfallLevels> levels = rainfall_levels(max_db);
        ASSERT_TRUE(levels);
        // More classes than this would not fit the 16-bit index of a cell.
        EXPECT_LE(levels->classes(), std::size_t{1} << 16);
        // The bounds have to be in order for a level to be placed by searching them.
        EXPECT_TRUE(std::is_sorted(levels->bounds.begin(), levels->bounds.end()));
        RainfallCells cells;
        cells.max_db = max_db;
        cells.bins = 512;
        std::vector<float>& l = cells.level_db;
        for (std::size_t i = 0; i < 200'000; ++i)
            l.push_back(static_cast<float>(max_db - 150.0 + 150.01 * static_cast<double>(i) / 2e5));
        // A class begins at its bound, so the bound and the float just under it belong to
        // neighbouring classes. Testing both would show a bound that is off by one float.
        for (const float b : levels->bounds) {
            l.push_back(b);
            l.push_back(std::nextafter(b, -std::numeric_limits<float>::infinity()));
        }
        l.push_back(-300.0f);
        l.push_back(std::numeric_limits<float>::quiet_NaN());
        l.push_back(std::numeric_limits<float>::infinity());
        l.push_back(-std::numeric_limits<float>::infinity());
        // The cells must fill whole columns, so the count is rounded up to a multiple of 512 and
        // the rest filled with the first level.
        l.resize((l.size() + cells.bins - 1) / cells.bins * cells.bins, l.front());
        cells.columns = l.size() / cells.bins;
        // All 121 whole ranges are tried, since one set of classes has to serve each of them with
        // only the palette changing.
        for (int r = 20; r <= 140; ++r) {
            SCOPED_TRACE(r);
            const auto range = static_cast<float>(r);
            ASSERT_TRUE(
                same_bits(through_palette(cells, *levels, range), serial::pixels(cells, range)));
        }
        // A range between whole dB is refused: its colours change inside classes.
        std::vector<std::uint32_t> palette;
        EXPECT_FALSE(rainfall_palette(*levels, 47.5f, palette));
        // Out of 20 … 140 a range is held within it, as the picture holds it.
        ASSERT_TRUE(rainfall_palette(*levels, 500.0f, palette));
        std::vector<std::uint32_t> top;
        ASSERT_TRUE(rainfall_palette(*levels, 140.0f, top));
        // 500 is held at 140, so both calls must give the same palette.
        EXPECT_EQ(palette, top);
    }
}

TEST(SpectreRainfallPalette, PicturesOfTheMotecSampleAndTheHourThroughTheirClasses) {
    // This stays outside the loop because the series point into the session stored here.
    std::optional<SessionData> motec;
    for (const Series& series : test_series(motec)) {
        SCOPED_TRACE(series.name);
        const auto s = spectrogram(series.times, series.values, 1024, kRainfallMaxColumns,
                                   PsdWindow::Hann, series.fs);
        ASSERT_TRUE(s);
        const auto cells = rainfall_cells(*s);
        ASSERT_TRUE(cells);
        // The classes depend on the maximum alone, so they can be built before a range is chosen.
        const std::optional<RainfallLevels> levels = rainfall_levels(cells->max_db);
        ASSERT_TRUE(levels);
        // Only whole ranges can be used here, as the palette refuses the others.
        for (const float range : {20.0f, 63.0f, 140.0f}) {
            SCOPED_TRACE(range);
            EXPECT_TRUE(
                same_bits(through_palette(*cells, *levels, range), serial::pixels(*cells, range)));
        }
    }
}

TEST(SpectreRainfallPalette, TheSliderSetsOnlyThePaletteOfTheKeptClasses) {
    const SessionData& hour = generated_hour();
    std::vector<PlotCurve> curves{curve_on(hour, 0)};
    std::vector<RainfallCacheEntry> cache;
    std::vector<RainfallPicture> made;
    std::vector<RainfallIndexedPicture> indexed;
    std::vector<std::vector<std::uint32_t>> palettes;  // of the last indexed texture, in turn
    // Counts recolourings in place. It has to stay 0 for as long as the picture is an indexed one.
    int updates = 0;
    bool refuse_indexed = false;
    const RainfallTextureMaker make = [&](RainfallPicture&& p) {
        made.push_back(std::move(p));
        return std::shared_ptr<void>(reinterpret_cast<void*>(made.size()), [](void*) {});
    };
    const RainfallTextureUpdater update = [&](void*, RainfallPicture&) {
        ++updates;
        return true;
    };
    RainfallPaletteTextures road;
    road.make = [&](RainfallIndexedPicture&& p) -> std::shared_ptr<void> {
        if (refuse_indexed) return nullptr;
        // The palette is copied before the picture is moved away. A new texture starts a new list,
        // so back() is the palette now in use.
        palettes = {std::vector<std::uint32_t>(p.palette.begin(), p.palette.end())};
        indexed.push_back(std::move(p));
        // These handles start at 1001 and the straight ones at 1, so a mix-up of the two kinds
        // would show in set_palette.
        return std::shared_ptr<void>(reinterpret_cast<void*>(1000 + indexed.size()), [](void*) {});
    };
    road.set_palette = [&](void* texture, std::span<const std::uint32_t> palette) {
        EXPECT_EQ(texture, reinterpret_cast<void*>(1000 + indexed.size()));
        palettes.emplace_back(palette.begin(), palette.end());
        return true;
    };
    // Rebuilds what the screen would show from the latest index picture and the latest palette.
    // at() throws if an index has no colour.
    auto shown = [&] {
        const RainfallIndexedPicture& p = indexed.back();
        const std::vector<std::uint32_t>& palette = palettes.back();
        std::vector<std::uint8_t> rgba(p.index.size() * 4);
        for (std::size_t k = 0; k < p.index.size(); ++k)
            std::memcpy(&rgba[k * 4], &palette.at(p.index[k]), 4);
        return rgba;
    };
    const RainfallCells reference = serial::cells(
        *serial::spectrogram(hour.time, hour.channels[0].values, 1024, kRainfallMaxColumns,
                             PsdWindow::Hann, estimate_sample_rate(hour, hour.channels[0])));

    RainfallRefresh r =
        refresh_rainfall_cache(curves, cache, hour, 1024, 80.0f, make, update, road);
    // With indexed textures on offer the first picture uses one, and no straight picture is made.
    EXPECT_EQ(r.computed, 1u);
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(cache[0].indexed);
    // The width is the number of columns in time and the height the number of bins.
    EXPECT_EQ(indexed[0].width, static_cast<int>(reference.columns));
    EXPECT_EQ(indexed[0].height, static_cast<int>(reference.bins));
    EXPECT_TRUE(same_bits(shown(), serial::pixels(reference, 80.0f)));
    // Moves of the slider: only the palette changes, and the picture is the recolour's.
    for (const float range : {20.0f, 33.0f, 121.0f, 140.0f}) {
        SCOPED_TRACE(range);
        r = refresh_rainfall_cache(curves, cache, hour, 1024, range, make, update, road);
        EXPECT_EQ(r.computed, 0u);
        EXPECT_EQ(r.remapped, 1u);
        // The count stays 1, so the large index picture is not handed over again; a move of the
        // slider costs only a palette.
        EXPECT_EQ(indexed.size(), 1u);
        EXPECT_TRUE(same_bits(shown(), serial::pixels(reference, range)));
    }
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(updates, 0);
    // A range between whole dB is recoloured cell by cell into a straight picture; the next
    // whole range is indexed again.
    r = refresh_rainfall_cache(curves, cache, hour, 1024, 121.5f, make, update, road);
    EXPECT_EQ(r.remapped, 1u);
    // The kept texture is indexed and cannot take straight pixels, so a new one is made and the
    // updater is not called.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FALSE(cache[0].indexed);
    EXPECT_TRUE(same_bits(made[0].rgba, serial::pixels(reference, 121.5f)));
    r = refresh_rainfall_cache(curves, cache, hour, 1024, 50.0f, make, update, road);
    // The index picture comes from the kept cells, without a new transform.
    EXPECT_EQ(r.computed, 0u);
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_TRUE(cache[0].indexed);
    EXPECT_TRUE(same_bits(shown(), serial::pixels(reference, 50.0f)));
    EXPECT_EQ(updates, 0);
    // A backend without indexed textures gets the straight picture.
    refuse_indexed = true;
    // A separate cache is used, because the first one already holds an indexed texture.
    std::vector<RainfallCacheEntry> plain;
    refresh_rainfall_cache(curves, plain, hour, 1024, 50.0f, make, update, road);
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(plain[0].texture);
    EXPECT_FALSE(plain[0].indexed);
    EXPECT_TRUE(same_bits(made[1].rgba, serial::pixels(reference, 50.0f)));
    // Its slider moves recolour in place.
    refresh_rainfall_cache(curves, plain, hour, 1024, 60.0f, make, update, road);
    // 60 is a whole range, but the kept texture is a straight one, so it takes new pixels through
    // the updater and no further texture is made.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(made.size(), 2u);
}

}  // namespace
