/*
 * Checks the rules behind the transport bar's buttons by calling them on a VideoWindow built in
 * memory, with no file opened and nothing drawn. Most tests set the window's fields directly, call
 * one toggle or choice, then read back the fields it changed; the others compare the text a button
 * shows. Where the session cursor is involved, it is passed by reference and follows the rule that
 * cursor time is video time minus the window's offset. The displayed language is a global, so
 * tests that compare translated text set it through a guard that restores it.
 */
#include "video_window/video_transport.hpp"

#include <gtest/gtest.h>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "video_window/video_view_rules.hpp"

namespace {

// The member initializer reads the old language before the constructor body stores the new one,
// and the destructor puts it back even when an assertion ends the test early.
struct Language {
    std::uint8_t saved = LANG.load();
    explicit Language(std::uint8_t lang) { LANG.store(lang); }
    ~Language() { LANG.store(saved); }
};

VideoWindow window(bool spherical = false, double offset = 0.0) {
    return new_video_window(VideoSource{std::nullopt, "/v/clip.mp4", offset, spherical});
}

// Two samples are enough here: they give the session its first and last time.
SessionData session_over(double first, double last) {
    SessionData s;
    s.time = TimeBase(std::vector<double>{first, last});
    return s;
}

// The lane's companion lookup holds no path, so the lane offers no light file until a test gives
// it one.
VideoLane spherical_lane(const char* key) {
    VideoLane l;
    l.key = key;
    l.source = VideoSource{std::nullopt, "/v/other.360", 0.0, true};
    l.lrv_companion = LrvLookup{true, std::nullopt};
    return l;
}

}  // namespace

// At 120 s of 120 s, play starts again from 0, and the cursor goes to 0 - 3 = -3 s even though the
// session starts at 0 s. At 119.5 s the video resumes where it is, and the unlinked cursor stays
// at 40.
TEST(TransportBar, PlayAtTheEndOfAnUnlinkedVideo) {
    const SessionData session = session_over(0.0, 500.0);
    struct Case {
        double video_time, after;
    };
    for (const Case c : {Case{120.0, 0.0}, Case{119.5, 119.5}}) {
        VideoWindow w = window(false, 3.0);
        w.linked = false;
        w.decoder.emplace();
        w.decoder->duration_s = 120.0;
        w.video_time = c.video_time;
        double cursor = 40.0;
        toggle_play(w, session, cursor);
        EXPECT_TRUE(w.playing);
        EXPECT_EQ(w.video_time, c.after);
        EXPECT_EQ(cursor, c.after == 0.0 ? -3.0 : 40.0);
    }
}

// Unlinking leaves the cursor alone. Linking again moves the cursor to the video, not the reverse:
// 50 - 2 = 48.
TEST(TransportBar, RelinkPutsTheCursorOnTheVideo) {
    const SessionData session = session_over(0.0, 500.0);
    VideoWindow w = window(false, 2.0);
    double cursor = 10.0;
    toggle_link(w, session, cursor);
    EXPECT_FALSE(w.linked);
    EXPECT_EQ(cursor, 10.0);
    w.video_time = 50.0;
    toggle_link(w, session, cursor);
    EXPECT_TRUE(w.linked);
    EXPECT_EQ(cursor, 48.0);
}

TEST(TransportBar, MountAngle) {
    Language fr(0);
    // An angle this close to zero counts as no mount angle and gives an empty text.
    EXPECT_EQ(mount_button_text(0.0004f), "");
    EXPECT_EQ(mount_button_text(270.0f), "270°");
    // Negative angles are written with the true minus sign, U+2212, not the keyboard hyphen.
    EXPECT_EQ(mount_button_text(-90.0f), "\u221290°");
    VideoWindow w = window(true);
    // The result tells whether the mount angle changed, so choosing the angle already set returns
    // false.
    EXPECT_FALSE(apply_mount_choice(w, 0.0f, 0.0f));
    EXPECT_TRUE(apply_mount_choice(w, 0.0f, 90.0f));
    EXPECT_EQ(w.mount_deg, 90.0f);
    EXPECT_FALSE(apply_mount_choice(w, 0.0f, 90.0f));  // already in force
}

TEST(TransportBar, SpeedText) {
    struct Case {
        double speed;
        const char* text;
    };
    for (const Case c : {Case{0.25, "×0.25"}, Case{0.5, "×0.5"}, Case{1.0, "×1"},
                         Case{2.0, "×2"}, Case{4.0, "×4"}})
        EXPECT_EQ(speed_text(c.speed), c.text);
}

