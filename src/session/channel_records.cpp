// Channel settings records: writers and readers.
#include "session/channel_records.hpp"

#include <array>

// Streams the workspace's per-channel settings to JSON and reads them back. Each writer emits one
// complete value into the caller's RecordWriter, so it can follow a key or sit in an open array,
// as write_filter and write_glossary_entry do here. The read_value overloads fill a local record
// from a field table and move it into `out` only on success, so a failed read leaves `out` as it
// was. Keys in writers and field tables must stay equal for a written record to load.
void write_channel_cal_config(RecordWriter& w, const ChannelCalConfig& c) {
    w.begin_object();
    w.key("channel").string(c.channel);
    // Scale and offset are replaced independently: scale NaN with offset 5 is written as 1 and 5,
    // so the offset survives.
    w.key("scale").f64(finite_or(c.scale, 1.0));
    w.key("offset").f64(finite_or(c.offset, 0.0));
    w.key("unit").string(c.unit);
    w.end_object();
}

// The kind decides the key under which `param` is written, and so its unit: a low pass with param
// 5 gives a LowPass object holding cutoff_hz 5. The names must match those deserialize_filter
// accepts.
void write_filter(RecordWriter& w, const Filter& f) {
    switch (f.kind) {
        case Filter::Kind::LowPass:
            w.begin_object().key("LowPass").begin_object();
            w.key("cutoff_hz").f64(f.param).end_object().end_object();
            return;
        case Filter::Kind::MovingAverage:
            w.begin_object().key("MovingAverage").begin_object();
            w.key("window_ms").f64(f.param).end_object().end_object();
            return;
        case Filter::Kind::None:
            break;
    }
    w.string("None");
}

void write_channel_filter_config(RecordWriter& w, const ChannelFilterConfig& c) {
    w.begin_object();
    w.key("channel").string(c.channel);
    // This key has no value yet; write_filter must supply it before anything else is written.
    w.key("filter");
    write_filter(w, c.filter);
    w.end_object();
}

void write_virtual_channel_config(RecordWriter& w, const VirtualChannelConfig& c) {
    w.begin_object();
    w.key("channel").string(c.channel);
    w.key("formula").string(c.formula);
    w.end_object();
}

void write_glossary_entry(RecordWriter& w, const GlossaryEntry& e) {
    w.begin_object();
    w.key("channel").string(e.channel);
    w.key("description").string(e.description);
    w.end_object();
}

// The object alias_config_to_value makes, written member by member: the automatic save writes
// the aliases every frame, and a tree would be built for each.
void write_alias_config(RecordWriter& w, const AliasConfig& a) {
    w.begin_object();
    w.key("target").string(a.target);
    // Written even without candidates, so the key is present with an empty array.
    w.key("candidates").begin_array();
    for (const AliasCandidate& c : a.candidates) {
        w.begin_object();
        w.key("channel").string(c.channel);
        w.key("scale").f64(c.scale);
        w.key("offset").f64(c.offset);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

std::string serialize_glossary(std::span<const GlossaryEntry> entries) {
    std::string out;
    // The writer fills `out`, which is declared first so that it outlives the writer.
    RecordWriter w(out, json::Style::Pretty);
    w.begin_array();
    for (const GlossaryEntry& e : entries) write_glossary_entry(w, e);
    w.end_array();
    return out;
}

Result<std::vector<GlossaryEntry>> deserialize_glossary(std::string_view text) {
    return json::from_text<std::vector<GlossaryEntry>>(text);
}

Result<void> read_value(const json::Value& v, ChannelCalConfig& out, const json::Reader& r) {
    using C = ChannelCalConfig;
    // Table order is also the order of the array form, so moving a line changes what a stored
    // array means. The `true` makes `unit` optional.
    static const std::array<json::Field<C>, 4> fields{
        json::field("channel", &C::channel),
        json::field("scale", &C::scale),
        json::field("offset", &C::offset),
        json::field("unit", &C::unit, true),
    };
    // A fresh record, so that a missing `unit` reads as "" and not as what `out` held before.
    C c;
    if (auto res = json::read_record<C>(v, c, "struct ChannelCalConfig", fields, r); !res) {
        return res;
    }
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, ChannelFilterConfig& out, const json::Reader& r) {
    using C = ChannelFilterConfig;
    static const std::array<json::Field<C>, 2> fields{
        json::field("channel", &C::channel),
        json::field("filter", &C::filter),
    };
    C c;
    if (auto res = json::read_record<C>(v, c, "struct ChannelFilterConfig", fields, r); !res) {
        return res;
    }
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, VirtualChannelConfig& out, const json::Reader& r) {
    using C = VirtualChannelConfig;
    // The formula is taken as plain text; its syntax is not checked at this point.
    static const std::array<json::Field<C>, 2> fields{
        json::field("channel", &C::channel),
        json::field("formula", &C::formula),
    };
    C c;
    if (auto res = json::read_record<C>(v, c, "struct VirtualChannelConfig", fields, r); !res) {
        return res;
    }
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, GlossaryEntry& out, const json::Reader& r) {
    using C = GlossaryEntry;
    // Both fields are required: one entry without a description makes deserialize_glossary fail as
    // a whole.
    static const std::array<json::Field<C>, 2> fields{
        json::field("channel", &C::channel),
        json::field("description", &C::description),
    };
    C c;
    if (auto res = json::read_record<C>(v, c, "struct GlossaryEntry", fields, r); !res) {
        return res;
    }
    out = std::move(c);
    return ok();
}
