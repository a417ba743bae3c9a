// Channel aliases: a channel name that a recording lacking it gets from the first present channel
// of a candidate list, scaled and offset; the records and their JSON form, shared by the session
// file's metadata and the workspace file.
#pragma once

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

// One possible source of an alias: value = scale * source value + offset.
struct AliasCandidate {
    std::string channel;
    double scale = 1.0;
    double offset = 0.0;

    friend bool operator==(const AliasCandidate&, const AliasCandidate&) = default;
};

// One alias: the channel name it provides and its sources, in the user's order of preference.
struct AliasConfig {
    std::string target;
    std::vector<AliasCandidate> candidates;

    friend bool operator==(const AliasConfig&, const AliasConfig&) = default;
};

// Writers: one object, every key in field order ({"channel","scale","offset"},
// {"target","candidates"}); a non-finite number is written as null, which the readers take back
// as NaN.
json::Value alias_candidate_to_value(const AliasCandidate& c);
json::Value alias_config_to_value(const AliasConfig& a);
void serialize_alias_candidate(const AliasCandidate& c, std::string& out,
                               json::Style style = json::Style::Compact);
void serialize_alias_config(const AliasConfig& a, std::string& out,
                            json::Style style = json::Style::Compact);

// Readers, from a parsed value: keys in any order, unknown keys skipped, a key given twice
// refused; also the array of the values in field order. `channel` and `target` are required,
// `scale` 1.0, `offset` 0.0 and `candidates` empty by default; a number may be null (NaN);
// `candidates` must be an array. Errors are the JSON reader's texts ("missing field `target`",
// "invalid type: null, expected a sequence", "… expected struct AliasCandidate with 3
// elements", …).
Result<AliasCandidate> deserialize_alias_candidate(const json::Value& v, const json::Reader& r);
Result<AliasConfig> deserialize_alias_config(const json::Value& v, const json::Reader& r);
Result<void> read_value(const json::Value& v, AliasCandidate& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, AliasConfig& out, const json::Reader& r);
