// The map's model of a session: GPS track, map view and position look-ups.
#include "map/map_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "session/session.hpp"
#include "tests/support/channels.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using test_channels::chan;

// The common time base counts 0, 1, 2 and so on to the longer list, so a sample's time equals its
// index. Latitude is channel 0 and longitude channel 1; a channel pushed next by a test is
// therefore channel 2.
SessionData track_session(std::vector<double> lat, std::vector<double> lng) {
    SessionData s;
    for (std::size_t i = 0; i < std::max(lat.size(), lng.size()); ++i) s.time.push_back(i);
    s.channels.push_back(chan("gps_lat", std::move(lat)));
    s.channels.push_back(chan("gps_lng", std::move(lng)));
    return s;
}

TEST(GpsTrack, KeptSamples) {
    // (0, 0) dropped, (0, 12) kept, the range ends kept, out of range and non-finite dropped.
    const SessionData s = track_session({0, 0, 90, -90, 90.5, kNaN, 45, 10, 1},
                                        {0, 12, 180, -180, 1, 1, kInf, 181, 2});
    // Of the nine samples, indices 1, 2, 3 and 8 pass, which is why the times below jump from 3 to
    // 8.
    const GpsTrack t = build_gps_track(s, "gps_lat", "gps_lng");
    ASSERT_EQ(t.points.size(), 4u);
    // points holds longitude first, as x and y, while points_latlon holds latitude first; mixing
    // them up swaps the axes.
    EXPECT_EQ(t.points[0], (std::array<double, 2>{12, 0}));
    EXPECT_EQ(t.points_latlon[0], (std::array<double, 2>{0, 12}));
    EXPECT_EQ(t.points_latlon[1], (std::array<double, 2>{90, 180}));
    EXPECT_EQ(t.points_latlon[2], (std::array<double, 2>{-90, -180}));
    EXPECT_EQ(t.points_latlon[3], (std::array<double, 2>{1, 2}));
    EXPECT_EQ(t.times, (std::vector<double>{1, 2, 3, 8}));
    EXPECT_TRUE(t.values.empty());
    // The bounds cover kept samples only: the rejected 90.5 and 181 do not stretch them.
    EXPECT_EQ(t.min_lat, -90);
    EXPECT_EQ(t.max_lat, 90);
    EXPECT_EQ(t.min_lon, -180);
    EXPECT_EQ(t.max_lon, 180);
}

TEST(GpsTrack, MissingChannelsGiveTheEmptyTrack) {
    SessionData s = track_session({45}, {5});
    s.channels[0].name = "GoPro:gps_lat";
    // The first pair asks for a plain name when only a prefixed one exists, the second finds the
    // latitude but no longitude. Either missing channel empties the whole track.
    for (auto [lat, lng] : {std::pair{"gps_lat", "gps_lng"}, std::pair{"GoPro:gps_lat", "x"}}) {
        const GpsTrack t = build_gps_track(s, lat, lng);
        EXPECT_TRUE(t.points.empty());
        EXPECT_TRUE(t.times.empty());
        // Without points the bounds stay inverted, minimum above maximum, so they must not be used
        // for a centre before checking that the track has points.
        EXPECT_EQ(t.min_lat, kInf);
        EXPECT_EQ(t.max_lat, -kInf);
        EXPECT_EQ(t.min_lon, kInf);
        EXPECT_EQ(t.max_lon, -kInf);
    }
}

TEST(GpsTrack, Validity) {
    SessionData s = track_session({45, 45.1, 45.2, 45.3}, {5, 5.1, 5.2, 5.3});
    // Validity of 0.5 still passes and 0.49 does not. Sample 3 has no validity value and is
    // rejected as well.
    s.channels.push_back(chan("gps_valid", {1, 0.5, 0.49}));  // shorter than the track
    GpsTrack t = build_gps_track(s, "gps_lat", "gps_lng");
    EXPECT_EQ(t.times, (std::vector<double>{0, 1}));

    // A prefixed validity channel serves when there is no plain one, with its own time base.
    s.channels[2] = chan("vbo:gps_valid", {1, 1, 0}, std::vector<double>{0, 1.5, 3});
    // The 0.5 threshold applies after interpolation, so sample 2 stays with its 2/3 although the
    // next validity value is 0.
    t = build_gps_track(s, "gps_lat", "gps_lng");
    // Resampled: 1 at 0 and 1, 2/3 at 2, 0 at 3.
    EXPECT_EQ(t.times, (std::vector<double>{0, 1, 2}));

    // Sample 1 lies between the NaN at 0 and the 1 at 1.5, so its interpolated validity is NaN
    // too; samples 2 and 3 lie between ones.
    s.channels[2].values = {kNaN, 1, 1};
    t = build_gps_track(s, "gps_lat", "gps_lng");
    EXPECT_EQ(t.times, (std::vector<double>{2, 3}));  // NaN validity rejects
}