TEST(TransportBar, LrvChoiceWithOneAndTwoSphericalLanes) {
    VideoWindow w = window(true);
    w.lrv_companion = LrvLookup{true, std::nullopt};
    w.lanes.push_back(spherical_lane("a"));
    // No companion file has a path yet, so there is nothing to choose between. One lane with a
    // path is enough to show the choice.
    EXPECT_FALSE(lrv_choice_shown(w));
    w.lanes[0].lrv_companion.path = "/v/other.LRV";
    EXPECT_TRUE(lrv_choice_shown(w));

    // With one spherical lane the light file is not in use, and the toggle asks for Light. With a
    // second lane and Auto it is in use, so the toggle asks for Full. In both cases the toggle
    // fixes the opposite of what is in force.
    EXPECT_FALSE(lrv_in_use(w));
    toggle_lrv(w);
    EXPECT_EQ(w.lane_detail, LaneDetail::Light);

    w.lane_detail = LaneDetail::Auto;
    w.lanes.push_back(spherical_lane("b"));
    EXPECT_TRUE(lrv_in_use(w));
    toggle_lrv(w);
    EXPECT_EQ(w.lane_detail, LaneDetail::Full);

    VideoWindow flat = window(false);
    EXPECT_FALSE(lrv_choice_shown(flat));
}

TEST(TransportBar, SoundErrorHoverAndClick) {
    Language en(1);
    VideoWindow w = window();
    // The error is set while the sound is off. It is shown only once the sound is on, and
    // switching the sound on through toggle_sound clears it, so the old failure is not shown for
    // the new attempt.
    w.sound_error = "no device";
    EXPECT_EQ(sound_button(w).hover, "Sound off. Click to hear the video during playback.");
    EXPECT_FALSE(sound_button(w).alert);
    w.sound_on = true;
    EXPECT_EQ(sound_button(w).hover, "Sound unavailable: no device");
    EXPECT_TRUE(sound_button(w).alert);
    w.sound_on = false;
    toggle_sound(w);
    EXPECT_TRUE(w.sound_on);
    EXPECT_FALSE(w.sound_error);
    EXPECT_FALSE(sound_button(w).alert);
}

// Turning the level on takes the angle and turning it off does not. The lock works the other way:
// locking leaves angle_taken alone and unlocking sets it.
TEST(TransportBar, LevelAndLockTakeTheAngle) {
    VideoWindow w = window(true);
    w.level = false;
    toggle_level(w);
    EXPECT_TRUE(w.level);
    EXPECT_TRUE(w.angle_taken);
    w.angle_taken = false;
    toggle_level(w);
    EXPECT_FALSE(w.angle_taken);
    toggle_angle_lock(w);
    EXPECT_TRUE(w.angle_locked);
    EXPECT_FALSE(w.angle_taken);
    toggle_angle_lock(w);
    EXPECT_FALSE(w.angle_locked);
    EXPECT_TRUE(w.angle_taken);
}

TEST(TransportBar, SmoothReopensAtTenTwentyFour) {
    VideoWindow w = window();
    w.decoder.emplace();
    VideoLane lane;
    lane.decoder.emplace();
    w.lanes.push_back(std::move(lane));
    // Sets each piece of easing state to a value that differs from a fresh one, so the checks can
    // tell what the quality choice resets from what it keeps.
    w.degraded = true;
    w.step_count = 2;
    w.half_cadence = true;
    w.gave_up = true;
    w.pending_step = EasingStep{EasingStep::Kind::CadenceHalved, 0};
    w.monitor_start = VideoClock::now();
    apply_quality_choice(w, VideoQuality::Smooth);
    EXPECT_EQ(w.quality, VideoQuality::Smooth);
    EXPECT_EQ(w.decode_width, 1024u);
    // The window's decoder and the lanes' decoders are dropped together, so they reopen at the new
    // width.
    EXPECT_FALSE(w.decoder);
    EXPECT_FALSE(w.lanes[0].decoder);
    EXPECT_FALSE(w.degraded);
    EXPECT_EQ(w.step_count, 0u);
    EXPECT_FALSE(w.monitor_start);
    // The step still to be judged, the half cadence and giving up stay.
    ASSERT_TRUE(w.pending_step);
    EXPECT_EQ(w.pending_step->kind, EasingStep::Kind::CadenceHalved);
    EXPECT_TRUE(w.half_cadence);
    EXPECT_TRUE(w.gave_up);

    w.decoder.emplace();
    apply_quality_choice(w, VideoQuality::Smooth);  // the detail in force: nothing reopens
    EXPECT_TRUE(w.decoder);
}

// The parts are joined by a middle dot, with the vendor ahead of the way. Parts that are absent
// leave no separator behind, a count of 0 skipped pictures is left out, and 1 takes the singular
// where 3 takes the plural.
TEST(TransportBar, DecodingButtonText) {
    Language en(1);
    struct Case {
        std::optional<std::string_view> way, vendor;
        std::uint64_t skipped;
        bool emulated;
        const char* text;
    };
    const Case cases[] = {
        {"NVDEC", "NVIDIA", 0, false, "NVIDIA · NVDEC · 2048 px"},
        {"processeur", std::nullopt, 1, false, "processeur · 2048 px · 1 sautée"},
        {std::nullopt, std::nullopt, 3, true, "2048 px · 3 sautées · emulated"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoding_button_text(c.way, c.vendor, 2048, c.skipped, c.emulated), c.text);
}
