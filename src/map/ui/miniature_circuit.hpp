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

// Refreshes the outline, then, while `open`, draws the window and applies the user's actions to
// the state. `now` is the repaint clock's time in seconds (platform::clock_s), which times the
// transparent frame; the window stays above the `status_bar_height` kept at the bottom of the
// work area.
void show_minimap(MinimapState& state, const SessionData* session, std::string_view lat,
                  std::string_view lng, std::span<const CarMarker> markers, double now,
                  float status_bar_height);
