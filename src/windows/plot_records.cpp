// Plot window records: enumeration names, writers and readers.
#include "windows/plot_records.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "session/channel_records.hpp"
#include "windows/window_kinds.hpp"

namespace {

// Turns curve and window records into JSON through a `RecordWriter` and reads them back through
// `json::Reader`. Writers nest: a window writes its curves, and a curve writes its filter, Y mode
// and reference lines. Readers mirror that nesting with field tables, and each builds its result
// aside so that a failed read leaves the caller's object unchanged. Both directions share the
// position of a name in its list as the enumerator's number, so these arrays follow the
// declaration order of their enumerations. JSON has no NaN or infinity, so the floating-point
// writers substitute, drop or null such values first.
constexpr std::array<std::string_view, 6> kYLayoutNames{
    "SharedAuto", "SharedAutoVisible", "SharedFixed", "Overlay", "Lanes", "Manual"};
constexpr std::array<std::string_view, 3> kCurveYModeNames{"AutoFull", "AutoVisible", "Fixed"};
constexpr std::array<std::string_view, 4> kRefLineNames{"Min", "Max", "Avg", "Custom"};
// Built from the registry's rows, whose order a `static_assert` ties to `PlotKind`, so a new kind
// reaches both the writer and the reader without an edit here.
constexpr auto kPlotKindNames = window_kind_record_keys();
constexpr std::array<std::string_view, 5> kCursorModeNames{"Vertical", "Horizontal", "Intersection",
                                                           "MultipleCross", "SingleCross"};
constexpr std::array<std::string_view, 3> kValueModeNames{"Right", "Left", "Follow"};
constexpr std::array<std::string_view, 3> kXAxisNames{"Time", "Distance", "Position"};
constexpr std::array<std::string_view, 3> kSegModeNames{"Sectors", "Corners", "Step"};
constexpr std::array<std::string_view, 3> kXyModeNames{"Graph", "Smooth", "Percent"};
constexpr std::array<std::string_view, 6> kXyMarkerNames{"Circle", "Diamond", "Square",
                                                         "Cross",  "Plus",    "Asterisk"};
constexpr std::array<std::string_view, 3> kPsdWindowNames{"Hann", "Hamming", "Rect"};
constexpr std::array<std::string_view, 4> kTrendStatNames{"Max", "Min", "Avg", "Range"};
constexpr std::array<std::string_view, 2> kButtonStyleNames{"Filled", "Hairline"};

// The enumerator's number is the index into `names`, so reordering a list silently changes what
// existing files mean. A value past the end falls back to the first name instead of reading out of
// bounds: an `XAxis` holding 7 is written as "Time".
template <class E, std::size_t N>
std::string_view name_of(E e, const std::array<std::string_view, N>& names) {
    const auto i = static_cast<std::size_t>(e);
    return i < N ? names[i] : names[0];
}

// The `min`/`max` fields of SharedFixed and Fixed.
struct Limits {
    double min = 0.0;
    double max = 0.0;
};

// Fills `out` from the object inside a SharedFixed or Fixed variant. `record` only names the
// structure being read, which lets both enumerations share this one field table.
Result<void> read_limits(const json::Value& payload, std::string_view record, Limits& out,
                         const json::Reader& r) {
    static const std::array<json::Field<Limits>, 2> fields{
        json::field("min", &Limits::min),
        json::field("max", &Limits::max),
    };
    return json::read_record<Limits>(payload, out, record, fields, r);
}

// Writes an object with the variant name as its single key and the limits nested under it. The two
// fallbacks differ so that two unusable limits still give a range with some width: NaN and
// infinity become 0 and 1, while NaN and 5 become 0 and 5.
void write_limits(RecordWriter& w, std::string_view variant, double min, double max) {
    w.begin_object();
    w.key(variant).begin_object();
    w.key("min").f64(finite_or(min, 0.0));
    w.key("max").f64(finite_or(max, 1.0));
    w.end_object();
    w.end_object();
}

// Reads a list of curves into a member.
Result<void> read_curves(const json::Value& v, std::vector<CurveConfig>& out,
                         const json::Reader& r) {
    return json::read_value(v, out, r);
}

// One setting of the settings table under its key: a number that is not finite as the value of
// a new window, an enumeration as its variant name.
void write_setting(RecordWriter& w, std::string_view key, bool v, bool) { w.key(key).boolean(v); }
// `init` is the fallback here; the boolean, integer and enumeration overloads take it only so that
// one macro can call them all.
void write_setting(RecordWriter& w, std::string_view key, double v, double init) {
    w.key(key).f64(finite_or(v, init));
}
// Without this overload a float setting would be promoted to double and go through `f64` instead
// of `f32`.
void write_setting(RecordWriter& w, std::string_view key, float v, float init) {
    w.key(key).f32(finite_or(v, init));
}
void write_setting(RecordWriter& w, std::string_view key, std::uint64_t v, std::uint64_t) {
    w.key(key).u64(v);
}
// The constraint keeps this template to enumerations. A setting of another integer type, such as
// `int`, then matches no overload exactly and fails to compile as ambiguous, rather than being
// converted quietly.
template <class E>
requires std::is_enum_v<E>
void write_setting(RecordWriter& w, std::string_view key, E v, E) {
    w.key(key).string(variant_name(v));
}

}  // namespace

