// The shell's side of the map windows: the lines picked on the map taken into the lap settings,
// the terrain altitude channel requested on the main session from the Channels menu, and its job
// polled once a frame.
#pragma once

#include "map/elevation.hpp"

struct App;

// Starts the download from `source` on the main session, replacing a job still running (its
// answer is dropped). Without a session nothing happens; without position channels the status
// message says so and no job starts.
void request_terrain_altitude(App& app, DemSource source);

// Whether an altitude job is running.
bool elevation_running(const App& app);

// The Channels menu's row (map/ui/altitude_terrain): a source clicked is requested.
void elevation_menu_row(bool enabled, App& app);

// Once a frame, never waiting: heights received become the main session's computed channel
// `altitude` and `App.data.elevation_values`, an error goes to the warning line; while the job
// runs, a new frame is asked for in 150 ms.
void poll_elevation_job(App& app);

// After the map: the gate picked on it becomes the lap gate (laps and sectors recomputed), the
// split line picked on it joins the split lines.
void take_picked_lines(App& app);
