// The live workspace of the main window: its tabs (the live one's windows, map and tile tree
// apart from the stashed ones'), the shared cursor and the arrangement of the central area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "map/map_window.hpp"
#include "map/minimap.hpp"
#include "platform/gui/plot_area.hpp"
#include "windows/plot_window.hpp"
#include "workspace/floating.hpp"
#include "workspace/tile_tree.hpp"

// One workspace tab: its name, and its windows, map and tile tree (with the panes the tree was
// built for) while another tab is the live one.
struct TabRecord {
    std::string name;
    std::vector<PlotWindow> windows;
    std::optional<MapView> map;
    std::optional<TileTree> tile_tree;
    std::vector<Pane> tile_panes;
};

// The live tab and the stashed ones, the shared cursor and the arrangement of the central area.
struct Workspace {
    std::vector<TabRecord> tabs;
    std::size_t active_tab = 0;
    // The tab whose name is being edited, the edited text and the field's focus request.
    std::optional<std::size_t> tab_rename;
    std::string tab_rename_text;
    bool tab_rename_focus = false;
    double cursor_time = 0.0;
    // The visible period of the first linked time window, which the other window kinds follow.
    std::optional<std::pair<double, double>> follow_period;
    std::vector<PlotWindow> plot_windows;  // the live windows of the active tab
    std::vector<PlotWindow> floating_windows;
    std::optional<MapView> map;  // the live tab's map view
    std::uint64_t window_counter = 0;
    platform::PlotLinks plot_links;  // the x ranges the linked time windows share
    bool lap_strip_open = true;
    std::uint8_t layout_preset = 0;  // LayoutPreset: the kinds of pane the tiles show
    // What the side panes of this frame took of the work area, points: the channel list at the
    // left, the comparison tree at the right, the lap strip at the bottom (above the status bar).
    float pane_left = 0.0f, pane_right = 0.0f, pane_bottom = 0.0f;
    float pane_dock = 0.0f;  // the fusion dock, right of the channel list
    bool tiles_mode = true;
    FloatingState floating;  // the previous central area and the pending grid (mosaic_frames)
    // The active tab's tile tree and the panes it was built for, the focused and maximised panes.
    std::optional<TileTree> tile_tree;
    std::vector<Pane> tile_panes;
    std::optional<Pane> focused_pane;
    std::optional<Pane> maximised_pane;
    MinimapState minimap;  // kept for the workspace whether or not the window is drawn
};
