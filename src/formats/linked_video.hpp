// The video linked to a QXR session: finding the file beside the QXR file (by the link's name or
// by recording time), its GoPro telemetry as session channels, and the merge of channels by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/folder_records.hpp"
#include "formats/gopro_channels.hpp"
#include "formats/qxr_records.hpp"

// What the look-up found.
struct LinkNone {};  // NoLink: the session names no video and none was looked for
struct LinkMissing {
    std::string text;  // the file name or the start time looked for
};
using LinkedVideoLookup = std::variant<LinkNone, LinkMissing, TelemetryVideo>;

// Finds the linked video in the QXR file's folder ("." when it has none). Only the last segment
// of a name taken from the file ("/" and "\" both separate) is used, so the search never leaves
// that folder. The time search reads a few kilobytes of each candidate video. Never fails.
LinkedVideoLookup resolve_linked_video(const QxrContents& contents,
                                       const std::filesystem::path& qxr_path);

// The last segment of a link text, "/" and "\" separating, trimmed; empty for a text ending with
// a separator.
std::string link_last_segment(std::string_view text);

// The creation time (Unix seconds, absent when stored as 0) and duration of an MP4/MOV file, read
// from its movie header by seeking over the top-level boxes: a few kilobytes whatever the file's
// size. Errors are short texts (the boxes cannot be read).
struct VideoTimes {
    std::optional<std::int64_t> creation;
    double duration_s = 0.0;
};
Result<VideoTimes> read_video_times(const std::filesystem::path& path);
// The same over bytes in memory, and over any source read at positions (`read_at` fills as much
// of `out` as it can from `pos` and gives the count).
Result<VideoTimes> read_video_times(std::span<const std::uint8_t> bytes);
using VideoReadAt = std::function<std::size_t(std::uint64_t pos, std::span<std::uint8_t> out)>;
Result<VideoTimes> read_video_times(std::uint64_t file_size, const VideoReadAt& read_at);

// The GoPro channels of the video on the receiving session's clock, named "GoPro:…"; the telemetry
// reader's error text unchanged.
Result<std::vector<Channel>> linked_video_gopro_channels(const TelemetryVideo& video,
                                                         std::optional<double> session_epoch);

// Merges channels into a session: each replaces the first channel of the same name (byte for
// byte), else is appended. Gives the number of channels given.
std::size_t replace_or_append_channels(SessionData& session, std::vector<Channel> channels);

// The unit information of one channel, set aside while a session is installed.
struct UnitHint {
    std::string name;
    std::string unit;
    double scale = 1.0;
    double offset = 0.0;
    friend bool operator==(const UnitHint&, const UnitHint&) = default;
};
// One hint for each channel that has a unit, in channel order.
std::vector<UnitHint> collect_unit_hints(const std::vector<Channel>& channels);

// A video the folder's links file pairs with an opened recording: its path and its element of the
// links file (start, end, how the time was known).
struct LinkedVideoCandidate {
    std::filesystem::path path;
    ElementDossier element;
};

// The choice of linked video left for the choice dialog when the folder's links file pairs the
// opened file with videos.
struct LinkedVideoChoice {
    std::optional<std::size_t> chosen;        // none: no video
    std::optional<TelemetryVideo> own_link;   // the link the file itself stores
    std::string recording;                    // the opened file's name
    std::vector<LinkedVideoCandidate> candidates;
};
