// The channel settings the workspace file keeps by channel name: manual calibrations, channel
// filters, formula-defined channels and the glossary, with their JSON forms (aliases keep the
// form of aliases.hpp, shared with session files).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "session/aliases.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "session/dsp.hpp"
#include "session/record_json.hpp"

// A manual calibration of the channel of that exact name: shown value = value × scale + offset.
struct ChannelCalConfig {
    std::string channel;
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;

    ChannelCal cal() const { return ChannelCal{scale, offset, unit}; }
    friend bool operator==(const ChannelCalConfig&, const ChannelCalConfig&) = default;
};

// The smoothing filter of the channel of that exact name.
struct ChannelFilterConfig {
    std::string channel;
    Filter filter;

    friend bool operator==(const ChannelFilterConfig&, const ChannelFilterConfig&) = default;
};

// A channel computed from a formula.
struct VirtualChannelConfig {
    std::string channel;
    std::string formula;

    friend bool operator==(const VirtualChannelConfig&, const VirtualChannelConfig&) = default;
};

// The plain-language description of a channel.
struct GlossaryEntry {
    std::string channel;
    std::string description;

    friend bool operator==(const GlossaryEntry&, const GlossaryEntry&) = default;
};

// Writers: one object, every key in declaration order. A scale or offset that is not finite is
// written 1.0 or 0.0 (the identity), which the reader takes.
void write_channel_cal_config(RecordWriter& w, const ChannelCalConfig& c);
// A filter as filter_to_value gives it ("None", {"LowPass":{"cutoff_hz":…}} or
// {"MovingAverage":{"window_ms":…}}), written member by member: no tree is built.
void write_filter(RecordWriter& w, const Filter& f);
void write_channel_filter_config(RecordWriter& w, const ChannelFilterConfig& c);
void write_virtual_channel_config(RecordWriter& w, const VirtualChannelConfig& c);
void write_glossary_entry(RecordWriter& w, const GlossaryEntry& e);
// An alias, in the form of aliases.hpp.
void write_alias_config(RecordWriter& w, const AliasConfig& a);

// The glossary export: the entries as an indented JSON array ("[]" when empty).
std::string serialize_glossary(std::span<const GlossaryEntry> entries);
// Reads a glossary export: a JSON array of entries; the first bad entry fails the whole text.
Result<std::vector<GlossaryEntry>> deserialize_glossary(std::string_view text);

// Readers: object or array form, keys in any order, unknown keys skipped, a key given twice
// refused. Required: `channel` everywhere, `scale` and `offset`, `filter`, `formula`,
// `description`; `unit` defaults to "". Texts name "struct ChannelCalConfig",
// "struct ChannelFilterConfig", "struct VirtualChannelConfig", "struct GlossaryEntry".
Result<void> read_value(const json::Value& v, ChannelCalConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ChannelFilterConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, VirtualChannelConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, GlossaryEntry& out, const json::Reader& r);
