// The instrument windows' headless pieces: the nearest sample, the cursor on a compared lap, the
// value texts, ranges and decimals, the G-G scale, rings and cloud cache, the bars, the dial grid
// and the big-digit lines.
#include "reports/instruments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "map/map_overlays.hpp"
#include "formats/motec.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/plot_test_support.hpp"
#include "plots/plot_text.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "plots/time_trace.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// The default member initializer reads LANG before the constructor body overwrites it, so the
// destructor puts back the language that was set before. That happens on a failed ASSERT too, and
// no later test inherits the language.
struct LangGuard {
    std::uint8_t saved = LANG.load();
    explicit LangGuard(std::uint8_t lang) { LANG.store(lang); }
    ~LangGuard() { LANG.store(saved); }
};

// With time left out, c.time stays unset and the values are read against the session's own time
// base. Passing a time gives the channel a separate base that may differ in length and rate.
Channel channel(std::string name, std::vector<double> values,
                std::optional<std::vector<double>> time = std::nullopt) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    if (time) c.time = TimeBase(*time);
    return c;
}

// A new curve knows only its channel index. refresh_curve_values must run before the curve is
// read, and again after the channel's values change. The colour is arbitrary.
PlotCurve bound(const SessionData& s, std::size_t index) {
    PlotCurve c = new_curve(index, {10, 20, 30, 255});
    refresh_curve_values(c, s);
    return c;
}

std::string text_of(double v, std::string_view unit) { return value_text(v, unit); }

TEST(InstrumentValues, NearestSampleAtTheCursor) {
    SessionData s;
    s.time = TimeBase(std::vector<double>{0.0, 1.0, 2.0, 3.0});
    // "short" has fewer values than its time base; "own" its own base.
    s.channels = {channel("v", {10, 20, kNaN, 40}), channel("short", {1, 2}),
                  channel("own", {7, 8}, std::vector<double>{10.0, 20.0})};
    struct Case {
        const char* name;
        std::size_t channel;
        double shift;
        double t;
        double expected;
    };
    // The nearest sample wins and a tie goes to the earlier one: 0.5 lies as far from 0.0 as from
    // 1.0 and gives 10, 0.51 gives 20. With a shift of 1, t = 2 is looked up at 1 and gives 20. On
    // "short", t = 2.9 is nearest to stamp 3, which has no value behind it, so the result is NaN
    // rather than the last value. Times outside the base take the end samples.
    const Case cases[] = {
        {"halfway takes the earlier sample", 0, 0.0, 0.5, 10},
        {"past halfway takes the later", 0, 0.0, 0.51, 20},
        {"before the first sample", 0, 0.0, -50.0, 10},
        {"after the last sample", 0, 0.0, 99.0, 40},
        {"a NaN sample stays NaN", 0, 0.0, 2.0, kNaN},
        {"the curve's shift is taken off", 0, 1.0, 2.0, 20},
        {"time base longer than the values", 1, 0.0, 2.9, kNaN},
        {"inside the values of a short channel", 1, 0.0, 1.2, 2},
        {"the channel's own time base", 2, 0.0, 16.0, 8},
        {"missing channel, no effective values", 9, 0.0, 1.0, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The curve is first bound to a channel that exists, then its index is overwritten. For
        // the last case this leaves a curve refreshed on channel 2 that points at channel 9, so
        // the lookup has to notice the missing channel by itself.
        PlotCurve curve = bound(s, std::min<std::size_t>(c.channel, 2));
        curve.channel = c.channel;
        curve.shift_x = c.shift;
        const double v = curve_value_at(curve, s, c.t);
        // NaN is unequal to itself, so EXPECT_EQ would fail on the very result wanted here.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v)) << v;
        } else {
            EXPECT_EQ(v, c.expected);
        }
    }
    // No stamps but one value: the lookup must return NaN before it indexes anything.
    EXPECT_TRUE(std::isnan(nearest_sample_value({}, std::vector<double>{1.0}, 0.0)));
}

