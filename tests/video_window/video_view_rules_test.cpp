/*
 * Checks the rules behind the video window's controls: direction and clock texts, seeking, play
 * and pause, turning a view, the lane grid and lane captions. The tests fill in a VideoWindow by
 * hand and call the rules directly, so nothing is opened or drawn. Seeking and playing change both
 * the window and the caller's cursor, which is why the two are checked together. Texts depend on
 * the global LANG, set for a scope by the Language guard.
 */
#include "video_window/video_view_rules.hpp"

#include <gtest/gtest.h>

#include "base/i18n.hpp"
#include "session/data.hpp"

namespace {

// The member initialiser reads LANG before the constructor body overwrites it, so the destructor
// can put the earlier value back. 0 is French, 1 English.
struct Language {
    std::uint8_t saved = LANG.load();
    explicit Language(std::uint8_t lang) { LANG.store(lang); }
    ~Language() { LANG.store(saved); }
};

// Has no decoder, so the length comes from duration_s. With no epoch either, video time is the
// cursor plus the offset.
VideoWindow window_with_length(double length) {
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/v/clip.mp4", 0.0, false});
    w.duration_s = length;
    return w;
}

SessionData session_over(double first, double last) {
    SessionData s;
    s.time = TimeBase(std::vector<double>{first, (first + last) / 2.0, last});
    return s;
}

}  // namespace

TEST(VideoViewRules, DirectionLabels) {
    struct Case {
        float yaw;
        const char* french;
        const char* english;
    };
    // Names cover only some yaws: 10 still reads as front, while 350 and 265 are shown as numbers.
    // -90 and 270 share a name. French writes the negative sign as U+2212, English as a plain
    // hyphen.
    const Case cases[] = {
        {10.0f, "Avant", "Front"},       {350.0f, "350°", "350°"},
        {-90.0f, "Gauche", "Left"},      {270.0f, "Gauche", "Left"},
        {265.0f, "265°", "265°"},        {170.0f, "Arrière", "Rear"},
        {-45.0f, "\u221245°", "-45°"},   {95.0f, "Droite", "Right"},
    };
    for (const Case& c : cases) {
        VideoView v;
        v.yaw = c.yaw;
        {
            Language fr(0);
            EXPECT_EQ(view_direction_label(v), c.french) << c.yaw;
        }
        Language en(1);
        EXPECT_EQ(view_direction_label(v), c.english) << c.yaw;
    }
    VideoView v;
    v.yaw = -45.4f;
    v.pitch = 12.6f;
    Language fr(0);
    // Angles are rounded to whole degrees, -45.4 to -45 and 12.6 to 13; 100 is the default field
    // of view.
    EXPECT_EQ(view_angle_text(v), "\u221245° / 13° · 100°");
}

TEST(VideoViewRules, ClockText) {
    struct Case {
        double t;
        const char* text;
    };
    // Rounding to tenths comes before the split into minutes, so 59.96 carries to 1:00.0 instead
    // of showing 0:60.0. Negative times show as zero and NaN as a dash.
    const Case cases[] = {{65.0, "1:05.0"},   {125.0, "2:05.0"}, {187.5, "3:07.5"},
                          {-4.0, "0:00.0"},   {59.96, "1:00.0"}, {0.25, "0:00.3"},
                          {std::nan(""), "—"}};
    for (const Case& c : cases) EXPECT_EQ(video_clock_text(c.t), c.text) << c.t;
}

