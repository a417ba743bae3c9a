// The histogram's model: bin counts, the bin of a value, ranges of flat and spread series, NaN
// left out, the followed period, the shares as percent and seconds, the cache and its key, and
// the bands and readout placement.
#include "views/histogram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/i18n.hpp"
#include "formats/motec.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/plot_test_support.hpp"
#include "tests/support/fixtures.hpp"

using plot_test::channel;
using plot_test::curve_on;
using plot_test::LangScope;
using plot_test::ramp;

namespace {

// An infinite bound is an open end of a period, so {-kInf, kInf} selects the whole series. The
// same constant also serves as a sample value that must not be counted.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Histogram, BinCountAndTheBinOfAValue) {
    // Requested counts are held within 5 to 200: 3 becomes 5, 500 becomes 200, and 40 passes
    // unchanged.
    EXPECT_EQ(hist_bin_count(3), 5u);
    EXPECT_EQ(hist_bin_count(500), 200u);
    EXPECT_EQ(hist_bin_count(40), 40u);
    struct Case {
        double v, lo, hi;
        std::size_t bins, bin;
    };
    // The bin is the value's share of the range times the bin count: 2.0 in 1.5 .. 2.5 with 40
    // bins gives 0.5 × 40 = 20. The upper end would scale to one past the last bin, so 10 of 0 ..
    // 10 belongs to bin 9. Values outside go to the end bins, and NaN or a range of zero width
    // gives bin 0.
    for (const Case& c : std::vector<Case>{{10.0, 0.0, 10.0, 10, 9},
                                           {5.0, 0.0, 10.0, 10, 5},
                                           {0.0, 0.0, 10.0, 10, 0},
                                           {-4.0, 0.0, 10.0, 10, 0},
                                           {1e300, 0.0, 10.0, 10, 9},
                                           {2.0, 1.5, 2.5, 40, 20},
                                           {std::nan(""), 0.0, 1.0, 10, 0},
                                           {1.0, 1.0, 1.0, 10, 0}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(hist_value_bin(c.v, c.lo, c.hi, c.bins), c.bin);
    }
}

TEST(Histogram, RangesCountsAndPeriods) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::size_t bins;
        std::pair<double, double> period;
        double lo, hi;
        std::vector<std::pair<std::size_t, float>> fractions;  // bins that are not 0
    };
    // In 0 .. 10 the values 9 and 10 share the last bin, hence 2/11. Without NaN and the
    // infinities three values remain, so the shares are thirds. The period 2 .. 4 keeps both its
    // ends, and its middle value lands at (3 - 2) / 2 × 5 = 2.5, bin 2. With nothing to count the
    // range falls back to 0 .. 1 and the shares are all 0.
    const std::vector<Case> cases = {
        {"constant 2 pads by 0.5",
         std::vector<double>(8, 2.0),
         40,
         {-kInf, kInf},
         1.5,
         2.5,
         {{20, 1.0f}}},
        {"constant 20 pads by 1",
         std::vector<double>(4, 20.0),
         40,
         {-kInf, kInf},
         19.0,
         21.0,
         {{20, 1.0f}}},
        {"0 .. 10 in 10 bins",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         10,
         {-kInf, kInf},
         0.0,
         10.0,
         {{0, 1 / 11.f},
          {1, 1 / 11.f},
          {2, 1 / 11.f},
          {3, 1 / 11.f},
          {4, 1 / 11.f},
          {5, 1 / 11.f},
          {6, 1 / 11.f},
          {7, 1 / 11.f},
          {8, 1 / 11.f},
          {9, 2 / 11.f}}},
        {"NaN and infinities are left out",
         {std::nan(""), 0.0, kInf, 4.0, -kInf, 4.0},
         5,
         {-kInf, kInf},
         0.0,
         4.0,
         {{0, 1 / 3.f}, {4, 2 / 3.f}}},
        {"nothing finite", {std::nan(""), std::nan("")}, 5, {-kInf, kInf}, 0.0, 1.0, {}},
        {"a followed period",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         5,
         {2.0, 4.0},
         2.0,
         4.0,
         {{0, 1 / 3.f}, {2, 1 / 3.f}, {4, 1 / 3.f}}},
        {"a period outside the recording", {0, 1, 2}, 5, {50.0, 60.0}, 0.0, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionData s = plot_test::session(ramp(c.values.size()), {channel("v", c.values)});
        PlotCurve curve = curve_on(s, 0);
        HistogramCacheEntry e;
        EXPECT_TRUE(update_histogram_entry(e, curve, s, c.bins, c.period));
        EXPECT_EQ(e.lo, c.lo);
        EXPECT_EQ(e.hi, c.hi);
        // A wrong size ends the test here, because the loop below reads the fractions up to
        // c.bins.
        ASSERT_EQ(e.fractions.size(), c.bins);
        // A case lists just its filled bins. Spreading them over zeros also catches a count that
        // landed in a bin meant to stay empty.
        std::vector<float> expected(c.bins, 0.0f);
        for (const auto& [bin, f] : c.fractions) expected[bin] = f;
        for (std::size_t j = 0; j < c.bins; ++j) EXPECT_FLOAT_EQ(e.fractions[j], expected[j]) << j;
    }
}