TEST(InstrumentValues, HalfwayCursorsOnRealStampsTakeTheEarlierSample) {
    // The cursor put on the rows of a 10 Hz and a 20 Hz table (a row click writes its time) over
    // a 5 Hz channel stamped as the MoTeC reader stamps it.
    const std::size_t n = 4540;
    const SessionData s = plot_test::logger_session(5, n);
    const PlotCurve c = bound(s, 0);
    // A 10 Hz row such as 0.1 s falls exactly between the 5 Hz stamps 0.0 and 0.2, and at 20 Hz
    // one row in four does. Stamps of this kind are not exact in binary, so rounding can tip the
    // tie either way; the round numbers of the test above cannot show that.
    for (const unsigned hz : {10u, 20u}) {
        SCOPED_TRACE(hz);
        // Sample k is expected to hold 100 + k, so a neighbour picked by mistake differs by a
        // whole 1 and an exact comparison is enough.
        EXPECT_EQ(plot_test::grid_misses(n, 5, hz,
                                         [&](double t, std::size_t want) {
                                             return curve_value_at(c, s, t) ==
                                                    100.0 + static_cast<double>(want);
                                         }),
                  0u);
    }
}

TEST(InstrumentValues, TextsRangesAndDecimals) {
    struct TextCase {
        const char* name;
        std::uint8_t lang;
        double v;
        const char* unit;
        const char* expected;
    };
    // French texts take a comma and a multi-byte minus, English ones a point and an ASCII hyphen.
    // The literals are split after the last escape because a hex escape swallows every hex digit
    // that follows, and the digit 3 would become part of it. A value that is not finite loses its
    // unit as well.
    const TextCase texts[] = {
        {"negative in French", 0, -3.14159, "bar",
         "\xE2\x88\x92"
         "3,142 bar"},
        {"negative in English", 1, -3.14159, "bar", "-3.142 bar"},
        {"no unit, no trailing blank", 1, 2.0, "", "2.000"},
        {"a unit of blanks", 1, 2.0, "   ", "2.000"},
        {"NaN", 1, kNaN, "bar", "\xE2\x80\x94"},
        {"infinite", 0, -kInf, "bar", "\xE2\x80\x94"},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each case ends with the earlier language back in place before
        // the next one sets its own.
        LangGuard lang(c.lang);
        EXPECT_EQ(text_of(c.v, c.unit), c.expected);
    }

    struct RangeCase {
        double lo, hi, want_lo, want_hi;
    };
    // Equal ends are widened on both sides: by 0.5 around 5 and 0, by 5 around 100. One end that
    // is not finite discards both and gives (0, 1). Reversed ends count as a flat scale at the
    // first one, so (3, 1) becomes 3 plus or minus 0.5.
    const RangeCase ranges[] = {{5, 5, 4.5, 5.5}, {100, 100, 95, 105}, {0, 0, -0.5, 0.5},
                                {0, 2, 0, 2},     {kNaN, 1, 0, 1},     {1, kInf, 0, 1},
                                {3, 1, 2.5, 3.5}};
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(testing::Message() << c.lo << ", " << c.hi);
        EXPECT_EQ(padded_range(c.lo, c.hi), (std::pair{c.want_lo, c.want_hi}));
    }

    struct DecimalsCase {
        double step;
        std::size_t decimals;
    };
    // The decimals are those needed to tell two neighbouring graduations apart: 0.05 needs 2, 0.2
    // needs 1, 2 needs none. They stop at 6, which is also the answer for a step of 0. Negative,
    // infinite and NaN steps give 0.
    const DecimalsCase decimals[] = {{0.05, 2}, {0.2, 1},   {2, 0},    {0.0000001, 6},
                                     {0.5, 1},  {1, 0},     {0.0, 6},  {kNaN, 0},
                                     {kInf, 0}, {-kInf, 0}, {-0.5, 0}, {1e-300, 6}};
    for (const DecimalsCase& c : decimals) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(scale_decimals(c.step), c.decimals);
    }
}

