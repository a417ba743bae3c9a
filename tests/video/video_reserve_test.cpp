// The frame reserve under a fake clock: leads, seek decisions, the spacing of seeks, stale
// generations, skipped steps, the tracks shown and the status snapshot.
#include "video/video_reserve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "tests/support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;

// A decoder without a thread: the test plays the decode thread's side of both channels.
struct Harness {
    VideoInstant now{std::chrono::seconds(1000)};
    LaneDecoder d;
    BoundedSender<GenerationStep> steps;
    Receiver<DecoderMessage> commands;

    explicit Harness(double duration = 60.0, std::size_t tracks = 1) {
        auto [stx, srx] = make_bounded_channel<GenerationStep>(8);
        auto [ctx, crx] = make_channel<DecoderMessage>();
        steps = std::move(stx);
        d.frames = std::move(srx);
        d.commands = DecodeCommands(std::move(ctx));
        commands = std::move(crx);
        d.clock = [this] { return now; };
        d.duration_s = duration;
        d.shown_tracks.assign(tracks, true);
        d.last_seek_at = now - 140ms;
    }
    void send(double t, std::uint64_t generation) {
        GenerationStep g;
        g.step.frames.resize(d.shown_tracks.size());
        for (DecodedFrame& f : g.step.frames) f.time = t;
        g.generation = generation;
        ASSERT_EQ(steps.try_send(g), TrySend::Sent);
    }
    std::vector<DecodeCommand> sent() {
        std::vector<DecodeCommand> out;
        while (auto m = commands.try_recv())
            if (*m) out.push_back(**m);
        return out;
    }
    // Shows a step at `t` (settling the seek of a fresh decoder) and drops that seek's command.
    void show(double t) {
        d.inflight_seek.reset();
        d.seek_sent_at.reset();
        d.seek_target = t;
        d.seek_answer.reset();
        send(t, d.generation);
        poll_frames(d, t);
        ASSERT_TRUE(d.shown);
        sent();
    }
};

}  // namespace

TEST(VideoReserve, SeekLeadFollowsRateAndLatency) {
    struct Case {
        const char* name;
        double rate, latency, duration, target;
    } cases[] = {
        {"rate 1, latency 0.5", 1.0, 0.5, 60, 10.6},
        {"rate 8, latency 1: capped", 8.0, 1.0, 60, 14.0},
        {"rate 0.2: none", 0.2, 1.0, 60, 10.0},
        {"paused", 0.0, 1.0, 60, 10.0},
        {"one frame before the end at most", 8.0, 1.0, 12, 12.0 - 1.0 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.duration);
        h.d.rate = c.rate, h.d.latency_s = c.latency;
        poll_frames(h.d, 10.0);  // nothing shown: a seek
        const auto cmds = h.sent();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_NEAR(cmds[0].time, c.target, 1e-9);
        EXPECT_EQ(cmds[0].generation, 1u);
        EXPECT_EQ(h.d.inflight_seek, cmds[0].time);
        EXPECT_EQ(h.d.seek_time, 10.0);
    }
}

