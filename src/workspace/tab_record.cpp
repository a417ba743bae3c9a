// The tab record: writer and reader.
#include "workspace/tab_record.hpp"

namespace {

// Indexed by the numeric value of the enumerator and shared by writer and reader, so the order
// must follow MapBackground and a changed spelling changes what files may contain.
constexpr std::array<std::string_view, 3> kMapBackgroundNames{"Plan", "Satellite", "Aucun"};

}  // namespace

std::string_view variant_name(MapBackground b) {
    const auto i = static_cast<std::size_t>(b);
    // A value outside the table falls back to the first name, "Plan", instead of reading past the
    // end.
    return kMapBackgroundNames[i < kMapBackgroundNames.size() ? i : 0];
}

// The order of the keys here must stay that of the `fields` table in read_value(), because a tab
// may also be read from a plain array by position. Each key is written even when its value is
// unset.
void write_tab_config(RecordWriter& w, const TabConfig& t) {
    w.begin_object();
    w.key("name").string(t.name);
    w.key("windows").begin_array();
    for (const WindowConfig& window : t.windows) write_window_config(w, window);
    w.end_array();
    w.key("map_open").boolean(t.map_open);
    w.key("map_rect");
    write_rect(w, t.map_rect);
    w.key("map_lat");
    write_optional(w, t.map_lat);
    w.key("map_lng");
    write_optional(w, t.map_lng);
    w.key("map_gps_manual").boolean(t.map_gps_manual);
    w.key("map_car").boolean(t.map_car);
    w.key("map_slip");
    write_optional(w, t.map_slip);
    w.key("map_slip_sign");
    write_optional(w, t.map_slip_sign);
    w.key("map_color");
    write_optional(w, t.map_color);
    w.key("map_color_auto");
    write_optional(w, t.map_color_auto);
    w.key("map_color_lo");
    write_optional(w, t.map_color_lo);
    w.key("map_color_hi");
    write_optional(w, t.map_color_hi);
    w.key("map_corners");
    write_optional(w, t.map_corners);
    w.key("map_corner_cfg");
    // An unset configuration still gets its key, with null, so the object keeps all its keys.
    if (t.map_corner_cfg) {
        write_corner_config(w, *t.map_corner_cfg);
    } else {
        w.null();
    }
    w.key("map_background");
    if (t.map_background) {
        w.string(variant_name(*t.map_background));
    } else {
        w.null();
    }
    w.end_object();
}

std::string serialize_tab_config(const TabConfig& t, json::Style style) {
    std::string out;
    RecordWriter w(out, style);
    write_tab_config(w, t);
    return out;
}

Result<void> read_value(const json::Value& v, MapBackground& out, const json::Reader& r) {
    return read_unit_enum(v, out, "MapBackground", kMapBackgroundNames, r);
}

Result<void> read_value(const json::Value& v, TabConfig& out, const json::Reader& r) {
    using T = TabConfig;
    // Built once, on the first call. Position counts for the array form: the third element is
    // taken as map_open, so a new key needs the same place here, in write_tab_config() and in the
    // struct.
    static const std::array<json::Field<T>, 17> fields{
        json::field("name", &T::name, true),
        json::field("windows", &T::windows, true),
        json::field("map_open", &T::map_open, true),
        field_with("map_rect", &T::map_rect, read_rect, true),
        json::field("map_lat", &T::map_lat),
        json::field("map_lng", &T::map_lng),
        json::field("map_gps_manual", &T::map_gps_manual, true),
        json::field("map_car", &T::map_car, true),
        json::field("map_slip", &T::map_slip),
        json::field("map_slip_sign", &T::map_slip_sign),
        json::field("map_color", &T::map_color),
        json::field("map_color_auto", &T::map_color_auto),
        json::field("map_color_lo", &T::map_color_lo),
        json::field("map_color_hi", &T::map_color_hi),
        json::field("map_corners", &T::map_corners),
        json::field("map_corner_cfg", &T::map_corner_cfg),
        json::field("map_background", &T::map_background),
    };
    // Reading goes into a fresh record: absent keys keep their initialisers (map_car stays true),
    // and an error returns before `out` is touched, so the caller's tab is never half replaced.
    T t;
    if (auto res = json::read_record<T>(v, t, "struct TabConfig", fields, r); !res) return res;
    out = std::move(t);
    return ok();
}
