// Frame reserve and seeking.
#include "video/video_reserve.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Matches decoded steps to the playback clock and steers the decode thread through seeks, with all
// state kept in `LaneDecoder`. Each poll estimates the clock's rate, drains the channel into the
// reserve, moves the due step to `shown`, then decides whether the reserve can still serve the
// time. The generation number ties steps to the command that asked for them, so late ones are
// recognised and recycled. Changing the shown tracks sends nothing itself: it queues a seek for
// the next poll.
constexpr auto kSeekSpacing = std::chrono::milliseconds(140);
constexpr std::size_t kReserve = kReserveCapacity;

double seconds(VideoClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void poll_frames(LaneDecoder& d, double t) {
    const VideoInstant now = d.clock();
    t = std::max(t, 0.0);
    if (d.duration_s > 0) t = std::min(t, d.duration_s);

    if (d.last_poll_at) {
        const double e = seconds(now - *d.last_poll_at);
        // Very short or long gaps give no usable rate, and a quotient outside -0.5 to 8 is left
        // out as a jump. From rest, normal playback gives 0.2 after one poll and 0.36 after the
        // next, which passes the 0.2 threshold used below.
        if (e > 0.001 && e < 0.5) {
            const double r = (t - d.last_poll_time) / e;
            if (std::isfinite(r) && r >= -0.5 && r <= 8) d.rate = 0.2 * r + 0.8 * d.rate;
        }
    }
    d.last_poll_time = t;
    d.last_poll_at = now;

    bool took = false;
    while (d.reserve.size() < kReserve) {
        auto g = d.frames.try_recv();
        if (!g) break;
        if (g->generation != d.generation) {
            picture_pool::give(std::move(g->step));
            continue;
        }
        took = true;
        if (d.inflight_seek)
            d.seek_answer = g->step.frames.empty() ? 0.0 : g->step.frames.front().time;
        d.inflight_seek.reset();
        if (d.seek_sent_at) {
            // Half new, half old: from the initial 1 s, an answer after 0.4 s gives 0.7.
            d.latency_s = 0.5 * std::min(seconds(now - *d.seek_sent_at), 10.0) + 0.5 * d.latency_s;
            d.seek_sent_at.reset();
        }
        g->step.time = g->step.frames.empty() ? 0.0 : g->step.frames.front().time;
        d.reserve.push_back(std::move(g->step));
    }

    if (took || !d.reserve.empty()) {
        std::uint64_t advanced = 0;
        // Three due steps leave the third one shown and add 2 to `skipped`.
        while (!d.reserve.empty() && t + kFrameTimeTolerance >= d.reserve.front().time) {
            if (d.shown) picture_pool::give(std::move(*d.shown));
            d.shown = std::move(d.reserve.front());
            d.reserve.pop_front();
            ++advanced;
        }
        if (advanced > 1) d.skipped += advanced - 1;
        if (!d.shown && !d.reserve.empty()) {
            d.shown = std::move(d.reserve.front());
            d.reserve.pop_front();
        }
    }

    const double lead = d.rate > 0.2 ? std::min(d.rate * d.latency_s * 1.2, 4.0) : 0.0;
    bool seek = false;
    if (d.inflight_seek) {
        // The clock is expected to run on at the rate it had when the seek was sent: sent at 10 s
        // at rate 1, it should be near 13 s three seconds later, and a new seek needs a gap of
        // more than 2.5 s from that.
        const double expected = d.seek_sent_at
                                    ? d.seek_time + d.seek_rate * seconds(now - *d.seek_sent_at)
                                    : *d.inflight_seek;
        seek = std::abs(t - expected) > 2.5;
    } else if (!d.shown) {
        seek = true;
    } else {
        const double shown_time = d.shown->time;
        const double newest =
            d.reserve.empty() ? shown_time : std::max(d.reserve.back().time, shown_time);
        // Playing, the shown step may lie ahead of the clock (a seek aims ahead of it): only a
        // jump back of 5 s seeks. Paused, any time before the shown step's seeks, unless the
        // shown step is the first answer to a seek at or before that time (no earlier frame
        // exists).
        const bool first_answer = d.seek_answer &&
                                  shown_time <= *d.seek_answer + kFrameTimeTolerance &&
                                  t >= d.seek_target - kFrameTimeTolerance;
        const bool back = d.rate > 0.2 ? t < shown_time - 5.0
                                       : t < shown_time - kFrameTimeTolerance && !first_answer;
        seek = t > newest + 2.5 || back;
    }
    // A newer target replaces one still waiting for its turn, so a fast scrub sends the latest.
    if (seek) d.pending_seek = latest_start(t + lead, d.duration_s, d.fps);

    if (d.pending_seek && now - d.last_seek_at >= kSeekSpacing) {
        const double target = *d.pending_seek;
        d.pending_seek.reset();
        d.last_seek_at = now;
        d.inflight_seek = target;
        d.seek_target = target;
        d.seek_answer.reset();
        d.seek_sent_at = now;
        d.seek_time = t;
        d.seek_rate = std::max(d.rate, 0.0);
        for (TimeStep& s : d.reserve) picture_pool::give(std::move(s));
        d.reserve.clear();
        // Raised before the send, so the command carries the new number and steps still in the
        // channel count as old.
        ++d.generation;
        d.commands.send(DecodeCommand{d.shown_tracks, target, d.generation});
    }
}

void set_shown_lanes(LaneDecoder& d, const std::vector<bool>& flags) {
    const std::size_t n = d.shown_tracks.size();
    std::vector<bool> next(n, false);
    bool any = false;
    for (std::size_t j = 0; j < n && j < flags.size(); ++j) any = any || flags[j];
    for (std::size_t j = 0; j < n; ++j) next[j] = !any || (j < flags.size() && flags[j]);
    if (next == d.shown_tracks) return;
    d.shown_tracks = std::move(next);
    d.pending_seek = d.shown ? d.shown->time : 0.0;
    d.inflight_seek.reset();
    d.seek_sent_at.reset();
    // Backdated so that the spacing test passes at the next poll.
    d.last_seek_at = d.clock() - kSeekSpacing;
}

DecoderStatus decoder_status(const LaneDecoder& d) {
    if (!d.status) return {};
    std::lock_guard lock(d.status->mutex);
    return d.status->value;
}

void read_decoder_status(const LaneDecoder& d, DecoderStatus& out) {
    if (!d.status) {
        out.error.reset();
        out.label.reset();
        out.decoding = false;
        return;
    }
    // Held during the copy, as the decode thread writes the same status under this mutex.
    std::lock_guard lock(d.status->mutex);
    out = d.status->value;
}
