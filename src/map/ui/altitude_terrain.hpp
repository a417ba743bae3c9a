// The application's side of the terrain altitude channel: the Channels menu's source submenu and
// its running row, the request on the main session, and the per-frame poll of the job.
#pragma once

#include "map/elevation.hpp"

struct App;

// Starts the download from `source` on the main session, replacing a job still running (its
// answer is dropped). Without a session nothing happens; without position channels the status
// message says so and no job starts.
void request_terrain_altitude(App& app, DemSource source);

// Whether an altitude job is running.
bool elevation_running(const App& app);

// The Channels menu's row: the submenu "Altitude (terrain)" / "Elevation (terrain)" with its
// sources (greyed when `enabled` is false), or the disabled running row while a job runs. A
// click on a source requests it and closes the whole menu.
void elevation_menu_row(bool enabled, App& app);

// The body of that submenu: its heading and one entry per source.
void elevation_source_menu(App& app);

// Once a frame, never waiting: heights received become the main session's computed channel
// `altitude` and `App.data.elevation_values`, an error goes to the warning line; while the job
// runs, a new frame is asked for in 150 ms.
void poll_elevation_job(App& app);
