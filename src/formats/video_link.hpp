// The link between a session and the video shot with it (`VideoLien`), stored in the session
// file's metadata, and its JSON form.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

// Fields in stored order. An empty text means "not known".
struct VideoLien {
    std::string source;  // who made the link; the program's own save writes "ostrale"
    std::string camera;
    std::string folder;  // "/" and "\" both separate its parts
    std::string file;
    std::optional<double> rec_time_s;  // session time (s) at which the video starts
    std::optional<double> start_utc;   // UTC of the video's start, Unix seconds
    std::string model;
    std::string firmware;
    std::optional<bool> spherical;  // a 360-degree video

    friend bool operator==(const VideoLien&, const VideoLien&) = default;
};

// The object, keys in field order: `source` and `file` always; `camera`, `folder`, `model` and
// `firmware` only when not empty; `rec_time_s` always (null when absent or not finite);
// `start_utc` and `spherical` only when present (`start_utc` null when not finite).
json::Value video_lien_to_value(const VideoLien& v);
void serialize_video_lien(const VideoLien& v, std::string& out,
                          json::Style style = json::Style::Compact);

// Reads a link from an object (any subset of the keys, in any order, unknown keys skipped, a key
// given twice refused; texts default to "", the optional values to absent, null included) or from
// an array of up to nine values in field order. Anything else fails with "invalid type: …,
// expected struct VideoLien". Errors are the JSON reader's texts.
Result<VideoLien> deserialize_video_lien(const json::Value& v, const json::Reader& r);
Result<void> read_value(const json::Value& v, VideoLien& out, const json::Reader& r);