// An enumeration used in the settings tables needs an overload in this group, otherwise the
// `write_setting` template does not compile for it.
std::string_view variant_name(YLayout::Kind k) { return name_of(k, kYLayoutNames); }
std::string_view variant_name(CurveYMode::Kind k) { return name_of(k, kCurveYModeNames); }
std::string_view variant_name(RefLine::Kind k) { return name_of(k, kRefLineNames); }
std::string_view variant_name(PlotKind k) { return name_of(k, kPlotKindNames); }
std::string_view variant_name(CursorMode m) { return name_of(m, kCursorModeNames); }
std::string_view variant_name(ValueMode m) { return name_of(m, kValueModeNames); }
std::string_view variant_name(XAxis a) { return name_of(a, kXAxisNames); }
std::string_view variant_name(SegMode m) { return name_of(m, kSegModeNames); }
std::string_view variant_name(XyMode m) { return name_of(m, kXyModeNames); }
std::string_view variant_name(XyMarker m) { return name_of(m, kXyMarkerNames); }
std::string_view variant_name(PsdWindow w) { return name_of(w, kPsdWindowNames); }
std::string_view variant_name(TrendStat s) { return name_of(s, kTrendStatNames); }
std::string_view variant_name(ButtonStyle s) { return name_of(s, kButtonStyleNames); }

// ---- writers ----

void write_y_layout(RecordWriter& w, const YLayout& l) {
    if (l.kind == YLayout::SharedFixed) {
        write_limits(w, "SharedFixed", l.min, l.max);
    } else {
        w.string(variant_name(l.kind));
    }
}

// Same two shapes as the Y layout: an object for Fixed, a bare string for the automatic modes.
void write_curve_y_mode(RecordWriter& w, const CurveYMode& m) {
    if (m.kind == CurveYMode::Fixed) {
        write_limits(w, "Fixed", m.min, m.max);
    } else {
        w.string(variant_name(m.kind));
    }
}

void write_ref_line(RecordWriter& w, const RefLine& l) {
    if (l.kind == RefLine::Custom) {
        w.begin_object();
        // The curve writer skips custom lines that are not finite before it gets here, so the
        // fallback to 0 matters only when this function is called directly.
        w.key("Custom").f64(finite_or(l.value, 0.0));
        w.end_object();
    } else {
        w.string(variant_name(l.kind));
    }
}

void write_rect(RecordWriter& w, const std::optional<std::array<float, 4>>& rect) {
    // The test on `rect` comes first because the lambda's range dereferences it. One bad
    // coordinate discards the whole rectangle: {0, 0, NaN, 1} is written as null, exactly like an
    // absent one, since three good numbers would not place a window.
    const bool finite =
        rect && std::all_of(rect->begin(), rect->end(), [](float x) { return std::isfinite(x); });
    if (!finite) {
        w.null();
        return;
    }
    w.begin_array();
    for (const float x : *rect) w.f32(x);
    w.end_array();
}

