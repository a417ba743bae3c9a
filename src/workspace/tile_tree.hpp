// The tile tree of a tab in tiles mode: panes (a plot window, the map, a video lane) held in
// containers (tabs, side-by-side or stacked splits, grids), with the operations the tile
// container and the keyboard use on it (build as a grid, split, move, close, pick the active tab
// of a tabs container), the panes on screen, the pane list of a tab with its view filter and
// maximised pane, and the keyboard focus between panes. Headless: drawing is platform/gui/tiles.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The content of one tile.
struct Pane {
    enum Kind : std::uint8_t { Plot, Map, Video };
    Kind kind = Plot;
    std::uint64_t id = 0;  // the plot window's identifier, the video lane's; 0 for the map

    static Pane plot(std::uint64_t window) { return {Plot, window}; }
    static Pane map() { return {Map, 0}; }
    static Pane video(std::uint64_t lane) { return {Video, lane}; }

    friend bool operator==(const Pane&, const Pane&) = default;
};

using TileId = std::uint32_t;

enum class ContainerKind : std::uint8_t { Tabs, Horizontal, Vertical, Grid };

// Where a tile is dropped on another: beside it (the target's container gets a split in that
// direction when it is not one already) or into it as a tab.
enum class DropZone : std::uint8_t { Left, Right, Top, Bottom, Center };

// One tile: a pane, or a container of tiles.
struct Tile {
    std::optional<Pane> pane;  // set: a pane; none: a container
    ContainerKind kind = ContainerKind::Grid;
    std::vector<TileId> children;
    std::vector<float> shares;       // Horizontal and Vertical: each child's fraction, sum 1
    std::optional<TileId> active;    // Tabs: the child shown
    std::uint32_t grid_columns = 0;  // Grid: 0 = ⌈√n⌉
};

class TileTree {
  public:
    // A tree of one grid whose children are one pane tile each, in order (no root without panes).
    static TileTree grid(std::uint64_t tree_id, std::span<const Pane> panes);

    std::uint64_t id() const { return id_; }
    std::optional<TileId> root() const { return root_; }
    const Tile* tile(TileId t) const;
    std::optional<TileId> parent(TileId t) const;
    // The tile holding this pane.
    std::optional<TileId> find(const Pane& pane) const;
    // Every pane of the tree, depth first.
    std::vector<Pane> panes() const;

    // Puts a new pane beside `target` (Left/Right: side by side, Top/Bottom: stacked), splitting
    // the target's place in two equal shares; Center makes a tabs container of the two with the
    // new pane active. False when the target does not exist or the pane is already in the tree.
    bool split(TileId target, Pane pane, DropZone zone);
    // Takes a tile out of its place and drops it on `target` by the same rule. False when either
    // does not exist, when they are one tile, or when the target lies inside the moved tile.
    bool move(TileId moved, TileId target, DropZone zone);
    // Removes a tile with everything in it; a container left with one child is replaced by that
    // child, an empty one is removed, and the shares of the others grow to fill the place.
    bool remove(TileId t);
    // Removes the tile of a pane.
    bool close(const Pane& pane);
    // Shows one child of a tabs container.
    bool set_active(TileId container, TileId child);
    // Sets the shares of a split (normalised to sum 1; refused when their count differs or one
    // is not positive).
    bool set_shares(TileId container, std::span<const float> shares);

    // Whether the tile is on screen: the root is; the children of a tabs container only when
    // active (the first when none is set); every child of the other containers.
    bool is_visible(TileId t) const;
    // The tiles on screen, depth first from the root.
    std::vector<TileId> visible_tiles() const;

    // The grid's column count for n children.
    static std::uint32_t grid_columns(std::size_t n, std::uint32_t wanted);

  private:
    TileId add(Tile t);
    void replace_child(TileId parent, TileId old_child, TileId new_child);
    void detach(TileId t);
    void simplify(TileId container);
    bool contains(TileId outer, TileId inner) const;
    bool drop(TileId moved, TileId target, DropZone zone);
    void collect_visible(TileId t, std::vector<TileId>& out) const;

    std::uint64_t id_ = 0;
    std::optional<TileId> root_;
    std::map<TileId, Tile> tiles_;
    TileId next_ = 1;
};

// Which panes a tiles-mode tab shows: 0 all; 1 plot panes; 2 video panes; 3 the map; 4 and
// above all but the map.
using ViewFilter = std::uint8_t;

// The panes of a tab: one Plot per window in order, the Map when there is one, one Video per lane
// in order; reduced by the filter unless that leaves nothing; then, with a maximised pane, that
// pane alone when it is in the list, else the maximised state ends (`maximised` is cleared).
std::vector<Pane> build_pane_list(std::span<const std::uint64_t> windows, bool has_map,
                                  std::span<const std::uint64_t> lanes, ViewFilter filter,
                                  std::optional<Pane>& maximised);
// The same written over `out`, its storage reused.
void build_pane_list(std::span<const std::uint64_t> windows, bool has_map,
                     std::span<const std::uint64_t> lanes, ViewFilter filter,
                     std::optional<Pane>& maximised, std::vector<Pane>& out);

// Keeps the tab's tree when it was built for exactly these panes (same kinds and identifiers, in
// order), else replaces it by a grid of them and records them as the tab's pane list. The tree's
// identifier comes from "tiles" and the tab's index.
void prepare_tile_tree(std::optional<TileTree>& tree, std::vector<Pane>& tree_panes,
                       std::span<const Pane> panes, std::size_t tab_index);
std::uint64_t tile_tree_id(std::size_t tab_index);

// A visible pane with its screen rectangle.
struct PaneRect {
    Pane pane;
    float left = 0, top = 0, right = 0, bottom = 0;
};

enum class Arrow : std::uint8_t { Left, Right, Up, Down };

// The focused pane after the tiles are drawn: kept when visible, else the first visible pane,
// else none.
std::optional<Pane> settle_focus(const std::optional<Pane>& focused,
                                 std::span<const PaneRect> visible);
// Alt with an arrow: the visible pane whose centre lies more than 1 point ahead along the arrow
// with the smallest distance along the axis plus half the distance across it; the focused pane
// itself when there is none.
std::optional<Pane> move_focus(const std::optional<Pane>& focused,
                               std::span<const PaneRect> visible, Arrow arrow);
// Alt with Enter: maximises the focused pane when none is, else ends the maximised state.
void toggle_maximised(std::optional<Pane>& maximised, const std::optional<Pane>& focused);
