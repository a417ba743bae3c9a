// The mini-map window: the track's outline and the cars at the cursor, without tiles, anchored to
// the screen's bottom-right corner, with a transparent mode in which only the track shows.
#pragma once

#include <span>
#include <string_view>

#include "map_window.hpp"
#include "workspace.hpp"

struct App;

// Refreshes the outline, then, while `open`, draws the window and applies the user's actions to
// the state. `now` is the repaint clock's time in seconds (platform::clock_s), which times the
// transparent frame.
void show_minimap(MinimapState& state, const SessionData* session, std::string_view lat,
                  std::string_view lng, std::span<const CarMarker> markers, double now);

// The application's call while the mini-map is open: the active session, its first position
// source, and the markers (one per compared lap with headings in comparison mode, else the car at
// the cursor in the accent colour, none without a position).
void minimap_step(App& app);
