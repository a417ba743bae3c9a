// Channel alias records and their JSON form.
#include "session/aliases.hpp"

#include <array>
#include <limits>
#include <utility>

namespace {

// Builds a field like json::field does, but with a reader that takes null as NaN. The closing
// `true` lets the key be absent, in which case the member keeps its default.
json::Field<AliasCandidate> number_field(std::string_view name, double AliasCandidate::*member) {
    return json::Field<AliasCandidate>{
        name,
        [member](const json::Value& v, AliasCandidate& out, const json::Reader& r) {
            return json::read_number_or_nan(v, out.*member, r);
        },
        true};
}

}  // namespace

json::Value alias_candidate_to_value(const AliasCandidate& c) {
    return json::object({{"channel", c.channel}, {"scale", c.scale}, {"offset", c.offset}});
}

json::Value alias_config_to_value(const AliasConfig& a) {
    json::Array list;
    list.reserve(a.candidates.size());
    // The order is kept because it is the user's order of preference.
    for (const AliasCandidate& c : a.candidates) list.push_back(alias_candidate_to_value(c));
    return json::object({{"target", a.target}, {"candidates", json::Value(std::move(list))}});
}

void serialize_alias_candidate(const AliasCandidate& c, std::string& out, json::Style style) {
    json::write(out, alias_candidate_to_value(c), style);
}

void serialize_alias_config(const AliasConfig& a, std::string& out, json::Style style) {
    json::write(out, alias_config_to_value(a), style);
}

Result<void> read_value(const json::Value& v, AliasCandidate& out, const json::Reader& r) {
    // Built once, at the first call. The order of the entries is also the order of the array form,
    // so moving one changes how arrays are read.
    static const std::array<json::Field<AliasCandidate>, 3> fields{
        json::field("channel", &AliasCandidate::channel),
        number_field("scale", &AliasCandidate::scale),
        number_field("offset", &AliasCandidate::offset),
    };
    // Reading goes into a fresh record: absent keys get the defaults, and `out` stays untouched on
    // failure. {"channel": "a", "scale": null} gives scale NaN and offset 0.0.
    AliasCandidate c;
    if (auto res = json::read_record<AliasCandidate>(v, c, "struct AliasCandidate", fields, r);
        !res)
        return res;
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, AliasConfig& out, const json::Reader& r) {
    // Only `target` is required; without `candidates` the list stays empty.
    static const std::array<json::Field<AliasConfig>, 2> fields{
        json::field("target", &AliasConfig::target),
        json::field("candidates", &AliasConfig::candidates, true),
    };
    AliasConfig a;
    if (auto res = json::read_record<AliasConfig>(v, a, "struct AliasConfig", fields, r); !res)
        return res;
    // Reached only when the whole alias was read, so a caller never sees half of one.
    out = std::move(a);
    return ok();
}

Result<AliasCandidate> deserialize_alias_candidate(const json::Value& v, const json::Reader& r) {
    AliasCandidate c;
    // The error is wrapped again because the two Result types differ; its content is passed on as
    // it is.
    if (auto res = read_value(v, c, r); !res) return fail(res.error());
    return c;
}

Result<AliasConfig> deserialize_alias_config(const json::Value& v, const json::Reader& r) {
    AliasConfig a;
    if (auto res = read_value(v, a, r); !res) return fail(res.error());
    return a;
}