TEST(VideoReserve, WhenTheClockLeavesTheReserve) {
    struct Case {
        const char* name;
        double rate, shown_at, to;
        bool seeks;
        double asked = std::numeric_limits<double>::quiet_NaN();  // NaN: the shown step's time
    } cases[] = {
        {"jump past the decoded steps", 0.0, 10.0, 13.0, true},
        {"jump within 2.5 s of them", 0.0, 10.0, 12.8, false},
        {"paused, back 0.1 s", 0.0, 20.0, 19.9, true},
        {"paused, back 0.04 s", 0.0, 20.0, 19.96, true},
        {"paused, back one frame", 0.0, 20.0, 20.0 - 1.0 / 30, true},
        {"paused, back within the tolerance", 0.0, 20.0, 20.0 - 5e-5, false},
        // The last seek asked for 19.9 and its first step came at 20: nothing lies before it.
        {"paused, back to a time already asked", 0.0, 20.0, 19.95, false, 19.9},
        {"paused, back before the time asked", 0.0, 20.0, 19.8, true, 19.9},
        {"playing, back 4 s", 1.0, 20.0, 16.0, false},
        {"playing, back 6 s", 1.0, 20.0, 14.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.show(c.shown_at);
        if (!std::isnan(c.asked)) h.d.seek_target = c.asked, h.d.seek_answer = c.shown_at;
        for (double t : {0.1, 0.2, 0.3, 0.4}) h.send(c.shown_at + t, h.d.generation);
        h.d.rate = c.rate;  // the fake clock stands still: polls leave the rate alone
        poll_frames(h.d, c.to);
        EXPECT_EQ(!h.sent().empty(), c.seeks);
        if (!c.seeks) EXPECT_EQ(h.d.pending_seek, std::nullopt);
    }
}

TEST(VideoReserve, SeeksAreSpacedAndTheNewestTargetWins) {
    Harness h;
    poll_frames(h.d, 5.0);
    auto first = h.sent();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].time, 5.0);
    h.now += 50ms;
    poll_frames(h.d, 30.0);  // far from where the first seek is going
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.d.pending_seek, 30.0);
    h.now += 50ms;
    poll_frames(h.d, 31.0);
    EXPECT_TRUE(h.sent().empty());
    h.now += 40ms;  // 140 ms after the first
    poll_frames(h.d, 31.0);
    auto second = h.sent();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].time, 31.0);
    EXPECT_EQ(second[0].generation, 2u);
}

TEST(VideoReserve, StaleStepsNeverShowAndLatencyIsMeasured) {
    Harness h;
    poll_frames(h.d, 8.0);  // seek, generation 1
    ASSERT_EQ(h.sent().size(), 1u);
    h.send(3.0, 0);  // decoded for the old position
    h.send(3.1, 0);
    h.now += 400ms;
    poll_frames(h.d, 8.0);
    EXPECT_FALSE(h.d.shown);
    EXPECT_TRUE(h.d.reserve.empty());
    h.send(8.0, 1);
    h.send(8.1, 1);
    poll_frames(h.d, 8.0);
    ASSERT_TRUE(h.d.shown);
    EXPECT_EQ(h.d.shown->time, 8.0);
    EXPECT_EQ(h.d.reserve.size(), 1u);
    EXPECT_EQ(h.d.inflight_seek, std::nullopt);
    EXPECT_EQ(h.d.seek_sent_at, std::nullopt);
    EXPECT_NEAR(h.d.latency_s, 0.5 * 0.4 + 0.5 * 1.0, 1e-9);
}

TEST(VideoReserve, AdvancingSkipsAndAFirstPictureShowsAtOnce) {
    Harness h;
    h.send(5.0, 0);
    h.d.inflight_seek.reset(), h.d.seek_sent_at.reset();
    poll_frames(h.d, 4.0);  // before the only step: shown anyway
    ASSERT_TRUE(h.d.shown);
    EXPECT_EQ(h.d.shown->time, 5.0);
    for (double t : {5.1, 5.2, 5.3, 5.4, 5.5}) h.send(t, h.d.generation);
    poll_frames(h.d, 5.45);  // four steps due at once: the last shows, three skipped
    EXPECT_EQ(h.d.shown->time, 5.4);
    EXPECT_EQ(h.d.skipped, 3u);
    EXPECT_EQ(h.d.reserve.size(), 1u);
    // A clock a hair before a step's time (within 0.1 ms) is at that step; 1 ms before is not.
    poll_frames(h.d, 5.5 - 1e-3);
    EXPECT_EQ(h.d.shown->time, 5.4);
    poll_frames(h.d, 5.5 - 5e-5);
    EXPECT_EQ(h.d.shown->time, 5.5);
}

