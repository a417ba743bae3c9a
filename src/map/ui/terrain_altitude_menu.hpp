// The terrain altitude channel in the Channels menu: the source submenu and its running row. What
// a click asks for is carried out by the shell (app/map_windows: the request on the main session
// and the per-frame poll of the job).
#pragma once

#include <optional>

#include "map/elevation.hpp"

// The Channels menu's row: the submenu "Altitude (terrain)" / "Elevation (terrain)" with its
// sources (greyed when `enabled` is false), or the disabled running row while `running`. The
// source clicked, if any (the toolkit closes the whole menu on the click).
std::optional<DemSource> elevation_menu_choice(bool enabled, bool running);

// The body of that submenu: its heading and one entry per source; the source clicked, if any.
std::optional<DemSource> elevation_source_choice();