// update_histogram_entry returns true when it computed and false when the entry's key still
// matched, so the true and false expectations tell which changes of input are noticed.
TEST(Histogram, TheCacheKeyFollowsShiftFilterAndValues) {
    // Values equal their times, so lo and hi read back directly which stretch of the recording was
    // selected.
    const SessionData s = plot_test::session(ramp(101), {channel("v", ramp(101))});
    PlotCurve curve = curve_on(s, 0);
    HistogramCacheEntry e;
    const std::pair<double, double> period{10.0, 20.0};
    EXPECT_TRUE(update_histogram_entry(e, curve, s, 10, period));
    EXPECT_EQ(e.lo, 10.0);
    EXPECT_EQ(e.span, 10.0);
    EXPECT_FALSE(update_histogram_entry(e, curve, s, 10, period));
    // A shift moves the selection at once: times 10 .. 20 show the samples of 5 .. 15 s.
    curve.shift_x = 5.0;
    EXPECT_TRUE(update_histogram_entry(e, curve, s, 10, period));
    EXPECT_EQ(e.lo, 5.0);
    EXPECT_EQ(e.hi, 15.0);
    // A refresh (a filter or calibration change) too, with the same number of values.
    refresh_curve_values(curve, s);
    EXPECT_TRUE(update_histogram_entry(e, curve, s, 10, period));
    // The call before already took up the refresh, so the bin count alone makes this one compute.
    EXPECT_TRUE(update_histogram_entry(e, curve, s, 20, period));
    // The whole series when not following, or without a followed period.
    EXPECT_EQ(hist_period(true, std::nullopt).first, -kInf);
    EXPECT_EQ(hist_period(false, period).second, kInf);
    EXPECT_EQ(hist_period(true, period), period);
    // The cache starts with more entries than there are curves and must end with one per curve.
    std::vector<HistogramCacheEntry> cache(5);
    std::vector<PlotCurve> curves = {curve};
    // Not following, the period passed along is ignored and the whole 0 .. 100 is counted. The 3
    // bins asked for become 5, so the cache update applies the bin limits itself.
    update_histogram_cache(cache, curves, s, 3, false, period);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].fractions.size(), 5u);
    EXPECT_EQ(cache[0].lo, 0.0);
    EXPECT_EQ(cache[0].hi, 100.0);
}

