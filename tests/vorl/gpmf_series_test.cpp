// GPMF series timing, channel padding and GPS records.
#include <gtest/gtest.h>

#include <cmath>

#include "vorl-gpmf/series.hpp"

namespace {

// Fills sample i, channel c with first + 10 * i + c, so a value tells where it came from: sample
// 1, channel 2 is 12. The key needs at least four characters, as the first four are read one by
// one.
GpmfStream stream(const char* key, std::size_t samples, std::size_t channels,
                  std::optional<std::uint64_t> stmp = std::nullopt, double first = 0.0) {
    GpmfStream s;
    s.key = FourCc(key[0], key[1], key[2], key[3]);
    // A stream without samples reports no channels, whatever width was asked for.
    s.channels = samples ? channels : 0;
    s.stmp = stmp;
    s.name = std::string(key) + " name";
    for (std::size_t i = 0; i < samples; ++i) {
        std::vector<double> v(channels);
        for (std::size_t c = 0; c < channels; ++c) v[c] = first + static_cast<double>(i * 10 + c);
        s.samples.push_back(v);
    }
    return s;
}

GpmfSampleDevices at(double start, double duration, std::vector<GpmfStream> streams) {
    GpmfSampleDevices d;
    d.start_s = start;
    d.duration_s = duration;
    d.device.streams = std::move(streams);
    return d;
}

}  // namespace

TEST(GpmfSeries, PeriodFromTheNextChunk) {
    std::vector<GpmfSampleDevices> in = {at(0.0, 1.0, {stream("ACCL", 200, 3)}),
                                         at(1.0, 1.0, {stream("ACCL", 200, 3)})};
    auto series = build_series(in);
    ASSERT_EQ(series.size(), 1u);
    const GpmfSeries& s = series[0];
    EXPECT_EQ(s.key, FourCc("ACCL"));
    EXPECT_EQ(s.name, "ACCL name");
    EXPECT_FALSE(s.timed_by_stmp);
    ASSERT_EQ(s.times.size(), 400u);
    ASSERT_EQ(s.values.size(), 1200u);
    for (std::size_t i = 0; i < 400; ++i)
        EXPECT_NEAR(s.times[i], 0.005 * static_cast<double>(i), 1e-12) << i;
    EXPECT_DOUBLE_EQ(s.times[399], 1.0 + 0.005 * 199);

    // With STMP the chunks start at their stamps.
    in = {at(0.0, 1.0, {stream("ACCL", 200, 3, 1000000)}),
          at(1.0, 1.0, {stream("ACCL", 200, 3, 2000000)})};
    series = build_series(in);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_TRUE(series[0].timed_by_stmp);
    // Stamps count microseconds, so 1000000 becomes 1.0 s and replaces the chunk's start of 0.0.
    EXPECT_DOUBLE_EQ(series[0].times[0], 1.0);
    EXPECT_DOUBLE_EQ(series[0].times[200], 2.0);
    EXPECT_NEAR(series[0].times[399], 2.995, 1e-12);

    // A mixture of chunks with and without STMP uses the sample starts for all.
    in = {at(0.0, 1.0, {stream("ACCL", 2, 3, 5000000)}), at(1.0, 1.0, {stream("ACCL", 2, 3)})};
    series = build_series(in);
    EXPECT_FALSE(series[0].timed_by_stmp);
    // The stamp of the first chunk would give 5.0 here; since the second chunk has none, it is
    // ignored.
    EXPECT_DOUBLE_EQ(series[0].times[0], 0.0);
}

TEST(GpmfSeries, PeriodWithoutANextChunk) {
    struct Case {
        const char* name;
        double duration;
        std::size_t n;
        double period;
    } cases[] = {
        {"sample duration", 1.001, 18, 1.001 / 18},
        {"no duration", 0.0, 5, 0.0},
    };
    // A lone chunk has no later start to measure against, so its duration is divided by its sample
    // count: 1.001 / 18 in the first case. A zero duration puts all five samples at 4.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GpmfSampleDevices> in = {at(4.0, c.duration, {stream("GPS5", c.n, 5)})};
        auto series = build_series(in);
        ASSERT_EQ(series.size(), 1u);
        for (std::size_t k = 0; k < c.n; ++k)
            EXPECT_DOUBLE_EQ(series[0].times[k], 4.0 + c.period * static_cast<double>(k));
    }
    // A chunk without samples is skipped when looking for the next start.
    std::vector<GpmfSampleDevices> in = {at(0.0, 1.0, {stream("GYRO", 4, 3)}),
                                         at(1.0, 1.0, {stream("GYRO", 0, 3)}),
                                         at(2.0, 1.0, {stream("GYRO", 4, 3)})};
    auto series = build_series(in);
    ASSERT_EQ(series[0].times.size(), 8u);
    // The next start with samples is 2.0, so the period is (2.0 - 0.0) / 4 = 0.5. The last chunk
    // would get 0.25 from its own duration and place sample 5 at 2.25.
    EXPECT_DOUBLE_EQ(series[0].times[1], 0.5);
    EXPECT_DOUBLE_EQ(series[0].times[5], 2.5);  // the last chunk keeps the period
}

