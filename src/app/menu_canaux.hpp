// The Channels menu: the computed channels, the windows of the fusion, the GNSS correction, the
// track geo-reference, the elevation, the virtual channels, the aliases and the glossary.
#pragma once

#include <vector>

#include "app/barre_menus.hpp"

enum class ChannelsEntry : int {
    Distance,
    GpsAccelerations,
    GpsPositionMetres,  // the entry of the "Position GPS" submenu
    DeltaTime,
    DeltaGps,
    Fusion,
    GnssCorrection,
    Georeference,
    VirtualChannels,
    FunctionReference,
    Aliases,
    Glossary,
};

// The plain entries in menu order (the GPS position entry is its submenu's). `has_session`: the
// main session slot holds one; the delta entries also need comparison mode.
std::vector<MenuEntry> channels_menu_entries(const App& app, bool has_session);
// Carries out one entry: a computed channel runs at once, a window gets its open flag.
void channels_menu_act(ChannelsEntry entry, App& app);
// The menu's content, inside the open menu. A click on an enabled entry closes the whole menu.
void computed_channels_menu(bool has_session, App& app, bool has_position_source);
