// The tile tree as the tile container reads it, and the container's actions on the tree.
#include "workspace/ui/tile_view.hpp"

namespace {

// A tile that holds a pane is reported as a Pane whatever its container kind says. Grid leaves the
// switch for the last return, which also takes a value outside the enumeration.
platform::TileKind kind_of(const Tile& t) {
    if (t.pane) return platform::TileKind::Pane;
    switch (t.kind) {
        case ContainerKind::Tabs:
            return platform::TileKind::Tabs;
        case ContainerKind::Horizontal:
            return platform::TileKind::Horizontal;
        case ContainerKind::Vertical:
            return platform::TileKind::Vertical;
        case ContainerKind::Grid:
            break;
    }
    return platform::TileKind::Grid;
}

// Center shares the last return with a value outside the enumeration, so an unexpected zone counts
// as a drop in the middle.
DropZone zone_of(platform::TileDrop d) {
    switch (d) {
        case platform::TileDrop::Left:
            return DropZone::Left;
        case platform::TileDrop::Right:
            return DropZone::Right;
        case platform::TileDrop::Top:
            return DropZone::Top;
        case platform::TileDrop::Bottom:
            return DropZone::Bottom;
        case platform::TileDrop::Center:
            break;
    }
    return DropZone::Center;
}

// The nodes from `id` down, written over out.nodes from `n` on (their lists' storage reused).
void add_nodes(const TileTree& tree, TileId id, platform::TileLayout& out, std::size_t& n) {
    // An id the tree does not hold adds no node and leaves `n` as it was.
    const Tile* t = tree.tile(id);
    if (!t) return;
    if (n == out.nodes.size()) out.nodes.emplace_back();
    // This reference points into out.nodes, which the recursion below can grow and so reallocate.
    // Fill every field of the node before going down to the children, and do not use it
    // afterwards.
    platform::TileNode& node = out.nodes[n++];
    node.id = id;
    node.kind = kind_of(*t);
    node.children.assign(t->children.begin(), t->children.end());
    node.shares.assign(t->shares.begin(), t->shares.end());
    node.active = t->active;
    node.grid_columns = t->grid_columns;
    // Each child's whole branch comes before the next child: a root 1 with children 2 and 3, where
    // 2 holds 4, is written as 1, 2, 4, 3.
    for (TileId c : t->children) add_nodes(tree, c, out, n);
}

}  // namespace

platform::TileLayout tile_layout(const TileTree& tree) {
    platform::TileLayout out;
    tile_layout(tree, out);
    return out;
}

void tile_layout(const TileTree& tree, platform::TileLayout& out) {
    out.root = tree.root();
    std::size_t n = 0;
    if (tree.root()) add_nodes(tree, *tree.root(), out, n);
    // Cuts the nodes left over from a larger earlier layout; a tree without a root gives an empty
    // list.
    out.nodes.resize(n);
}

bool apply_tile_action(TileTree& tree, const platform::TileAction& a) {
    switch (a.kind) {
        case platform::TileAction::Activate:
            return tree.set_active(a.container, a.child);
        case platform::TileAction::Resize:
            return tree.set_shares(a.container, a.shares);
        case platform::TileAction::Move:
            return tree.move(a.moved, a.target, zone_of(a.zone));
    }
    // Reached only with a kind outside the enumeration, which counts as refused.
    return false;
}

void outline_focused_pane(ImDrawList* list, const platform::Rect& pane, ImU32 colour) {
    list->AddRect({pane.left() + 1, pane.top() + 1}, {pane.right() - 1, pane.bottom() - 1}, colour,
                  4.0f, 0, 2.0f);
}
