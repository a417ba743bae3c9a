/*
 * Checks how the studio turns a session's channels into drawn elements: value lookups, dial scales
 * and bounds, shape lists for dials, digits, G-G diagrams and maps, then video cropping, readback
 * rows and 360 frame state. Small builders make a SessionData in memory, a StudioPaintContext
 * points at it with a time, and studio_element_shapes fills a StudioShapes list that the tests
 * search by kind, colour or text. The language is a global, so tests that compare
 * language-dependent texts set it through a scoped guard. The last test joins the steps, from the
 * outline cache through the context to a dial's bounds.
 */
#include "studio/studio_paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "base/i18n.hpp"
#include "studio/outline_cache.hpp"

namespace {

// Leaving out cal makes an uncalibrated channel, whose values are read as they stand and whose
// unit comes back empty.
Channel channel(std::string name, std::vector<double> values, std::optional<ChannelCal> cal = {}) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.cal = std::move(cal);
    return c;
}

// Lengths are not compared here, so a channel may hold fewer values than there are times; the
// range cases below rely on that with two values against three times.
SessionData session_of(std::vector<double> times, std::vector<Channel> channels) {
    SessionData s;
    s.time = TimeBase(std::move(times));
    s.channels = std::move(channels);
    return s;
}

// Sets the global language for a scope and puts the previous one back, even when an ASSERT returns
// early. It must be a named variable: a temporary would restore the language at the end of its own
// statement.
class Lang {
  public:
    // The old value is loaded in the initialiser, before the body stores the new one; in the other
    // order the destructor would restore v itself.
    explicit Lang(std::uint8_t v) : saved_(LANG.load()) { LANG.store(v); }
    ~Lang() { LANG.store(saved_); }

  private:
    std::uint8_t saved_;
};

TEST(StudioLookups, ChannelRangeRoundsOutToAScale) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<ChannelCal> cal;
        std::optional<std::pair<double, double>> want;
    };
    const double nan = std::nan("");
    // Both ends move outward to round numbers: 237 becomes 250, and -1.3 to 0.37 becomes -1.5 to
    // 0.4. NaN and infinite values are left out, and a channel that is all zeros has no range.
    // Calibration comes before rounding: 50 × 3.6 = 180, which gives 200.
    const Case cases[] = {
        {"0 to 237", {0, 120, 237}, {}, std::pair{0.0, 250.0}},
        {"-1.3 to 0.37", {-1.3, 0.37, nan}, {}, std::pair{-1.5, 0.4}},
        {"100 to 7200", {100, 7200}, {}, std::pair{0.0, 8000.0}},
        {"zeros", {0, 0, 0}, {}, std::nullopt},
        {"no finite value", {nan, INFINITY}, {}, std::nullopt},
        {"calibrated values", {0, 50}, ChannelCal{3.6, 0, "km/h"}, std::pair{0.0, 200.0}},
        {"all negative", {-7, -3}, {}, std::pair{-7.0, -3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel is stored as "GPS:speed" and asked for as "speed", so the lookup also has to
        // match a name without its prefix.
        const SessionData s = session_of({0, 1, 2}, {channel("GPS:speed", c.values, c.cal)});
        const auto got = channel_range(s, "speed");
        // Stops the test on a mismatch, so that c.want is known to hold a value whenever got does.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->first, c.want->first);
            EXPECT_DOUBLE_EQ(got->second, c.want->second);
        }
    }
    EXPECT_FALSE(channel_range(session_of({0}, {}), "speed"));
}

TEST(StudioLookups, ChannelValueAtInterpolatesAndFallsBack) {
    const double nan = std::nan("");
    // The third value of "a" is missing, so times between 1 and 3 have one usable neighbour.
    // "empty" has no values at all, while "bad" has four that are not numbers.
    const SessionData s =
        session_of({0, 1, 2, 3}, {channel("a", {10, 20, nan, 40}),
                                  channel("kmh", {0, 10, 20, 30}, ChannelCal{2, 1, "km/h"}),
                                  channel("empty", {}), channel("bad", {nan, nan, nan, nan})});
    struct Case {
        const char* name;
        const char* channel;
        double t;
        std::optional<double> want;
        std::string unit;
    };
    // Between good samples the value is linear: at 0.25, 10 + 0.25 × 10 = 12.5. Outside the times
    // the end sample holds. Beside a NaN the nearer sample is taken, the earlier one on the tie at
    // 1.5; if the nearer one is itself NaN there is no value. For "kmh" at 1.5 the raw 15 is
    // calibrated to 15 × 2 + 1 = 31.
    const Case cases[] = {
        {"between two samples", "a", 0.25, 12.5, ""},
        {"before the first time", "a", -5, 10, ""},
        {"after the last time", "a", 9, 40, ""},
        {"on a sample", "a", 1, 20, ""},
        {"next to a missing sample, nearer earlier", "a", 1.5, 20, ""},
        {"next to a missing sample, nearer later", "a", 2.6, 40, ""},
        {"missing sample itself", "a", 2, std::nullopt, ""},
        {"calibrated, with unit", "kmh", 1.5, 31, "km/h"},
        {"unknown channel", "nope", 1, std::nullopt, ""},
        {"empty channel", "empty", 1, std::nullopt, ""},
        {"only missing samples", "bad", 1, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = channel_value_at(s, c.channel, c.t);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->value, *c.want);
            EXPECT_EQ(got->unit, c.unit);
        }
    }
}

