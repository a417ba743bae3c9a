// The tab record of the workspace file (`TabConfig`): a tab's title, its plot windows and the
// settings of its map window, with the map's background enumeration and the JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "signal/fusion_records.hpp"
#include "map/map_window.hpp"
#include "windows/plot_records.hpp"
#include "session/record_json.hpp"

// The background of a map window (MapBackground, map_window.hpp), written "Plan", "Satellite",
// "Aucun".
std::string_view variant_name(MapBackground b);

// One tab. Initialisers are the values of absent keys; no key is required.
struct TabConfig {
    std::string name;  // blank: shown as "Panneau n" / "Panel n"
    std::vector<WindowConfig> windows;
    bool map_open = false;
    std::optional<std::array<float, 4>> map_rect;  // floating placement, fractions of the area
    std::optional<std::string> map_lat;            // picked by hand, used with map_gps_manual
    std::optional<std::string> map_lng;
    bool map_gps_manual = false;
    bool map_car = true;  // silhouette (else a dot)
    std::optional<std::string> map_slip;
    std::optional<double> map_slip_sign;
    std::optional<std::string> map_color;
    std::optional<bool> map_color_auto;
    std::optional<double> map_color_lo;
    std::optional<double> map_color_hi;
    std::optional<bool> map_corners;
    std::optional<CornerConfig> map_corner_cfg;
    std::optional<MapBackground> map_background;

    friend bool operator==(const TabConfig&, const TabConfig&) = default;
};

// One object, every key in declaration order, unset optional values as null; a `map_rect` with a
// non-finite element as null, a non-finite optional number as null (unset).
void write_tab_config(RecordWriter& w, const TabConfig& t);
std::string serialize_tab_config(const TabConfig& t, json::Style style = json::Style::Compact);

// Reads a tab from an object or from the array of its values in key order; keys in any order,
// unknown keys skipped, a key given twice refused, null and absence alike for the optional keys.
// Texts name "struct TabConfig"; the background names match exactly.
Result<void> read_value(const json::Value& v, MapBackground& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, TabConfig& out, const json::Reader& r);