TEST(Histogram, SharesInPercentAndSeconds) {
    // 100 s of samples, a quarter of them at 1, the rest at 0.
    std::vector<double> v(101, 0.0);
    // 25 of the 101 samples are 1; the other 76 make the fullest bin.
    for (std::size_t i = 0; i < 25; ++i) v[i] = 1.0;
    const SessionData s = plot_test::session(ramp(101), {channel("v", v)});
    PlotCurve curve = curve_on(s, 0);
    HistogramCacheEntry e;
    update_histogram_entry(e, curve, s, 10, hist_period(false, std::nullopt));
    EXPECT_EQ(e.span, 100.0);
    // 1.0 is the top of the range and so belongs to the last bin.
    const std::size_t b = hist_value_bin(1.0, e.lo, e.hi, 10);
    EXPECT_EQ(b, 9u);
    LangScope fr(0);
    std::string text;
    // The same share reads as 0.25 × 100 = 25 percent or, times the span of 100 s, as 25 seconds.
    hist_share_text(text, 0.25, e.span, true);
    EXPECT_EQ(text, "25,0 %");
    hist_share_text(text, 0.25, e.span, false);
    EXPECT_EQ(text, "25,0 s");
    hist_share_text(text, 0.0, 0.0, true);
    EXPECT_EQ(text, "0,0 %");
    LangScope en(1);
    hist_share_text(text, 0.25, 100.0, false);
    EXPECT_EQ(text, "25.0 s");
    EXPECT_NEAR(hist_max_fraction(e), 76.0 / 101.0, 1e-6);
    // An entry without bins reports a tiny positive maximum instead of 0, so a division by it
    // stays defined.
    EXPECT_EQ(hist_max_fraction(HistogramCacheEntry{}), 0.000001);
}

TEST(Histogram, RangeLabelsBandsAndReadout) {
    // The wider the range, the fewer decimals: 1000 needs none, 10 one, 1 two. A tiny range stops
    // at 6.
    EXPECT_EQ(hist_range_decimals(0.0, 10.0), 1);
    EXPECT_EQ(hist_range_decimals(0.0, 1.0), 2);
    EXPECT_EQ(hist_range_decimals(0.0, 1000.0), 0);
    EXPECT_EQ(hist_range_decimals(0.0, 1e-12), 6);
    LangScope fr(0);
    std::string text;
    hist_range_label(text, -1.25, 2);
    EXPECT_EQ(text, "\u22121,25");
    // Stacked: equal bands; overlaid with one curve looks stacked; with two, the whole height.
    EXPECT_FALSE(hist_overlaid(true, 1));
    EXPECT_TRUE(hist_overlaid(true, 2));
    // Four bands share a height of 400 that begins at 100, so band 1 runs from 100 + 1 × 100 to
    // 300. Overlaid curves ignore the index.
    EXPECT_EQ(hist_band(false, 1, 4, 100.0, 400.0), (std::pair<double, double>{200.0, 300.0}));
    EXPECT_EQ(hist_band(true, 1, 4, 100.0, 400.0), (std::pair<double, double>{100.0, 500.0}));
    // The readout stays 30 points inside; a plot narrower than 60 centres it.
    EXPECT_EQ(hist_readout_x(5.0, 0.0, 200.0), 30.0);
    EXPECT_EQ(hist_readout_x(199.0, 0.0, 200.0), 170.0);
    EXPECT_EQ(hist_readout_x(100.0, 0.0, 200.0), 100.0);
    EXPECT_EQ(hist_readout_x(1.0, 0.0, 40.0), 20.0);
}