TEST(InstrumentValues, CursorOnAComparedLap) {
    // 10 m/s from t = 0: distance = 10 t.
    SessionData with_distance;
    std::vector<double> d;
    // The samples run to t = 50 s and 500 m, well past the lap's end at 20 s, so the clamp tested
    // below comes from the lap and not from the end of the data.
    for (int i = 0; i <= 100; ++i) {
        with_distance.time.push_back(i * 0.5);
        d.push_back(i * 5.0);
    }
    with_distance.channels = {channel("distance", d)};
    SessionData without;
    without.time = with_distance.time;

    struct Case {
        const char* name;
        const SessionData* session;
        std::optional<double> distance;
        double offset;
        double t;
        double expected;
    };
    // By offset the result is start + t - offset: 10 + 5 - 2 = 13. By distance the offset and t
    // play no part: the lap starts at t = 10 with 100 m on the channel, 25 m further is 125 m,
    // reached at 12.5 s. Without a distance channel the offset rule is the fallback.
    const Case cases[] = {
        {"by time offset", &without, std::nullopt, 2.0, 5.0, 13.0},
        {"distance without a distance channel", &without, 25.0, 2.0, 5.0, 13.0},
        {"by distance", &with_distance, 25.0, 2.0, 5.0, 12.5},
        {"past the lap's distance: its end", &with_distance, 9999.0, 0.0, 0.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComparedLap lap;
        lap.session = c.session;
        lap.start = 10.0;
        lap.end = 20.0;
        lap.time_offset = c.offset;
        lap.cursor_distance = c.distance;
        EXPECT_DOUBLE_EQ(source_time_at(lap, c.t), c.expected);
        // The cache maps the same way.
        ComparedLapCache cache;
        const ComparedLap laps[] = {lap};
        // mapped follows the order of the laps passed in, so the single lap here is entry 0.
        map_compared_laps(cache, laps, c.t);
        EXPECT_DOUBLE_EQ(cache.mapped[0], c.expected);
    }
}

TEST(InstrumentValues, ComparedLapValues) {
    SessionData active;
    active.time = TimeBase(std::vector<double>{0, 1, 2, 3});
    active.channels = {channel("speed", {1, 2, 3, 4}), channel("rpm", {5, 6, 7, 8})};
    SessionData other;
    other.time = TimeBase(std::vector<double>{0, 1, 2});
    other.channels = {channel("speed", {10, 20, 30})};
    // The calibration multiplies by 2 and adds 1, so the raw 20 at t = 1 must come out as 41. Only
    // this lap has one, which shows that the lap's own channel is calibrated and not the active
    // one.
    other.channels[0].cal = ChannelCal{2.0, 1.0, "km/h"};
    PlotCurve speed = bound(active, 0);
    PlotCurve rpm = bound(active, 1);
    const std::vector<PlotCurve> curves = {speed, rpm};

    ComparedLap own;
    own.session = &active;
    own.color = {1, 2, 3, 255};
    own.is_reference = true;
    ComparedLap far;
    far.session = &other;
    far.color = {4, 5, 6, 255};
    const ComparedLap laps[] = {own, far};

    auto v = compared_lap_value(speed, active, own, 2.0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 3.0);
    EXPECT_TRUE(v->is_reference);
    EXPECT_EQ(v->color, own.color);
    v = compared_lap_value(speed, active, far, 1.0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 41.0) << "calibrated";
    // The lap's channel is found through the name of the curve's channel in the active session.
    // "rpm" has no counterpart in the other session, so there is no value at all, rather than a
    // NaN.
    EXPECT_FALSE(compared_lap_value(rpm, active, far, 1.0)) << "no channel of that name";

    ComparedLapCache cache;
    // The cursor has to be mapped into the laps first: cached_compared_value takes no time
    // argument and relies on the times stored here.
    map_compared_laps(cache, laps, 1.0);
    // The first pass fills the cache and the second reads it back, so both must agree, including
    // on the missing "rpm" channel. The first number passed is the curve's index, the second the
    // lap's.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(cached_compared_value(cache, curves, 0, active, laps, 0)->value, 2.0);
        EXPECT_EQ(cached_compared_value(cache, curves, 0, active, laps, 1)->value, 41.0);
        EXPECT_FALSE(cached_compared_value(cache, curves, 1, active, laps, 1));
    }
    // A new calibration of the lap channel is seen.
    other.channels[0].cal = ChannelCal{1.0, 0.0, ""};
    // 20 x 1 + 0 = 20. The cursor was not mapped again, so the cached lookup has to notice the
    // calibration change by itself; otherwise it would still return 41.
    EXPECT_EQ(cached_compared_value(cache, curves, 0, active, laps, 1)->value, 20.0);
}

