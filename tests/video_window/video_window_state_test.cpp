#include "video_window/video_window_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "video/ffmpeg.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/video360_test_support.hpp"
#include "video/video_reserve.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "videowindow_test_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The outside world of the update, faked: a clock moved by hand, an opener that hands back the
// sending ends, counters for the sound, monitor, repaints and view-file writes.
struct Fakes {
    VideoInstant t0 = VideoInstant{} + 1000s;
    VideoInstant now = t0;
    struct Open {
        fs::path path;
        std::uint32_t width;
        double start;
        Sender<Result<LaneDecoder>> tx;
    };
    std::vector<Open> opens;
    std::optional<std::string> refuse;
    int sounds = 0, monitors = 0, repaints = 0;
    std::vector<double> delayed;
    std::uint8_t accel = 0;
    std::vector<std::vector<ViewAngles>> writes;

    VideoWindowServices services() {
        VideoWindowServices s;
        s.now = [this] { return now; };
        s.open = [this](const fs::path& p, std::uint32_t width, std::function<void()>,
                        double start) -> Result<Receiver<Result<LaneDecoder>>> {
            if (refuse) return fail(*refuse);
            auto [tx, rx] = make_channel<Result<LaneDecoder>>();
            opens.push_back({p, width, start, std::move(tx)});
            return std::move(rx);
        };
        s.repaint = [this] { ++repaints; };
        s.repaint_after = [this](double d) { delayed.push_back(d); };
        s.sound = [this](VideoWindow&) { ++sounds; };
        s.monitor = [this] { ++monitors; };
        s.accel = [this] { return accel; };
        s.save_views = [this](const fs::path&, const std::vector<ViewAngles>& v, float) {
            writes.push_back(v);
            return ok();
        };
        return s;
    }
    void advance(double seconds) {
        now += std::chrono::duration_cast<VideoClock::duration>(
            std::chrono::duration<double>(seconds));
    }
    // Answers the latest opening with a decoder of that duration and rate.
    void answer(double duration, double fps = 30.0) {
        LaneDecoder d;
        d.duration_s = duration;
        d.fps = fps;
        d.clock = [this] { return now; };
        opens.back().tx.send(std::move(d));
    }
};

SessionData session_of(std::vector<double> times, std::optional<double> epoch = std::nullopt) {
    SessionData s;
    s.time = TimeBase(std::move(times));
    s.epoch_utc = epoch;
    return s;
}

VideoWindow flat_window(std::optional<double> epoch = std::nullopt, double offset = 0.0) {
    return new_video_window(VideoSource{epoch, "/videos/clip.mp4", offset, false});
}

// A window with an open decoder, as after its opening was polled.
struct Opened {
    Fakes f;
    VideoWindowServices s = f.services();
    SessionData session = session_of({0.0, 100.0});
    VideoWindow w = flat_window();
    double cursor = 0.0;
    explicit Opened(double duration = 200.0, double fps = 30.0) {
        w.fps_window_start = f.now;
        video_window_update(w, s, session, cursor);
        f.answer(duration, fps);
        video_window_update(w, s, session, cursor);
    }
    void frame(double seconds = 0.0) {
        f.advance(seconds);
        video_window_update(w, s, session, cursor);
    }
};