TEST(StudioLookups, GgTrailRunsOverTheLastSecondAndAHalf) {
    std::vector<double> times, lat, lon;
    // A sample every 0.05 s whose latitude value equals its index, so a trail point tells which
    // sample it came from.
    for (int i = 0; i <= 100; ++i) {
        times.push_back(i * 0.05);
        lat.push_back(i);
        lon.push_back(-i);
    }
    const SessionData s = session_of(times, {channel("lat", lat), channel("lon", lon)});
    StudioPaintContext ctx;
    // A context without a session gives an empty trail and no sample.
    EXPECT_TRUE(gg_trail(ctx, "lat", "lon").empty());
    EXPECT_FALSE(gg_sample_at(ctx, "lat", "lon", 1.0));
    ctx.session = &s;
    // The window runs from 1.0 to 2.5 s: 30 steps of 0.05 s, hence 31 points with both ends
    // included, from sample 20 to sample 50.
    ctx.time = 2.5;
    const auto trail = gg_trail(ctx, "lat", "lon");
    ASSERT_EQ(trail.size(), 31u);
    // Compared with a tolerance because multiples of 0.05 are not exact in binary.
    EXPECT_NEAR(trail.front()[0], 20.0, 1e-9);
    EXPECT_NEAR(trail.back()[0], 50.0, 1e-9);
    EXPECT_NEAR(trail.back()[1], -50.0, 1e-9);
    // One missing channel of the pair is enough to give no sample.
    EXPECT_FALSE(gg_sample_at(ctx, "lat", "missing", 1.0));
}

