// The plot window and curve records of the workspace file (`WindowConfig`, `CurveConfig`), the
// enumerations they hold (those the plot modules share are in plots/curve_records.hpp; and
// `ButtonStyle` of the appearance settings), and their JSON forms.
// One record serves every window kind (window_kinds.hpp); each kind uses the keys that concern it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/dsp.hpp"
#include "signal/fourier.hpp"  // PsdWindow
#include "signal/fusion_records.hpp"
#include "session/record_json.hpp"
#include "plots/curve_records.hpp"
#include "views/view_records.hpp"

// ---- enumerations ----
// Unit variants are written as their name in a string; variants with data as an object whose one
// key is the name. Names match exactly, case included; none has an older name.

// How resting buttons are drawn (key `buttons` of the appearance settings).
enum class ButtonStyle : std::uint8_t { Filled, Hairline };

// The variant names, in declaration order.
std::string_view variant_name(YLayout::Kind k);
std::string_view variant_name(CurveYMode::Kind k);
std::string_view variant_name(RefLine::Kind k);
std::string_view variant_name(PlotKind k);
std::string_view variant_name(CursorMode m);
std::string_view variant_name(ValueMode m);
std::string_view variant_name(XAxis a);
std::string_view variant_name(SegMode m);
std::string_view variant_name(XyMode m);
std::string_view variant_name(XyMarker m);
std::string_view variant_name(PsdWindow w);
std::string_view variant_name(TrendStat s);
std::string_view variant_name(ButtonStyle s);

// ---- the window settings table ----
// The window settings that a live window and its record hold alike, each declared once as
// X(type, name, value of a new window) and expanded into both records, the writer, the reader
// and the copy between them. Three runs, in record order (OSTRALE_WINDOW_VIEW_SETTINGS and
// OSTRALE_WINDOW_XY_SETTINGS in plots/curve_records.hpp, OSTRALE_WINDOW_KIND_SETTINGS in
// views/view_records.hpp); the record's other keys (the title, the curves, the placement and the
// optional segment settings) sit between them.
// Every run, in record order.
#define OSTRALE_WINDOW_PLAIN_SETTINGS(X) \
    OSTRALE_WINDOW_VIEW_SETTINGS(X) OSTRALE_WINDOW_XY_SETTINGS(X) OSTRALE_WINDOW_KIND_SETTINGS(X)

// Copies every setting of the table from one record to the other (a live window or a record,
// in either direction).
template <class From, class To>
void copy_plain_settings(const From& f, To& t) {
#define OSTRALE_COPY_SETTING(type, name, init) t.name = f.name;
    OSTRALE_WINDOW_PLAIN_SETTINGS(OSTRALE_COPY_SETTING)
#undef OSTRALE_COPY_SETTING
}

// ---- records ----

// One curve of a plot window. Initialisers are the values of absent keys (`channel`, `color` and
// `filter` are required).
struct CurveConfig {
    std::string channel;                              // empty: bound to no channel
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};  // red, green, blue, alpha
    Filter filter;
    CurveYMode y_mode;
    bool hidden = false;
    double shift_x = 0.0;  // seconds
    std::vector<RefLine> ref_lines;
    std::uint64_t area = 0;  // window area, 0 = top
    float man_top = 0.0f;    // Manual layout band, fractions of the plot height from its top
    float man_bottom = 1.0f;
    std::optional<std::uint64_t> best_fit;  // polynomial degree of an X/Y fit
    std::uint64_t x_axis = 0;               // index into the window's xy_x_curves

    friend bool operator==(const CurveConfig&, const CurveConfig&) = default;
};

// One plot window. Initialisers are the values of absent keys (`title`, `y_layout` and `curves`
// are required).
struct WindowConfig {
    std::string title;
    YLayout y_layout;
    std::vector<CurveConfig> curves;
    PlotKind kind = PlotKind::Time;
    std::optional<std::array<float, 4>> rect;  // x, y, width, height, fractions of the area
    OSTRALE_WINDOW_VIEW_SETTINGS(OSTRALE_DECLARE_SETTING)
    std::optional<CornerConfig> corner_cfg;
    std::optional<SegMode> seg_mode;
    std::optional<double> seg_step_m;
    std::optional<double> keep_pct;
    std::vector<float> area_heights;
    OSTRALE_WINDOW_XY_SETTINGS(OSTRALE_DECLARE_SETTING)
    std::vector<CurveConfig> xy_x_curves;
    OSTRALE_WINDOW_KIND_SETTINGS(OSTRALE_DECLARE_SETTING)

    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// ---- JSON ----

// Writers: one object, every key in declaration order, unset optional values as null. What a
// reader would refuse is never written: a plain number that is not finite is written as its
// absent value (the limits of a fixed scale as 0 and 1), a `rect` with a non-finite element as
// null (no placement), a non-finite `area_heights` element as 1, and a Custom reference line at a
// non-finite value is left out.
void write_y_layout(RecordWriter& w, const YLayout& l);
void write_curve_y_mode(RecordWriter& w, const CurveYMode& m);
void write_ref_line(RecordWriter& w, const RefLine& l);
void write_curve_config(RecordWriter& w, const CurveConfig& c);
void write_window_config(RecordWriter& w, const WindowConfig& c);
// A rectangle of four floats, or null when unset or when an element is not finite.
void write_rect(RecordWriter& w, const std::optional<std::array<float, 4>>& rect);
std::string serialize_window_config(const WindowConfig& c,
                                    json::Style style = json::Style::Compact);

// Readers (JSON reader's texts; the records' names "struct WindowConfig", "struct CurveConfig",
// "struct variant YLayout::SharedFixed", "struct variant CurveYMode::Fixed"). Records come as an
// object or as the array of their values in key order; keys in any order, unknown keys skipped,
// a key given twice refused. A bare "SharedFixed", "Fixed" or "Custom" is refused; the fields of
// SharedFixed and Fixed come as an object (both required, others skipped) or as [min, max].
Result<void> read_value(const json::Value& v, YLayout& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, CurveYMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, RefLine& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, PlotKind& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, CursorMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ValueMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, XAxis& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, SegMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, XyMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, XyMarker& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, PsdWindow& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, TrendStat& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ButtonStyle& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, CurveConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, WindowConfig& out, const json::Reader& r);
// An optional rectangle of exactly four numbers (null: none).
Result<void> read_rect(const json::Value& v, std::optional<std::array<float, 4>>& out,
                       const json::Reader& r);