TEST(VideoClock, MappingBothWays) {
    const VideoWindow both = flat_window(1'699'999'990.0, 0.5);
    EXPECT_DOUBLE_EQ(video_time_of(both, 1'700'000'000.0, 12.0), 22.5);
    EXPECT_DOUBLE_EQ(session_time_of(both, 1'700'000'000.0, 22.5), 12.0);
    const VideoWindow video_epoch_only = flat_window(1'699'999'990.0, -3.0);
    const VideoWindow none = flat_window(std::nullopt, -3.0);
    for (const VideoWindow* w : {&video_epoch_only, &none}) {
        EXPECT_DOUBLE_EQ(video_time_of(*w, std::nullopt, 10.0), 7.0);
        EXPECT_DOUBLE_EQ(session_time_of(*w, std::nullopt, 7.0), 10.0);
    }
    EXPECT_DOUBLE_EQ(video_time_of(none, 1'700'000'000.0, 10.0), 7.0);
}

TEST(VideoClock, SessionEnd) {
    EXPECT_EQ(session_end(session_of({})), 1.0);
    EXPECT_EQ(session_end(session_of({5.0})), 1.0);
    EXPECT_EQ(session_end(session_of({3.0, 3.0})), 1.0);
    EXPECT_EQ(session_end(session_of({0.0, 42.5})), 42.5);
}

TEST(VideoClock, NewWindow) {
    const VideoWindow w = flat_window();
    ASSERT_EQ(w.views.size(), 1u);
    EXPECT_EQ(w.views[0].id, 0u);
    EXPECT_EQ(w.next_view_id, 1u);
    EXPECT_EQ(w.views[0].size, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(w.views[0].fov, 100.0f);
    EXPECT_FALSE(w.playing);
    EXPECT_TRUE(w.linked);
    EXPECT_EQ(w.decode_width, 4096u);
    EXPECT_FALSE(w.saved_views);  // flat: no view file
}

TEST(VideoClock, LinkedPlayFollowsAndStops) {
    Opened o;
    o.cursor = 10.0;
    o.frame();
    EXPECT_DOUBLE_EQ(o.w.video_time, 10.0);
    o.w.playing = true;
    o.w.speed = 2.0;
    o.frame();  // first tick: no time elapsed yet
    o.frame(0.1);
    EXPECT_NEAR(o.w.video_time, 10.2, 1e-9);
    EXPECT_NEAR(o.cursor, 10.2, 1e-9);
    EXPECT_GE(o.f.repaints, 2);
    // Moved by another window: the video jumps there plus the step.
    o.cursor += 5.0;
    o.frame(0.1);
    EXPECT_NEAR(o.w.video_time, 15.4, 1e-9);
    // A difference of 1e-9 is no move, 2e-9 is.
    for (auto [nudge, moved] : {std::pair{1e-9, false}, std::pair{2e-9, true}}) {
        o.w.video_time = 20.0;
        o.w.last_cursor = 50.0;
        o.cursor = 50.0 + nudge;
        o.frame(0.0);
        EXPECT_NEAR(o.w.video_time, moved ? 50.0 + nudge : 20.0, 1e-12) << nudge;
    }
    // The session's end stops the play with the cursor exactly on it.
    o.cursor = 99.9;
    o.frame(0.01);
    EXPECT_TRUE(o.w.playing);
    o.frame(0.1);
    EXPECT_FALSE(o.w.playing);
    EXPECT_EQ(o.cursor, 100.0);
    EXPECT_EQ(o.w.video_time, 100.0);
    o.frame(0.1);
    EXPECT_FALSE(o.w.last_tick);
    EXPECT_EQ(o.cursor, 100.0);
    EXPECT_GT(o.f.sounds, 0);
    EXPECT_GT(o.f.monitors, 0);
}

TEST(VideoClock, UnlinkedPlayStopsAtTheVideosEnd) {
    Opened o(30.0);
    o.w.linked = false;
    o.w.playing = true;
    o.w.video_time = 29.95;
    o.w.last_tick = o.f.now;
    o.frame(0.1);
    EXPECT_FALSE(o.w.playing);
    EXPECT_EQ(o.w.video_time, 30.0);
    EXPECT_EQ(o.cursor, 30.0);  // no clamping to the session's end (100) nor to it
    // Without a known duration it goes on past any end.
    Fakes f;
    auto s = f.services();
    VideoWindow w = flat_window();
    w.linked = false;
    w.playing = true;
    w.video_time = 500.0;
    w.last_tick = f.now;
    double cursor = 0.0;
    f.advance(1.0);
    video_window_update(w, s, session_of({0.0, 100.0}), cursor);
    EXPECT_TRUE(w.playing);
    EXPECT_DOUBLE_EQ(cursor, 501.0);
}

TEST(VideoClock, LanesLoopFromTheLapStarts) {
    Opened o;
    o.session = session_of({0.0, 1000.0});
    for (auto [key, range, time] : {std::tuple{"a", std::pair{100.0, 160.0}, 159.95},
                                    std::tuple{"b", std::pair{400.0, 455.0}, 454.95}}) {
        VideoLane l;
        l.key = key;
        l.source = VideoSource{std::nullopt, "/videos/clip.mp4", 0.0, false};
        l.lap_range = range;
        l.time = time;
        l.open_error = "held off";  // keeps the fake opener out of it; skipped by the end test
        o.w.lanes.push_back(std::move(l));
    }
    o.w.lanes[1].open_error.reset();
    o.w.lanes[1].open_path = "/videos/clip.mp4";
    // A job still running: nothing is opened.
    auto [tx, rx] = make_channel<Result<LaneDecoder>>();
    o.w.lanes[1].opening = OpeningJob{std::move(rx), false};
    o.w.playing = true;
    o.cursor = 300.0;
    o.frame(0.1);
    EXPECT_TRUE(o.w.playing);
    EXPECT_EQ(o.cursor, 0.0);
    EXPECT_EQ(o.w.lanes[0].time, 100.0);
    EXPECT_EQ(o.w.lanes[1].time, 400.0);
    // A lane short of its end keeps the play going.
    o.w.lanes[1].time = 420.0;
    o.frame(0.1);
    EXPECT_GT(o.cursor, 0.0);
    // Every lane failed: nothing to wait for, and no restart at every frame.
    o.w.lanes[1].open_error = "failed";
    o.frame(0.1);
    EXPECT_GT(o.cursor, 0.1);
}

TEST(VideoClock, HalfCadenceAndOutsideGap) {
    Opened o(60.0);
    o.w.half_cadence = true;
    EXPECT_NEAR(cadence_time(o.w, 1.05), 1.0, 1e-12);
    EXPECT_NEAR(cadence_time(o.w, -0.01), -2.0 / 30.0, 1e-12);
    o.w.half_cadence = false;
    EXPECT_EQ(cadence_time(o.w, 1.05), 1.05);
    const struct {
        double cursor;
        std::optional<double> gap;
    } cases[] = {{-0.4, std::nullopt}, {-0.6, 0.6}, {60.4, std::nullopt}, {60.6, 0.6}, {30, {}}};
    for (const auto& c : cases) {
        o.cursor = c.cursor;
        o.frame();
        ASSERT_EQ(o.w.outside_gap_s.has_value(), c.gap.has_value()) << c.cursor;
        if (c.gap) EXPECT_NEAR(*o.w.outside_gap_s, *c.gap, 1e-9);
    }
}

TEST(VideoOpening, InstallsAndReopensOnChanges) {
    Fakes f;
    auto s = f.services();
    const SessionData session = session_of({0.0, 100.0});
    VideoWindow w = flat_window(std::nullopt, 2.0);
    double cursor = 5.0;
    video_window_update(w, s, session, cursor);
    ASSERT_EQ(f.opens.size(), 1u);
    EXPECT_EQ(f.opens[0].path, fs::path("/videos/clip.mp4"));
    EXPECT_EQ(f.opens[0].width, 4096u);
    EXPECT_EQ(f.opens[0].start, 7.0);
    video_window_update(w, s, session, cursor);
    EXPECT_EQ(f.opens.size(), 1u);  // one job at a time
    f.answer(80.0);
    video_window_update(w, s, session, cursor);
    ASSERT_TRUE(w.decoder);
    EXPECT_EQ(w.duration_s, 80.0);
    EXPECT_EQ(w.open_count, 1u);

    // A width change drops the decoder; the next frame opens at the new width.
    apply_decode_width(w, 2048);
    EXPECT_FALSE(w.decoder);
    video_window_update(w, s, session, cursor);
    ASSERT_EQ(f.opens.size(), 2u);
    EXPECT_EQ(f.opens[1].width, 2048u);
    f.answer(80.0);
    video_window_update(w, s, session, cursor);
    ASSERT_TRUE(w.decoder);

    // Another acceleration choice reopens, and clears a kept error.
    w.open_error = "old";
    f.accel = 2;
    video_window_update(w, s, session, cursor);
    EXPECT_EQ(f.opens.size(), 3u);
    EXPECT_FALSE(w.open_error);
    f.answer(80.0);
    video_window_update(w, s, session, cursor);
    EXPECT_EQ(w.accel_at_open, 2);

    // Another file: the same window (same file linked again keeps its decoder).
    w.path = "/videos/other.mp4";
    video_window_update(w, s, session, cursor);
    ASSERT_EQ(f.opens.size(), 4u);
    EXPECT_EQ(f.opens[3].path, fs::path("/videos/other.mp4"));
    EXPECT_FALSE(w.decoder);
}

TEST(VideoOpening, ARealClipOpenedWithTheCursorPastItsEnd) {
    const fs::path clip = test_fixtures::path("gpmf/max-heromode.mp4");
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    SKIP_WITHOUT_FIXTURE(clip);
    VideoWindowServices s;
    s.open = [](const fs::path& p, std::uint32_t width, std::function<void()> repaint,
                double start) { return spawn_video_open(p, width, std::move(repaint), start); };
    const SessionData session = session_of({0.0, 30.0});
    VideoWindow w = new_video_window(VideoSource{std::nullopt, clip, 0.0, false});
    // Updates until the window's picture is the one for the cursor's time, at most 30 s.
    const auto settle = [&](double& cursor, double wanted) {
        for (int i = 0; i < 15000; ++i) {
            video_window_update(w, s, session, cursor);
            ASSERT_FALSE(w.open_error) << *w.open_error;
            if (w.decoder && w.decoder->shown && std::abs(w.decoder->shown->time - wanted) < 0.1)
                return;
            std::this_thread::sleep_for(2ms);
        }
        FAIL() << "no picture near " << wanted;
    };
    // The clip lasts 10.51 s, its last frame starts at 10.477 s.
    double cursor = 12.0;
    settle(cursor, 10.477);
    EXPECT_EQ(decoder_status(*w.decoder).error, std::nullopt);
    ASSERT_TRUE(w.outside_gap_s);
    EXPECT_NEAR(*w.outside_gap_s, 12.0 - 10.5105, 1e-3);
    // Back inside the clip: the picture comes, within a few frames of the cursor.
    cursor = 5.0;
    settle(cursor, 5.0);
    EXPECT_LE(w.decoder->shown->time, 5.0);
    EXPECT_FALSE(w.outside_gap_s);
    EXPECT_EQ(decoder_status(*w.decoder).error, std::nullopt);
}

TEST(VideoOpening, FailuresAreKept) {
    for (int lang : {0, 1}) {
        LANG.store(static_cast<std::uint8_t>(lang));
        Fakes f;
        auto s = f.services();
        VideoWindow w = flat_window();
        double cursor = 0.0;
        const SessionData session = session_of({0.0, 10.0});
        video_window_update(w, s, session, cursor);
        f.opens.back().tx = Sender<Result<LaneDecoder>>();  // the thread ends without a word
        video_window_update(w, s, session, cursor);
        EXPECT_EQ(w.open_error, lang ? "Opening the video was interrupted."
                                     : "L'ouverture de la vidéo s'est interrompue.");
        EXPECT_FALSE(w.opening);
        video_window_update(w, s, session, cursor);
        EXPECT_EQ(f.opens.size(), 1u);  // no retry
    }
    LANG.store(0);
    Fakes f;
    f.refuse = "ffmpeg missing";
    auto s = f.services();
    VideoWindow w = flat_window();
    double cursor = 0.0;
    video_window_update(w, s, session_of({}), cursor);
    EXPECT_EQ(w.open_error, "ffmpeg missing");
    // An answered error is kept the same way.
    f.refuse.reset();
    VideoWindow w2 = flat_window();
    video_window_update(w2, s, session_of({}), cursor);
    f.opens.back().tx.send(fail("Vidéo illisible"));
    video_window_update(w2, s, session_of({}), cursor);
    EXPECT_EQ(w2.open_error, "Vidéo illisible");
}

TEST(VideoOpening, NoViewDropsTheDecoder) {
    Opened o;
    o.w.views.clear();
    o.frame();
    EXPECT_FALSE(o.w.decoder);
    EXPECT_EQ(o.f.opens.size(), 1u);
}

TEST(VideoTracks, DropWaitsTwoSecondsAddIsAtOnce) {
    using Pair = std::array<bool, 2>;
    Opened o;
    o.w.decoder->layout = test_layout(64, 8, 64);
    o.w.decoder->shown_tracks = {true, true};  // a two-track file
    o.w.views[0].fov = 60.0f;                  // straight ahead: the front face, track 0 only
    o.frame();
    o.frame(1.9);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, true}));
    o.frame(0.2);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, false}));
    EXPECT_EQ(o.w.decoder->shown_tracks, (std::vector<bool>{true, false}));
    // A second view on the back face adds track 1 at once.
    add_video_view(o.w);
    o.w.views[1].yaw = 180.0f;
    o.w.views[1].fov = 60.0f;
    o.frame(0.1);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, true}));
    // Turned away, then needed again within the 2 s: nothing changes.
    o.w.views[1].yaw = 0.0f;
    o.frame(1.5);
    o.w.views[1].yaw = 180.0f;
    o.frame(0.1);
    o.frame(1.0);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, true}));
    // Turned away for good: dropped 2 s later.
    o.w.views[1].yaw = 0.0f;
    o.frame(0.1);
    o.frame(1.8);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, true}));
    o.frame(0.3);
    EXPECT_EQ(o.w.tracks_shown, (Pair{true, false}));
}

