// The QXR metadata record: JSON text written in field order, and the readers of `Meta`,
// `ChanMeta`, `ValEnc`, `TimeEnc` and `TimeSegment` from text or from a parsed tree.
#include <array>
#include <string>

#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

namespace {

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// An absent value and a non-finite one both become null, so the text cannot tell them apart.
void write_optional_f64(std::string& out, const std::optional<double>& v) {
    if (v) {
        json::write_f64(out, *v);  // null when not finite
    } else {
        out += "null";
    }
}

// These names are the tags in stored files: write_val_enc and val_enc_to_value write them and
// read_value matches them, with F32 and F64 spelled out again there. Renaming one makes existing
// files unreadable.
std::string_view val_enc_name(ValEnc::Kind kind) {
    switch (kind) {
        case ValEnc::Kind::U8:
            return "U8";
        case ValEnc::Kind::U16:
            return "U16";
        case ValEnc::Kind::U32:
            return "U32";
        case ValEnc::Kind::F32:
            return "F32";
        case ValEnc::Kind::F64:
            return "F64";
    }
    return "F64";
}

void write_val_enc(std::string& out, const ValEnc& e) {
    // A float kind needs no parameters and is a bare string, "F32"; an integer kind is an object
    // keyed by its name, such as {"U16":{"scale":0.5,"offset":0.25}}.
    if (!e.is_integer()) {
        json::write_string(out, val_enc_name(e.kind));
        return;
    }
    out += "{\"";
    out += val_enc_name(e.kind);
    out += "\":{\"scale\":";
    json::write_f64(out, e.scale);
    out += ",\"offset\":";
    json::write_f64(out, e.offset);
    out += "}}";
}

// A run is an array read by position: t0 0.5, dt 0.25 and n 3 give {"Segments":[[0.5,0.25,3]]}. An
// empty run list still gives {"Segments":[]}, which stays distinct from "Shared".
void write_time_enc(std::string& out, const TimeEnc& t) {
    switch (t.kind) {
        case TimeEnc::Kind::Shared:
            out += "\"Shared\"";
            return;
        case TimeEnc::Kind::Array:
            out += "\"Array\"";
            return;
        case TimeEnc::Kind::Segments:
            break;
    }
    out += "{\"Segments\":[";
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        json::write_f64(out, t.segments[i].t0);
        out += ',';
        json::write_f64(out, t.segments[i].dt);
        out += ',';
        out += std::to_string(t.segments[i].n);
        out += ']';
    }
    out += "]}";
}

void write_chan_meta(std::string& out, const ChanMeta& c) {
    out += "{\"name\":";
    json::write_string(out, c.name);
    out += ",\"is_virtual\":";
    write_bool(out, c.is_virtual);
    out += ",\"cal\":";
    // An absent calibration or formula keeps its key with null, so an entry always has the same
    // eight keys.
    if (c.cal) {
        channel_cal_to_json(*c.cal, out);
    } else {
        out += "null";
    }
    out += ",\"filter\":";
    filter_to_json(c.filter, out);
    out += ",\"formula\":";
    if (c.formula) {
        json::write_string(out, *c.formula);
    } else {
        out += "null";
    }
    out += ",\"n\":";
    out += std::to_string(c.n);
    out += ",\"enc\":";
    write_val_enc(out, c.enc);
    out += ",\"time\":";
    write_time_enc(out, c.time);
    out += '}';
}

// The tree form of write_val_enc: both must keep the same shape, since one read_value reads
// either.
json::Value val_enc_to_value(const ValEnc& e) {
    if (!e.is_integer()) return json::Value(val_enc_name(e.kind));
    json::Value obj{json::Object{}};
    obj.set(val_enc_name(e.kind), json::object({{"scale", e.scale}, {"offset", e.offset}}));
    return obj;
}

json::Value time_enc_to_value(const TimeEnc& t) {
    switch (t.kind) {
        case TimeEnc::Kind::Shared:
            return json::Value("Shared");
        case TimeEnc::Kind::Array:
            return json::Value("Array");
        case TimeEnc::Kind::Segments:
            break;
    }
    json::Array runs;
    runs.reserve(t.segments.size());
    for (const TimeSegment& s : t.segments) runs.push_back(json::Array{s.t0, s.dt, s.n});
    return json::object({{"Segments", json::Value(std::move(runs))}});
}