TEST(GpsTrack, CalibrationAndOwnTimeBases) {
    SessionData s;
    s.time = {0, 1, 2, 3};
    // Latitude on its own base, longitude on the common one, calibrated.
    s.channels.push_back(chan("lat", {45, 46}, std::vector<double>{1, 2}));
    Channel lng = chan("lng", {0, 1, 2, 3});
    // Calibration is gain times raw value plus offset: raw 1 gives 0.5 * 1 + 10 = 10.5 and raw 2
    // gives 11.
    lng.cal = ChannelCal{0.5, 10, "deg"};
    s.channels.push_back(lng);
    const GpsTrack t = build_gps_track(s, "lat", "lng");
    // The track follows the latitude's time base, and the longitude is read at those times.
    EXPECT_EQ(t.times, (std::vector<double>{1, 2}));
    EXPECT_EQ(t.points_latlon[0], (std::array<double, 2>{45, 10.5}));
    EXPECT_EQ(t.points_latlon[1], (std::array<double, 2>{46, 11}));
}

TEST(GpsTrack, ColourValues) {
    SessionData s = track_session({45, 0, 45.2, 45.3}, {5, 0, 5.2, 5.3});
    s.channels.push_back(chan("speed", {10, 20, 30}));  // shorter than the track
    GpsTrack t = build_gps_track(s, "gps_lat", "gps_lng", "speed");
    // Values stay parallel to the kept points. Dropping the (0, 0) sample drops its 20 too, and
    // the last point, which has no speed, gets NaN instead of being removed.
    ASSERT_EQ(t.values.size(), 3u);
    EXPECT_EQ(t.values[0], 10);
    EXPECT_EQ(t.values[1], 30);
    EXPECT_TRUE(std::isnan(t.values[2]));

    // The colour channel's own filter is applied over the base.
    s.channels[2].values = {0, 10, 20, 30};
    // The window reaches one second to each side and shrinks at the ends: (0 + 10) / 2 = 5 first,
    // (20 + 30) / 2 = 25 last. It runs before samples are dropped: the 20 at time 2 averages 10,
    // 20 and 30, although the 10 belongs to the dropped sample.
    s.channels[2].filter = Filter::moving_average(2000);
    t = build_gps_track(s, "gps_lat", "gps_lng", "speed");
    EXPECT_EQ(t.values, (std::vector<double>{5, 20, 25}));

    t = build_gps_track(s, "gps_lat", "gps_lng", "nope");
    EXPECT_TRUE(t.values.empty());
    EXPECT_EQ(t.points.size(), 3u);
}

TEST(ChannelValuesOnBase, IdentityOrResample) {
    SessionData s;
    s.time = {0, 1, 2};
    Channel c = chan("x", {0, 10, 20, 30});  // one value more than the common base
    c.cal = ChannelCal{2, 1, ""};
    s.channels.push_back(c);
    // Passing the session's own time list takes the values one for one, calibrated as 2 * x + 1,
    // and cuts the surplus fourth.
    EXPECT_EQ(channel_values_on_base(s, 0, s.time), (std::vector<double>{1, 21, 41}));

    // Same contents in another list: resampled (the last query is outside → NaN).
    const std::vector<double> copy{0, 1, 2, 3};
    // The query at 3 lies past the common base, which ends at 2, so the surplus raw value 30 is
    // not used for it.
    const auto r = channel_values_on_base(s, 0, copy);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], 21);
    EXPECT_TRUE(std::isnan(r[3]));

    const std::vector<double> half{0.5, 1.5};
    // Halfway between 0 and 10 the raw value is 5, calibrated to 11; between 10 and 20 it is 15,
    // giving 31.
    EXPECT_EQ(channel_values_on_base(s, 0, half), (std::vector<double>{11, 31}));
    EXPECT_TRUE(channel_values_on_base(s, 7, half).empty());
}

