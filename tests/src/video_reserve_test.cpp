// The frame reserve under a fake clock: leads, seek decisions, the spacing of seeks, stale
// generations, skipped steps, the tracks shown and the status snapshot.
#include "video_reserve.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A decoder without a thread: the test plays the decode thread's side of both channels.
struct Harness {
    VideoInstant now{std::chrono::seconds(1000)};
    LaneDecoder d;
    BoundedSender<GenerationStep> steps;
    Receiver<DecoderMessage> commands;

    // Puts the test at the far end of both channels: it keeps the sender of steps and the receiver
    // of commands, while the decoder holds the other two ends. The 8 slots must hold what a test
    // sends between two polls, at most 5 steps here.
    explicit Harness(double duration = 60.0, std::size_t tracks = 1) {
        auto [stx, srx] = make_bounded_channel<GenerationStep>(8);
        auto [ctx, crx] = make_channel<DecoderMessage>();
        steps = std::move(stx);
        d.frames = std::move(srx);
        d.commands = DecodeCommands(std::move(ctx));
        commands = std::move(crx);
        // Captures this, so a Harness must stay where it was built; in a copy the clock would
        // still read the old object.
        d.clock = [this] { return now; };
        d.duration_s = duration;
        d.shown_tracks.assign(tracks, true);
        // 140 ms is the spacing between seeks, so the first poll of a test may seek at once.
        d.last_seek_at = now - 140ms;
    }
    void send(double t, std::uint64_t generation) {
        GenerationStep g;
        g.step.frames.resize(d.shown_tracks.size());
        for (DecodedFrame& f : g.step.frames) f.time = t;
        g.generation = generation;
        ASSERT_EQ(steps.try_send(g), TrySend::Sent);
    }
    // Drains the channel, so each call returns what was sent since the last one. Messages that
    // hold no command are taken off and dropped.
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
        {"limited to the duration", 8.0, 1.0, 12, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.duration);
        // The lead makes up for the time a seek takes: at rate 1 and latency 0.5 it is 0.6 s,
        // which gives 10.6. At rate 8 it stops at 4 s, and a duration of 12 cuts 14.0 to 12.0.
        h.d.rate = c.rate, h.d.latency_s = c.latency;
        poll_frames(h.d, 10.0);  // nothing shown: a seek
        const auto cmds = h.sent();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_NEAR(cmds[0].time, c.target, 1e-9);
        EXPECT_EQ(cmds[0].generation, 1u);
        // The seek in flight remembers where the decoder was sent, lead included, while seek_time
        // remembers the polled time: in the first case 10.6 against 10.0.
        EXPECT_EQ(h.d.inflight_seek, cmds[0].time);
        EXPECT_EQ(h.d.seek_time, 10.0);
    }
}

TEST(VideoReserve, WhenTheClockLeavesTheReserve) {
    struct Case {
        const char* name;
        double rate, shown_at, to;
        bool seeks;
    } cases[] = {
        {"jump past the decoded steps", 0.0, 10.0, 13.0, true},
        {"jump within 2.5 s of them", 0.0, 10.0, 12.8, false},
        {"paused, back 0.1 s", 0.0, 20.0, 19.9, true},
        {"paused, back 0.04 s", 0.0, 20.0, 19.96, false},
        {"playing, back 4 s", 1.0, 20.0, 16.0, false},
        {"playing, back 6 s", 1.0, 20.0, 14.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.show(c.shown_at);
        // With the step shown at 10.0 the reserve now ends at 10.4, so 13.0 lies 2.6 s past it and
        // seeks, while 12.8 lies 2.4 s past it and does not.
        for (double t : {0.1, 0.2, 0.3, 0.4}) h.send(c.shown_at + t, h.d.generation);
        h.d.rate = c.rate;  // the fake clock stands still: polls leave the rate alone
        poll_frames(h.d, c.to);
        EXPECT_EQ(!h.sent().empty(), c.seeks);
        // A seek merely held back by the spacing would also send nothing, so the waiting target is
        // checked too.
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
    // The target is kept for later; the next poll overwrites it with 31.0, so 30.0 is not sent at
    // all.
    EXPECT_EQ(h.d.pending_seek, 30.0);
    h.now += 50ms;
    poll_frames(h.d, 31.0);
    EXPECT_TRUE(h.sent().empty());
    h.now += 40ms;  // 140 ms after the first
    poll_frames(h.d, 31.0);
    auto second = h.sent();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].time, 31.0);
    // Targets that waited took no generation number: two seeks went out, and the count stands at
    // 2.
    EXPECT_EQ(second[0].generation, 2u);
}

TEST(VideoReserve, StaleStepsNeverShowAndLatencyIsMeasured) {
    Harness h;
    poll_frames(h.d, 8.0);  // seek, generation 1
    ASSERT_EQ(h.sent().size(), 1u);
    h.send(3.0, 0);  // decoded for the old position
    h.send(3.1, 0);
    h.now += 400ms;
    // The seek in flight already goes to 8.0, so this poll does not start a new one; otherwise the
    // generation 1 steps below would count as stale.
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
    // Half of the 0.4 s between the seek and its first step, plus half of the earlier 1.0 s: 0.7
    // s.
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
        // Flags that are all false fall back to showing the tracks there are, so {false, true} on
        // a single track still gives {true} and, as nothing changed, no restart.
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
    // A duration of 0 means unknown, so 12.0 is not cut down to it.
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
    // A measured rate of 1 moves the smoothed rate just to 0.2, so one poll cannot swing the seek
    // lead.
    EXPECT_NEAR(h.d.rate, 0.2, 1e-9);
    h.now += 100ms;
    poll_frames(h.d, 20.0);  // 99 × real time: ignored
    EXPECT_NEAR(h.d.rate, 0.2, 1e-9);
    // 0.6 s in 600 ms would be a plausible rate of 1; the length of the gap alone rules it out.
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
    // The seek takes its generation although no one receives the command.
    EXPECT_EQ(h.d.generation, 1u);
    EXPECT_FALSE(h.d.shown);
}
