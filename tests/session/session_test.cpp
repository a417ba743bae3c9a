// Channel access, resampling, time repair, position source and lap statistics.
#include "session/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map/map_window.hpp"

// Records are built with designated initializers, leaving the other fields at their defaults;
// g++ 12 warns about that under -Wextra.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// NaN marks "no value" in the wanted lists below. It compares unequal even to itself, so lists
// that may hold it go through expect_same instead of a plain vector comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

SessionData session_with(std::initializer_list<std::string_view> names) {
    SessionData s;
    for (auto n : names) {
        Channel c;
        c.name = std::string(n);
        s.channels.push_back(std::move(c));
    }
    return s;
}

// Element-wise equality where NaN equals NaN.
void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    // A fatal assertion leaves this helper, not the calling test, so a table loop goes on with its
    // next case. It has to come first because got[i] below is indexed up to the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // The wanted value picks the branch. Where a number is wanted, a NaN in got still fails,
        // because EXPECT_DOUBLE_EQ holds NaN equal to nothing; an infinity matches an infinity of
        // the same sign.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]);
        }
    }
}

// --- find_channel
// ---------------------------------------------------------------------------------

TEST(FindChannel, ExactThenSuffixAfterColon) {
    struct Case {
        const char* name;
        std::vector<std::string_view> channels;
        std::string_view query;
        // The index expected from find_channel, which also accepts a prefixed name; `exact` below
        // is the index from channel_index_exact, which does not. For "speed" over {"GoPro:speed",
        // "a:b:speed"} the first gives 0 and the second nothing.
        std::optional<std::size_t> found;
        std::optional<std::size_t> exact;
    };
    // An exact match anywhere beats an earlier prefixed one: for the empty query over {"a:", ""},
    // "a:" at 0 would match by its ending, yet 1 is wanted. With {"x", "a:"} no name is empty, so
    // the ending counts and 1 comes from "a:".
    const Case cases[] = {
        {"exact wins over prefixed", {"GoPro:speed", "speed"}, "speed", 1, 1},
        {"first prefixed match", {"GoPro:speed", "a:b:speed"}, "speed", 0, std::nullopt},
        {"suffix needs the colon", {"speed"}, "peed", std::nullopt, std::nullopt},
        {"no colon, no match", {"xspeed"}, "speed", std::nullopt, std::nullopt},
        {"case-sensitive", {"Speed"}, "speed", std::nullopt, std::nullopt},
        {"empty name exact", {"a:", ""}, "", 1, 1},
        {"empty name ends with colon", {"x", "a:"}, "", 1, std::nullopt},
        {"empty session", {}, "speed", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        for (auto n : c.channels) s.channels.push_back(Channel{.name = std::string(n)});
        EXPECT_EQ(find_channel(s, c.query), c.found);
        EXPECT_EQ(channel_index_exact(s, c.query), c.exact);
    }
}

TEST(FindChannel, ResolveGivesStoredName) {
    const SessionData s = session_with({"rpm", "GoPro:speed"});
    // The result is the name as stored, prefix included, not the query, so it can be used later as
    // an exact name.
    EXPECT_EQ(resolve_channel_name(s, "speed"), "GoPro:speed");
    EXPECT_EQ(resolve_channel_name(s, "rpm"), "rpm");
    EXPECT_EQ(resolve_channel_name(s, "gear"), std::nullopt);
}

// --- upsert_computed_channel
// ----------------------------------------------------------------------

TEST(UpsertComputedChannel, AddsBesideRecordedThenReplacesInPlace) {
    SessionData s = session_with({"speed", "rpm"});
    s.channels[0].values = {1, 2, 3};

    // The "speed" at index 0 is recorded, not computed, so it is no target for the update. The
    // result is appended at index 2 under the same name, and from then on two channels share that
    // name.
    upsert_computed_channel(s, "speed", {10, 20}, std::nullopt, "km/h");
    ASSERT_EQ(s.channels.size(), 3u);
    EXPECT_EQ(s.channels[0].values, (std::vector<double>{1, 2, 3}));  // recorded one untouched
    EXPECT_FALSE(s.channels[0].computed);
    // This reference points into the vector and would dangle if a later call made the vector grow,
    // so the checks after the next update index s.channels again.
    const Channel& added = s.channels[2];
    EXPECT_EQ(added.name, "speed");
    EXPECT_TRUE(added.computed);
    EXPECT_TRUE(added.filter.is_none());
    EXPECT_EQ(added.cal, (ChannelCal{1.0, 0.0, "km/h"}));
    EXPECT_FALSE(added.time);
    EXPECT_FALSE(added.formula);
    EXPECT_FALSE(added.labels);
    // The recorded channel is still the one found by name.
    EXPECT_EQ(find_channel(s, "speed"), 0u);

    // The filter is set on the computed channel between two updates to show that a replacement
    // swaps values and time but leaves the filter alone.
    s.channels[2].filter = Filter::low_pass(2.0);
    upsert_computed_channel(s, "speed", {7}, std::vector<double>{0.5}, "km/h");
    ASSERT_EQ(s.channels.size(), 3u);
    EXPECT_EQ(s.channels[2].values, (std::vector<double>{7}));
    EXPECT_EQ(s.channels[2].time, (std::vector<double>{0.5}));
    EXPECT_EQ(s.channels[2].filter, Filter::low_pass(2.0));

    upsert_computed_channel(s, "speed", {8}, std::nullopt, "km/h");
    EXPECT_FALSE(s.channels[2].time);  // an absent time replaces an own one
}

TEST(UpsertComputedChannel, FormulaChannelIsNeverReplaced) {
    SessionData s = session_with({"v"});
    // The channel has a formula but is not marked computed. An update under its name has to leave
    // it as it is and append a second "v" at index 1.
    s.channels[0].formula = "speed * 2";
    upsert_computed_channel(s, "v", {1}, std::nullopt, "");
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0].formula, "speed * 2");
    EXPECT_TRUE(s.channels[1].computed);
    EXPECT_FALSE(s.channels[1].cal);  // empty unit: no calibration
}

