// The shell's side of the map windows: the mini-map's inputs from the App and its call, the lines
// picked on the map taken into the lap settings,
// the terrain altitude channel requested on the main session from the Channels menu, and its job
// polled once a frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "map/elevation.hpp"
#include "map/ui/miniature_circuit.hpp"

class App;

// Starts the download from `source` on the main session, replacing a job still running (its
// answer is dropped). Without a session nothing happens; without position channels the status
// message says so and no job starts.
void request_terrain_altitude(App& app, DemSource source);

// Whether an altitude job is running.
bool elevation_running(const App& app);

// The Channels menu's row (map/ui/terrain_altitude_menu): a source clicked is requested.
void elevation_menu_row(bool enabled, App& app);

// Once a frame, never waiting: heights received become the main session's computed channel
// `altitude` and `App.data.elevation_values`, an error goes to the warning line; while the job
// runs, a new frame is asked for in 150 ms.
void poll_elevation_job(App& app);

// After the map: the gate picked on it becomes the lap gate (laps and sectors recomputed), the
// split line picked on it joins the split lines.
void take_picked_lines(App& app);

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