// Puts a picture of time t on screen of the window's own decoder.
void show(VideoWindow& w, double t) { w.decoder->shown = TimeStep{{}, t}; }

// Plays `seconds` at `fps` pictures a second on screen, frame by frame of 1/60 s.
void play(Opened& o, double seconds, double fps, double from) {
    const int frames = static_cast<int>(std::lround(seconds * 60.0));
    for (int i = 1; i <= frames; ++i) {
        const double t = from + i / 60.0;
        show(o.w, std::floor(t * fps) / fps);
        o.frame(1.0 / 60.0);
    }
}

struct EasingFixture {
    Opened o{600.0};
    EasingFixture() {
        o.w.linked = false;
        o.w.playing = true;
        o.w.last_tick = o.f.now;
    }
    // Re-answers a reopening caused by a width change, keeping the picture going.
    void reopen() {
        o.frame();
        if (!o.w.decoder && !o.f.opens.empty()) {
            o.f.answer(600.0);
            o.frame();
        }
    }
};

TEST(VideoEasing, HalvesJudgesAndGivesUp) {
    EasingFixture e;
    play(e.o, 3.2, 20.0, 0.0);
    EXPECT_TRUE(e.o.w.half_cadence);
    ASSERT_TRUE(e.o.w.pending_step);
    EXPECT_TRUE(e.o.w.degraded);
    EXPECT_EQ(e.o.w.step_count, 1u);
    // 15 a second against 15 wanted: ratio 1, the step helped and is kept.
    play(e.o, 3.2, 15.0, 3.2);
    EXPECT_FALSE(e.o.w.pending_step);
    EXPECT_TRUE(e.o.w.half_cadence);
    EXPECT_FALSE(e.o.w.gave_up);
}

