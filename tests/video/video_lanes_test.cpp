/*
 * Exercises assign_lanes, which rebuilds a window's lanes from a list of requests and hands over
 * running decoders where it can. A lane with the request's key and file comes first, then an
 * unclaimed lane on the same file; failing both, the new lane has no decoder. Fake decoders carry
 * different durations, so a test can tell which one ended up where. Label, time, colour and offset
 * come from the request, while decoder, open error and companion lookup stay with the reused lane.
 */
#include <gtest/gtest.h>

#include <memory>

#include "video_window/video_window_state.hpp"

namespace {

VideoSource source_of(const char* path) { return VideoSource{std::nullopt, path, 0.0, false}; }

LaneRequest request(const char* key, const char* path, double time,
                    std::optional<std::pair<double, double>> range = std::nullopt) {
    LaneRequest r;
    r.source = source_of(path);
    r.key = key;
    r.label = std::string("lane ") + key;
    r.time = time;
    r.lap_range = range;
    r.color = 0xFF00FF00u;
    return r;
}

// A lane with a running decoder whose status block tells it apart (and shows when it is dropped).
VideoLane running_lane(const char* key, const char* path, double duration) {
    VideoLane l;
    l.source = source_of(path);
    l.key = key;
    l.decoder.emplace();
    l.decoder->duration_s = duration;
    l.open_path = path;
    return l;
}

}  // namespace

TEST(LaneAssignment, SameRequestsKeepEveryLaneByKey) {
    VideoWindow w = new_video_window(source_of("/v/main.mp4"));
    w.lanes.push_back(running_lane(":3", "/v/main.mp4", 10.0));
    w.lanes.push_back(running_lane("0:1", "/v/other.mp4", 20.0));
    // No request carries this text, so finding it afterwards shows that the lane's own state was
    // carried over.
    w.lanes[1].open_error = "broken";
    assign_lanes(w, {request(":3", "/v/main.mp4", 4.0), request("0:1", "/v/other.mp4", 5.0)});
    ASSERT_EQ(w.lanes.size(), 2u);
    EXPECT_EQ(w.lanes[0].decoder->duration_s, 10.0);
    EXPECT_EQ(w.lanes[1].decoder->duration_s, 20.0);
    EXPECT_EQ(w.lanes[1].open_error, "broken");
    EXPECT_EQ(w.lanes[0].time, 4.0);
    EXPECT_EQ(w.lanes[1].label, "lane 0:1");
    EXPECT_EQ(w.lanes[1].color, 0xFF00FF00u);
}

TEST(LaneAssignment, NewKeyOfTheSameFileTakesOverTheDecoder) {
    VideoWindow w = new_video_window(source_of("/v/main.mp4"));
    w.lanes.push_back(running_lane(":3", "/v/main.mp4", 10.0));
    w.lanes[0].open_error = "kept";
    // A lookup that found no companion still counts as done. The flag has to follow the decoder to
    // the new key, whereas a fresh lane starts with it false.
    w.lanes[0].lrv_companion = LrvLookup{true, std::nullopt};
    // Separators do not matter: the path is compared component by component.
    LaneRequest r = request(":4", "/v//main.mp4", 7.0);
    // The offset changes together with the key, and the decoder must survive both changes while
    // the new offset replaces the old one.
    r.source.offset_s = 2.5;
    assign_lanes(w, {r});
    ASSERT_EQ(w.lanes.size(), 1u);
    ASSERT_TRUE(w.lanes[0].decoder);
    EXPECT_EQ(w.lanes[0].decoder->duration_s, 10.0);
    EXPECT_EQ(w.lanes[0].open_error, "kept");
    EXPECT_TRUE(w.lanes[0].lrv_companion.looked_up);
    EXPECT_EQ(w.lanes[0].key, ":4");
    EXPECT_EQ(w.lanes[0].source.offset_s, 2.5);
}

