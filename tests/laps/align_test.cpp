/*
 * Checks the search for the time offset that lays one recording over another, from the
 * interpolation up to the request made by channel names. Synthetic runs with bumps moved by a
 * known amount give the expected offset, which is negative when the other run's events come later
 * after its start. In the lower-level tests, `align_reference_times` supplies the sampling times,
 * `prepare_pairs` readies the reference side with them, and `align_cost` scores one offset over
 * those same times. Input that cannot be aligned must give an offset of exactly 0, or an error
 * text when the request goes through `align_selection`.
 */
#include "laps/align.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/support/channels.hpp"
#include "tests/support/error_texts.hpp"

using test_channels::chan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN never equals itself, so two NaNs are accepted explicitly; other values must match exactly,
// with no tolerance.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(SampleSeries, Table) {
    struct Case {
        const char* name;
        std::vector<double> t;
        std::vector<double> v;
        double x;
        double expected;
    };
    // Outside the recorded times the answer is NaN, never a held end value. Between samples it is
    // linear: at 2.0, halfway from (1, 10) to (3, 30), it is 20. With columns of unequal length
    // the extra time is ignored, so 1.5 already lies after the last usable sample at 1.
    const Case cases[] = {
        {"empty", {}, {}, 0.0, kNaN},
        {"one sample at its time", {1}, {5}, 1.0, 5.0},
        {"one sample elsewhere", {1}, {5}, 1.5, kNaN},
        {"before the first", {0, 1}, {0, 10}, -0.1, kNaN},
        {"after the last", {0, 1}, {0, 10}, 1.1, kNaN},
        {"between", {0, 1, 3}, {0, 10, 30}, 2.0, 20.0},
        {"the last time", {0, 1, 3}, {0, 10, 30}, 3.0, 30.0},
        {"a zero-length step gives its first value", {0, 1, 1}, {0, 10, 20}, 1.0, 10.0},
        {"NaN propagates", {0, 1, 2}, {0, kNaN, 2}, 0.5, kNaN},
        {"the shorter column", {0, 1, 2}, {0, 10}, 1.5, kNaN},
        {"NaN query", {0, 1}, {0, 1}, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same(sample_series(c.t, c.v, c.x), c.expected)) << sample_series(c.t, c.v, c.x);
    }
}

// A 60 s run at 50 Hz with three bumps at `e0`, `e0` + 17 and `e0` + 38 s, plus noise.
struct Signal {
    std::vector<double> t;
    std::vector<double> v;
};
// `start` moves only the time stamps, while `e0` counts from the start of the run. Without noise
// the generator is never drawn from, so the seed has no effect.
Signal run(double start, double e0, double noise, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0.0, noise);
    Signal s;
    for (int i = 0; i <= 3000; ++i) {
        const double u = i * 0.02;
        double v = 0.0;
        // The gaps between bumps are 17, 21 and 38 s, all different, so a wrong shift can lay at
        // most one bump over another. Each is 50 high and falls to about 18 at 2 s from its
        // centre.
        for (double e : {e0, e0 + 17.0, e0 + 38.0}) v += 50.0 * std::exp(-(u - e) * (u - e) / 4.0);
        s.t.push_back(start + u);
        s.v.push_back(v + (noise > 0 ? n(gen) : 0.0));
    }
    return s;
}