TEST(VideoEasing, AStepThatDoesNotHelpIsUndone) {
    EasingFixture e;
    play(e.o, 3.2, 20.0, 0.0);
    ASSERT_TRUE(e.o.w.half_cadence);
    const float before = e.o.w.ratio_at_step;
    // 10 a second against 15: ratio 0.67, below the ratio at the step + 0.05.
    play(e.o, 3.2, 10.0, 3.2);
    EXPECT_LT(10.0f / 15.0f, before + 0.05f);
    EXPECT_FALSE(e.o.w.half_cadence);
    EXPECT_TRUE(e.o.w.gave_up);
    EXPECT_EQ(e.o.w.step_count, 0u);
    // No further step down.
    play(e.o, 6.4, 10.0, 6.4);
    EXPECT_FALSE(e.o.w.half_cadence);
    EXPECT_EQ(e.o.w.decode_width, 4096u);
}

TEST(VideoEasing, WidthGoesDownToTenTwentyFour) {
    EasingFixture e;
    e.o.w.half_cadence = true;
    for (std::uint32_t want : {2048u, 1024u, 1024u}) {
        e.o.w.pending_step.reset();
        e.o.w.monitor_start.reset();
        // Falling behind: the picture advances half as fast as the play.
        const double from = e.o.w.decoder->shown ? e.o.w.decoder->shown->time : 0.0;
        play(e.o, 3.2, 5.0, from);
        e.reopen();
        EXPECT_EQ(e.o.w.decode_width, want);
    }
    EXPECT_EQ(e.o.f.opens.back().width, 1024u);
}

