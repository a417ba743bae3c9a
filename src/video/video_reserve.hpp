// The frame reserve of a lane decoder, polled once per UI frame: which decoded step belongs to
// the clock time, when to seek (aimed ahead of the clock while playing), which tracks of a
// two-track 360 video to decode, and a snapshot of the decoder's status. UI thread only; none of
// these waits on the decode thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "video/video_open.hpp"

// The steps a decoder's reserve holds.
inline constexpr std::size_t kReserveCapacity = 8;

// Takes up to 8 steps from the decode thread, shows the latest one due at video time t (the last
// whose time is at or before t, within kFrameTimeTolerance) and sends at most one seek per 140 ms
// when the reserve cannot serve t: paused, a step back of any size seeks. Seeks aim at most one
// frame before the end. Times come from decoder.clock.
void poll_frames(LaneDecoder& decoder, double t);

// Which tracks the views need, one flag per track; none set means all. A change restarts the
// decoding at the shown step's time at the next poll.
void set_shown_lanes(LaneDecoder& decoder, const std::vector<bool>& flags);

// A copy of the decoder's status.
DecoderStatus decoder_status(const LaneDecoder& decoder);
// The same copied into `out`, whose text storage is reused (no allocation when the texts fit).
void read_decoder_status(const LaneDecoder& decoder, DecoderStatus& out);
