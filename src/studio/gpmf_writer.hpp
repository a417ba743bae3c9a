// Session channels written as GoPro GPMF telemetry: one device container ("DEVC") per time slice
// with one stream per channel, the samples of a new telemetry track, and the time stamps of an
// existing telemetry payload moved to a new origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

// One channel to write: times in seconds from the start of the exported portion (ascending),
// one 32-bit value per time.
struct GpmfChannel {
    std::string name;
    std::optional<std::string> unit;
    std::vector<double> times;
    std::vector<float> values;
};

using GpmfBytes = std::vector<std::uint8_t>;

// The largest payload an entry holds: its repeat counts 4-byte units in 16 bits.
inline constexpr std::size_t kGpmfMaxNestPayload = 65535u * 4u;
// The distinct value keys "QX00" … "QX99": the most channels one telemetry can keep apart.
inline constexpr std::size_t kGpmfMaxChannels = 100;

// One entry: key, type letter (0: nested), structure size, repeat, then `payload` padded with
// zeros to a multiple of 4.
GpmfBytes gpmf_klv(std::string_view key, std::uint8_t type, std::uint8_t size, std::uint16_t repeat,
                   std::span<const std::uint8_t> payload);

// The device containers of the slice [t_start, t_end): one "STRM" per channel with samples in it,
// in list order, its values under "QX" + the position in two digits; channels from position
// kGpmfMaxChannels on are not written (a reader would merge them with the first ones under the
// same key). A stream holds at most what its
// repeat can count (65535 samples, fewer when its labels take room); the rest of the slice's
// samples of that channel are left out. The streams go into one "DEVC", or into several in a row
// when they do not fit in one. `counters` (one per channel, kept by the caller) grow by the
// samples written. Nothing when no channel has a sample in the slice.
// Error: "Télémétrie trop grande pour un bloc GPMF." / "Telemetry too large for a GPMF block.".
Result<std::optional<GpmfBytes>> gpmf_encode(std::span<const GpmfChannel> channels,
                                             std::span<std::uint32_t> counters,
                                             std::int64_t stmp_offset, double t_start,
                                             double t_end);

struct GpmfTrackSample {
    GpmfBytes payload;
    std::uint32_t duration = 0;
};

// One sample per whole second k in [first, end): gpmf_encode of [k, k + 1), or an empty "DEVC"
// (8 bytes), each of duration 1000 (a track timescale of 1000). Errors of gpmf_encode.
Result<std::vector<GpmfTrackSample>> gpmf_track_samples(std::span<const GpmfChannel> channels,
                                                        std::span<std::uint32_t> counters,
                                                        std::int64_t first, std::int64_t end);

// Lowers every "STMP" entry (structure size 8, repeat 1) of an existing payload in place by
// `microseconds`, never below 0; returns how many were changed. Nesting deeper than
// kGpmfMaxDepth is not walked.
std::size_t gpmf_shift_stmp(std::span<std::uint8_t> payload, std::uint64_t microseconds);
// The value of the first "STMP" entry of structure size 8 met, depth first.
std::optional<std::uint64_t> gpmf_first_stmp(std::span<const std::uint8_t> payload);
inline constexpr int kGpmfMaxDepth = 16;
