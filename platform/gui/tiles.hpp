// Our tile container: draws a tree of tiles (panes, tabs, side-by-side and stacked splits, grids)
// into a rectangle of the current window, with a behaviour object that draws each pane and names
// it, splitter handles between the children of a split, and dragging a pane onto another (a drop
// preview shows where it will land). The container owns no tree: it reads a TileLayout each frame
// and gives back what the user did as actions for the owner to apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/painter.hpp"

namespace platform {

enum class TileKind : std::uint8_t { Pane, Tabs, Horizontal, Vertical, Grid };
enum class TileDrop : std::uint8_t { Left, Right, Top, Bottom, Center };

// One tile as the container sees it.
struct TileNode {
    std::uint32_t id = 0;
    TileKind kind = TileKind::Pane;
    std::vector<std::uint32_t> children;  // containers
    std::vector<float> shares;            // Horizontal, Vertical: fractions (equal when missing)
    std::optional<std::uint32_t> active;  // Tabs: the child shown (the first when none)
    std::uint32_t grid_columns = 0;       // Grid: 0 = ⌈√n⌉
};

struct TileLayout {
    std::optional<std::uint32_t> root;
    std::vector<TileNode> nodes;

    const TileNode* node(std::uint32_t id) const;
};

// What the container asks of its owner. Slots without an override keep the default behaviour.
class TileBehaviour {
  public:
    virtual ~TileBehaviour() = default;
    // Draws a pane's content inside its child window of `rect`; returns true when the user began
    // dragging the pane (typically from its header).
    virtual bool pane_ui(std::uint32_t tile, const Rect& rect) = 0;
    // The pane's title on a tab.
    virtual std::string pane_tab_title(std::uint32_t tile) = 0;
    // Space between tiles, points.
    virtual float gap() const { return 4.0f; }
    // Width of a splitter handle, points.
    virtual float splitter_width() const { return 6.0f; }
};

// What the user did this frame.
struct TileAction {
    enum Kind : std::uint8_t { Activate, Resize, Move };
    Kind kind = Activate;
    std::uint32_t container = 0;  // Activate, Resize
    std::uint32_t child = 0;      // Activate: the tab clicked
    std::vector<float> shares;    // Resize: the split's new shares
    std::uint32_t moved = 0;      // Move: the pane dropped
    std::uint32_t target = 0;     // Move: the tile it was dropped on
    TileDrop zone = TileDrop::Center;

    friend bool operator==(const TileAction&, const TileAction&) = default;
};

// A tile on screen with its rectangle.
struct ShownTile {
    std::uint32_t tile = 0;
    Rect rect;
};

struct TilesResult {
    std::vector<TileAction> actions;
    std::vector<ShownTile> shown;  // every visible tile, depth first from the root
};

// The zone of a rectangle a point lies in: the middle half of each side is the centre, the rest
// goes to the nearest edge.
TileDrop drop_zone(const Rect& rect, ImVec2 p);
// The part of the rectangle a drop in that zone would take (half of it, or all for the centre).
Rect drop_preview(const Rect& rect, TileDrop zone);

// Draws the layout into `area` (screen points) of the current window. `id` keeps the container's
// drag state apart from other containers (a tree's identifier).
TilesResult show_tiles(std::uint64_t id, const TileLayout& layout, const Rect& area,
                       TileBehaviour& behaviour);
// The same into `result` (its lists cleared first, their storage kept).
void show_tiles(std::uint64_t id, const TileLayout& layout, const Rect& area,
                TileBehaviour& behaviour, TilesResult& result);

}  // namespace platform