TEST(VideoReserve, AnAnswerAfterThePausedTimeIsNotAskedForAgain) {
    Harness h;
    poll_frames(h.d, 0.2);  // before the clip's first frame, at 0.5
    ASSERT_EQ(h.sent().size(), 1u);
    h.send(0.5, 1);
    for (int i = 0; i < 3; ++i) {
        h.now += 200ms;
        poll_frames(h.d, 0.2);
        ASSERT_TRUE(h.d.shown);
        EXPECT_EQ(h.d.shown->time, 0.5);
        EXPECT_TRUE(h.sent().empty()) << i;
    }
    h.now += 200ms;
    poll_frames(h.d, 0.1);  // before the time asked: asked again
    EXPECT_EQ(h.sent().size(), 1u);
}

TEST(VideoReserve, ShownTracks) {
    struct Case {
        const char* name;
        std::size_t tracks;
        std::vector<bool> before, flags, after;
        bool restarts;
    } cases[] = {
        {"none asked: both", 2, {false, true}, {false, false}, {true, true}, true},
        {"second only", 2, {true, true}, {false, true}, {false, true}, true},
        {"unchanged", 2, {true, true}, {true, true}, {true, true}, false},
        {"missing flags count as false", 2, {true, true}, {true}, {true, false}, true},
        {"one track looks at the first flag", 1, {true}, {false, true}, {true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(60, c.tracks);
        h.d.shown_tracks = c.before;
        h.show(7.5);
        h.d.last_seek_at = h.now;  // a seek just went: the restart must not wait for it
        set_shown_lanes(h.d, c.flags);
        EXPECT_EQ(h.d.shown_tracks, c.after);
        poll_frames(h.d, 7.5);
        const auto cmds = h.sent();
        ASSERT_EQ(cmds.size(), c.restarts ? 1u : 0u);
        if (c.restarts) {
            EXPECT_EQ(cmds[0].time, 7.5);
            EXPECT_EQ(cmds[0].shown_tracks, c.after);
        }
    }
}

TEST(VideoReserve, UnknownDurationAndClamping) {
    Harness unknown(0.0);
    poll_frames(unknown.d, 12.0);
    auto cmds = unknown.sent();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].time, 12.0);
    unknown.send(12.0, 1);
    poll_frames(unknown.d, 12.0);
    ASSERT_TRUE(unknown.d.shown);
    EXPECT_EQ(unknown.d.shown->time, 12.0);

    Harness known(30.0);
    poll_frames(known.d, -5.0);
    EXPECT_EQ(known.sent().at(0).time, 0.0);
    EXPECT_EQ(known.d.last_poll_time, 0.0);
    known.now += 200ms;
    poll_frames(known.d, 99.0);
    EXPECT_EQ(known.d.last_poll_time, 30.0);
}

TEST(VideoReserve, RateIsSmoothedFromThePolls) {
    Harness h;
    poll_frames(h.d, 10.0);
    h.now += 100ms;
    poll_frames(h.d, 10.1);  // rate 1
    EXPECT_NEAR(h.d.rate, 0.2, 1e-9);
    h.now += 100ms;
    poll_frames(h.d, 20.0);  // 99 × real time: ignored
    EXPECT_NEAR(h.d.rate, 0.2, 1e-9);
    h.now += 600ms;
    poll_frames(h.d, 20.6);  // too long since the last poll
    EXPECT_NEAR(h.d.rate, 0.2, 1e-9);
}

TEST(VideoReserve, StatusSnapshotAndClosedChannels) {
    Harness h;
    {
        std::lock_guard lock(h.d.status->mutex);
        h.d.status->value = DecoderStatus{"boom", "NVDEC", true};
    }
    const DecoderStatus s = decoder_status(h.d);
    EXPECT_EQ(s.error, "boom");
    EXPECT_EQ(s.label, "NVDEC");
    EXPECT_TRUE(s.decoding);
    // A decoder whose thread has gone still polls.
    h.commands = Receiver<DecoderMessage>();
    h.steps = BoundedSender<GenerationStep>();
    poll_frames(h.d, 3.0);
    EXPECT_EQ(h.d.generation, 1u);
    EXPECT_FALSE(h.d.shown);
}