// The keys written here must stay in step with the field table of the `CurveConfig` reader below;
// a key changed on one side only no longer makes the round trip.
void write_curve_config(RecordWriter& w, const CurveConfig& c) {
    w.begin_object();
    w.key("channel").string(c.channel);
    w.key("color").begin_array();
    for (const std::uint8_t x : c.color) w.u64(x);
    w.end_array();
    // The key is written on its own because `write_filter` emits just the value; the same split
    // recurs wherever a helper writes the value.
    w.key("filter");
    write_filter(w, c.filter);
    w.key("y_mode");
    write_curve_y_mode(w, c.y_mode);
    w.key("hidden").boolean(c.hidden);
    w.key("shift_x").f64(finite_or(c.shift_x, 0.0));
    w.key("ref_lines").begin_array();
    for (const RefLine& l : c.ref_lines) {
        // A line at no value draws nothing; null would make the file unreadable.
        if (l.kind == RefLine::Custom && !std::isfinite(l.value)) continue;
        write_ref_line(w, l);
    }
    w.end_array();
    w.key("area").u64(c.area);
    // The fallbacks 0 and 1 are distinct, so a curve with two unusable bounds still gets a band of
    // nonzero height.
    w.key("man_top").f32(finite_or(c.man_top, 0.0f));
    w.key("man_bottom").f32(finite_or(c.man_bottom, 1.0f));
    w.key("best_fit");
    write_optional(w, c.best_fit);
    w.key("x_axis").u64(c.x_axis);
    w.end_object();
}

void write_window_config(RecordWriter& w, const WindowConfig& c) {
// `#name` makes the member's own name the JSON key, so renaming a setting in the table also
// renames it in the file. The macro ends with its own semicolon, which is why the expansions below
// have none.
#define OSTRALE_WRITE_SETTING(type, name, init) write_setting(w, #name, c.name, type{init});
    const auto curves = [&](std::string_view key, const std::vector<CurveConfig>& list) {
        w.key(key).begin_array();
        for (const CurveConfig& curve : list) write_curve_config(w, curve);
        w.end_array();
    };
    w.begin_object();
    w.key("title").string(c.title);
    w.key("y_layout");
    write_y_layout(w, c.y_layout);
    // Uses the lambda above, which serves both curve lists so that `curves` and `xy_x_curves` have
    // the same element format.
    curves("curves", c.curves);
    w.key("kind").string(variant_name(c.kind));
    w.key("rect");
    write_rect(w, c.rect);
    // The settings come in three tables, expanded at different points between the handwritten
    // keys. Their place here fixes the key order of the output, and the reader's table lists them
    // in the same order.
    OSTRALE_WINDOW_VIEW_SETTINGS(OSTRALE_WRITE_SETTING)
    w.key("corner_cfg");
    // An unset option is written as null rather than omitted, so the key is present in every
    // record. `window_from_config` then keeps the new window's own value for it.
    if (c.corner_cfg) {
        write_corner_config(w, *c.corner_cfg);
    } else {
        w.null();
    }
    w.key("seg_mode");
    if (c.seg_mode) {
        w.string(variant_name(*c.seg_mode));
    } else {
        w.null();
    }
    w.key("seg_step_m");
    write_optional(w, c.seg_step_m);
    w.key("keep_pct");
    write_optional(w, c.keep_pct);
    w.key("area_heights").begin_array();
    // A bad height is replaced, not skipped as a bad reference line is, because dropping it would
    // shift the heights after it: {2, NaN, 3} becomes {2, 1, 3}.
    for (const float h : c.area_heights) w.f32(finite_or(h, 1.0f));
    w.end_array();
    OSTRALE_WINDOW_XY_SETTINGS(OSTRALE_WRITE_SETTING)
    curves("xy_x_curves", c.xy_x_curves);
    OSTRALE_WINDOW_KIND_SETTINGS(OSTRALE_WRITE_SETTING)
#undef OSTRALE_WRITE_SETTING
    w.end_object();
}

// `out` is declared before the writer that fills it, so it outlives the writer.
std::string serialize_window_config(const WindowConfig& c, json::Style style) {
    std::string out;
    RecordWriter w(out, style);
    write_window_config(w, c);
    return out;
}

// ---- readers ----

