// The lap-cut settings (`LapConfig` with its channel trigger, GPS gate and standing-start
// records), the track lines (finish and split lines) and their JSON forms, as a session file and
// the workspace keep them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

// Which crossings of the trigger threshold cut a lap. Written "Rising", "Falling", "Both".
enum class Edge : std::uint8_t { Rising, Falling, Both };

std::string_view edge_name(Edge edge);

// Cut where a channel crosses a level.
struct TriggerConfig {
    std::string channel;  // watched channel, matched exactly
    double threshold = 0.0;
    Edge edge = Edge::Rising;

    friend bool operator==(const TriggerConfig&, const TriggerConfig&) = default;
};

// A point of a finish line: latitude, then longitude, in degrees.
using GeoPoint = std::array<double, 2>;

// A GPS finish line between two points.
struct GateConfig {
    GeoPoint a{};
    GeoPoint b{};

    friend bool operator==(const GateConfig&, const GateConfig&) = default;
};

// Measurement of lap 0, the standing start (km/h).
struct Lap0Config {
    double stop_kmh = 0.0;  // below this the car counts as stopped
    double go_kmh = 0.0;    // the speed that must follow for the start to count

    friend bool operator==(const Lap0Config&, const Lap0Config&) = default;
};

// How a recording is cut into laps.
struct LapConfig {
    std::vector<double> manual;            // cut times, seconds on the common time base
    std::optional<TriggerConfig> trigger;  // none: no channel trigger
    std::optional<GateConfig> gate;        // none: no GPS gate
    double min_lap_s = 5.0;                // shortest lap, seconds
    std::optional<Lap0Config> lap0;        // none: lap 0 is not measured

    friend bool operator==(const LapConfig&, const LapConfig&) = default;
};

// Writers. Each record is one JSON object holding every key in field order: optional records as
// null when absent, `manual` as an array (empty when there are none), a point as [lat, lng].
// A non-finite number is written as null, which the readers below take back as NaN, so whatever
// these records hold can be read back. The `*_to_value` forms keep the same key order for a
// writer that lays the document out itself (compact or indented).
json::Value trigger_config_to_value(const TriggerConfig& t);
json::Value gate_config_to_value(const GateConfig& g);
json::Value lap0_config_to_value(const Lap0Config& l);
json::Value lap_config_to_value(const LapConfig& c);
void serialize_trigger_config(const TriggerConfig& t, std::string& out,
                              json::Style style = json::Style::Compact);
void serialize_gate_config(const GateConfig& g, std::string& out,
                           json::Style style = json::Style::Compact);
void serialize_lap0_config(const Lap0Config& l, std::string& out,
                           json::Style style = json::Style::Compact);
void serialize_lap_config(const LapConfig& c, std::string& out,
                          json::Style style = json::Style::Compact);

// Readers, from a parsed value (a Text-mode reader adds the position to the errors). Keys in any
// order, unknown keys skipped, a key given twice refused; also the array of the values in field
// order, trailing values with defaults left out. Defaults: `edge` Rising; `manual` empty,
// `trigger`/`gate`/`lap0` none (null too), `min_lap_s` 5.0. Every number takes a JSON number or
// null (NaN). Errors are the JSON reader's texts: "missing field `threshold`", "duplicate field
// `a`", "unknown variant `rising`, expected one of `Rising`, `Falling`, `Both`", "invalid type: …,
// expected struct TriggerConfig", "invalid length 1, expected struct TriggerConfig with 3
// elements", "invalid length 3, expected an array of length 2" (a point), …
Result<TriggerConfig> deserialize_trigger_config(const json::Value& v, const json::Reader& r);
Result<GateConfig> deserialize_gate_config(const json::Value& v, const json::Reader& r);
Result<Lap0Config> deserialize_lap0_config(const json::Value& v, const json::Reader& r);
Result<LapConfig> deserialize_lap_config(const json::Value& v, const json::Reader& r);

// The same readers for record field tables and json::from_text / json::from_tree.
Result<void> read_value(const json::Value& v, Edge& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, TriggerConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, GateConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Lap0Config& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, LapConfig& out, const json::Reader& r);

// A line on the track between two [lat, lon] points: a finish or sector split line.
struct Seg {
    GeoPoint a{};
    GeoPoint b{};

    friend bool operator==(const Seg&, const Seg&) = default;
};

// A line in JSON: {"a": [lat, lon], "b": [lat, lon]}, as a GateConfig (the same readers' rules
// and texts, "expected struct Seg").
json::Value seg_to_value(const Seg& s);
Result<void> read_value(const json::Value& v, Seg& out, const json::Reader& r);