TEST(GpmfSeries, ChannelsKeysAndPadding) {
    std::vector<GpmfSampleDevices> in = {
        at(0.0, 1.0, {stream("GYRO", 2, 3), stream("ACCL", 1, 3)}),
        at(1.0, 1.0, {stream("ACCL", 1, 3), stream("GYRO", 2, 4), stream("TEXT", 0, 0)})};
    auto series = build_series(in);
    ASSERT_EQ(series.size(), 2u);              // no channels: no series
    EXPECT_EQ(series[0].key, FourCc("GYRO"));  // order of first appearance
    EXPECT_EQ(series[1].key, FourCc("ACCL"));
    const GpmfSeries& g = series[0];
    EXPECT_EQ(g.channels, 4u);
    // Four GYRO samples are widened to the larger width of 4. The two from the first chunk have
    // three channels, so slots 3 and 7 become NaN; slot 11 is channel 3 of the third sample, which
    // really has it.
    ASSERT_EQ(g.values.size(), 16u);
    EXPECT_EQ(g.values[2], 2.0);
    EXPECT_TRUE(std::isnan(g.values[3]));
    EXPECT_TRUE(std::isnan(g.values[7]));
    EXPECT_EQ(g.values[11], 3.0);

    // Chunks that disagree wildly on their width would multiply memory: no series.
    std::vector<GpmfStream> streams = {stream("WIDE", 1, 255)};
    for (int i = 0; i < 2000; ++i) streams.push_back(stream("WIDE", 60, 1));
    in = {at(0.0, 1.0, std::move(streams))};
    EXPECT_TRUE(build_series(in).empty());
}

TEST(GpmfGps, RecordsFromGps9AndGps5) {
    GpmfSeries s;
    s.key = FourCc("GPS9");
    s.channels = 9;
    s.times = {3.0, 4.0};
    s.values = {48.5, 2.3, 120, 10, 11, 8766, 43200.5, 1.2, 3,
                48.6, 2.4, 121, 12, 13, 8766, 43201.5, 0.9, 999};
    auto gps = gpmf_gps_samples(s);
    ASSERT_EQ(gps.size(), 2u);
    EXPECT_DOUBLE_EQ(gps[0].latitude, 48.5);
    EXPECT_DOUBLE_EQ(gps[0].longitude, 2.3);
    EXPECT_DOUBLE_EQ(gps[0].altitude, 120);
    EXPECT_DOUBLE_EQ(gps[0].speed_2d, 10);
    EXPECT_DOUBLE_EQ(gps[0].speed_3d, 11);
    EXPECT_DOUBLE_EQ(gps[0].time, 3.0);
    ASSERT_TRUE(gps[0].utc);
    // 8766 days after 2000-01-01 is 2024-01-01, and 43200.5 s into that day is half a second past
    // noon.
    EXPECT_DOUBLE_EQ(*gps[0].utc, 1704110400.5);  // 2024-01-01 12:00:00.5 UTC
    EXPECT_DOUBLE_EQ(gps[0].dop, 1.2);
    EXPECT_EQ(gps[0].fix, 3);
    // The fix value 999 is out of range and is held at 255.
    EXPECT_EQ(gps[1].fix, 255);

    s.channels = 6;
    // Two rows of six channels still hold position and speed, but the day without the seconds
    // gives no UTC, and dop and fix fall back to 0.
    s.values.resize(12);
    gps = gpmf_gps_samples(s);
    ASSERT_EQ(gps.size(), 2u);
    EXPECT_FALSE(gps[0].utc);
    EXPECT_EQ(gps[0].dop, 0.0);
    EXPECT_EQ(gps[0].fix, 0);

    s.key = FourCc("GPS5");
    s.channels = 9;
    // Under the GPS5 key the columns after the fifth are not read as time or fix, even when they
    // are there.
    s.values = {1, 2, 3, 4, 5, 8766, 1, 1, 3, 1, 2, 3, 4, 5, 8766, 1, 1, 3};
    gps = gpmf_gps_samples(s);
    EXPECT_FALSE(gps[0].utc);
    EXPECT_EQ(gps[0].fix, 0);

    s.channels = 4;
    // Fewer than five channels cannot fill a position and both speeds, so no record is made.
    s.values.resize(8);
    EXPECT_TRUE(gpmf_gps_samples(s).empty());
}