TEST(MapView, NewView) {
    SessionData s = track_session({45, 46}, {5, 7});
    MapView v = new_map_view(s, 9, "gps_lat", "gps_lng");
    EXPECT_EQ(v.id, 9u);
    // The centre is the middle of the track's bounds, longitude first: (5 + 7) / 2 and (45 + 46) /
    // 2.
    EXPECT_EQ(v.center, (std::array<double, 2>{6, 45.5}));
    EXPECT_TRUE(v.gps_auto);
    EXPECT_EQ(v.zoom, 16.0);
    EXPECT_FALSE(v.slip_channel);
    EXPECT_EQ(v.slip_sign, 1.0);
    EXPECT_TRUE(v.color_auto);
    EXPECT_TRUE(v.car_silhouette);
    EXPECT_TRUE(v.open);
    EXPECT_EQ(v.background, MapBackground::Plan);
    EXPECT_EQ(v.color_lo, 0.0);
    EXPECT_EQ(v.color_hi, 1.0);

    s.channels.push_back(chan("fused_beta", {}));
    s.channels.push_back(chan("fus_slip", {}));
    v = new_map_view(s, 1, "gps_lat", "gps_lng");
    // fus_slip wins over fused_beta although it comes later in the list, and the two carry
    // opposite signs.
    EXPECT_EQ(v.slip_channel, "fus_slip");
    EXPECT_EQ(v.slip_sign, -1.0);

    // Removing the last channel leaves fused_beta, which is then found under a prefix and kept by
    // its full name.
    s.channels.pop_back();
    s.channels.back().name = "x:fused_beta";
    v = new_map_view(s, 1, "gps_lat", "gps_lng");
    EXPECT_EQ(v.slip_channel, "x:fused_beta");
    EXPECT_EQ(v.slip_sign, 1.0);

    v = new_map_view(s, 1, "nope", "gps_lng");
    EXPECT_TRUE(v.track.points.empty());
    // An empty track centres on zero, since the middle of its infinite bounds would be NaN.
    EXPECT_EQ(v.center, (std::array<double, 2>{0, 0}));
}

TEST(MapView, Refresh) {
    SessionData s = track_session({45, 46, 47}, {5, 6, 7});
    s.channels.push_back(chan("speed", {3, kNaN, 9}));
    MapView v = new_map_view(s, 1, "gps_lat", "gps_lng");
    // Set by hand so that the refresh can be seen to clear it.
    v.auto_zoom_done = true;
    v.color_channel = "speed";
    refresh_map_track(v, s);
    EXPECT_EQ(v.track.values.size(), 3u);
    // The NaN in the middle is skipped when the range is taken.
    EXPECT_EQ(v.color_data_min, 3);
    EXPECT_EQ(v.color_data_max, 9);
    EXPECT_EQ(v.color_lo, 3);
    EXPECT_EQ(v.color_hi, 9);
    EXPECT_FALSE(v.auto_zoom_done);

    // All colour values equal: the data range falls back to 0..1; without color_auto the scale
    // stays as the user set it.
    s.channels[2].values = {4, 4, 4};
    v.color_auto = false;
    v.color_lo = -5;
    refresh_map_track(v, s);
    EXPECT_EQ(v.color_data_min, 0);
    EXPECT_EQ(v.color_data_max, 1);
    EXPECT_EQ(v.color_lo, -5);
    EXPECT_EQ(v.color_hi, 9);

    // An empty rebuild keeps the old centre.
    v.lat_channel = "gone";
    refresh_map_track(v, s);
    EXPECT_TRUE(v.track.points.empty());
    // Unlike a new view, which starts at zero, a refreshed one still has the centre of its last
    // track with points.
    EXPECT_EQ(v.center, (std::array<double, 2>{6, 46}));
}

