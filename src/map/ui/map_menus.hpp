// The title row of the map window and its menus: close, maximize, fit, follow the car, corners,
// the background, and the settings (position channels, car and slip, corner detection, the
// channel and scale that colour the track).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/data.hpp"
#include "map/map_window.hpp"
#include "session/session.hpp"

// The text of a position source kind; "?" for none.
std::string_view position_source_label(std::optional<PositionSourceKind> kind);
// The kind of the session's first ranked position source whose latitude is `lat`.
std::optional<PositionSourceKind> position_source_kind(const SessionData& session,
                                                       std::string_view lat);

// Changes the settings menu made in one frame.
struct MapMenuFlags {
    bool channels_changed = false;
    bool picked_by_hand = false;
    bool colour_changed = false;
};
// What the flags do after the menu: a hand pick stops the automatic choice; new channels
// rebuild the track (and the map fits itself again); a new colour rebuilds it where it is.
void apply_map_menu_flags(MapView& view, const SessionData* session, const MapMenuFlags& flags);

// Keeps a corner setting inside its range; true when the value changed.
bool clamp_corner_setting(double& value, double lo, double hi);

// The title row, drawn at the cursor across `width` points.
void map_title_menu(MapView& view, const SessionData* session, float width);
void map_settings_menu(MapView& view, const SessionData* session, MapMenuFlags& flags);
void map_background_menu(MapBackground& background);