TEST(VideoEasing, NoJudgementAtSpeedTwoNearTheEndOrAfterASeekBack) {
    {
        // Speed 2: the ratio counts as 1; keeping up means no step.
        EasingFixture e;
        e.o.w.speed = 2.0;
        for (int i = 1; i <= 200; ++i) {
            show(e.o.w, i * 2.0 / 60.0);
            e.o.frame(1.0 / 60.0);
        }
        EXPECT_FALSE(e.o.w.half_cadence);
    }
    {
        // The last second of the video: no measurement.
        EasingFixture e;
        play(e.o, 3.2, 20.0, 599.0 - 0.0);
        EXPECT_FALSE(e.o.w.half_cadence);
        EXPECT_FALSE(e.o.w.monitor_start);
    }
    {
        // A seek back restarts the measurement without judging.
        EasingFixture e;
        play(e.o, 2.5, 20.0, 100.0);
        play(e.o, 1.0, 20.0, 10.0);
        EXPECT_FALSE(e.o.w.half_cadence);
        EXPECT_LT(e.o.w.monitor_start_frame, 12.0);
    }
}

TEST(VideoEasing, FreezeOfALaggingSphericalVideo) {
    for (bool taken : {false, true}) {
        EasingFixture e;
        e.o.w.spherical = true;
        e.o.w.angle_taken = taken;
        e.o.w.quality = VideoQuality::Max;  // no stepping, only the freeze
        play(e.o, 3.2, 10.0, 0.0);
        EXPECT_EQ(e.o.w.angle_locked, !taken);
        EXPECT_EQ(e.o.w.level, taken);
        EXPECT_FALSE(e.o.w.half_cadence);
    }
}