TEST(NearestSample, TiesAndEnds) {
    SessionData s;
    s.time = {0, 1, 2};
    Channel c = chan("x", {10, 20, 30});
    c.cal = ChannelCal{1, 100, "u"};
    struct Case {
        double t, want;
    };
    // Ties go to the earlier sample: 0.5 gives sample 0 and 1.5 gives sample 1. Times outside the
    // base take the nearest end, and results carry the calibration's offset of 100.
    const Case cases[] = {{-5, 110},  {0, 110},   {0.5, 110}, {0.51, 120},
                          {1.5, 120}, {1.9, 130}, {2, 130},   {7, 130}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        EXPECT_EQ(nearest_sample(s, c, k.t), k.want);
    }
    // Values shorter than the time base: past the last value, the last value.
    c.values = {10, 20};
    EXPECT_EQ(nearest_sample(s, c, 2), 120);
    c.values.clear();
    EXPECT_TRUE(std::isnan(nearest_sample(s, c, 1)));
}

TEST(PositionAtTime, PositionAndHeading) {
    SessionData s;
    for (int i = 0; i < 10; ++i) s.time.push_back(i);
    std::vector<double> lat, lng;
    for (int i = 0; i < 10; ++i) {
        lat.push_back(45.0 + i * 1e-4);  // heading north-east
        lng.push_back(5.0 + i * 1e-4);
    }
    s.channels.push_back(chan("gps_lat", lat));
    s.channels.push_back(chan("gps_lng", lng));

    auto p = position_at_time(s, "gps_lat", "gps_lng", {}, 5.0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lat, lat[5]);
    EXPECT_EQ(p->lon, lng[5]);
    ASSERT_TRUE(p->heading);
    // The heading is the angle from north, positive towards east, between the samples three before
    // and three after. The cosine of their mean latitude scales longitude degrees to the length of
    // latitude ones.
    const double expected =
        std::atan2(std::cos((lat[2] + lat[8]) / 2 * std::numbers::pi / 180) * (lng[8] - lng[2]),
                   lat[8] - lat[2]);
    EXPECT_DOUBLE_EQ(*p->heading, expected);

    // Near the start the first point is the first sample.
    p = position_at_time(s, "gps_lat", "gps_lng", {}, 1);
    // Three before sample 1 would be negative, so the span is cut to samples 0 to 4.
    const double start =
        std::atan2(std::cos((lat[0] + lat[4]) / 2 * std::numbers::pi / 180) * (lng[4] - lng[0]),
                   lat[4] - lat[0]);
    EXPECT_DOUBLE_EQ(*p->heading, start);

    // Slip turns the heading by sign * beta degrees.
    s.channels.push_back(chan("fus_slip", std::vector<double>(10, 10.0)));
    p = position_at_time(s, "gps_lat", "gps_lng", SlipRef{"fus_slip", -1.0}, 5);
    EXPECT_NEAR(*p->heading, expected - 10 * std::numbers::pi / 180, 1e-12);
    // A slip channel that does not exist leaves the heading unturned instead of removing it.
    p = position_at_time(s, "gps_lat", "gps_lng", SlipRef{"unknown", -1.0}, 5);
    EXPECT_DOUBLE_EQ(*p->heading, expected);

    // Unknown names fall back to the session's position source.
    p = position_at_time(s, "a", "b", {}, 3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lat, lat[3]);
}

TEST(PositionAtTime, NoPositionOrNoHeading) {
    SessionData s = track_session({45, 45, 45}, {5, 5, 5});
    auto p = position_at_time(s, "gps_lat", "gps_lng", {}, 1);
    ASSERT_TRUE(p);
    // Equal end points give no direction, so the heading is left out while the position still
    // comes; a zero angle would read as north.
    EXPECT_FALSE(p->heading);  // standing still

    s = track_session({0, kNaN}, {0, 5});
    EXPECT_FALSE(position_at_time(s, "gps_lat", "gps_lng", {}, 0));  // both zero
    EXPECT_FALSE(position_at_time(s, "gps_lat", "gps_lng", {}, 1));  // not finite

    s = track_session({45}, {5});
    p = position_at_time(s, "gps_lat", "gps_lng", {}, 0);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->heading);  // a single sample

    EXPECT_FALSE(position_at_time(SessionData{}, "gps_lat", "gps_lng", {}, 0));
}

}  // namespace