TEST(VideoViewRules, SeekRowStepsAndEnds) {
    // The session outlasts the 125 s video, so the row's limit can only come from the video.
    const SessionData session = session_over(0.0, 200.0);
    VideoWindow w = window_with_length(125.0);
    auto row = seek_row(w, session, 65.0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->length, 125.0);
    EXPECT_EQ(row->shown, 65.0);
    EXPECT_TRUE(row->back_enabled());
    EXPECT_TRUE(row->forward_enabled());
    EXPECT_FALSE(seek_row(w, session, 0.0)->back_enabled());
    EXPECT_FALSE(seek_row(w, session, 125.0)->forward_enabled());
    EXPECT_FALSE(seek_row(w, session, 300.0)->forward_enabled());  // clamped to the length

    struct Case {
        double at, step, video, cursor;
    };
    w.offset_s = 10.0;  // video = cursor + 10
    // Seeks stop at the video's ends, not the session's: 3 - 5 becomes 0, which puts the cursor at
    // 0 - 10 = -10, before the session starts.
    const Case cases[] = {{123.0, +kSeekStep, 125.0, 115.0}, {3.0, -kSeekStep, 0.0, -10.0},
                          {65.0, -kSeekStep, 60.0, 50.0}};
    for (const Case& c : cases) {
        double cursor = c.at - w.offset_s;
        const auto r = seek_row(w, session, cursor);
        ASSERT_TRUE(r);
        EXPECT_TRUE(seek_video(w, session, *r, r->shown + c.step, cursor));
        EXPECT_EQ(w.video_time, c.video);
        EXPECT_EQ(cursor, c.cursor);
        // last_cursor must follow the cursor, or the next update would take the seek for a move
        // made by another window.
        EXPECT_EQ(w.last_cursor, c.cursor);
    }
    double cursor = 20.0;
    // Cursor 20 plus offset 10 is already 30, so there is nothing to move and the result is false.
    EXPECT_FALSE(seek_video(w, session, *seek_row(w, session, cursor), 30.0, cursor));

    // No length known: no row; a decoder's positive duration comes first.
    VideoWindow none = new_video_window(VideoSource{std::nullopt, "/v/clip.mp4", 0.0, false});
    EXPECT_FALSE(seek_row(none, session, 0.0));
    none.decoder.emplace();
    EXPECT_FALSE(seek_row(none, session, 0.0));
    none.decoder->duration_s = 40.0;
    none.duration_s = 90.0;
    EXPECT_EQ(seek_row(none, session, 0.0)->length, 40.0);
    // Playing unlinked, the row shows the window's own time.
    none.playing = true;
    none.linked = false;
    none.video_time = 12.0;
    EXPECT_EQ(seek_row(none, session, 0.0)->shown, 12.0);
}

TEST(VideoViewRules, SpaceStartsFromTheStartAtTheEnd) {
    const SessionData session = session_over(5.0, 100.0);
    VideoWindow w = window_with_length(125.0);
    // Filled so the test can see play clear it; a stale tick would count the time spent paused as
    // played.
    w.last_tick = VideoInstant{};
    // Linked, the end that matters is the session's, 100, although the video runs to 125. Play
    // restarts at the session's first time, 5, not at 0.
    double cursor = 100.0;
    toggle_play(w, session, cursor);
    EXPECT_TRUE(w.playing);
    EXPECT_EQ(cursor, 5.0);
    EXPECT_FALSE(w.last_tick);
    toggle_play(w, session, cursor);  // pausing moves nothing
    EXPECT_FALSE(w.playing);
    cursor = 50.0;
    toggle_play(w, session, cursor);
    EXPECT_EQ(cursor, 50.0);

    VideoWindow u = window_with_length(125.0);
    u.linked = false;
    u.offset_s = 2.0;
    u.decoder.emplace();
    // Unlinked, the video's own end counts, and the decoder's 80 wins over the window's 125. The
    // restart puts the video at 0 and the cursor at 0 - 2 = -2.
    u.decoder->duration_s = 80.0;
    u.video_time = 80.0;
    cursor = 30.0;
    toggle_play(u, session, cursor);
    EXPECT_TRUE(u.playing);
    EXPECT_EQ(u.video_time, 0.0);
    EXPECT_EQ(cursor, -2.0);
}