TEST(GgDiagram, ScalesAndRings) {
    struct Case {
        const char* name;
        double gg_max;
        double largest;
        double scale;
        double step;
        std::size_t decimals;
        std::size_t rings;
    };
    // A gg_max of 0 means automatic: the scale is the first of 1, 2, 5 and their powers of ten
    // that is not below the largest magnitude, so 2.0 stays at 2 while 2.0001 goes to 5. A set
    // gg_max wins even over larger data. Rings sit at whole multiples of the step inside the
    // scale: 5 with a step of 2 has rings at 2 and 4. An infinite scale has none.
    const Case cases[] = {
        {"0.8", 0, 0.8, 1, 0.5, 1, 2},
        {"1.3", 0, 1.3, 2, 1, 0, 2},
        {"2.4", 0, 2.4, 5, 2, 0, 2},
        {"exactly 2", 0, 2.0, 2, 1, 0, 2},
        {"2.0001", 0, 2.0001, 5, 2, 0, 2},
        {"fixed 1.5", 1.5, 3.0, 1.5, 0.5, 1, 3},
        {"empty cloud", 0, 0.0, 0.000001, 0.0000005, 6, 2},
        {"infinite magnitude", 0, kInf, kInf, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = gg_scale(c.gg_max, c.largest);
        EXPECT_DOUBLE_EQ(s, c.scale);
        const GgRings r = gg_rings(s);
        EXPECT_DOUBLE_EQ(r.step, c.step);
        EXPECT_EQ(r.decimals, c.decimals);
        EXPECT_EQ(r.count, c.rings);
    }
    // A scale near the largest double: the rings stop at the first one that is not finite.
    const GgRings huge = gg_rings(1.7e308);
    EXPECT_EQ(huge.count, 1u);
    // A third of the smallest denormal rounds to zero, so steps that small cannot be trusted to
    // reach the scale. What matters here is that the count stays within kMaxRings.
    EXPECT_LE(gg_rings(std::numeric_limits<double>::denorm_min()).count, GgRings::kMaxRings);
}

TEST(GgDiagram, CloudCacheFollowsItsKey) {
    // X: 50,000 samples at 1 kHz; Y on its own base at half the rate, y = 2 t.
    SessionData s;
    std::vector<double> x, yt, y;
    for (int i = 0; i < 50000; ++i) {
        s.time.push_back(i * 0.001);
        x.push_back(std::sin(i * 0.001));
        // Y keeps only the even samples, so its stamps coincide with X samples 0, 2, 4 and so on,
        // and the resampled values can be checked without interpolation error.
        if (i % 2 == 0) {
            yt.push_back(i * 0.001);
            y.push_back(2.0 * i * 0.001);
        }
    }
    s.channels = {channel("x", x), channel("y", y, yt)};
    PlotCurve cx = bound(s, 0);
    PlotCurve cy = bound(s, 1);
    std::optional<GgCache> cache;
    // The flag asks to follow a zoom, but with no zoom given the period is the whole session.
    const auto [p0, p1] = gg_period(s, true, std::nullopt);
    const double last = s.time.back();
    EXPECT_EQ(p0, 0.0);
    EXPECT_EQ(p1, last);
    // The return value tells whether the cloud was rebuilt. The cache starts empty, so the first
    // call has to build it.
    EXPECT_TRUE(refresh_gg_cache(cache, cx, cy, s, p0, p1));
    ASSERT_EQ(cache->cloud.size(), 25000u) << "one sample in two";
    // Point k is X sample 2k; Y resampled there exactly.
    EXPECT_FLOAT_EQ(cache->cloud[1][0], static_cast<float>(std::sin(0.002)));
    EXPECT_FLOAT_EQ(cache->cloud[1][1], 0.004f);
    EXPECT_FALSE(refresh_gg_cache(cache, cx, cy, s, p0, p1)) << "same key";

    // A refresh that keeps the count and both maxima still rebuilds.
    refresh_curve_values(cy, s);
    EXPECT_TRUE(refresh_gg_cache(cache, cx, cy, s, p0, p1));
    // Following a zoom narrows the period to the session.
    const auto follow = gg_period(s, true, std::pair{10.0, 1000.0});
    // Only the end moves: 1000 is cut to the last stamp, 49.999, and 10 is kept.
    EXPECT_EQ(follow, (std::pair{10.0, last}));
    EXPECT_TRUE(refresh_gg_cache(cache, cx, cy, s, follow.first, follow.second));
    EXPECT_EQ(gg_period(s, false, std::pair{10.0, 20.0}), (std::pair{0.0, last}));
    // A session without samples still gets a period of non-zero length, (0, 1).
    EXPECT_EQ(gg_period(SessionData{}, true, std::nullopt), (std::pair{0.0, 1.0}));

    // A missing Y channel gives an empty cloud and the scale of nothing.
    cy.channel = 7;
    EXPECT_TRUE(refresh_gg_cache(cache, cx, cy, s, p0, p1));
    EXPECT_TRUE(cache->cloud.empty());
    // This is the "empty cloud" row of the scale test: a largest magnitude of 0 still leads to a
    // positive scale, so nothing is divided by zero when points are placed.
    EXPECT_EQ(cache->largest, 0.0);
}

TEST(GgDiagram, MotecLateralAgainstLongitudinal) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    // The skip has to come before the read, or a machine without the sample file would report a
    // failure.
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto lat = channel_index_exact(*s, "G Force Lat");
    const auto lon = channel_index_exact(*s, "G Force Long");
    // Both optionals are dereferenced below, so the test stops here if either channel name is
    // absent.
    ASSERT_TRUE(lat && lon);
    const PlotCurve x = bound(*s, *lat);
    const PlotCurve y = bound(*s, *lon);
    std::optional<GgCache> cache;
    const auto [p0, p1] = gg_period(*s, true, std::nullopt);
    refresh_gg_cache(cache, x, y, *s, p0, p1);
    ASSERT_FALSE(cache->cloud.empty());
    const double scale = gg_scale(0.0, cache->largest);
    // On the automatic scale, 2 means that the largest magnitude in the log lies above 1 and does
    // not exceed 2.
    EXPECT_EQ(scale, 2.0) << "largest magnitude " << cache->largest;
    const GgRings rings = gg_rings(scale);
    EXPECT_EQ(rings.step, 1.0);
    EXPECT_EQ(rings.count, 2u);
}

