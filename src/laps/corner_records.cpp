// Corner-detection records: writer and readers.
#include "laps/corner_records.hpp"

#include <array>

// Turns corner parameters into one JSON object and back. The writer and the field table name the
// same three keys, so a key changed on one side alone would make written records unreadable, as
// every key is required.
void write_corner_config(RecordWriter& w, const CornerConfig& c) {
    const CornerConfig d;
    w.begin_object();
    w.key("r_enter").f64(finite_or(c.r_enter, d.r_enter));
    w.key("min_angle_deg").f64(finite_or(c.min_angle_deg, d.min_angle_deg));
    w.key("merge_gap_m").f64(finite_or(c.merge_gap_m, d.merge_gap_m));
    w.end_object();
}

Result<void> read_value(const json::Value& v, CornerConfig& out, const json::Reader& r) {
    using C = CornerConfig;
    static const std::array<json::Field<C>, 3> fields{
        json::field("r_enter", &C::r_enter),
        json::field("min_angle_deg", &C::min_angle_deg),
        json::field("merge_gap_m", &C::merge_gap_m),
    };
    C c;
    if (auto res = json::read_record<C>(v, c, "struct CornerConfig", fields, r); !res) return res;
    // The read fills a local record first and copies it only on success, so a failed read leaves
    // out as it was.
    out = c;
    return ok();
}

Result<std::optional<CornerConfig>> deserialize_corner_option(const json::Value& v,
                                                              const json::Reader& r) {
    std::optional<CornerConfig> c;
    if (auto res = json::read_value(v, c, r); !res) return fail(res.error());
    return c;
}