TEST(AutoAlignOffset, RecoversAKnownShift) {
    struct Case {
        const char* name;
        double noise;
        double tolerance;
    };
    const Case cases[] = {{"clean copy", 0.0, 30.0 / 4000}, {"noisy copy", 3.0, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other run starts at 100 s; its events come 2 s later after its start.
        const Signal ref = run(10.0, 5.0, c.noise, 1);
        // A different seed makes the noise of the two runs unrelated, so only the bumps can match.
        const Signal other = run(100.0, 7.0, c.noise, 2);
        const AlignPair pair{ref.t, ref.v, other.t, other.v};
        const double x = auto_align_offset(std::span(&pair, 1), 10.0, 60.0, 100.0, 30.0);
        EXPECT_NEAR(x, -2.0, c.tolerance);
    }
    // The reference base is its start minus its offset: the reference shown 1 s later, the other
    // follows it.
    const Signal ref = run(10.0, 5.0, 0.0, 1);
    const Signal other = run(100.0, 7.0, 0.0, 2);
    const AlignPair pair{ref.t, ref.v, other.t, other.v};
    // With base 9 the first reference bump, at 15 s, appears at 6 s. The other run shows it at 7
    // s, so the offset is 6 - 7 = -1.
    EXPECT_NEAR(auto_align_offset(std::span(&pair, 1), 9.0, 60.0, 100.0, 30.0), -1.0, 0.0075);
}

TEST(AutoAlignOffset, LimitsAndEarlyResults) {
    const Signal ref = run(0.0, 5.0, 0.0, 1);
    const Signal other = run(0.0, 25.0, 0.0, 2);
    const AlignPair pair{ref.t, ref.v, other.t, other.v};
    const std::span pairs(&pair, 1);
    // A shift far beyond the half range: the result stays within one coarse step of it.
    const double d = 3.0;
    // Matching the bumps would take 5 - 25 = -20 s; with a half range of 3 the result may not pass
    // 3.015 in size.
    EXPECT_LE(std::abs(auto_align_offset(pairs, 0.0, 60.0, 0.0, d)), d + d / 200);

    EXPECT_EQ(auto_align_offset({}, 0.0, 60.0, 0.0, 10.0), 0.0);
    // NaN is listed because it fails every ordered comparison, so a plain `<= 0` test would let it
    // through.
    for (double dur : {0.0, -1.0, kNaN}) EXPECT_EQ(auto_align_offset(pairs, 0.0, dur, 0, 10), 0.0);
    for (double h : {0.0, -1.0, kNaN}) EXPECT_EQ(auto_align_offset(pairs, 0.0, 60, 0, h), 0.0);

    // Fewer than 150 valid samples in every pair at every offset: +∞ everywhere, offset 0.
    const std::vector<double> short_t{0.0, 5.0};
    const std::vector<double> short_v{1.0, 2.0};
    const AlignPair sparse{ref.t, ref.v, short_t, short_v};
    const auto u = align_reference_times(60.0);
    const auto prepared = prepare_pairs(std::span(&sparse, 1), 0.0, u);
    EXPECT_EQ(align_cost(prepared, u, 0.0, 0.0), kInf);
    // With the other base at 20 s and a half range of 10 s, sampling starts at about 10 s at the
    // earliest, past the end of the short data at 5 s. No offset has a valid sample, and the
    // result is still 0 rather than an end of the range.
    EXPECT_EQ(auto_align_offset(std::span(&sparse, 1), 0.0, 60.0, 20.0, 10.0), 0.0);
}

TEST(AlignCost, ReferenceSamplesAndVariance) {
    const auto u = align_reference_times(2.99);
    // Both ends are included: 300 times make 299 gaps of 0.01 s.
    ASSERT_EQ(u.size(), 300u);
    EXPECT_EQ(u.front(), 0.0);
    EXPECT_EQ(u.back(), 2.99);
    EXPECT_NEAR(u[1], 0.01, 1e-15);

    // A flat reference takes the 1e-12 floor and outweighs a varying channel.
    const std::vector<double> t{0.0, 10.0};
    const std::vector<double> flat{4.0, 4.0};
    const std::vector<double> ramp{0.0, 10.0};
    const std::vector<double> flat_other{4.5, 4.5};
    const std::vector<AlignPair> pairs{{t, flat, t, flat_other}, {t, ramp, t, ramp}};
    const auto prepared = prepare_pairs(pairs, 0.0, u);
    EXPECT_EQ(prepared[0].variance, 1e-12);
    // Values spread evenly over 0 to 2.99 have a variance of 2.99² / 12, about 0.745; the
    // tolerance leaves room for the finite number of samples.
    EXPECT_NEAR(prepared[1].variance, 0.745, 0.01);
    // The flat pair differs by 0.5, so it costs 0.25 / 1e-12; the ramp pair costs 0, and the mean
    // over the two pairs halves the sum. The tolerance is small beside the expected 1.25e11.
    EXPECT_NEAR(align_cost(prepared, u, 0.0, 0.0), 0.25 / 1e-12 / 2, 1e6);
    // The ramp alone: at offset 0 a perfect match.
    EXPECT_EQ(align_cost(std::span(prepared).subspan(1), u, 0.0, 0.0), 0.0);
    // Fewer than two finite reference samples: the floor too.
    const std::vector<double> late{100.0, 110.0};
    EXPECT_EQ(prepare_pairs(std::vector<AlignPair>{{late, ramp, t, ramp}}, 0.0, u)[0].variance,
              1e-12);
}

TEST(AlignSelection, RequestFromTheDisplayedChannels) {
    const Signal a = run(0.0, 5.0, 0.0, 1);
    const Signal b = run(0.0, 7.0, 0.0, 2);
    SessionData ref;
    ref.time = TimeBase(a.t);
    ref.channels.push_back(chan("speed", a.v));
    ref.channels.push_back(chan("only_here", a.v));
    SessionData other;
    other.time = TimeBase(b.t);
    other.channels.push_back(chan("GoPro:speed", b.v));  // exact names only
    other.channels.push_back(chan("speed", b.v));
    const AlignSide rs{&ref, 0.0, 60.0};
    const AlignSide os{&other, 0.0, 60.0};

    // A repeated name and one found only in the reference must not spoil the request: "speed"
    // alone is enough to align.
    const std::vector<std::string> names{"speed", "only_here", "speed"};
    const auto x = align_selection(names, rs, 0.0, os);
    ASSERT_TRUE(x);
    EXPECT_NEAR(*x, -2.0, 0.0075);
    // The half range is half the shorter duration, a NaN duration ignored.
    const auto short_other = align_selection(names, rs, 0.0, AlignSide{&other, 0.0, 3.0});
    ASSERT_TRUE(short_other);
    EXPECT_LE(std::abs(*short_other), 1.5 + 1.5 / 200);
    EXPECT_TRUE(align_selection(names, rs, 0.0, AlignSide{&other, 0.0, kNaN}));

    // The call is passed as a function, not as a finished string, so that it can run once for each
    // language.
    test_texts::expect_texts([&] { return align_selection({}, rs, 0.0, os).error(); },
                             "Recalage : aucun canal affiché dans une fenêtre temps.",
                             "Align: no channel displayed in a time window.");
    const char* fr = "Recalage : canaux affichés introuvables dans les deux sélections.";
    const char* en = "Align: displayed channels not found in both selections.";
    // Three causes share one message: a name present on one side only, no reference, and no other
    // side.
    const std::vector<std::string> one_side{"only_here"};
    test_texts::expect_texts([&] { return align_selection(one_side, rs, 0.0, os).error(); }, fr,
                             en);
    test_texts::expect_texts([&] { return align_selection(names, std::nullopt, 0.0, os).error(); },
                             fr, en);
    test_texts::expect_texts([&] { return align_selection(names, rs, 0.0, std::nullopt).error(); },
                             fr, en);
}

}  // namespace
