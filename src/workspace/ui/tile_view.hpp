// The bridge between a tab's tile tree (tile_tree.hpp) and the tile container that draws it
// (platform/gui/tiles.hpp): the tree as the container reads it, and the container's actions
// applied to the tree.
#pragma once

#include <imgui.h>

#include "platform/gui/tiles.hpp"
#include "workspace/tile_tree.hpp"

// The tree's tiles as the container's nodes, the root first.
platform::TileLayout tile_layout(const TileTree& tree);
// The same written over `out`, its storage reused.
void tile_layout(const TileTree& tree, platform::TileLayout& out);

// Applies what the user did in the container: a tab shown, a split's shares, a pane dropped on
// another. False when the tree refused it (a tile gone meanwhile).
bool apply_tile_action(TileTree& tree, const platform::TileAction& action);

// The focused pane's outline over the tiles: its rectangle shrunk by 1 point, stroked 2 points
// wide, corners rounded by 4 points.
void outline_focused_pane(ImDrawList* list, const platform::Rect& pane, ImU32 colour);