// Reads into a fresh record so that nothing partial is left on failure.
template <class T>
Result<void> read_into(const json::Value& v, T& out, const json::Reader& r, std::string_view name,
                       std::span<const json::Field<std::type_identity_t<T>>> fields) {
    T record{};
    if (auto res = json::read_record<T>(v, record, name, fields, r); !res) return res;
    out = std::move(record);
    return ok();
}

}  // namespace

// ---- Writing ---------------------------------------------------------------------------------

void serialize_meta(const Meta& meta, std::string& out) {
    // Appends to out without clearing it. Keys are written by hand in a fixed order, and each must
    // match a name in the field table of read_value for Meta.
    out += "{\"format\":";
    out += std::to_string(meta.format);
    out += ",\"app_version\":";
    json::write_string(out, meta.app_version);
    out += ",\"source\":";
    json::write_string(out, meta.source);
    out += ",\"time\":";
    write_time_enc(out, meta.time);
    out += ",\"channels\":[";
    for (std::size_t i = 0; i < meta.channels.size(); ++i) {
        if (i > 0) out += ',';
        write_chan_meta(out, meta.channels[i]);
    }
    out += "],\"laps\":";
    if (meta.laps) {
        serialize_lap_config(*meta.laps, out);
    } else {
        out += "null";
    }
    out += ",\"aliases\":[";
    for (std::size_t i = 0; i < meta.aliases.size(); ++i) {
        if (i > 0) out += ',';
        serialize_alias_config(meta.aliases[i], out);
    }
    out += "],\"epoch_utc\":";
    write_optional_f64(out, meta.epoch_utc);
    out += ",\"epoch_hint_utc\":";
    write_optional_f64(out, meta.epoch_hint_utc);
    // Unlike laps and the two epochs, which are written as null, video and infos lose their key
    // altogether when absent.
    if (meta.video) {
        out += ",\"video\":";
        serialize_video_lien(*meta.video, out);
    }
    if (meta.infos) {
        out += ",\"infos\":";
        session_info_to_json(*meta.infos, out);
    }
    out += '}';
}

json::Value chan_meta_to_value(const ChanMeta& c) {
    // Holds the same keys as write_chan_meta; a field added to one belongs in the other. Absent
    // cal and formula stay as keys with an empty value.
    json::Value obj = json::object({
        {"name", c.name},
        {"is_virtual", c.is_virtual},
        {"cal", c.cal ? channel_cal_to_value(*c.cal) : json::Value()},
        {"filter", filter_to_value(c.filter)},
        {"formula", c.formula ? json::Value(*c.formula) : json::Value()},
        {"n", c.n},
        {"enc", val_enc_to_value(c.enc)},
        {"time", time_enc_to_value(c.time)},
    });
    // Sorting drops the record order of the list above, so the keys of this tree do not come in
    // the order write_chan_meta writes them.
    json::sort_keys(obj);
    return obj;
}

// ---- Reading ---------------------------------------------------------------------------------

Result<void> read_value(const json::Value& v, ValEnc& out, const json::Reader& r) {
    // Static, so the closures made by codes can use the table without capturing it.
    static const std::array<json::Field<ValEnc>, 2> fields{
        json::field("scale", &ValEnc::scale),
        json::field("offset", &ValEnc::offset),
    };
    ValEnc result;
    // Builds the variant of one integer kind. kind and name are captured by value because they are
    // parameters of this lambda, gone by the time read_enum calls the closure; result is captured
    // by reference and lives until read_value returns.
    const auto codes = [&](ValEnc::Kind kind, std::string_view name) {
        return json::Variant{
            val_enc_name(kind),
            [&result, kind, name](const json::Value& payload, const json::Reader& rd) {
                // Starts from the kind, lets the record fill scale and offset, and replaces result
                // only on success.
                ValEnc e{kind};
                if (auto res = json::read_record<ValEnc>(payload, e, name, fields, rd); !res)
                    return res;
                result = e;
                return ok();
            },
            "struct variant"};
    };
    // Not static, since the closures refer to this call's result. The positions matter: 3 and 4
    // are tested below as F32 and F64.
    const std::array<json::Variant, 5> variants{
        codes(ValEnc::Kind::U8, "struct variant ValEnc::U8"),
        codes(ValEnc::Kind::U16, "struct variant ValEnc::U16"),
        codes(ValEnc::Kind::U32, "struct variant ValEnc::U32"),
        json::Variant{"F32", nullptr, {}},
        json::Variant{"F64", nullptr, {}},
    };
    TRY(index, json::read_enum(v, "ValEnc", variants, r));
    // The bare names have no payload closure, so their result is set here; for indices 0 to 2 the
    // closure has already set it.
    if (index == 3) result = ValEnc{ValEnc::Kind::F32};
    if (index == 4) result = ValEnc{ValEnc::Kind::F64};
    out = result;
    return ok();
}