TEST(VideoViewRules, TurnView) {
    VideoWindow w = window_with_length(10.0);
    // Added to the view a new window starts with, these make six, so index 5 below is valid.
    for (int i = 0; i < 5; ++i) add_video_view(w);
    VideoView& v = w.views[0];

    TurnInput drag;
    drag.dragging = true;
    drag.dx = 100.0f;
    turn_view(w, drag, 0, 1000.0f);
    // A drag of 100 over 1000 at a field of view of 100 turns 10 degrees. Dragging right lowers
    // the yaw, and 0 - 10 wraps to 350.
    EXPECT_FLOAT_EQ(v.yaw, 350.0f);

    v.pitch = 85.0f;
    drag.dx = 0.0f;
    drag.dy = 100.0f;
    turn_view(w, drag, 0, 1000.0f);
    // The same 10 degrees would give 95; pitch stops at 89.
    EXPECT_FLOAT_EQ(v.pitch, 89.0f);

    TurnInput wheel;
    wheel.hovered = true;
    wheel.wheel_points = 200.0f;
    turn_view(w, wheel, 0, 1000.0f);
    EXPECT_FLOAT_EQ(v.fov, 90.0f);
    // Far more turns than needed, to show that the zoom stops at 30 and, the other way, at 140.
    for (int i = 0; i < 20; ++i) turn_view(w, wheel, 0, 1000.0f);
    EXPECT_FLOAT_EQ(v.fov, 30.0f);
    wheel.wheel_points = -200.0f;
    for (int i = 0; i < 20; ++i) turn_view(w, wheel, 0, 1000.0f);
    EXPECT_FLOAT_EQ(v.fov, 140.0f);
    wheel.hovered = false;  // the wheel zooms only over the picture
    wheel.wheel_points = 200.0f;
    turn_view(w, wheel, 0, 1000.0f);
    EXPECT_FLOAT_EQ(v.fov, 140.0f);

    TurnInput dbl;
    dbl.double_clicked = true;
    struct Case {
        std::size_t index;
        float yaw;
    };
    // A double click restores the direction that goes with the view's index, along with level
    // pitch and the default field of view.
    for (const Case c : {Case{0, 0.0f}, Case{2, -90.0f}, Case{5, 180.0f}}) {
        w.views[c.index].yaw = 33.0f;
        w.views[c.index].pitch = 20.0f;
        w.views[c.index].fov = 60.0f;
        turn_view(w, dbl, c.index, 1000.0f);
        EXPECT_EQ(w.views[c.index].yaw, c.yaw);
        EXPECT_EQ(w.views[c.index].pitch, 0.0f);
        EXPECT_EQ(w.views[c.index].fov, 100.0f);
    }

    w.angle_locked = true;
    const VideoView before = w.views[1];
    for (const TurnInput& in : {drag, wheel, dbl}) turn_view(w, in, 1, 1000.0f);
    // Needed beside the loop: wheel.hovered is false by now, so this is the input that tries the
    // wheel over the picture on a locked view.
    turn_view(w, TurnInput{true, 50.0f, 0.0f, true, true, 100.0f}, 1, 1000.0f);
    EXPECT_EQ(w.views[1].yaw, before.yaw);
    EXPECT_EQ(w.views[1].pitch, before.pitch);
    EXPECT_EQ(w.views[1].fov, before.fov);
}

TEST(VideoViewRules, LaneGridLayout) {
    const float a = 16.0f / 9.0f;
    const LaneGrid three = lane_grid(3, 1200.0f, 400.0f, a);
    EXPECT_EQ(three.columns, 3u);
    EXPECT_EQ(three.rows, 1u);
    EXPECT_FLOAT_EQ(three.picture_w, 400.0f);

    const LaneGrid five = lane_grid(5, 1200.0f, 600.0f, a);
    EXPECT_EQ(five.columns, 3u);
    EXPECT_EQ(five.rows, 2u);
    const LaneCell first_of_second = lane_picture_origin(five, 5, 3);
    const LaneCell first = lane_picture_origin(five, 5, 0);
    // The second row holds two pictures in three columns. The free 400 is split on both sides, so
    // the row starts 200 further right.
    EXPECT_FLOAT_EQ(first_of_second.x - first.x, 200.0f);
    EXPECT_FLOAT_EQ(lane_picture_origin(five, 5, 1).x - first.x, 400.0f);
    EXPECT_GT(first_of_second.y, first.y);

    // A ratio that is not usable is taken as 16:9; a flat square video fills differently.
    EXPECT_EQ(lane_grid(3, 1200.0f, 400.0f, 0.0f).columns, 3u);
    EXPECT_EQ(lane_grid(3, 1200.0f, 400.0f, std::nanf("")).columns, 3u);
    // Even an area of 10 by 5 must give a picture with a positive height.
    const LaneGrid one = lane_grid(1, 10.0f, 5.0f, a);
    EXPECT_GT(one.picture_h, 0.0f);
}

TEST(VideoViewRules, EndOfLapCaption) {
    Language en(1);
    VideoWindow w = window_with_length(300.0);
    VideoLane lane;
    lane.label = "clip.mp4 · Lap 3";
    lane.lap_range = std::pair{100.0, 160.0};
    // 0.04 s short of the lap's end at 160 already counts as the end; 150 does not.
    lane.time = 159.96;
    EXPECT_EQ(lane_caption(w, lane), "clip.mp4 · Lap 3");  // paused: no end shown
    w.playing = true;
    EXPECT_EQ(lane_caption(w, lane), "clip.mp4 · Lap 3 · end of lap");
    lane.time = 150.0;
    EXPECT_EQ(lane_caption(w, lane), "clip.mp4 · Lap 3");
    // A lane that failed to open counts as ended whatever its time, here still 150.
    lane.open_error = "no file";
    EXPECT_EQ(lane_caption(w, lane), "clip.mp4 · Lap 3 · end of lap");
}