namespace {

// The shares as one pass over the values counted them before the count was spread over workers:
// the reference the entry's fractions must equal bit for bit. The selection and the range are the
// entry's own (their code is unchanged).
std::vector<float> serial_fractions(const HistogramCacheEntry& e, const PlotCurve& curve,
                                    const SessionData& s, std::pair<double, double> period) {
    // The entry must already be updated for this curve and period, since its bins, lo and hi are
    // read below.
    const std::span<const double> values = curve_values(curve, s);
    std::size_t start = 0;
    std::size_t end = values.size();
    if (!(std::isinf(period.first) && std::isinf(period.second)))
        std::tie(start, end) = visible_index_range(curve, s, period.first, period.second);
    std::vector<std::uint64_t> counts(e.bins, 0);
    std::uint64_t counted = 0;
    for (std::size_t i = start; i < end; ++i) {
        // A value that is not finite is left out of both the bin and the divisor, so the shares
        // still add up to 1.
        if (!std::isfinite(values[i])) continue;
        ++counts[hist_value_bin(values[i], e.lo, e.hi, e.bins)];
        ++counted;
    }
    std::vector<float> out(e.bins, 0.0f);
    // The division is done in double and narrowed once at the end; dividing floats could change
    // the last bit and break the comparison. With nothing counted the zeros stay, which avoids 0 /
    // 0.
    if (counted > 0)
        for (std::size_t j = 0; j < e.bins; ++j)
            out[j] =
                static_cast<float>(static_cast<double>(counts[j]) / static_cast<double>(counted));
    return out;
}

// One hour at 1 kHz: a slow swing with a fast ripple, NaN, infinities and a run of the minimum
// scattered through it.
SessionData generated_hour() {
    constexpr std::size_t kSamples = 3'600'000;
    std::vector<double> t = ramp(kSamples, 1e-3);
    std::vector<double> v(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        v[i] = 150.0 + 100.0 * std::sin(0.05 * t[i]) + 3.0 * std::sin(7.0 * t[i]);
        if (i % 9973 == 0) v[i] = std::nan("");
        // The sign follows the parity of i: sample 5 becomes minus infinity, sample 31,342 plus
        // infinity.
        if (i % 31337 == 5) v[i] = (i % 2 == 0) ? kInf : -kInf;
    }
    // Swing and ripple stay within 150 ± 103, so 40.0 lies under every other finite value. It sets
    // the low end of the whole hour's range and puts these 500 samples into bin 0.
    for (std::size_t i = 1'000'000; i < 1'000'500; ++i) v[i] = 40.0;
    return plot_test::session(std::move(t), {channel("speed", std::move(v))});
}

}  // namespace

TEST(Histogram, CountsOnAllCoresEqualOnePass) {
    struct Source {
        std::string name;
        SessionData session;
        std::vector<std::size_t> channels;
    };
    std::vector<Source> sources;
    sources.push_back({"hour at 1 kHz", generated_hour(), {0}});
    const auto path = test_fixtures::path("motec/Sample1.ld");
    if (std::filesystem::exists(path)) {
        auto read = read_motec_ld(path);
        ASSERT_TRUE(read.has_value()) << read.error();
        // The index list is built while the session still holds its channels, before it is moved
        // into the source.
        std::vector<std::size_t> every(read->channels.size());
        for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
        sources.push_back({"MoTeC sample", std::move(*read), every});
    }
    for (Source& src : sources) {
        const double t0 = src.session.time.front();
        const double t1 = src.session.time.back();
        // The whole series, its middle half, and 60 s that begin one second in.
        const std::pair<double, double> periods[] = {
            {-kInf, kInf}, {t0 + 0.25 * (t1 - t0), t0 + 0.75 * (t1 - t0)}, {t0 + 1.0, t0 + 61.0}};
        for (const std::size_t ch : src.channels) {
            PlotCurve curve = curve_on(src.session, ch);
            for (const auto& period : periods) {
                for (const std::size_t bins : {5u, 40u, 200u}) {
                    SCOPED_TRACE(src.name + ", channel " + src.session.channels[ch].name +
                                 ", bins " + std::to_string(bins) + ", from " +
                                 std::to_string(period.first));
                    HistogramCacheEntry e;
                    ASSERT_TRUE(update_histogram_entry(e, curve, src.session, bins, period));
                    const std::vector<float> expected =
                        serial_fractions(e, curve, src.session, period);
                    ASSERT_EQ(e.fractions.size(), expected.size());
                    // Comparing the bytes demands identical bits, where EXPECT_FLOAT_EQ would let
                    // a difference of a few units in the last place through.
                    EXPECT_EQ(0, std::memcmp(e.fractions.data(), expected.data(),
                                             expected.size() * sizeof(float)));
                }
            }
        }
    }
    // The skip comes last so that the generated hour is checked even without the sample file.
    if (sources.size() < 2) GTEST_SKIP() << test_fixtures::kMissing << path.string();
}