TEST(LaneAssignment, DuplicateKeysAndOrder) {
    VideoWindow w = new_video_window(source_of("/v/main.mp4"));
    w.lanes.push_back(running_lane(":1", "/v/a.mp4", 1.0));
    w.lanes.push_back(running_lane(":2", "/v/a.mp4", 2.0));
    // Both ask ":1": the first takes it by key, the second the other lane of the same file; a
    // third of the same key and file finds nothing left and starts afresh.
    assign_lanes(w, {request(":1", "/v/a.mp4", 0.0), request(":1", "/v/a.mp4", 0.0),
                     request(":1", "/v/a.mp4", 0.0)});
    ASSERT_EQ(w.lanes.size(), 3u);
    EXPECT_EQ(w.lanes[0].decoder->duration_s, 1.0);
    EXPECT_EQ(w.lanes[1].decoder->duration_s, 2.0);
    EXPECT_FALSE(w.lanes[2].decoder);
    EXPECT_FALSE(w.lanes[2].lrv_companion.looked_up);

    // The requests' order is the lanes' order.
    VideoWindow v = new_video_window(source_of("/v/main.mp4"));
    v.lanes.push_back(running_lane("a", "/v/a.mp4", 1.0));
    v.lanes.push_back(running_lane("b", "/v/b.mp4", 2.0));
    assign_lanes(v, {request("b", "/v/b.mp4", 0.0), request("a", "/v/a.mp4", 0.0)});
    // Matching by position instead of by key would give 1.0 here.
    EXPECT_EQ(v.lanes[0].decoder->duration_s, 2.0);
    EXPECT_EQ(v.lanes[1].decoder->duration_s, 1.0);
}

TEST(LaneAssignment, TimeIsClampedIntoTheLap) {
    struct Case {
        std::optional<std::pair<double, double>> range;
        double time, expected;
    };
    // The time is held inside the lap only when the end lies after the start: 170 becomes 160 and
    // 95 becomes 100 in 100 to 160. An empty range (160 to 160), a reversed one or none at all
    // leaves the time as requested, even when it is negative.
    const Case cases[] = {
        {std::pair{100.0, 160.0}, 170.0, 160.0}, {std::pair{100.0, 160.0}, 95.0, 100.0},
        {std::pair{100.0, 160.0}, 120.0, 120.0}, {std::pair{160.0, 160.0}, 170.0, 170.0},
        {std::pair{160.0, 100.0}, 95.0, 95.0},   {std::nullopt, -3.0, -3.0},
    };
    for (const Case& c : cases) {
        VideoWindow w = new_video_window(source_of("/v/main.mp4"));
        assign_lanes(w, {request(":1", "/v/a.mp4", c.time, c.range)});
        ASSERT_EQ(w.lanes.size(), 1u);
        EXPECT_EQ(w.lanes[0].time, c.expected) << c.time;
        EXPECT_EQ(w.lanes[0].lap_range, c.range);
    }
}

TEST(LaneAssignment, LeftoverLanesAreDroppedWithTheirDecoders) {
    VideoWindow w = new_video_window(source_of("/v/main.mp4"));
    w.lanes.push_back(running_lane(":1", "/v/a.mp4", 1.0));
    w.lanes.push_back(running_lane("0:", "/v/b.mp4", 2.0));
    // Weak pointers watch the decoders' status without owning it. A shared pointer held here would
    // keep the status alive, and expired() could not show that the decoder is gone.
    const std::weak_ptr<SharedDecoderStatus> a = w.lanes[0].decoder->status;
    const std::weak_ptr<SharedDecoderStatus> b = w.lanes[1].decoder->status;
    // A file no longer compared: its lane goes and its decoder with it.
    assign_lanes(w, {request(":1", "/v/a.mp4", 0.0)});
    ASSERT_EQ(w.lanes.size(), 1u);
    EXPECT_FALSE(a.expired());
    EXPECT_TRUE(b.expired());
    // No requests: every lane is dropped.
    assign_lanes(w, {});
    EXPECT_TRUE(w.lanes.empty());
    EXPECT_TRUE(a.expired());
}
