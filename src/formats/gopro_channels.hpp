// GoPro telemetry as a session: the GPS channels under their standard names, one channel per
// element of every other stream, the UTC epoch from the GPS clock, and the video the data came
// from. Also the channel and session builders that the VBOX import shares.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"

// The video a telemetry recording belongs to.
struct TelemetryVideo {
    std::optional<double> start_utc;  // Unix seconds of data time 0 (the session's epoch)
    std::filesystem::path path;
    double offset_s = 0.0;  // video time minus data time
    bool spherical = false;
};

// A recording opened from a GoPro video or a VBOX log.
struct TelemetrySource {
    SessionData session;
    std::optional<TelemetryVideo> video;
};

// Reads the GPMF telemetry of an MP4/MOV file. Channels, each on its own time base (seconds from
// the start of the video): gps_lat, gps_lng (°), gps_alt (m), gps_speed_kmh (km/h), gps_valid
// (fix ≥ 2), gps_dop, and with an epoch gps_utc and gps_unix (s), from the GPS9 stream, else
// the GPS5 stream (whose fix, precision and UTC come from the GPSF, GPSP and GPSU entries of
// each payload); then one channel per element of every other stream (accl_x, cori_w, wrgb_r,
// key_c0 …, "QXR_<name>" for the QX streams of a studio export), with the stream's units.
// The epoch is UTC minus time of the first sample with a fix of 2 or more and a UTC time, kept
// when above 0. The video part is the file itself, offset 0, spherical when the camera says so.
// Errors: "Télémétrie GoPro illisible dans « {} » : {}" / "Unreadable GoPro telemetry in “{}”:
// {}" (the MP4 or GPMF reader's text), "Aucune télémétrie exploitable dans « {} »." / "No usable
// telemetry in “{}”.".
Result<TelemetrySource> gopro_to_channels(const std::filesystem::path& path);

// A recorded channel on its own time base: unit trimmed (no calibration when empty), no filter,
// no formula, not computed.
Channel make_telemetry_channel(std::string name, std::vector<double> values,
                               std::vector<double> times, std::string_view unit);

// A session of channels that carry their own times: `source` is the path as text, and `time` is
// [smallest first time, largest last time] over the channels (non-finite ends ignored), else
// [0, 0.000001] when those are not finite or not in order.
SessionData session_from_channels(const std::filesystem::path& path, std::vector<Channel> channels,
                                  std::optional<double> epoch);

// Moves the channels of a linked video onto the session's clock: channels without their own
// times are dropped, each time t becomes t − video.offset_s (plus video.start_utc −
// session_epoch when both are known), and each name gets the prefix "GoPro:".
void prefix_gopro_channels(std::vector<Channel>& channels, const TelemetryVideo& video,
                           std::optional<double> session_epoch);

// The Unix time of a GPSU text, "yymmddhhmmss.sss" (the fraction optional, years from 2000);
// none when it does not read as a date and time that exist.
std::optional<double> gpsu_unix_time(std::string_view text);
