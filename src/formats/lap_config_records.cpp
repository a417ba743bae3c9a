// Lap-cut settings and track lines: writers and readers of their JSON forms.
#include "formats/lap_config_records.hpp"

#include <array>
#include <utility>

namespace {

// Turns lap-cut settings and track lines into JSON values and back. Writers build a json::Value
// per record, and the serialize functions pass that value to json::write. Readers describe each
// record by a static table of fields, fill a local record through it and assign the caller's only
// on success. The deserialize functions all go through read_fresh, which picks the read_value
// overload by type. Field order is shared between the two directions: the tables list fields in
// the order the writers emit them, and the array form of a record depends on it.
template <class R>
json::Field<R> number_field(std::string_view name, double R::*member, bool has_default = false) {
    return json::Field<R>{name,
                          [member](const json::Value& v, R& out, const json::Reader& r) {
                              // The member pointer is captured by value because the static tables
                              // keep this lambda long after number_field has returned.
                              return json::read_number_or_nan(v, out.*member, r);
                          },
                          has_default};
}

json::Value point_to_value(const GeoPoint& p) { return json::Value(json::Array{p[0], p[1]}); }

Result<void> read_point(const json::Value& v, GeoPoint& out, const json::Reader& r) {
    // The names "0" and "1" are the positions in the pair: latitude goes to p[0], longitude to
    // p[1], matching the order point_to_value writes.
    static const std::array<json::Field<GeoPoint>, 2> fields{
        json::Field<GeoPoint>{"0",
                              [](const json::Value& e, GeoPoint& p, const json::Reader& rd) {
                                  return json::read_number_or_nan(e, p[0], rd);
                              }},
        json::Field<GeoPoint>{"1",
                              [](const json::Value& e, GeoPoint& p, const json::Reader& rd) {
                                  return json::read_number_or_nan(e, p[1], rd);
                              }},
    };
    // The caller's point is passed straight on, with no local copy. read_line guards against a
    // half-read point by handing in its own line.
    return json::read_tuple<GeoPoint>(v, out, "an array of length 2", fields, r);
}

// A line between two points, `a` and `b` (a finish line, a split line).
template <class R>
json::Value line_to_value(const R& line) {
    return json::object({{"a", point_to_value(line.a)}, {"b", point_to_value(line.b)}});
}

template <class R>
Result<void> read_line(const json::Value& v, R& out, std::string_view name, const json::Reader& r) {
    // The table is static inside a template, so GateConfig and Seg each get their own. A type used
    // here needs members `a` and `b` that are GeoPoints.
    static const std::array<json::Field<R>, 2> fields{
        json::Field<R>{"a", [](const json::Value& e, R& line,
                               const json::Reader& rd) { return read_point(e, line.a, rd); }},
        json::Field<R>{"b", [](const json::Value& e, R& line,
                               const json::Reader& rd) { return read_point(e, line.b, rd); }},
    };
    // If `a` reads well and `b` fails, only this local has changed and the caller's line keeps its
    // old value.
    R line;
    if (auto res = json::read_record<R>(v, line, name, fields, r); !res) return res;
    out = line;
    return ok();
}

Result<void> read_numbers(const json::Value& v, std::vector<double>& out, const json::Reader& r) {
    if (!v.is_array()) return r.invalid_type(v, "a sequence");
    const json::Array& a = v.as_array();
    // Sized up front so that element i reads straight into slot i: [12.5, null] gives 12.5 and
    // NaN, and an empty array gives an empty list. Order and duplicates are kept as they come.
    std::vector<double> list(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (auto res = json::read_number_or_nan(a[i], list[i], r); !res) return res;
    }
    out = std::move(list);
    return ok();
}

template <class T>
json::Value optional_to_value(const std::optional<T>& v, json::Value (*to_value)(const T&)) {
    // An absent record becomes a default json::Value, which is null, so its key is still written.
    return v ? to_value(*v) : json::Value();
}

// Reads a record into a fresh value, so that nothing partial is left on failure.
template <class T>
Result<T> read_fresh(const json::Value& v, const json::Reader& r) {
    // The braces value-initialise the record, so members start from their declared defaults before
    // read_value runs.
    T out{};
    if (auto res = read_value(v, out, r); !res) return fail(res.error());
    return out;
}

}  // namespace

std::string_view edge_name(Edge edge) {
    switch (edge) {
        case Edge::Rising:
            return "Rising";
        case Edge::Falling:
            return "Falling";
        case Edge::Both:
            return "Both";
    }
    // Reached only when the enum holds a number outside its three names, for example after a cast;
    // such a value is written as the default edge.
    return "Rising";
}

// --- Writers ----------------------------------------------------------------------------------

json::Value trigger_config_to_value(const TriggerConfig& t) {
    // The order in this list is the order of the keys in the output and must stay that of the
    // field table in the matching reader.
    return json::object(
        {{"channel", t.channel}, {"threshold", t.threshold}, {"edge", edge_name(t.edge)}});
}

json::Value gate_config_to_value(const GateConfig& g) { return line_to_value(g); }

json::Value lap0_config_to_value(const Lap0Config& l) {
    return json::object({{"stop_kmh", l.stop_kmh}, {"go_kmh", l.go_kmh}});
}

