/*
 * Holds the JSON form of the video and analyser settings to a contract. A value that is written
 * must read back equal, and hand-written text must either fill in defaults or be refused. Values
 * go out through the two writer functions and come back through read_text, and results are mostly
 * compared as whole structs. Refusals are compared as exact text, so rewording a message breaks
 * them.
 */
#include "video/video_records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/records_test_support.hpp"

using records_test::expect_round_trip;
using records_test::read_error_text;
using records_test::read_text;

namespace {

TEST(VideoRecords, RoundTripInBothLayouts) {
    expect_round_trip(VideoConfig{"/v/a.mp4"}, write_video_config);
    VideoConfig v;
    // Backslashes and a non-ASCII letter, which string escaping must carry through unchanged.
    v.path = "C:\\Vidéos\\tour.360";
    v.spherical = true;
    v.offset_s = -12.25;
    v.epoch_utc = 1700000000.5;
    v.open = true;
    v.views = {VideoViewConfig{30.0f, -5.0f, 90.0f}, VideoViewConfig{}};
    v.duration_s = 3600.0;
    // A link is on by default, so false is the value that a forgotten field would lose.
    v.linked = false;
    v.quality = VideoQuality::Balanced;
    v.level = false;
    v.mount_deg = 12.5f;
    v.lane_detail = LaneDetail::Light;
    v.angle_locked = true;
    expect_round_trip(v, write_video_config);
    // Goes through the four qualities, with the lane detail taking 0, 1, 2, then 0 again.
    for (int q = 0; q < 4; ++q) {
        VideoConfig each{"x"};
        each.quality = static_cast<VideoQuality>(q);
        each.lane_detail = static_cast<LaneDetail>(q % 3);
        expect_round_trip(each, write_video_config);
    }
    AnalyseurConfig a;
    expect_round_trip(a, write_analyseur_config);
    a.open = true;
    a.mode = AnalyseurMode::Rainfall;
    a.nfft = 8192;
    a.duree_s = 5.0;
    a.plage_db = 60.0f;
    a.pics_min = 20.0;
    a.pics_max = 400.0;
    a.saut_max_pct = 15.5;
    a.estimer_regime = true;
    a.cylindres = 6;
    expect_round_trip(a, write_analyseur_config);
}

TEST(VideoRecords, Reading) {
    auto path_only = read_text<VideoConfig>(R"({"path":"a.mp4"})");
    ASSERT_TRUE(path_only) << path_only.error();
    EXPECT_EQ(*path_only, VideoConfig{"a.mp4"});
    EXPECT_TRUE(path_only->linked);
    EXPECT_FALSE(path_only->open || path_only->spherical || path_only->angle_locked);

    auto view = read_text<VideoViewConfig>(R"({"yaw":30})");
    ASSERT_TRUE(view);
    // Only the yaw was given: the other two angles take their defaults, 0 and 100.
    EXPECT_EQ(*view, (VideoViewConfig{30.0f, 0.0f, 100.0f}));

    auto empty = read_text<AnalyseurConfig>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AnalyseurConfig{});

    // An explicit false must stay distinct from an absent level, whereas a null quality reads as
    // absent.
    auto level_false = read_text<VideoConfig>(R"({"path":"a","level":false,"quality":null})");
    ASSERT_TRUE(level_false);
    EXPECT_EQ(level_false->level, std::optional<bool>(false));
    EXPECT_FALSE(path_only->level);
    EXPECT_FALSE(level_false->quality);

    // An array fills the fields by position (path, spherical, offset_s), and those past its end
    // keep their defaults.
    auto as_array = read_text<VideoConfig>(R"(["a",true,1.5])");
    ASSERT_TRUE(as_array) << as_array.error();
    EXPECT_TRUE(as_array->spherical);
    EXPECT_EQ(as_array->offset_s, 1.5);

    // The unknown key "x" is skipped together with its nested value.
    auto balanced = read_text<VideoConfig>(R"({"path":"a","quality":"Balanced","x":[{}]})");
    ASSERT_TRUE(balanced);
    EXPECT_EQ(balanced->quality, VideoQuality::Balanced);
}

TEST(VideoRecords, Refusals) {
    EXPECT_EQ(read_error_text<VideoConfig>(R"({"open":true})"), "missing field `path`");
    // Variant names are case-sensitive.
    EXPECT_EQ(read_error_text<VideoConfig>(R"({"path":"a","quality":"balanced"})"),
              "unknown variant `balanced`, expected one of `Auto`, `Max`, `Balanced`, `Smooth`");
    // Null stands for "absent" only in optional fields, and offset_s is a plain number.
    EXPECT_EQ(read_error_text<VideoConfig>(R"({"path":"a","offset_s":null})"),
              "invalid type: null, expected f64");
    EXPECT_EQ(read_error_text<VideoConfig>(R"({"path":"a","path":"b"})"), "duplicate field `path`");
    // A whole number written with a decimal point is still refused for an integer field.
    EXPECT_EQ(read_error_text<AnalyseurConfig>(R"({"nfft":2048.0})"),
              "invalid type: floating point `2048.0`, expected u64");
    EXPECT_EQ(read_error_text<AnalyseurConfig>(R"({"cylindres":-1})"),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_error_text<AnalyseurConfig>(R"({"mode":"rainfall"})"),
              "unknown variant `rainfall`, expected `Instantane` or `Rainfall`");
}

TEST(VideoRecords, NonFiniteValuesReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    VideoConfig v{"a"};
    v.offset_s = nan;
    v.epoch_utc = nan;
    v.duration_s = std::numeric_limits<double>::infinity();
    v.mount_deg = std::numeric_limits<float>::quiet_NaN();
    v.views = {VideoViewConfig{std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f}};
    auto back =
        read_text<VideoConfig>(records_test::written(v, write_video_config, json::Style::Compact));
    ASSERT_TRUE(back) << back.error();
    // The reader refuses null here, so the writer must put something else for a NaN. The optional
    // fields below come back empty instead.
    EXPECT_EQ(back->offset_s, 0.0);
    EXPECT_FALSE(back->epoch_utc || back->duration_s || back->mount_deg);
    // Only the bad angle is replaced; its neighbours keep 1 and 2.
    EXPECT_EQ(back->views[0], (VideoViewConfig{0.0f, 1.0f, 2.0f}));
    AnalyseurConfig a;
    a.duree_s = nan;
    a.plage_db = std::numeric_limits<float>::infinity();
    auto a_back = read_text<AnalyseurConfig>(
        records_test::written(a, write_analyseur_config, json::Style::Pretty));
    ASSERT_TRUE(a_back) << a_back.error();
    // Both non-finite values fall back to the field defaults, so the whole struct equals a fresh
    // one.
    EXPECT_EQ(*a_back, AnalyseurConfig{});
}

}  // namespace