TEST(VideoEasing, LaneLag) {
    VideoWindow w = flat_window();
    VideoLane lane;
    lane.key = "none:0";
    lane.source.spherical = true;
    w.lanes.push_back(std::move(lane));
    w.playing = true;
    const VideoInstant t0 = VideoInstant{} + 100s;
    w.lane_stats = std::vector<LaneStat>{{"none:0", 10.0, 10.0}};
    w.lane_stats_at = t0;
    // The update's lag step, reached through a lane with a picture: picture +1.0 s, lane +3.0 s.
    Fakes f;
    f.now = t0 + 3s;
    auto s = f.services();
    w.lanes[0].open_path = w.lanes[0].source.path;
    w.lanes[0].decoder.emplace();
    w.lanes[0].decoder->clock = [&] { return f.now; };
    w.lanes[0].decoder->shown = TimeStep{{}, 11.0};
    w.lanes[0].time = 13.0;
    w.lanes[0].lap_range = std::pair{0.0, 100.0};
    w.last_tick = f.now;
    double cursor = 0.0;
    video_window_update(w, s, session_of({0.0, 100.0}), cursor);
    EXPECT_TRUE(w.angle_locked);
    EXPECT_FALSE(w.level);
}

TEST(VideoViewFile, OneWriteAfterTheTurningStops) {
    Fakes f;
    auto s = f.services();
    VideoWindow w = flat_window();
    w.spherical = true;
    w.saved_views = std::vector<ViewAngles>{{0, 0, 100}};
    double cursor = 0.0;
    const SessionData session = session_of({0.0, 10.0});
    // Turned every frame for 10 s, then left.
    for (int i = 1; i <= 600; ++i) {
        w.views[0].yaw = static_cast<float>(i) * 0.5f;
        f.advance(1.0 / 60.0);
        video_window_update(w, s, session, cursor);
    }
    EXPECT_TRUE(f.writes.empty());
    f.advance(1.4);
    video_window_update(w, s, session, cursor);
    EXPECT_TRUE(f.writes.empty());
    f.advance(0.1);
    video_window_update(w, s, session, cursor);
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0][0].yaw, 300.0f);
    for (int i = 0; i < 10; ++i) {
        f.advance(10.0);
        video_window_update(w, s, session, cursor);
    }
    EXPECT_EQ(f.writes.size(), 1u);
    EXPECT_FALSE(f.delayed.empty());
    // Turned and turned back to the saved angle within the delay: no write.
    w.views[0].yaw = 12.0f;
    f.advance(0.5);
    video_window_update(w, s, session, cursor);
    w.views[0].yaw = 300.0f;
    f.advance(2.0);
    video_window_update(w, s, session, cursor);
    EXPECT_EQ(f.writes.size(), 1u);
}