Result<void> read_value(const json::Value& v, YLayout& out, const json::Reader& r) {
    // Receives the payload while `read_enum` runs, before it is known that the whole read
    // succeeds. The lambda captures this local by reference, so the variant array must be rebuilt
    // on each call and cannot be static like the field tables.
    Limits limits;
    const std::array<json::Variant, 6> variants{
        json::Variant{"SharedAuto", nullptr, {}},
        json::Variant{"SharedAutoVisible", nullptr, {}},
        json::Variant{"SharedFixed",
                      [&](const json::Value& payload, const json::Reader& rd) {
                          return read_limits(payload, "struct variant YLayout::SharedFixed", limits,
                                             rd);
                      },
                      "struct variant"},
        json::Variant{"Overlay", nullptr, {}},
        json::Variant{"Lanes", nullptr, {}},
        json::Variant{"Manual", nullptr, {}},
    };
    auto index = json::read_enum(v, "YLayout", variants, r);
    if (!index) return fail(index.error());
    // The position in `variants` becomes the kind, so the array must keep the order of
    // `kYLayoutNames`. "Lanes" is at index 4 and gives kind 4 with limits 0 and 1; only
    // SharedFixed, index 2, then takes the limits that were read.
    out = YLayout{static_cast<YLayout::Kind>(*index), 0.0, 1.0};
    if (out.kind == YLayout::SharedFixed) {
        out.min = limits.min;
        out.max = limits.max;
    }
    return ok();
}

// Works as the `YLayout` reader does, with the order of `kCurveYModeNames`: "AutoVisible" is index
// 1 and gets limits 0 and 1, while Fixed takes those of its payload.
Result<void> read_value(const json::Value& v, CurveYMode& out, const json::Reader& r) {
    Limits limits;
    const std::array<json::Variant, 3> variants{
        json::Variant{"AutoFull", nullptr, {}},
        json::Variant{"AutoVisible", nullptr, {}},
        json::Variant{"Fixed",
                      [&](const json::Value& payload, const json::Reader& rd) {
                          return read_limits(payload, "struct variant CurveYMode::Fixed", limits,
                                             rd);
                      },
                      "struct variant"},
    };
    auto index = json::read_enum(v, "CurveYMode", variants, r);
    if (!index) return fail(index.error());
    out = CurveYMode{static_cast<CurveYMode::Kind>(*index), 0.0, 1.0};
    if (out.kind == CurveYMode::Fixed) {
        out.min = limits.min;
        out.max = limits.max;
    }
    return ok();
}

Result<void> read_value(const json::Value& v, RefLine& out, const json::Reader& r) {
    double value = 0.0;
    const std::array<json::Variant, 4> variants{
        json::Variant{"Min", nullptr, {}},
        json::Variant{"Max", nullptr, {}},
        json::Variant{"Avg", nullptr, {}},
        json::Variant{"Custom",
                      [&](const json::Value& payload, const json::Reader& rd) {
                          // The payload is a bare number, not an object with named fields,
                          // matching what `write_ref_line` emits.
                          return json::read_value(payload, value, rd);
                      },
                      "newtype variant"},
    };
    auto index = json::read_enum(v, "RefLine", variants, r);
    if (!index) return fail(index.error());
    // "Avg" gives kind 2 with value 0, and a Custom payload of 12.5 gives kind 3 with value 12.5.
    out = RefLine{static_cast<RefLine::Kind>(*index), *index == RefLine::Custom ? value : 0.0};
    return ok();
}