TEST(UpsertComputedChannel, CalibrationSettlement) {
    struct Case {
        const char* name;
        // The calibration put on the channel between the two updates; `after` is what the second
        // update must leave there.
        std::optional<ChannelCal> before;
        std::string_view unit;
        std::optional<ChannelCal> after;
    };
    // A calibration that is already set wins over the unit passed in: {2.0, 0.0, "g"} stays
    // although "m/s²" is given. Without one, a non-empty unit creates {1.0, 0.0, unit}, and an
    // empty unit creates nothing.
    const Case cases[] = {
        {"user cal survives", ChannelCal{2.0, 0.0, "g"}, "m/s²", ChannelCal{2.0, 0.0, "g"}},
        {"no cal gets the unit", std::nullopt, "m", ChannelCal{1.0, 0.0, "m"}},
        {"no cal, empty unit", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        // The empty unit makes the channel start without a calibration, so the next line alone
        // decides the starting state. The second update must then hit this same channel, which the
        // size check confirms.
        upsert_computed_channel(s, "acc", {1}, std::nullopt, "");
        s.channels[0].cal = c.before;
        upsert_computed_channel(s, "acc", {2}, std::nullopt, c.unit);
        ASSERT_EQ(s.channels.size(), 1u);
        EXPECT_EQ(s.channels[0].cal, c.after);
    }
}

// --- resample_linear
// ------------------------------------------------------------------------------

TEST(ResampleLinear, Cases) {
    struct Case {
        const char* name;
        // Sample times, sample values, query times and the result wanted for each query.
        std::vector<double> t, v, q, want;
    };
    // A segment with a non-finite end gives NaN throughout, even at its finite end: with values
    // {0, NaN, 20} the query 0 gives NaN. For {0, inf} at 0.5 plain arithmetic would give
    // infinity, so the gap has to be recognised as such. The last time belongs to no segment and
    // returns its value as stored, 20 or infinity. With times {0, 1, 1, 2} the query 1 starts from
    // the second of the equal times, giving 30, and 1.5 gives 30 + 0.5 * 10 = 35.
    const Case cases[] = {
        {"inside and outside", {0, 1, 2}, {0, 10, 20}, {-1, 0, 0.5, 2, 3}, {kNaN, 0, 5, 20, kNaN}},
        {"gap never bridged", {0, 1, 2}, {0, kNaN, 20}, {0, 0.5, 1.5, 2}, {kNaN, kNaN, kNaN, 20}},
        {"infinite end is a gap", {0, 1}, {0, kInf}, {0.5}, {kNaN}},
        {"last time gives last value as stored", {0, 1}, {0, kInf}, {1}, {kInf}},
        {"empty times", {}, {1, 2}, {0, 1}, {kNaN, kNaN}},
        {"empty values", {0, 1}, {}, {0, 1}, {kNaN, kNaN}},
        {"empty queries", {0, 1}, {1, 2}, {}, {}},
        {"repeated time: the segment after the last of them",
         {0, 1, 1, 2},
         {0, 10, 30, 40},
         {1, 1.5},
         {30, 35}},
        {"times shorter than values stop at times",
         {0, 1},
         {0, 10, 20},
         {0.5, 1, 1.5},
         {5, 10, kNaN}},
        {"values shorter than times stop at values",
         {0, 1, 2},
         {0, 10},
         {0.5, 1, 1.5},
         {5, 10, kNaN}},
        {"single sample", {3}, {7}, {2, 3, 4}, {kNaN, 7, kNaN}},
        {"multiply before divide", {0, 3}, {0, 1}, {1}, {(1.0 * 1.0) / 3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(resample_linear(c.t, c.v, c.q), c.want);
    }
}

TEST(ResampleLinear, DenseQueriesOverSparseSeries) {
    std::vector<double> t, v, q;
    for (int i = 0; i <= 10; ++i) {
        t.push_back(i);
        // The values are squares, so the slope differs from segment to segment and a query placed
        // in the wrong one shows up, except right at a shared end.
        v.push_back(i * i);
    }
    for (int j = 0; j <= 1000; ++j) q.push_back(j * 0.01);
    const auto r = resample_linear(t, v, q);
    for (std::size_t j = 0; j < q.size(); ++j) {
        const double c = q[j];
        // k is the sample to the left of the query. The cap at 9 lets the query 10 use the segment
        // from 9 to 10, as there is none after it. For c = 2.5, k is 2 and the result is 4 + 0.5 *
        // (9 - 4) = 6.5. If rounding puts c a hair to either side of a whole number, both
        // neighbouring segments give nearly the same value there, well within the tolerance.
        const double k = std::min(std::floor(c), 9.0);
        const double want = k * k + (c - k) * ((k + 1) * (k + 1) - k * k);
        ASSERT_NEAR(r[j], want, 1e-9) << c;
    }
}

TEST(ResampleLinear, SparseAndUnevenQueriesFindTheSameSegmentAsAStepByStepWalk) {
    // Times with repeats and uneven steps; queries that jump far, stay, step back to the same
    // segment and run densely, so that every way of searching forward is taken.
    std::vector<double> t, v;
    // The first 100 times are 0.5 apart, which also means t.back() is not read while t is empty.
    // After that an index divisible by 7 repeats the previous time, and the others add 0.1 to 0.5.
    // The times therefore never decrease, as the walk below requires.
    for (int i = 0; i < 5000; ++i) {
        t.push_back(i < 100 ? i * 0.5 : (i % 7 == 0 ? t.back() : t.back() + 0.1 * (1 + i % 5)));
        v.push_back(std::sin(i * 0.01) * 100.0);
    }
    // The first query lies before the first time and must give NaN.
    std::vector<double> q{-1.0};
    // The step depends on how many queries there are so far: about 25 jumps of 7.3, then about 25
    // small steps of 0.03, and so on. The limit lies 2 past the last time, so the range can run
    // over the end.
    for (double c = 0.0; c < t.back() + 2.0; c += (q.size() % 50 < 25 ? 7.3 : 0.03)) q.push_back(c);
    // The same query twice in a row, followed by exactly the last time, which must give the last
    // value and not NaN.
    q.push_back(q.back());
    q.push_back(t.back());
    // The walk one sample at a time, as a reference.
    std::vector<double> want(q.size(), kNaN);
    // The index is kept from one query to the next and only moves forward. That is enough here:
    // the one query that may be smaller than its predecessor is t.back(), and then the index
    // already stands at the last sample.
    std::size_t i = 0;
    for (std::size_t j = 0; j < q.size(); ++j) {
        const double c = q[j];
        while (i + 1 < t.size() && t[i + 1] <= c) ++i;
        // Queries outside the times keep the NaN that `want` was filled with. The index may have
        // moved already, which does no harm to later queries.
        if (c < t.front() || c > t.back()) continue;
        // No segment starts at the last sample. After the range check above, the query can only
        // equal the last time here.
        if (i + 1 == t.size()) {
            want[j] = v.back();
        } else if (t[i + 1] <= t[i]) {
            want[j] = v[i];
        } else {
            want[j] = v[i] + ((c - t[i]) * (v[i + 1] - v[i])) / (t[i + 1] - t[i]);
        }
    }
    expect_same(resample_linear(t, v, q), want);
}

// --- estimate_sample_rate
// -------------------------------------------------------------------------

TEST(EstimateSampleRate, MedianStepOfTheMiddle) {
    SessionData s;
    for (int i = 0; i < 1000; ++i) {
        // Leaving out one stamp makes a single step of 0.02 among steps of 0.01. The mean step
        // would give about 99.9 Hz, outside the tolerance, while the median stays at 100.
        if (i != 500) s.time.push_back(i * 0.01);
    }
    // This channel has no time of its own, so the rate comes from the session's time. Once c.time
    // is set below, the channel's own times count instead.
    Channel c;
    EXPECT_NEAR(estimate_sample_rate(s, c), 100.0, 1e-6);

    c.time = std::vector<double>{0.0, 0.1};
    EXPECT_NEAR(estimate_sample_rate(s, c), 10.0, 1e-9);
    // One stamp has no step, so the rate is 0, meaning unknown.
    c.time = std::vector<double>{5.0};
    EXPECT_EQ(estimate_sample_rate(s, c), 0.0);
    // The steps are 0, 0 and NaN. None of them is positive, so the result must be 0 and not the
    // infinity that dividing by a zero step would give.
    c.time = std::vector<double>{1.0, 1.0, 1.0, kNaN};
    EXPECT_EQ(estimate_sample_rate(s, c), 0.0);
    c.time = std::vector<double>{};
    EXPECT_EQ(estimate_sample_rate(s, c), 0.0);
}

TEST(EstimateSampleRate, LooksOnlyAtTheMiddle) {
    // 10 Hz at the start and end, 50 Hz over the 200 middle steps.
    SessionData s;
    double t = 0;
    // The 400 stamps make 399 steps: 99 of 0.1, then 200 of 0.02, then 100 of 0.1. The mean over
    // all of them would give about 16.7 Hz; the steps in the middle give 1 / 0.02 = 50.
    for (int i = 0; i < 100; ++i) s.time.push_back(t += 0.1);
    for (int i = 0; i < 200; ++i) s.time.push_back(t += 0.02);
    for (int i = 0; i < 100; ++i) s.time.push_back(t += 0.1);
    EXPECT_NEAR(estimate_sample_rate(s, Channel{}), 50.0, 1e-6);
}

// --- repair_time_jumps
// ----------------------------------------------------------------------------

using Stamps = std::vector<std::optional<std::int64_t>>;

TEST(RepairTimeJumps, Cases) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const auto none = std::nullopt;
    struct Case {
        const char* name;
        // Stamps are in microseconds: 10000 is 10 ms, and 30 days are 2'592'000'000'000.
        Stamps in, want;
    };
    // The last stamp stays put and everything before a jump is shifted, so that the jump becomes
    // one typical step. In the first case that step is 10000: 20000 moves to 2'600'000'000'000 -
    // 10000, and the two stamps before it move by the same amount. With two jumps the shifts add
    // up from the end. For {kMin, kMax} the plain difference does not fit in 64 bits. In the last
    // case kMin + 5 - 1000 would fall below the range, so the stamps stop at kMin.
    const Case cases[] = {
        {"jump forward",
         {0, 10000, 20000, 2'600'000'000'000, 2'600'000'010'000},
         {2'599'999'970'000, 2'599'999'980'000, 2'599'999'990'000, 2'600'000'000'000,
          2'600'000'010'000}},
        {"absent stamps stay absent",
         {0, none, 10000, 20000, none, 2'600'000'000'000, 2'600'000'010'000},
         {2'599'999'970'000, none, 2'599'999'980'000, 2'599'999'990'000, none, 2'600'000'000'000,
          2'600'000'010'000}},
        {"two jumps",
         {0, 1000, 3'000'000'000'000, 3'000'000'001'000, 9'000'000'000'000, 9'000'000'001'000},
         {8'999'999'996'000, 8'999'999'997'000, 8'999'999'998'000, 8'999'999'999'000,
          9'000'000'000'000, 9'000'000'001'000}},
        {"backward jump", {5'000'000'000'000, 5'000'000'000'100, 100, 200}, {-100, 0, 100, 200}},
        {"exactly 30 days is no jump", {0, 2'592'000'000'000}, {0, 2'592'000'000'000}},
        {"no retained step: 10 ms", {0, 3'000'000'000'000}, {2'999'999'990'000, 3'000'000'000'000}},
        {"single stamp", {none, 7, none}, {none, 7, none}},
        {"empty", {}, {}},
        {"extreme stamps do not overflow", {kMin, kMax}, {kMax - 10000, kMax}},
        {"shift held to the range",
         {3'000'000'000'000, 3'000'000'001'000, 3'000'000'002'000, kMin + 5},
         {kMin, kMin, kMin, kMin + 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The repair works in place, so each case runs on a copy.
        Stamps s = c.in;
        repair_time_jumps(s);
        EXPECT_EQ(s, c.want);
    }
}

TEST(RepairTimeJumps, ManyJumpsInOnePass) {
    // Alternating huge jumps: every pair is a jump; the result still keeps every step at the
    // typical one (here no step under an hour: 10 ms).
    Stamps s;
    // Each of the 199999 steps is 4'000'000'000'000 up or down, beyond the 30 days that still
    // count as no jump. Shifting all earlier stamps anew at each jump would take about 2 * 10^10
    // changes, so the shift has to be carried along instead.
    for (int i = 0; i < 200000; ++i) s.push_back(i % 2 == 0 ? 0 : 4'000'000'000'000);
    repair_time_jumps(s);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) ASSERT_EQ(*s[i + 1] - *s[i], 10000);
    // The last stamp is the anchor and keeps its value; the first one ends up 199999 * 10000 below
    // it.
    EXPECT_EQ(s.back(), 4'000'000'000'000);
}

// --- Position source
// ------------------------------------------------------------------------------

TEST(PositionSource, Ranking) {
    using K = PositionSourceKind;
    struct Case {
        const char* name;
        std::vector<std::string_view> channels;
        // The pairs in the order of their rank, best first; an empty list means no latitude has a
        // matching longitude.
        std::vector<PositionSource> want;
    };
    // The other channels under the same prefix decide the kind: "b:gps_hdop" does nothing for the
    // pair under "a:". A longitude must share the whole prefix, so "a:b:gps_lat" does not pair
    // with "b:gps_lng". Pairs of equal kind follow the position of their latitude: "b:gps_lng"
    // stands at 0, but a's latitude at 1 comes before b's at 3.
    const Case cases[] = {
        {"rtk first",
         {"gps_lat", "gps_lng", "gps_rtk_lat", "gps_rtk_lng"},
         {{"gps_rtk_lat", "gps_rtk_lng", K::RtkCorrected}, {"gps_lat", "gps_lng", K::Logger}}},
        {"box before gopro",
         {"GoPro:gps_lat", "GoPro:gps_lng", "GoPro:gps_dop", "gps_lat", "gps_lng", "gps_hdop"},
         {{"gps_lat", "gps_lng", K::Box}, {"GoPro:gps_lat", "GoPro:gps_lng", K::GoPro}}},
        {"vbox needs all three",
         {"vbo:gps_lat", "vbo:gps_lng", "vbo:gps_utc", "vbo:gps_valid", "vbo:gps_speed_kmh"},
         {{"vbo:gps_lat", "vbo:gps_lng", K::Vbox}}},
        {"vbox without speed is a logger",
         {"vbo:gps_lat", "vbo:gps_lng", "vbo:gps_utc", "vbo:gps_valid"},
         {{"vbo:gps_lat", "vbo:gps_lng", K::Logger}}},
        {"gopro sibling wins over box sibling",
         {"gps_lat", "gps_lng", "t_us", "accl_x"},
         {{"gps_lat", "gps_lng", K::GoPro}}},
        {"sibling of another prefix does not count",
         {"a:gps_lat", "a:gps_lng", "b:gps_hdop"},
         {{"a:gps_lat", "a:gps_lng", K::Logger}}},
        {"latitude without longitude", {"gps_lat", "x"}, {}},
        {"same kind keeps channel order",
         {"b:gps_lng", "a:gps_lat", "a:gps_lng", "b:gps_lat"},
         {{"a:gps_lat", "a:gps_lng", K::Logger}, {"b:gps_lat", "b:gps_lng", K::Logger}}},
        {"nested prefix",
         {"a:b:gps_lat", "a:b:gps_lng"},
         {{"a:b:gps_lat", "a:b:gps_lng", K::Logger}}},
        {"nested prefix needs its own longitude", {"a:b:gps_lat", "b:gps_lng"}, {}},
        {"no colon, no match", {"xgps_lat", "xgps_lng"}, {}},
        {"empty session", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        for (auto n : c.channels) s.channels.push_back(Channel{.name = std::string(n)});
        EXPECT_EQ(position_source_candidates(s), c.want);
        // The first of the ranking, found without building the list.
        const std::optional<PositionSourceNames> best = best_position_source(s);
        // The yes/no answer, the best pair and the full list are separate calls and must agree
        // with one another.
        EXPECT_EQ(has_position_source(s), !c.want.empty());
        ASSERT_EQ(best.has_value(), !c.want.empty());
        // Cases without any pair end here, because `best` is empty and must not be dereferenced.
        if (!best) continue;
        EXPECT_EQ(best->lat, c.want.front().lat);
        EXPECT_EQ(best->lng(), c.want.front().lng);
        EXPECT_TRUE(best->lng_is(c.want.front().lng));
        // The latitude name has the same prefix as the longitude, so this fails if lng_is compared
        // the prefix alone.
        EXPECT_FALSE(best->lng_is(c.want.front().lat));
        EXPECT_EQ(best->kind, c.want.front().kind);
    }
}

TEST(PositionSource, ResolveAndIndices) {
    SessionData s = session_with({"speed", "gps_lat"});
    // Without a complete pair the plain names come back, even though this session has no
    // "gps_lng". A caller who needs channels that exist has to use gps_position_channels, which
    // returns nothing here.
    EXPECT_EQ(resolve_position_source(s),
              (std::pair<std::string, std::string>{"gps_lat", "gps_lng"}));
    EXPECT_EQ(gps_position_channels(s), std::nullopt);

    s = session_with({"GoPro:gps_lng", "GoPro:gps_lat", "GoPro:accl_x"});
    EXPECT_EQ(resolve_position_source(s),
              (std::pair<std::string, std::string>{"GoPro:gps_lat", "GoPro:gps_lng"}));
    // The order is latitude, then longitude, whatever the channel order: the latitude is stored at
    // 1 and the longitude at 0.
    EXPECT_EQ(gps_position_channels(s), (std::pair<std::size_t, std::size_t>{1, 0}));

    // An RTK pair added later takes over at the next call.
    s.channels.push_back(Channel{.name = "gps_rtk_lat"});
    s.channels.push_back(Channel{.name = "gps_rtk_lng"});
    EXPECT_EQ(gps_position_channels(s), (std::pair<std::size_t, std::size_t>{3, 4}));
}

TEST(PositionSource, SessionGpsTrackUsesTheSource) {
    SessionData s;
    s.time = {0, 1, 2};
    // These channels have no times of their own; the three values line up with the three session
    // times.
    s.channels.push_back(Channel{.name = "a:gps_lat", .values = {45, 45.1, 45.2}});
    s.channels.push_back(Channel{.name = "a:gps_lng", .values = {5, 5.1, 5.2}});
    const MapView view = session_gps_track(s, 42);
    EXPECT_EQ(view.id, 42u);
    EXPECT_EQ(view.lat_channel, "a:gps_lat");
    EXPECT_EQ(view.lng_channel, "a:gps_lng");
    EXPECT_EQ(view.track.points.size(), 3u);

    // An empty session still gets the fallback channel name, but its track has no points.
    const MapView empty = session_gps_track(SessionData{}, 1);
    EXPECT_EQ(empty.lat_channel, "gps_lat");
    EXPECT_TRUE(empty.track.points.empty());
}

// --- lap_statistics
// -------------------------------------------------------------------------------

TEST(LapStatistics, ReportExample) {
    const std::vector<double> laps{95.2, 92.4, 93.0, 110.5};
    const std::vector<std::uint64_t> numbers{1, 2, 3, 4};
    // 107 is a percentage of the best lap: 92.4 * 1.07 = 98.868, so 110.5 is dropped and three
    // laps are kept. The empty list means that no sector times are given.
    const auto st = lap_statistics(laps, numbers, {}, 107.0);
    ASSERT_TRUE(st.best);
    EXPECT_EQ(st.best->first, 92.4);
    EXPECT_EQ(st.best->second, 2u);
    EXPECT_EQ(st.lap_count, 4u);
    EXPECT_EQ(st.kept_count, 3u);
    const double mean = (95.2 + 92.4 + 93.0) / 3.0;
    EXPECT_DOUBLE_EQ(*st.mean, mean);
    EXPECT_EQ(*st.median, 93.0);
    // The squared deviations of the kept laps are divided by 2 below, one less than their number,
    // which makes it the sample standard deviation.
    const double ss = (95.2 - mean) * (95.2 - mean) + (92.4 - mean) * (92.4 - mean) +
                      (93.0 - mean) * (93.0 - mean);
    EXPECT_DOUBLE_EQ(*st.std_dev, std::sqrt(ss / 2.0));
    EXPECT_DOUBLE_EQ(*st.cv_percent, std::sqrt(ss / 2.0) / mean * 100.0);
    // The drift is the least-squares slope per kept lap. For 95.2, 92.4, 93.0 at positions 0, 1, 2
    // it is (93.0 - 95.2) / 2 = -1.1.
    EXPECT_NEAR(*st.drift, -1.1, 1e-12);
    EXPECT_TRUE(st.sector_bests.empty());
    EXPECT_FALSE(st.theoretical_best);
    EXPECT_FALSE(st.theoretical_gain);
}

TEST(LapStatistics, NoValidLap) {
    // Zero, NaN and a negative time are all invalid. Without a valid lap there is no best one, and
    // the sector times below are ignored although they are valid themselves.
    const std::vector<double> laps{0, kNaN, -3};
    const std::vector<std::vector<double>> sectors{{10, 20}, {10, 20}, {10, 20}};
    const auto st = lap_statistics(laps, {}, sectors, 107.0);
    EXPECT_FALSE(st.best);
    EXPECT_FALSE(st.mean);
    EXPECT_FALSE(st.median);
    EXPECT_FALSE(st.std_dev);
    EXPECT_FALSE(st.cv_percent);
    EXPECT_FALSE(st.drift);
    EXPECT_FALSE(st.theoretical_best);
    EXPECT_TRUE(st.sector_bests.empty());
    // lap_count is the number of laps passed in, valid or not; kept_count leaves out the invalid
    // ones.
    EXPECT_EQ(st.lap_count, 3u);
    EXPECT_EQ(st.kept_count, 0u);
}

TEST(LapStatistics, BestAndKeptLaps) {
    struct Case {
        const char* name;
        std::vector<double> laps;
        std::vector<std::uint64_t> numbers;
        double keep;
        double best;
        std::uint64_t best_lap;
        std::size_t kept;
    };
    // A limit below 100 percent would drop the best lap itself, so 90 and NaN both act as 100:
    // 90.5 goes and the two laps of 90 stay. A lap without a number gets its position plus one, so
    // with numbers {1} the lap of 93 at position 2 becomes lap 3. For {inf, 0, 100, 120} the best
    // is 100 and the limit 110, which leaves one lap.
    const Case cases[] = {
        {"equal best: first wins", {91, 90, 90}, {5, 6, 7}, 107, 90, 6, 3},
        {"p below 100 counts as 100", {90, 90.5, 90}, {}, 90, 90, 1, 2},
        {"NaN p counts as 100", {90, 90.5, 90}, {}, kNaN, 90, 1, 2},
        {"short numbers: position + 1", {95, 94, 93}, {1}, 107, 93, 3, 3},
        {"infinite and zero ignored", {kInf, 0, 100, 120}, {}, 110, 100, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto st = lap_statistics(c.laps, c.numbers, {}, c.keep);
        ASSERT_TRUE(st.best);
        EXPECT_EQ(st.best->first, c.best);
        EXPECT_EQ(st.best->second, c.best_lap);
        EXPECT_EQ(st.kept_count, c.kept);
        EXPECT_EQ(st.lap_count, c.laps.size());
    }
}

TEST(LapStatistics, PresenceByKeptCount) {
    auto st = lap_statistics(std::vector<double>{90.0}, {}, {}, 107);
    EXPECT_EQ(*st.mean, 90.0);
    EXPECT_EQ(*st.median, 90.0);
    // One kept lap has no spread, as the divisor would be 0. Two laps are enough for the deviation
    // but still give no drift.
    EXPECT_FALSE(st.std_dev);
    EXPECT_FALSE(st.drift);

    st = lap_statistics(std::vector<double>{90.0, 91.0}, {}, {}, 107);
    EXPECT_EQ(*st.mean, 90.5);
    EXPECT_EQ(*st.median, 90.5);
    EXPECT_DOUBLE_EQ(*st.std_dev, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(*st.cv_percent, std::sqrt(0.5) / 90.5 * 100.0);
    EXPECT_FALSE(st.drift);

    st = lap_statistics(std::vector<double>{90.0, 92.0, 91.0, 93.0}, {}, {}, 107);
    // With an even count the median is the mean of the two middle laps: (91 + 92) / 2.
    EXPECT_EQ(*st.median, 91.5);
    EXPECT_DOUBLE_EQ(*st.drift, 0.8);  // slope of 90, 92, 91, 93 against 0..3
}

TEST(LapStatistics, LargeTimesKeepTheirPrecision) {
    // Lap "times" of the size of Unix seconds with a spread of a few seconds: a sum of squares
    // minus the squared mean would lose every digit of the spread.
    const double base = 1.7e9;
    const std::vector<double> laps{base, base + 1, base + 2, base + 3};
    const auto st = lap_statistics(laps, {}, {}, 107);
    ASSERT_EQ(st.kept_count, 4u);
    EXPECT_EQ(*st.mean, base + 1.5);
    EXPECT_DOUBLE_EQ(*st.std_dev, std::sqrt(5.0 / 3.0));
    EXPECT_DOUBLE_EQ(*st.drift, 1.0);
    EXPECT_DOUBLE_EQ(*st.cv_percent, std::sqrt(5.0 / 3.0) / (base + 1.5) * 100.0);
}

TEST(LapStatistics, Sectors) {
    const std::vector<double> laps{61, 60};
    {
        // The 0 in the second lap is no valid time, so the second sector's best is 31 from lap 1.
        // The sum 29.5 + 31 is slower than the best lap of 60, and the gain comes out as -0.5; it
        // is not cut off at zero.
        const std::vector<std::vector<double>> sectors{{30, 31}, {29.5, 0}};
        const auto st = lap_statistics(laps, {}, sectors, 107);
        ASSERT_EQ(st.sector_bests.size(), 2u);
        EXPECT_TRUE(st.sector_bests[0].present);
        EXPECT_EQ(st.sector_bests[0].time, 29.5);
        EXPECT_EQ(st.sector_bests[0].lap, 2u);
        EXPECT_TRUE(st.sector_bests[1].present);
        EXPECT_EQ(st.sector_bests[1].time, 31.0);
        EXPECT_EQ(st.sector_bests[1].lap, 1u);
        EXPECT_EQ(*st.theoretical_best, 60.5);
        EXPECT_EQ(*st.theoretical_gain, 60.0 - 60.5);
    }
    {
        // The third sector has no valid time anywhere; laps have different sector counts.
        const std::vector<std::vector<double>> sectors{{20, 21, kNaN}, {19, 22}};
        const auto st = lap_statistics(laps, std::vector<std::uint64_t>{7, 8}, sectors, 107);
        // The longest lap decides the number of sectors. The third sector is listed but marked
        // absent, and with one sector missing there is no theoretical lap.
        ASSERT_EQ(st.sector_bests.size(), 3u);
        EXPECT_EQ(st.sector_bests[0].lap, 8u);
        EXPECT_EQ(st.sector_bests[1].time, 21.0);
        EXPECT_FALSE(st.sector_bests[2].present);
        EXPECT_FALSE(st.theoretical_best);
        EXPECT_FALSE(st.theoretical_gain);
    }
    {
        // Ties go to the earlier lap; laps that are not kept count too.
        const std::vector<double> slow{60, 200};
        const std::vector<std::vector<double>> sectors{{30, 30}, {25, 30}};
        const auto st = lap_statistics(slow, {}, sectors, 107);
        EXPECT_EQ(st.kept_count, 1u);
        EXPECT_EQ(st.sector_bests[0].lap, 2u);
        EXPECT_EQ(st.sector_bests[1].lap, 1u);
        EXPECT_EQ(*st.theoretical_best, 55.0);
    }
    {
        // With one sector per lap there is nothing to combine, so neither sector bests nor a
        // theoretical lap are given.
        const std::vector<std::vector<double>> single{{30}, {29}};
        const auto st = lap_statistics(laps, {}, single, 107);
        EXPECT_TRUE(st.sector_bests.empty());
        EXPECT_FALSE(st.theoretical_best);
    }
}

}  // namespace