TEST(VideoViewFile, ReadIntoTheWindow) {
    TempDir dir;
    const fs::path video = dir.path / "GS010042.360";
    std::ofstream(view_file_path(video))
        << R"({"vues":[{"lacet":725,"tangage":120,"champ":0},{"lacet":90,"tangage":-10,"champ":10},)"
           R"({"lacet":1,"tangage":2,"champ":1000},{"lacet":3,"tangage":4,"champ":-20}],)"
           R"("montage_deg":180})";
    VideoWindow w = new_video_window(VideoSource{std::nullopt, video, 0.0, true});
    ASSERT_EQ(w.views.size(), 4u);
    const float want[4][3] = {{725, 90, 100}, {90, -10, 30}, {1, 2, 140}, {3, 4, 100}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(w.views[i].id, i);
        EXPECT_EQ(w.views[i].yaw, want[i][0]);
        EXPECT_EQ(w.views[i].pitch, want[i][1]);
        EXPECT_EQ(w.views[i].fov, want[i][2]);
    }
    EXPECT_EQ(w.next_view_id, 4u);
    EXPECT_EQ(w.mount_deg, 180.0f);
    ASSERT_TRUE(w.saved_views);
    EXPECT_EQ(w.saved_views->size(), 4u);
    // A flat video of the same name reads nothing.
    VideoWindow flat = new_video_window(VideoSource{std::nullopt, video, 0.0, false});
    EXPECT_EQ(flat.views.size(), 1u);
    EXPECT_FALSE(flat.saved_views);
    // No file: the Front view, and that state counts as saved.
    VideoWindow none = new_video_window(VideoSource{std::nullopt, dir.path / "x.360", 0.0, true});
    ASSERT_TRUE(none.saved_views);
    EXPECT_EQ(*none.saved_views, (std::vector<ViewAngles>{{0, 0, 100}}));
}

TEST(VideoWorkspace, ConfigRoundTrip) {
    VideoWindow w = flat_window(1'700'000'000.0, -1.5);
    w.duration_s = 42.0;
    w.linked = false;
    w.quality = VideoQuality::Balanced;
    w.level = false;
    w.mount_deg = 90.0f;
    w.lane_detail = LaneDetail::Light;
    w.angle_locked = true;
    add_video_view(w).yaw = 33.0f;
    const VideoConfig c = video_config_of(w);
    EXPECT_TRUE(c.open);
    EXPECT_EQ(c.views.size(), 2u);
    const VideoWindow back = video_window_from_config(c);
    EXPECT_EQ(video_config_of(back), c);
    EXPECT_EQ(back.decode_width, 2048u);
    // Defaults of a sparse record: open with no view gives one Front view; fov out of range.
    VideoConfig sparse;
    sparse.path = "/videos/clip.mp4";
    sparse.open = true;
    VideoWindow one = video_window_from_config(sparse);
    ASSERT_EQ(one.views.size(), 1u);
    EXPECT_TRUE(one.level);
    EXPECT_EQ(one.quality, VideoQuality::Auto);
    sparse.views = {{10, 5, 0}, {20, 5, 500}};
    VideoWindow two = video_window_from_config(sparse);
    EXPECT_EQ(two.views[0].fov, 100.0f);
    EXPECT_EQ(two.views[1].fov, 140.0f);
    EXPECT_EQ(two.views[1].id, 1u);
    sparse.views.clear();
    sparse.open = false;
    EXPECT_TRUE(video_window_from_config(sparse).views.empty());
    EXPECT_FALSE(video_window_from_config(sparse).saved_views);
}

}  // namespace