TEST(StudioDial, ScaleStepsTicksAndLabels) {
    struct Case {
        const char* name;
        double lo, hi;
        double step;
        bool thousands;
        std::vector<std::string> labels;
        std::size_t minors;
    };
    // Labels sit on multiples of the step inside the bounds, so -1.5 to 0.4 starts at -1.4. There
    // are four minor ticks between neighbouring labels: 10 labels leave 9 gaps and 36 minors, with
    // none between -1.5 and -1.4. When thousands is set the labels are divided by 1000, so 500
    // reads "0.5".
    const Case cases[] = {
        {"0 to 250", 0, 250, 50, false, {"0", "50", "100", "150", "200", "250"}, 20},
        {"0 to 8000", 0, 8000, 1000, true, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, 32},
        {"0 to 1", 0, 1, 0.2, false, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, 20},
        {"-1.5 to 0.4",
         -1.5,
         0.4,
         0.2,
         false,
         {"-1.4", "-1.2", "-1.0", "-0.8", "-0.6", "-0.4", "-0.2", "0.0", "0.2", "0.4"},
         36},
        {"0 to 2500 by 500", 0, 2500, 500, true, {"0", "0.5", "1", "1.5", "2", "2.5"}, 20},
    };
    // The labels include negative numbers, whose sign character depends on the language.
    const Lang english(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialScale s = dial_scale(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(s.step, c.step);
        EXPECT_EQ(s.thousands, c.thousands);
        std::vector<std::string> labels;
        std::size_t minors = 0;
        for (const auto& t : s.ticks) {
            labels.push_back(t.label);
            minors += t.minors.size();
            // Minor ticks stay strictly below the upper bound, so none lands on or past the end of
            // the scale.
            for (double m : t.minors) EXPECT_LT(m, c.hi);
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(minors, c.minors);
    }
}

TEST(StudioDial, BoundsFarFromZeroOrNotFiniteEndWithoutTicks) {
    // hi = lo + 1 rounds back to lo this far out: the ticks are skipped, the call returns.
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{
             {1e16, 1e16 + 1}, {1e300, INFINITY}, {-INFINITY, 0}, {0, 0}, {5, 1}}) {
        SCOPED_TRACE(lo);
        EXPECT_TRUE(dial_scale(lo, hi).ticks.empty());
    }
    // Far from zero but a real span: the tick count stays bounded.
    const DialScale s = dial_scale(1e15, 1e15 + 1);
    // Doubles near 1e15 are 0.125 apart, so a span of 1 survives rounding here, unlike at 1e16
    // where they are 2 apart.
    EXPECT_LE(s.ticks.size(), static_cast<std::size_t>(kMaxDialTicks));
    EXPECT_FALSE(s.ticks.empty());

    ContenuCompteur g;
    g.canal = "rpm";
    // Equal bounds are normally widened to min + 1, but 1e16 + 1 is 1e16 again, so the widened
    // span is still empty.
    g.min = 1e16;
    g.max = 1e16;
    StudioPaintContext ctx;
    const auto [lo, hi] = dial_bounds(g, ctx);
    EXPECT_EQ(lo, 1e16);
    StudioShapes shapes;
    Contenu contenu{g};
    // Painting with such bounds has to finish and still give shapes, even though the scale has no
    // ticks.
    studio_element_shapes({0, 0, 200, 200}, contenu, ctx, shapes);
    EXPECT_FALSE(shapes.shapes.empty());
    (void)hi;
}

TEST(StudioDial, BoundsFromTheGaugeOrTheContext) {
    StudioPaintContext ctx;
    const StudioRanges ranges{{"speed", {3.0, 237.0}}};  // raw bounds: rounded when drawn
    ctx.ranges = &ranges;
    struct Case {
        const char* name;
        const char* canal;
        std::optional<double> min, max;
        double lo, hi;
    };
    // The gauge's own min and max are used exactly as set, while bounds from the context are
    // rounded, 3 to 237 becoming 0 to 250. A channel without a range gets 0 to 1. A max that is
    // not above min is replaced by min + 1, so 7 and 2 give 7 to 8.
    const Case cases[] = {
        {"context bounds rounded", "speed", {}, {}, 0, 250},
        {"never ranged", "other", {}, {}, 0, 1},
        {"min and max set", "speed", 20.0, 80.0, 20, 80},
        {"max equal to min", "speed", 7.0, 7.0, 7, 8},
        {"max below min", "speed", 7.0, 2.0, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContenuCompteur g;
        g.canal = c.canal;
        g.min = c.min;
        g.max = c.max;
        const auto [lo, hi] = dial_bounds(g, ctx);
        EXPECT_DOUBLE_EQ(lo, c.lo);
        EXPECT_DOUBLE_EQ(hi, c.hi);
    }
}

// The shapes of one element, for the tests below.
StudioShapes shapes_of(const Contenu& c, const StudioPaintContext& ctx,
                       std::array<float, 4> rect = {0, 0, 200, 200}) {
    // Starts from a new list on each call, so nothing carries over from an earlier element. The
    // default rectangle is 200 by 200 with its centre at (100, 100).
    StudioShapes s;
    studio_element_shapes(rect, c, ctx, s);
    return s;
}

// Returns the first text shape that matches exactly, or null. The pointer refers into the list, so
// with a temporary list it may only be tested for null within the same statement.
const StudioShape* find_text(const StudioShapes& s, std::string_view text) {
    for (const auto& sh : s.shapes) {
        if (sh.kind == StudioShape::Kind::Text && sh.text == text) return &sh;
    }
    return nullptr;
}

// The tests pick out the needle, the G-G point and the car's marker and heading line by this
// colour.
constexpr std::array<std::uint8_t, 4> kAccent{255, 86, 40, 255};

TEST(StudioPainter, NeedleAndTextsOfADial) {
    const Lang english(1);
    const SessionData s =
        session_of({0, 1}, {channel("GPS:speed", {300, 300}, ChannelCal{1, 0, "km/h"})});
    StudioPaintContext ctx;
    ctx.session = &s;
    // The reading of 300 lies beyond the 250 end of the scale, so the needle stops at the end
    // while the number stays true.
    const StudioRanges ranges{{"GPS:speed", {0, 250}}};
    ctx.ranges = &ranges;
    ContenuCompteur g;
    g.canal = "GPS:speed";
    // A label of spaces counts as no label, and the channel name is used instead.
    g.libelle = "   ";
    g.decimales = 1;
    const StudioShapes sh = shapes_of(Contenu{g}, ctx);
    // R = 96 around (100, 100); the needle at the high end: −30°.
    const StudioShape* needle = nullptr;
    for (const auto& x : sh.shapes) {
        if (x.kind == StudioShape::Kind::Line && x.colour == kAccent) needle = &x;
    }
    ASSERT_NE(needle, nullptr);
    // R is 0.48 of the shorter side: 0.48 × 200 = 96. Screen y grows downwards, so the sine is
    // subtracted, and the tip at -30° falls below the centre, near (171.5, 141.3).
    const double R = 96.0, a = -std::numbers::pi / 6.0;
    EXPECT_NEAR(needle->x1, 100 + 0.86 * R * std::cos(a), 1e-3);
    EXPECT_NEAR(needle->y1, 100 - 0.86 * R * std::sin(a), 1e-3);
    // The tail starts on the far side of the centre, 0.12 R along the opposite direction.
    EXPECT_NEAR(needle->x0, 100 + 0.12 * R * std::cos(a + std::numbers::pi), 1e-3);
    EXPECT_NEAR(needle->width, 0.035 * R, 1e-4);
    EXPECT_TRUE(find_text(sh, "300.0"));  // the true value, beyond the scale
    EXPECT_TRUE(find_text(sh, "speed"));  // label from the channel name after ":"
    EXPECT_TRUE(find_text(sh, "km/h"));
    // The arc: 61 points.
    std::size_t arcs = 0;
    for (const auto& x : sh.shapes) {
        if (x.kind == StudioShape::Kind::Polyline) {
            ++arcs;
            EXPECT_EQ(x.count, 61u);
        }
    }
    EXPECT_EQ(arcs, 1u);

    // Without a session: "—", no needle, a thousands dial without unit says "×1000".
    StudioPaintContext none;
    ContenuCompteur rpm;
    rpm.canal = "rpm";
    // The bounds are set on the gauge because this context has no ranges to take them from.
    rpm.min = 0.0;
    rpm.max = 8000.0;
    const StudioShapes e = shapes_of(Contenu{rpm}, none);
    EXPECT_TRUE(find_text(e, "\u2014"));
    EXPECT_TRUE(find_text(e, "\u00d71000"));
    EXPECT_TRUE(find_text(e, "rpm"));
    std::size_t accent_lines = 0;
    for (const auto& x : e.shapes) {
        accent_lines += x.kind == StudioShape::Kind::Line && x.colour == kAccent;
    }
    EXPECT_EQ(accent_lines, 0u);
}

TEST(StudioPainter, FrenchNumbersTakeTheMinusSignOnly) {
    const SessionData s = session_of({0, 1}, {channel("g", {-3.5, -3.5})});
    StudioPaintContext ctx;
    ctx.session = &s;
    ContenuCompteur g;
    g.canal = "g";
    g.style = StyleCompteur::numerique;
    g.decimales = 1;
    {
        const Lang french(0);
        EXPECT_TRUE(find_text(shapes_of(Contenu{g}, ctx), "\u22123.5"));
    }
    {
        const Lang english(1);
        EXPECT_TRUE(find_text(shapes_of(Contenu{g}, ctx), "-3.5"));
    }
}

TEST(StudioPainter, AListKeptBetweenFramesGivesTheTextsOfAFreshOne) {
    // One list cleared before each frame, as the preview keeps one per element, against a new
    // list for the same frame: the same shapes and texts after a change of value, decimals,
    // label, language or element kind, and after frames where nothing changed.
    const SessionData s = session_of(
        {0, 1, 2}, {channel("Logger:engine_oil_temperature_after_cooler", {-12.25, 95.5, 95.5},
                            ChannelCal{1, 0, "degrees Celsius (sensor)"}),
                    channel("lat", {0.5, -1.2, 0.3}), channel("lon", {-0.25, 0.75, 1.0})});
    ContenuCompteur dial;
    dial.canal = "engine_oil_temperature_after_cooler";
    dial.decimales = 1;
    ContenuGg gg;
    gg.lateral = "lat";
    gg.longitudinal = "lon";
    struct Step {
        const char* name;
        // Steps change the same dial, time and language, so their effects add up and their order
        // matters. From "below zero" to "in English", for example, the value stays at -12.25 and
        // the sign character alone should differ.
        std::function<void(ContenuCompteur&, double&, std::uint8_t&)> change;
        bool as_gg = false;
    };
    const Step steps[] = {
        {"first frame", [](auto&, double&, std::uint8_t&) {}},
        {"the same again", [](auto&, double&, std::uint8_t&) {}},
        {"a new value", [](auto&, double& t, std::uint8_t&) { t = 1.0; }},
        {"the same value later", [](auto&, double& t, std::uint8_t&) { t = 2.0; }},
        {"more decimals", [](auto& g, double&, std::uint8_t&) { g.decimales = 3; }},
        {"below zero", [](auto&, double& t, std::uint8_t&) { t = 0.0; }},
        {"in English", [](auto&, double&, std::uint8_t& lang) { lang = 1; }},
        {"a long label",
         [](auto& g, double&, std::uint8_t&) { g.libelle = "Oil after the cooler"; }},
        {"as digits", [](auto& g, double&, std::uint8_t&) { g.style = StyleCompteur::numerique; }},
        {"no reading", [](auto& g, double&, std::uint8_t&) { g.canal = "missing"; }},
        {"a G-G diagram", [](auto&, double& t, std::uint8_t&) { t = 0.5; }, true},
        {"a dial again, in French",
         [](auto& g, double&, std::uint8_t& lang) {
             g.canal = "engine_oil_temperature_after_cooler";
             lang = 0;
         }},
    };
    StudioShapes kept;
    double t = 0.0;
    std::uint8_t lang = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The change has to run before the guard below is built, since it may set the language for
        // this step.
        step.change(dial, t, lang);
        const Lang language(lang);
        StudioPaintContext ctx;
        ctx.session = &s;
        ctx.time = t;
        const Contenu c = step.as_gg ? Contenu{gg} : Contenu{dial};
        kept.clear();
        studio_element_shapes({0, 0, 200, 200}, c, ctx, kept);
        const StudioShapes fresh = shapes_of(c, ctx);
        // Stops the test on different sizes, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(kept.shapes.size(), fresh.shapes.size());
        std::size_t texts = 0;
        for (std::size_t i = 0; i < fresh.shapes.size(); ++i) {
            EXPECT_EQ(kept.shapes[i].kind, fresh.shapes[i].kind) << i;
            EXPECT_EQ(kept.shapes[i].text, fresh.shapes[i].text) << i;
            texts += fresh.shapes[i].kind == StudioShape::Kind::Text;
        }
        // Makes sure that texts were really compared: even the step without a reading has to give
        // at least two.
        EXPECT_GE(texts, 2u);
    }
}

TEST(StudioPainter, DigitsLeaveRoomForTheUnit) {
    const Lang english(1);
    const SessionData s =
        session_of({0, 1}, {channel("v", {5, 5}, ChannelCal{1, 0, "km/h"}), channel("n", {5, 5})});
    StudioPaintContext ctx;
    ctx.session = &s;
    // The second number is the gap between the value's anchor and the right edge: 63.2 puts it at
    // x = 236.8 when there is a unit, 10 at x = 290 when there is none.
    for (const auto& [canal, right] : {std::pair{"v", 63.2}, std::pair{"n", 10.0}}) {
        SCOPED_TRACE(canal);
        ContenuCompteur g;
        g.canal = canal;
        g.style = StyleCompteur::numerique;
        const StudioShapes sh = shapes_of(Contenu{g}, ctx, {0, 0, 300, 100});
        const StudioShape* value = find_text(sh, "5");
        ASSERT_NE(value, nullptr);
        EXPECT_NEAR(value->x0, 300 - right, 1e-3);
        EXPECT_NEAR(value->y0, 60, 1e-3);
        EXPECT_TRUE(value->mono);
        EXPECT_NEAR(value->font_size, 52, 1e-3);
        // The shape with the rounded corners has to be first in the list.
        EXPECT_EQ(sh.shapes.front().radius, 12.0f);
    }
}

TEST(StudioPainter, GgSampleOnTheOuterRingWithItsMagnitude) {
    const Lang french(0);
    const SessionData s = session_of({0, 10}, {channel("lat", {2.4, 2.4}), channel("lon", {0, 0})});
    StudioPaintContext ctx;
    ctx.session = &s;
    ctx.time = 5;
    // The reading of 2.4 is above this maximum of 1.5, so the point is held on the outer ring at r
    // = 0.86 × 96 = 82.56, that is x = 182.56. The text still gives the full magnitude.
    ContenuGg g{"lat", "lon", 1.5};
    const StudioShapes sh = shapes_of(Contenu{g}, ctx);
    const double R = 96.0, r = 0.86 * R;
    const StudioShape* point = nullptr;
    for (const auto& x : sh.shapes) {
        if (x.kind == StudioShape::Kind::Circle && x.colour == kAccent) point = &x;
    }
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->x0, 100 + r, 1e-3);
    EXPECT_NEAR(point->y0, 100, 1e-3);
    EXPECT_TRUE(find_text(sh, "2.40 g"));  // the point stays a point in French
    EXPECT_TRUE(find_text(sh, "1.5 g"));
    // A maximum of zero falls back to 1.5, which the ring label shows.
    g.g_max = 0;
    EXPECT_TRUE(find_text(shapes_of(Contenu{g}, ctx), "1.5 g"));
    g.g_max = 2;
    EXPECT_TRUE(find_text(shapes_of(Contenu{g}, ctx), "2 g"));

    // 31 trail samples: one trail line.
    auto polylines = [](const StudioShapes& x) {
        // The session has just two samples, at 0 and 10 s, so the trail's points are interpolated
        // at its own steps rather than taken from stored samples.
        std::size_t n = 0;
        for (const auto& y : x.shapes) n += y.kind == StudioShape::Kind::Polyline;
        return n;
    };
    EXPECT_EQ(polylines(shapes_of(Contenu{g}, ctx)), 1u);
    // Only the painted instant has a value: one trail sample, no trail line.
    std::vector<double> times, lat, lon;
    for (int i = 0; i <= 1000; ++i) {
        // Sample 500 is written as 5.0 so that the painted time falls exactly on it; its
        // neighbours are NaN, and any distance from it towards them could change which sample is
        // used.
        times.push_back(i == 500 ? 5.0 : i * 0.01);
        lat.push_back(i == 500 ? 0.5 : std::nan(""));
        lon.push_back(0.0);
    }
    const SessionData one = session_of(times, {channel("lat", lat), channel("lon", lon)});
    ctx.session = &one;
    EXPECT_EQ(gg_trail(ctx, "lat", "lon").size(), 1u);
    EXPECT_EQ(polylines(shapes_of(Contenu{g}, ctx)), 0u);
}

