// A small MP4 file of one timed-metadata track of GPMF samples ("gpmd"), built in memory and
// written in one go, which ffmpeg copies into the exported video.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "studio/gpmf_writer.hpp"

// The file's bytes: ftyp, mdat (the payloads back to back), moov with one track, each sample a
// chunk of its own. The durations are summed into a 32-bit total (4294967295 when larger).
// Error, when the file would not fit the format's 32-bit sizes and offsets:
// "Télémétrie trop grande pour un fichier MP4 ({} octets)." /
// "Telemetry too large for an MP4 file ({} bytes).".
Result<std::vector<std::uint8_t>> build_gpmf_mp4(std::span<const GpmfTrackSample> samples,
                                                 std::uint32_t timescale);

// Builds the file and writes it to `path`, replacing it. Errors: build_gpmf_mp4's, or the
// write's ("Écriture impossible : …" / "Cannot write file: …").
Result<void> write_gpmf_mp4(const std::filesystem::path& path,
                            std::span<const GpmfTrackSample> samples, std::uint32_t timescale);