// This and the readers below pass the same name array that `variant_name` uses, so a name added
// there is written and accepted alike. The string argument is the type's name, not a value to
// match.
Result<void> read_value(const json::Value& v, PlotKind& out, const json::Reader& r) {
    return read_unit_enum(v, out, "PlotKind", kPlotKindNames, r);
}
Result<void> read_value(const json::Value& v, CursorMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "CursorMode", kCursorModeNames, r);
}
Result<void> read_value(const json::Value& v, ValueMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "ValueMode", kValueModeNames, r);
}
Result<void> read_value(const json::Value& v, XAxis& out, const json::Reader& r) {
    return read_unit_enum(v, out, "XAxis", kXAxisNames, r);
}
Result<void> read_value(const json::Value& v, SegMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "SegMode", kSegModeNames, r);
}
Result<void> read_value(const json::Value& v, XyMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "XyMode", kXyModeNames, r);
}
Result<void> read_value(const json::Value& v, XyMarker& out, const json::Reader& r) {
    return read_unit_enum(v, out, "XyMarker", kXyMarkerNames, r);
}
Result<void> read_value(const json::Value& v, PsdWindow& out, const json::Reader& r) {
    return read_unit_enum(v, out, "PsdWindow", kPsdWindowNames, r);
}
Result<void> read_value(const json::Value& v, TrendStat& out, const json::Reader& r) {
    return read_unit_enum(v, out, "TrendStat", kTrendStatNames, r);
}
Result<void> read_value(const json::Value& v, ButtonStyle& out, const json::Reader& r) {
    return read_unit_enum(v, out, "ButtonStyle", kButtonStyleNames, r);
}

// Wraps the template in a function with a fixed signature that the window's field table can refer
// to. It has to accept null, which `write_rect` emits for a missing rectangle.
Result<void> read_rect(const json::Value& v, std::optional<std::array<float, 4>>& out,
                       const json::Reader& r) {
    return read_optional_fixed_array(v, out, r);
}

Result<void> read_value(const json::Value& v, CurveConfig& out, const json::Reader& r) {
    using C = CurveConfig;
    // The size is stated, so adding a field means raising the 12 as well. The table is static
    // because it holds only names, member pointers and a lambda without captures, nothing tied to
    // one call.
    static const std::array<json::Field<C>, 12> fields{
        json::field("channel", &C::channel),
        field_with(
            "color", &C::color,
            [](const json::Value& e, std::array<std::uint8_t, 4>& a, const json::Reader& rd) {
                return read_fixed_array(e, a, rd);
            },
            false),
        json::field("filter", &C::filter),
        json::field("y_mode", &C::y_mode, true),
        json::field("hidden", &C::hidden, true),
        json::field("shift_x", &C::shift_x, true),
        json::field("ref_lines", &C::ref_lines, true),
        json::field("area", &C::area, true),
        json::field("man_top", &C::man_top, true),
        json::field("man_bottom", &C::man_bottom, true),
        json::field("best_fit", &C::best_fit),
        json::field("x_axis", &C::x_axis, true),
    };
    // Starts from a default record instead of `out`, so nothing left in `out` from an earlier use
    // can mix with the values read.
    C c;
    if (auto res = json::read_record<C>(v, c, "struct CurveConfig", fields, r); !res) return res;
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, WindowConfig& out, const json::Reader& r) {
    using W = WindowConfig;
// Unlike the writer's macro this one ignores `init`: a setting's starting value is the one that `W
// c` gives it. The trailing comma lets each table expand to any number of array elements.
#define OSTRALE_SETTING_FIELD(type, name, init) json::field(#name, &W::name, true),
    // The array has no stated size because the three settings tables decide how many elements it
    // gets.
    static const json::Field<W> fields[] = {
        json::field("title", &W::title),
        json::field("y_layout", &W::y_layout),
        field_with("curves", &W::curves, read_curves, false),
        json::field("kind", &W::kind, true),
        field_with("rect", &W::rect, read_rect, true),
        OSTRALE_WINDOW_VIEW_SETTINGS(OSTRALE_SETTING_FIELD)
            json::field("corner_cfg", &W::corner_cfg),
        json::field("seg_mode", &W::seg_mode),
        json::field("seg_step_m", &W::seg_step_m),
        json::field("keep_pct", &W::keep_pct),
        json::field("area_heights", &W::area_heights, true),
        OSTRALE_WINDOW_XY_SETTINGS(OSTRALE_SETTING_FIELD)
            field_with("xy_x_curves", &W::xy_x_curves, read_curves, true),
        OSTRALE_WINDOW_KIND_SETTINGS(OSTRALE_SETTING_FIELD)};
#undef OSTRALE_SETTING_FIELD
    // Same scheme as for a curve: an error in any part of the window, including one of its curves,
    // returns before `out` is touched.
    W c;
    if (auto res = json::read_record<W>(v, c, "struct WindowConfig", fields, r); !res) return res;
    out = std::move(c);
    return ok();
}