TEST(StudioPainter, ElementsTooSmallDrawNothing) {
    StudioPaintContext ctx;
    const std::vector<std::array<double, 2>> outline{{45.0, 5.0}, {45.01, 5.01}};
    ctx.outline = outline;
    ContenuCompteur dial;
    ContenuCompteur digits;
    digits.style = StyleCompteur::numerique;
    struct Case {
        const char* name;
        Contenu c;
        std::array<float, 4> rect;
        bool drawn;
    };
    // The dial limit follows from R = 0.48 × the shorter side: 16.6 gives 7.97 and draws nothing,
    // 16.7 gives 8.02 and draws. A G-G diagram of 16 gives 7.68. Digits and maps are measured by
    // the side itself, with 8 as the limit. A video element gives no shapes even at 100 by 100.
    const Case cases[] = {
        {"dial R just under 8", Contenu{dial}, {0, 0, 16.6f, 100}, false},
        {"dial R 8", Contenu{dial}, {0, 0, 16.7f, 100}, true},
        {"G-G R under 8", Contenu{ContenuGg{}}, {0, 0, 100, 16}, false},
        {"digits under 8 high", Contenu{digits}, {0, 0, 100, 7.9f}, false},
        {"digits 8 high", Contenu{digits}, {0, 0, 100, 8}, true},
        {"map under 8", Contenu{ContenuPlan{}}, {0, 0, 7, 100}, false},
        {"video", Contenu{ContenuVideo{}}, {0, 0, 100, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!shapes_of(c.c, ctx, c.rect).shapes.empty(), c.drawn);
    }
    // A huge element keeps its corner radius in range.
    ContenuCompteur big = digits;
    // The corner radius grows with the element, so it has to be capped at 255.
    EXPECT_EQ(shapes_of(Contenu{big}, ctx, {0, 0, 1e12f, 1e12f}).shapes.front().radius, 255.0f);
}

TEST(StudioPainter, MapProjectsTheOutlineAndTheCar) {
    std::vector<double> times, lat, lon;
    for (int i = 0; i <= 20; ++i) {
        times.push_back(i);
        // Latitude rises by 0.001 a second at a fixed longitude, so the car drives due north and
        // is at 45.01 when the time is 10.
        lat.push_back(45.0 + 0.001 * i);
        lon.push_back(5.0);
    }
    const SessionData s = session_of(times, {channel("gps_lat", lat), channel("gps_lng", lon)});
    StudioPaintContext ctx;
    // The NaN point must not spoil the bounds. The latitude span of 0.02 is the larger one, so it
    // sets the scale and fills the inner rectangle from y = 20 to y = 180.
    const std::vector<std::array<double, 2>> outline{
        {45.0, 4.999}, {45.02, 5.001}, {std::nan(""), 5.0}};
    ctx.outline = outline;
    // Without a session or position the map has its outline but no car.
    const StudioShapes bare = shapes_of(Contenu{ContenuPlan{}}, ctx);
    ASSERT_EQ(bare.shapes.size(), 3u);  // panel, halo line, white line
    EXPECT_EQ(bare.shapes[0].radius, 16.0f);
    EXPECT_EQ(bare.shapes[1].colour, (std::array<std::uint8_t, 4>{0, 0, 0, 160}));
    EXPECT_NEAR(bare.shapes[1].width, 6.0, 1e-4);
    EXPECT_NEAR(bare.shapes[2].width, 2.6, 1e-4);
    // North up: the northern end is drawn at the top of the inner rectangle.
    EXPECT_NEAR(bare.points[1][1], 20.0, 1e-3);
    EXPECT_NEAR(bare.points[0][1], 180.0, 1e-3);

    ctx.session = &s;
    // The pair names the latitude channel first, then the longitude channel.
    ctx.position = {"gps_lat", "gps_lng"};
    ctx.time = 10;
    const StudioShapes car = shapes_of(Contenu{ContenuPlan{}}, ctx);
    const StudioShape* marker = nullptr;
    const StudioShape* heading = nullptr;
    for (const auto& x : car.shapes) {
        if (x.colour != kAccent) continue;
        if (x.kind == StudioShape::Kind::Circle) marker = &x;
        if (x.kind == StudioShape::Kind::Line) heading = &x;
    }
    ASSERT_NE(marker, nullptr);
    EXPECT_NEAR(marker->x0, 100, 1e-2);
    EXPECT_NEAR(marker->y0, 100, 1e-2);  // 45.01 is the middle of the outline
    EXPECT_NEAR(marker->radius, 7.0, 1e-4);
    ASSERT_NE(heading, nullptr);  // heading north: the line goes up
    EXPECT_NEAR(heading->x1, heading->x0, 1e-2);
    // The heading line is 16 long and goes up the screen, so y gets smaller.
    EXPECT_NEAR(heading->y1, heading->y0 - 16.0, 1e-2);

    ctx.outline = {};
    // With no outline the panel alone is left, even though the car's position is still known.
    EXPECT_EQ(shapes_of(Contenu{ContenuPlan{}}, ctx).shapes.size(), 1u);
}

TEST(StudioVideoElements, CropSlotsAspectAndPlacement) {
    struct Case {
        const char* name;
        double w, h, rw, rh;
        std::array<float, 4> uv;
    };
    // The picture fills the element and the excess is cut evenly on both sides. For 4:3 in 16:9
    // the visible height is (4/3) / (16/9) = 0.75, leaving 0.125 off the top and the bottom. An
    // element of zero size gives finite coordinates with no width.
    const Case cases[] = {
        {"4:3 in 16:9 cuts an eighth top and bottom", 4, 3, 160, 90, {0, 0.125f, 1, 0.875f}},
        {"16:9 in a square shows its middle", 1920, 1080, 100, 100, {0.21875f, 0, 0.78125f, 1}},
        {"same aspect: whole picture", 1280, 720, 640, 360, {0, 0, 1, 1}},
        {"empty element", 1280, 720, 0, 0, {0.5f, 0, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uv = crop_uv(c.w, c.h, c.rw, c.rh);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(uv[i], c.uv[i], 1e-6) << i;
    }
    // Slots count down from 15 to 0, then stay at 0, so index 16 shares its slot with index 15.
    const std::vector<std::uint32_t> want{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0};
    std::vector<std::uint32_t> got;
    for (std::size_t k = 0; k < want.size(); ++k) got.push_back(studio_view_slot(k));
    EXPECT_EQ(got, want);
    // The aspect is height over width, and a width of 0 counts as 1 rather than dividing by zero.
    EXPECT_FLOAT_EQ(studio_view_aspect(0, 50), 50);
    EXPECT_FLOAT_EQ(studio_view_aspect(200, 100), 0.5f);
    // The first rectangle is given by its corners, the second as position and size in fractions of
    // it. With 200 by 100 to fill, the left edge is 10 + 0.25 × 200 = 60 and the right edge 60 +
    // 0.5 × 200 = 160.
    const auto r = place_element({10, 20, 210, 120}, {0.25f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(r, (std::array<float, 4>{60, 70, 160, 120}));
}

TEST(StudioReadback, StrideAndUnpad) {
    // A row takes 4 bytes a pixel, rounded up to a multiple of 256: 1000 pixels need 4000 bytes
    // and get 4096, while 1280 need 5120, already a multiple.
    EXPECT_EQ(readback_stride(1280), 5120u);
    EXPECT_EQ(readback_stride(1000), 4096u);
    EXPECT_EQ(readback_stride(1920), 7680u);
    EXPECT_EQ(readback_stride(1), 256u);
    // Two rows of one pixel, bottom row first, 256 bytes a row.
    std::vector<std::uint8_t> padded(512, 0xEE);
    for (int i = 0; i < 4; ++i) {
        padded[i] = static_cast<std::uint8_t>(10 + i);        // bottom row
        padded[256 + i] = static_cast<std::uint8_t>(20 + i);  // top row
    }
    std::vector<std::uint8_t> out;
    // Padding is dropped and the rows are turned over, so the top row comes first in the output.
    ASSERT_TRUE(unpad_rows(padded, 256, 1, 2, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{20, 21, 22, 23, 10, 11, 12, 13}));
    std::vector<std::uint8_t> untouched{1};
    // 300 bytes would reach the second row's pixel, but the input must hold both full rows of 256
    // bytes.
    EXPECT_FALSE(unpad_rows({padded.data(), 300}, 256, 1, 2, untouched));
    // A stride of 2 cannot hold the 4 bytes of one pixel. Like the short input above, it is
    // refused without touching the output.
    EXPECT_FALSE(unpad_rows(padded, 2, 1, 2, untouched));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>{1});
}

TEST(Studio360, EqualParametersAreCopiedOnce) {
    Studio360State st;
    EacLayout layout;
    layout.faces = gopro_eac_faces();
    layout.width = 64;
    layout.height = 32;
    layout.face_size = 16;
    std::vector<DecodedFrame> frames(2);
    take_360_frames(st, layout, frames, 1.0);
    // The layout equals the one kept from the first call, so it is not copied again, while the
    // upload count and the time still move on.
    take_360_frames(st, layout, frames, 1.1);
    EXPECT_EQ(st.parameter_copies, 1u);
    EXPECT_EQ(st.uploads, 2u);
    EXPECT_EQ(st.time, 1.1);
    // Changing a single field is enough to make the next call copy the parameters again.
    layout.face_size = 20;
    take_360_frames(st, layout, frames, 1.2);
    EXPECT_EQ(st.parameter_copies, 2u);
}

}  // namespace

namespace {

TEST(StudioPaintContextTest, TheCacheFeedsTheDialsAndTheMap) {
    std::vector<double> times, lat, lng, speed;
    for (int i = 0; i < 50; ++i) {
        times.push_back(i);
        lat.push_back(45.0 + 0.0001 * i);
        lng.push_back(5.0 + 0.0001 * (i % 7));
        speed.push_back(3.0 + 4.7 * i);  // 3 to 233.3
    }
    const SessionData s = session_of(
        times, {channel("gps_lat", lat), channel("gps_lng", lng), channel("gps_speed_kmh", speed)});
    ContenuCompteur dial;
    // No min or max is set, so the bounds must come from the context. Had the range not reached
    // it, they would be 0 to 1.
    dial.canal = "gps_speed_kmh";
    MiseEnPage layout;
    layout.elements = {ElementPlan{{0, 0, 0.5f, 0.5f}, Contenu{dial}}};
    OutlineCache cache;
    // The cache has to be filled before the context is made from it, since the context takes its
    // outline and ranges from there.
    circuit_outline_cache(cache, &s, &layout);
    const StudioPaintContext ctx = studio_paint_context(cache, &s, 12.0);
    EXPECT_EQ(ctx.outline.size(), cache.outline.size());
    EXPECT_FALSE(ctx.outline.empty());
    // The test never names a position itself; it is found from the session's channels. ASSERT
    // guards the access on the next line.
    ASSERT_TRUE(ctx.position);
    EXPECT_EQ(ctx.position->first, "gps_lat");
    // The cache keeps the raw (3, 233.3); the dial rounds it to 0..250.
    const auto [lo, hi] = dial_bounds(dial, ctx);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 250.0);
}

}  // namespace