json::Value lap_config_to_value(const LapConfig& c) {
    // Each cut time becomes one JSON number, in the list's own order; nothing is sorted or dropped
    // here.
    json::Array manual(c.manual.begin(), c.manual.end());
    return json::object({{"manual", json::Value(std::move(manual))},
                         {"trigger", optional_to_value(c.trigger, trigger_config_to_value)},
                         {"gate", optional_to_value(c.gate, gate_config_to_value)},
                         {"min_lap_s", c.min_lap_s},
                         {"lap0", optional_to_value(c.lap0, lap0_config_to_value)}});
}

void serialize_trigger_config(const TriggerConfig& t, std::string& out, json::Style style) {
    json::write(out, trigger_config_to_value(t), style);
}
void serialize_gate_config(const GateConfig& g, std::string& out, json::Style style) {
    json::write(out, gate_config_to_value(g), style);
}
void serialize_lap0_config(const Lap0Config& l, std::string& out, json::Style style) {
    json::write(out, lap0_config_to_value(l), style);
}
void serialize_lap_config(const LapConfig& c, std::string& out, json::Style style) {
    json::write(out, lap_config_to_value(c), style);
}

// --- Readers ----------------------------------------------------------------------------------

Result<void> read_value(const json::Value& v, Edge& out, const json::Reader& r) {
    // The order must match the enumerators of Edge, because the index found is cast directly to
    // the enum: "Both" is at index 2, and Edge::Both is 2. Adding or moving an edge means changing
    // both lists, and edge_name too.
    static const std::array<json::Variant, 3> variants{
        json::Variant{"Rising", nullptr, {}},
        json::Variant{"Falling", nullptr, {}},
        json::Variant{"Both", nullptr, {}},
    };
    // TRY returns the error from here, so an unknown name leaves the caller's edge as it was.
    TRY(index, json::read_enum(v, "Edge", variants, r));
    out = static_cast<Edge>(index);
    return ok();
}

Result<void> read_value(const json::Value& v, TriggerConfig& out, const json::Reader& r) {
    // The threshold goes through number_field so that null reads as NaN. Only the edge is marked
    // as having a default: {"channel": "x", "threshold": 3} is accepted with a Rising edge, while
    // leaving out the threshold is an error. In array form the same record is ["x", 3].
    static const std::array<json::Field<TriggerConfig>, 3> fields{
        json::field("channel", &TriggerConfig::channel),
        number_field("threshold", &TriggerConfig::threshold),
        json::field("edge", &TriggerConfig::edge, true),
    };
    TriggerConfig t;
    if (auto res = json::read_record<TriggerConfig>(v, t, "struct TriggerConfig", fields, r); !res)
        return res;
    out = std::move(t);
    return ok();
}

Result<void> read_value(const json::Value& v, GateConfig& out, const json::Reader& r) {
    return read_line(v, out, "struct GateConfig", r);
}

json::Value seg_to_value(const Seg& s) { return line_to_value(s); }

Result<void> read_value(const json::Value& v, Seg& out, const json::Reader& r) {
    return read_line(v, out, "struct Seg", r);
}

Result<void> read_value(const json::Value& v, Lap0Config& out, const json::Reader& r) {
    // Neither speed has a default, so a record with just one of them is refused. The two are not
    // compared with each other here.
    static const std::array<json::Field<Lap0Config>, 2> fields{
        number_field("stop_kmh", &Lap0Config::stop_kmh),
        number_field("go_kmh", &Lap0Config::go_kmh),
    };
    Lap0Config l;
    if (auto res = json::read_record<Lap0Config>(v, l, "struct Lap0Config", fields, r); !res)
        return res;
    out = l;
    return ok();
}

Result<void> read_value(const json::Value& v, LapConfig& out, const json::Reader& r) {
    // Array form follows this order: [[60.5], null, null, 8, null] gives one manual cut, no
    // trigger, no gate, a shortest lap of 8 s and no lap 0. The manual list needs its own lambda
    // because its elements may be null, which read_numbers turns into NaN.
    static const std::array<json::Field<LapConfig>, 5> fields{
        json::Field<LapConfig>{"manual",
                               [](const json::Value& e, LapConfig& c, const json::Reader& rd) {
                                   return read_numbers(e, c.manual, rd);
                               },
                               true},
        json::field("trigger", &LapConfig::trigger),
        json::field("gate", &LapConfig::gate),
        number_field("min_lap_s", &LapConfig::min_lap_s, true),
        json::field("lap0", &LapConfig::lap0),
    };
    // Starts with min_lap_s at 5.0 and an empty manual list, which is what remains when those keys
    // are missing. The values themselves are not range-checked, so a negative or NaN shortest lap
    // is read as given.
    LapConfig c;
    if (auto res = json::read_record<LapConfig>(v, c, "struct LapConfig", fields, r); !res)
        return res;
    out = std::move(c);
    return ok();
}

Result<TriggerConfig> deserialize_trigger_config(const json::Value& v, const json::Reader& r) {
    return read_fresh<TriggerConfig>(v, r);
}
Result<GateConfig> deserialize_gate_config(const json::Value& v, const json::Reader& r) {
    return read_fresh<GateConfig>(v, r);
}
Result<Lap0Config> deserialize_lap0_config(const json::Value& v, const json::Reader& r) {
    return read_fresh<Lap0Config>(v, r);
}
Result<LapConfig> deserialize_lap_config(const json::Value& v, const json::Reader& r) {
    return read_fresh<LapConfig>(v, r);
}