Result<void> read_value(const json::Value& v, TimeSegment& out, const json::Reader& r) {
    // The fields are taken by position, so this order must equal the one write_time_enc writes:
    // [0.5,0.25,3] is t0 0.5, dt 0.25 and n 3, that is the times 0.5, 0.75 and 1.
    static const std::array<json::Field<TimeSegment>, 3> fields{
        json::field("t0", &TimeSegment::t0),
        json::field("dt", &TimeSegment::dt),
        json::field("n", &TimeSegment::n),
    };
    TimeSegment s;
    if (auto res = json::read_tuple<TimeSegment>(v, s, "a tuple of size 3", fields, r); !res)
        return res;
    out = s;
    return ok();
}

Result<void> read_value(const json::Value& v, TimeEnc& out, const json::Reader& r) {
    TimeEnc result;
    const std::array<json::Variant, 3> variants{
        json::Variant{"Shared", nullptr, {}},
        json::Variant{"Segments",
                      [&result](const json::Value& payload, const json::Reader& rd) {
                          // Reads into the local result, so a failure halfway through the list
                          // leaves out untouched.
                          return read_value(payload, result.segments, rd);
                      },
                      "newtype variant"},
        json::Variant{"Array", nullptr, {}},
    };
    TRY(index, json::read_enum(v, "TimeEnc", variants, r));
    // The index is cast to the enumerator, so the variants above must be listed in the order
    // TimeEnc::Kind declares them.
    result.kind = static_cast<TimeEnc::Kind>(index);
    if (result.kind != TimeEnc::Kind::Segments) result.segments.clear();
    out = std::move(result);
    return ok();
}

Result<void> read_value(const json::Value& v, ChanMeta& out, const json::Reader& r) {
    // The names must equal the keys write_chan_meta writes; the order here follows it too.
    static const std::array<json::Field<ChanMeta>, 8> fields{
        json::field("name", &ChanMeta::name),
        json::field("is_virtual", &ChanMeta::is_virtual, true),
        json::field("cal", &ChanMeta::cal),
        json::field("filter", &ChanMeta::filter),
        json::field("formula", &ChanMeta::formula),
        json::field("n", &ChanMeta::n),
        json::field("enc", &ChanMeta::enc),
        json::field("time", &ChanMeta::time),
    };
    return read_into<ChanMeta>(v, out, r, "struct ChanMeta", fields);
}

Result<void> read_value(const json::Value& v, Meta& out, const json::Reader& r) {
    // Text from serialize_meta may lack video and infos, whose keys it drops when absent; the
    // other nine are in each text it writes.
    static const std::array<json::Field<Meta>, 11> fields{
        json::field("format", &Meta::format),
        json::field("app_version", &Meta::app_version),
        json::field("source", &Meta::source, true),
        json::field("time", &Meta::time),
        json::field("channels", &Meta::channels),
        json::field("laps", &Meta::laps),
        json::field("aliases", &Meta::aliases, true),
        json::field("epoch_utc", &Meta::epoch_utc),
        json::field("epoch_hint_utc", &Meta::epoch_hint_utc),
        json::field("video", &Meta::video),
        json::field("infos", &Meta::infos),
    };
    return read_into<Meta>(v, out, r, "struct Meta", fields);
}

// Starts from text, meta_from_value from a tree already parsed. The error is passed on as the
// reader gives it; head_from adds the metadata prefix itself.
Result<Meta> deserialize_meta(std::string_view text) { return json::from_text<Meta>(text); }
Result<Meta> meta_from_value(const json::Value& tree) { return json::from_tree<Meta>(tree); }
Result<ChanMeta> deserialize_chan_meta(std::string_view text) {
    return json::from_text<ChanMeta>(text);
}
Result<ChanMeta> chan_meta_from_value(const json::Value& tree) {
    return json::from_tree<ChanMeta>(tree);
}
