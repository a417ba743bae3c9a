// The video window and the engine-speed estimator as the workspace file keeps them
// (`VideoConfig` with its `VideoViewConfig` views, `AnalyseurConfig`), their enumerations and
// JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/record_json.hpp"

// Decoding quality preset. Written "Auto", "Max", "Balanced", "Smooth".
enum class VideoQuality : std::uint8_t { Auto, Max, Balanced, Smooth };
// Picture detail decoded for the lanes. Written "Auto", "Full", "Light".
enum class LaneDetail : std::uint8_t { Auto, Full, Light };
// What the estimator window shows. Written "Instantane", "Rainfall".
enum class AnalyseurMode : std::uint8_t { Instantane, Rainfall };

std::string_view video_quality_name(VideoQuality q);
std::string_view lane_detail_name(LaneDetail d);
std::string_view analyseur_mode_name(AnalyseurMode m);

// One view of the video window, degrees.
struct VideoViewConfig {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float fov = 100.0f;

    friend bool operator==(const VideoViewConfig&, const VideoViewConfig&) = default;
};

struct VideoConfig {
    std::string path;
    bool spherical = false;
    double offset_s = 0.0;            // video time offset against the recording, s
    std::optional<double> epoch_utc;  // absolute start, Unix seconds
    bool open = false;
    std::vector<VideoViewConfig> views;
    std::optional<double> duration_s;
    bool linked = true;  // follows the session's cursor
    std::optional<VideoQuality> quality;
    std::optional<bool> level;  // horizon levelling on or off; none: not set
    std::optional<float> mount_deg;
    std::optional<LaneDetail> lane_detail;
    bool angle_locked = false;

    friend bool operator==(const VideoConfig&, const VideoConfig&) = default;
};

// The engine-speed estimator: engine speed = frequency × 120 / cylinders.
struct AnalyseurConfig {
    bool open = false;
    AnalyseurMode mode = AnalyseurMode::Instantane;
    std::uint64_t nfft = 2048;
    double duree_s = 10.0;   // rainfall length, s
    float plage_db = 80.0f;  // level range, dB
    double pics_min = 30.0;  // studied band, Hz
    double pics_max = 300.0;
    double saut_max_pct = 20.0;  // largest step of the estimate, %
    bool estimer_regime = false;
    std::uint32_t cylindres = 4;

    friend bool operator==(const AnalyseurConfig&, const AnalyseurConfig&) = default;
};

// Writers: one object, every key in declaration order, unset optional values as null. A plain
// number that is not finite is written as the record's initial value for it; a non-finite
// optional number as null (unset).
void write_video_view_config(RecordWriter& w, const VideoViewConfig& v);
void write_video_config(RecordWriter& w, const VideoConfig& v);
void write_analyseur_config(RecordWriter& w, const AnalyseurConfig& a);

// Readers: object or array form, keys in any order, unknown keys skipped, a key given twice
// refused, null and absence alike for the optional keys. Only `path` is required. Integers are
// taken for floats; `nfft` and `cylindres` must be integers that fit (2048.0 and -1 are refused).
// Texts name "struct VideoConfig", "struct VideoViewConfig", "struct AnalyseurConfig".
Result<void> read_value(const json::Value& v, VideoQuality& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, LaneDetail& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, AnalyseurMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, VideoViewConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, VideoConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, AnalyseurConfig& out, const json::Reader& r);
