// The Channels menu: the computed channels, the windows of the fusion, the GNSS correction, the
// track geo-reference, the elevation, the virtual channels, the aliases and the glossary.
#pragma once

#include "app/barre_menus.hpp"

// The menu's content, inside the open menu: its rows (commands.hpp), with the "Position GPS" and
// engine-speed submenus before the delta time and the altitude row before the virtual channels.
// A click on an enabled row closes the whole menu.
void computed_channels_menu(bool has_session, App& app, bool has_position_source);