TEST(BarGraph, FillsMarksAndPeriod) {
    struct Case {
        const char* name;
        double v, lo, hi;
        double value, base;
    };
    // value and base are fractions of the scale, and the bar is drawn between them. On -1..1, -0.5
    // gives (-0.5 + 1) / 2 = 0.25 and zero gives 0.5. Both are clamped to 0..1, so on 10..20,
    // where zero is below the scale, the base is 0 and 15 fills half the bar.
    const Case cases[] = {
        {"negative fills down from zero", -0.5, -1, 1, 0.25, 0.5},
        {"positive fills up from zero", 0.5, -1, 1, 0.75, 0.5},
        {"below a positive scale: nothing", -5, 0, 10, 0, 0},
        {"above the scale: the whole bar", 20, 0, 10, 1, 0},
        {"a scale above zero starts at its low end", 15, 10, 20, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BarFill f = bar_fill(c.v, c.lo, c.hi);
        EXPECT_DOUBLE_EQ(f.value, c.value);
        EXPECT_DOUBLE_EQ(f.base, c.base);
    }

    SessionData s;
    std::vector<double> v;
    for (int i = 0; i < 1000; ++i) {
        s.time.push_back(i * 0.1);
        // The value equals the sample index up to 49.9 s and is NaN from 50 s on, so expected
        // marks can be read straight from the times: 10 s is sample 100.
        v.push_back(i < 500 ? i : kNaN);
    }
    s.channels = {channel("v", v)};
    PlotCurve c = bound(s, 0);
    c.y_mode = {CurveYMode::Fixed, 0.0, 0.0};
    EXPECT_EQ(instrument_range(c), (std::pair{-0.5, 0.5})) << "Fixed (0, 0)";
    EXPECT_EQ(bar_marks(c, s, 10.0, 20.0), (std::pair{100.0, 200.0}));
    EXPECT_FALSE(bar_marks(c, s, 60.0, 70.0)) << "no finite sample";
    // The NaN half is skipped instead of spoiling the minimum and maximum, and a period wider than
    // the session is accepted.
    EXPECT_EQ(bar_marks(c, s, -100.0, 1e9), (std::pair{0.0, 499.0}));
    // The follow period is taken as it is, past the session too.
    EXPECT_EQ(bars_period(s, true, std::pair{90.0, 100.0}), (std::pair{90.0, 100.0}));
    // The session ends at 99.9 s, so the 100.0 kept above is where this differs from gg_period,
    // which would cut it.
    EXPECT_EQ(bars_period(s, false, std::pair{90.0, 100.0}), (std::pair{0.0, s.time.back()}));
    c.channel = 5;
    EXPECT_FALSE(bar_marks(c, s, 0.0, 100.0)) << "missing channel";
}

TEST(Gauges, GridAndNeedles) {
    struct Case {
        std::size_t n;
        std::size_t columns, rows;
    };
    // The columns are the square root of n rounded up, and the rows are as many as n then needs: 5
    // dials give 3 columns and 2 rows, 10 give 4 and 3. Cells may stay empty, as with 3 dials in a
    // 2 by 2 grid.
    const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {10, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const GaugeGrid g = gauge_grid(c.n, 600, 400);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_FLOAT_EQ(g.cell_width, 600.0f / static_cast<float>(c.columns));
    }
    const GaugeGrid one = gauge_grid(1, 600, 400);
    // 180 is 0.45 of the cell's shorter side, 400. The tiny grid has cells of 20 by 20, where the
    // same share would be 9, so its radius of 18 comes from a lower limit.
    EXPECT_FLOAT_EQ(one.radius, 180.0f);
    EXPECT_FLOAT_EQ(one.text_size, 12.5f);
    const GaugeGrid tiny = gauge_grid(4, 40, 40);
    EXPECT_FLOAT_EQ(tiny.radius, 18.0f);
    EXPECT_FLOAT_EQ(tiny.text_size, 9.0f);

    // Needle clamps: below the scale at 210 degrees, above at -30; a flat fixed scale (20, 20)
    // points 20 straight up.
    EXPECT_DOUBLE_EQ(dial_angle(scale_fraction(-5, 0, 10)), 7.0 * kPi / 6.0);
    EXPECT_DOUBLE_EQ(dial_angle(scale_fraction(50, 0, 10)), -kPi / 6.0);
    const auto [lo, hi] = padded_range(20, 20);
    // The flat scale is widened equally on both sides, which puts 20 at the fraction 0.5. The dial
    // sweeps 240 degrees clockwise from 210, and 210 - 0.5 x 240 = 90.
    EXPECT_DOUBLE_EQ(dial_angle(scale_fraction(20, lo, hi)), kPi / 2.0);
    // NaN becomes 0 rather than passing through, so the needle angle computed from it stays
    // finite.
    EXPECT_EQ(scale_fraction(kNaN, 0, 1), 0.0);
}

TEST(BigDigits, SizesAndSecondaryLine) {
    const ValueSizes three = value_sizes(3, 300);
    EXPECT_FLOAT_EQ(three.row, 100);
    EXPECT_FLOAT_EQ(three.value, 50);
    EXPECT_FLOAT_EQ(three.name, 16);
    EXPECT_FLOAT_EQ(three.secondary, 15);
    const ValueSizes twenty = value_sizes(20, 200);
    EXPECT_FLOAT_EQ(twenty.row, 10);
    // Half of the row height, as in the first case, would give 5. The 16 here is a lower limit, so
    // the text may be taller than its row when many values share a small window.
    EXPECT_FLOAT_EQ(twenty.value, 16);
    EXPECT_FLOAT_EQ(twenty.name, 11);
    EXPECT_FLOAT_EQ(twenty.secondary, 10);

    struct Lap {
        const char* label;
        double u;
    };
    struct Case {
        const char* name;
        std::uint8_t lang;
        double v;
        std::optional<double> datum;
        std::vector<Lap> laps;
        const char* expected;
    };
    // The delta is value minus datum and carries its sign in both directions: 12.5 - 10 = +2.500.
    // Parts are joined by three spaces, and a part without a value adds neither text nor
    // separator, so the next one starts the line cleanly.
    const Case cases[] = {
        {"datum up", 1, 12.5, 10.0, {}, "\xCE\x94+2.500"},
        {"datum down in English", 1, 10, 12.5, {}, "\xCE\x94-2.500"},
        {"datum down in French",
         0,
         10,
         12.5,
         {},
         "\xCE\x94\xE2\x88\x92"
         "2,500"},
        {"no value at the cursor: laps only", 1, kNaN, 10.0, {{"Ref", 101.25}}, "Ref : 101.250"},
        {"two laps",
         1,
         1,
         std::nullopt,
         {{"Ref", 101.25}, {"L2", 99}},
         "Ref : 101.250   L2 : 99.000"},
        {"delta then laps",
         1,
         11,
         10.0,
         {{"Ref", 101.25}, {"L2", 99}},
         "\xCE\x94+1.000   Ref : 101.250   L2 : 99.000"},
        {"a lap without value adds nothing",
         1,
         1,
         std::nullopt,
         {{"A", kNaN}, {"B", -1}},
         "B : -1.000"},
        {"French minus on a lap value",
         0,
         1,
         std::nullopt,
         {{"B", -1}},
         "B : \xE2\x88\x92"
         "1,000"},
        {"a lap label's number follows French typography too",
         0,
         1,
         std::nullopt,
         {{"L-2.5", 4}, {"(-1)", 2}},
         "L-2,5 : 4,000   (\xE2\x88\x92"
         "1) : 2,000"},
        {"nothing", 1, 1, std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangGuard lang(c.lang);
        ShortText t;
        // The delta has to be appended before the laps, as the order of the calls is the order on
        // the line. For a NaN value the call adds nothing.
        if (c.datum) append_datum_delta(t, c.v, *c.datum);
        for (const Lap& l : c.laps) append_lap_value(t, l.label, l.u);
        EXPECT_EQ(t.view(), c.expected);
    }
    // A long text is cut on a character boundary.
    ShortText t;
    for (int i = 0; i < 200; ++i) t.append("\xE2\x80\x94");
    EXPECT_LE(t.view().size(), ShortText::kCapacity);
    // Each character appended is 3 bytes long, so a remainder would mean that the cut fell inside
    // one and left invalid UTF-8.
    EXPECT_EQ(t.view().size() % 3, 0u);
}

}  // namespace
