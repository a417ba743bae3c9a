// The corner-detection parameters (`CornerConfig`) and the JSON forms the workspace file keeps
// them in.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/record_json.hpp"

// Corner detection: radius below which the path is a corner (m), smallest heading change (°),
// gap under which corners of one direction merge (m). Initialisers are the windows' defaults.
struct CornerConfig {
    double r_enter = 150.0;
    double min_angle_deg = 25.0;
    double merge_gap_m = 25.0;

    friend bool operator==(const CornerConfig&, const CornerConfig&) = default;
};

// Writer: one object, every key in declaration order; a number that is not finite is written as
// the value a new record holds for it (the reader refuses null there).
void write_corner_config(RecordWriter& w, const CornerConfig& c);

// Reader: object or array form, keys in any order, unknown keys skipped, a key given twice
// refused, integers taken as floats, null refused for a number; every key required. Texts name
// the record ("struct CornerConfig").
Result<void> read_value(const json::Value& v, CornerConfig& out, const json::Reader& r);
// An optional corner record: null gives none.
Result<std::optional<CornerConfig>> deserialize_corner_option(const json::Value& v,
                                                              const json::Reader& r);
