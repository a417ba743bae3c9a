// The mini-map window: the track's outline and the cars at the cursor, without tiles, anchored to
// the bottom-right corner of the screen (the work area above the status bar), with a transparent
// mode in which only the track shows.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "map/map_window.hpp"
#include "map/minimap.hpp"

class App;

// Refreshes the outline, then, while `open`, draws the window and applies the user's actions to
// the state. `now` is the repaint clock's time in seconds (platform::clock_s), which times the
// transparent frame.
void show_minimap(MinimapState& state, const SessionData* session, std::string_view lat,
                  std::string_view lng, std::span<const CarMarker> markers, double now);

// resolve_position_source of `session`, found again only when the session, its channel count or
// the application's values counter changes (kept in app.kept_position_source with whether the
// session has a position source at all).
const std::pair<std::string, std::string>& kept_position_source(const App& app,
                                                                const SessionData& session);

// What the mini-map shows this frame: the position channels (the map view's, else the active
// session's first position source, else gps_lat/gps_lng) and, in `markers` (emptied first), one
// marker per compared lap in comparison mode; without any, the active session's car at the
// cursor (shifted by the comparison shift in comparison mode) in the palette's colour 42; none
// without a position.
std::pair<std::string, std::string> minimap_inputs(const App& app,
                                                   std::vector<CarMarker>& markers);

// The application's call while the mini-map is open: show_minimap on the active session with
// minimap_inputs.
void minimap_step(App& app);