// ---- the real decoder on a GoPro clip ----------------------------------------------------------

namespace {

namespace fs = std::filesystem;

fs::path heromode() { return test_fixtures::path("gpmf/max-heromode.mp4"); }
constexpr std::size_t kHeromodePicture = 848 * 480 * 3 / 2;

// The presentation times of the clip's video frames, in order, as ffprobe lists them (six
// decimals).
std::vector<double> probed_frame_times(const fs::path& file) {
    const fs::path probe = ffmpeg_path()->parent_path() / "ffprobe";
    auto r = process::run({probe,
                           {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=pts_time", "-of", "csv=p=0", "file:" + file.string()}});
    EXPECT_TRUE(r) << r.error();
    std::vector<double> out;
    if (!r) return out;
    std::istringstream lines(r->out);
    for (std::string l; std::getline(lines, l);)
        if (!l.empty()) out.push_back(std::stod(l));
    return out;
}

// The pictures of the frames `wanted` (by position) as ffmpeg decodes the whole clip from its
// start, without seeking.
std::map<std::size_t, std::vector<std::uint8_t>> reference_pictures(
    const fs::path& file, const std::set<std::size_t>& wanted) {
    std::map<std::size_t, std::vector<std::uint8_t>> out;
    process::Command c{*ffmpeg_path(),
                       {"-nostdin", "-loglevel", "error", "-i", "file:" + file.string(), "-map",
                        "0:0", "-vf", "format=nv12", "-f", "rawvideo", "-"}};
    c.err = process::Output::Discard;
    auto child = process::spawn(c);
    EXPECT_TRUE(child) << child.error();
    if (!child) return out;
    std::vector<std::uint8_t> picture(kHeromodePicture);
    for (std::size_t n = 0;; ++n) {
        std::size_t got = 0;
        while (got < picture.size()) {
            auto r = child->out().read(std::span(picture).subspan(got));
            if (!r || *r == 0) break;
            got += *r;
        }
        if (got < picture.size()) break;
        if (wanted.count(n)) out[n] = picture;
    }
    (void)child->wait();
    return out;
}

double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// The clip's frames and what the reserve shows.
struct Clip {
    std::vector<double> pts = probed_frame_times(heromode());
    double duration = 0;

    // The frame on screen at t: the last whose time is at or before t (the first before them).
    std::size_t frame_at(double t) const {
        std::size_t k = 0;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (pts[i] <= t + 1e-6) k = i;
        return k;
    }
    // Polls at t, paused, until the shown step is known to be the one for t: the clock seen at
    // rest (a jump between two polls a few milliseconds apart reads as a fast clock for a few
    // polls), no seek waiting or going, and the next step after t (or the shown step the clip's
    // last). False after 30 s.
    bool settle(LaneDecoder& d, double t) const {
        for (int i = 0; i < 15000; ++i) {
            poll_frames(d, t);
            if (d.rate <= 0.2 && !d.inflight_seek && !d.pending_seek && d.shown &&
                (!d.reserve.empty() || d.shown->time >= pts.back() - 1e-6))
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

}  // namespace

TEST(VideoReserveFfmpeg, TheFrameOnScreenAtEachTime) {
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    SKIP_WITHOUT_FIXTURE(heromode());
    const Clip clip;
    ASSERT_EQ(clip.pts.size(), 315u);
    const auto& pts = clip.pts;
    struct Case {
        const char* name;
        double t;
    } cases[] = {
        {"the start", 0.0},
        {"a jump forward, between two frames", 2.15},  // 2.1355 is on screen, 2.1688 next
        {"one frame forward", pts[65]},
        {"one frame back", pts[64]},
        {"one frame back again", pts[63]},
        {"forward, just before a frame", pts[100] - 1e-3},
        {"just after it", pts[100] + 1e-3},
        {"a jump back", pts[30] + 0.01},
        {"a jump forward, far", pts[250] + 0.02},
        {"back, just before a key frame", pts[200] - 5e-4},
        {"back, at a key frame", pts[200]},
        {"back between frames", 0.5},
        {"the clip's end", 10.5105},
        {"past the end", 12.0},
        {"back inside", 5.0},
    };
    const double play_from = 6.0, play_to = 7.5, twice = 7.0;
    std::set<std::size_t> wanted;
    for (const Case& c : cases)
        for (std::size_t k : {clip.frame_at(c.t), clip.frame_at(c.t) + 1, clip.frame_at(c.t) - 1})
            if (k < pts.size()) wanted.insert(k);
    for (std::size_t k = clip.frame_at(play_from); k <= clip.frame_at(play_to) + 1; ++k)
        wanted.insert(k);
    const auto reference = reference_pictures(heromode(), wanted);
    ASSERT_EQ(reference.size(), wanted.size());
    // The picture shown is frame k's, and no neighbour's.
    const auto expect_frame = [&](const LaneDecoder& d, std::size_t k) {
        ASSERT_TRUE(d.shown);
        EXPECT_NEAR(d.shown->time, pts[k], 2e-6);
        ASSERT_EQ(d.shown->frames.size(), 1u);
        const std::vector<std::uint8_t>& shown = d.shown->frames[0].data;
        EXPECT_LE(mean_difference(shown, reference.at(k)), 0.5) << "frame " << k;
        for (std::size_t n : {k - 1, k + 1})
            if (reference.count(n)) EXPECT_GT(mean_difference(shown, reference.at(n)), 2.0) << n;
    };

    auto opened = open_video(heromode(), 4096, {}, 0.0);
    ASSERT_TRUE(opened) << opened.error();
    LaneDecoder& d = *opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clip.settle(d, c.t)) << decoder_status(d).error.value_or("");
        expect_frame(d, clip.frame_at(c.t));
        EXPECT_EQ(decoder_status(d).error, std::nullopt);
    }

    // Playing, on a clock that the test moves by 1/60 s a display frame, waiting (in real time)
    // at each one for the decoder to reach past the clock: every frame time shows its frame,
    // without a seek.
    ASSERT_TRUE(clip.settle(d, play_from));
    VideoInstant now = VideoClock::now();
    d.clock = [&now] { return now; };
    const std::uint64_t generation = d.generation;
    std::vector<std::uint8_t> played;
    for (int n = 1; play_from + n / 60.0 <= play_to + 1e-9; ++n) {
        const double t = play_from + n / 60.0;
        now += std::chrono::microseconds(16667);
        poll_frames(d, t);
        for (int i = 0; i < 10000 && d.reserve.empty(); ++i) {
            std::this_thread::sleep_for(1ms);
            poll_frames(d, t);
        }
        SCOPED_TRACE(t);
        const std::size_t k = clip.frame_at(t);
        ASSERT_TRUE(d.shown);
        EXPECT_NEAR(d.shown->time, pts[k], 2e-6);
        if (n % 6 == 0) expect_frame(d, k);
        if (std::abs(t - twice) < 1e-9) played = d.shown->frames[0].data;
    }
    EXPECT_EQ(d.generation, generation);
    EXPECT_GT(d.rate, 0.5);

    // The same time reached again by a jump, paused: the same frame.
    d.clock = [] { return VideoClock::now(); };
    for (int i = 0; i < 5000 && d.rate > 0.05; ++i) {
        poll_frames(d, play_to);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(clip.settle(d, 1.0));
    ASSERT_TRUE(clip.settle(d, twice));
    expect_frame(d, clip.frame_at(twice));
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(d.shown->frames[0].data, played);
}
