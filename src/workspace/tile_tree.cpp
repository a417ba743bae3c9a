// The tile tree and its operations, the pane list of a tab and the keyboard focus.
#include "workspace/tile_tree.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string_view>

namespace {

// The two kinds that lay children side by side by shares; set_shares() refuses grids and tabs
// through this test.
bool is_split(ContainerKind k) {
    return k == ContainerKind::Horizontal || k == ContainerKind::Vertical;
}

// Scales the shares to a sum of 1, so {1, 3} becomes {0.25, 0.75}.
void normalise(std::vector<float>& shares) {
    const float sum = std::accumulate(shares.begin(), shares.end(), 0.0f);
    // Written as a negation so that a NaN sum also lands here, along with zero and negative sums.
    // The shares then become equal, and an empty list is left empty without dividing by zero.
    if (!(sum > 0.0f)) {
        std::fill(shares.begin(), shares.end(), shares.empty() ? 0.0f : 1.0f / shares.size());
        return;
    }
    for (float& s : shares) s /= sum;
}

}  // namespace

TileTree TileTree::grid(std::uint64_t tree_id, std::span<const Pane> panes) {
    TileTree tree;
    tree.id_ = tree_id;
    // Without panes the tree has an id but no root, which the walks below treat as an empty
    // result.
    if (panes.empty()) return tree;
    Tile root;
    root.kind = ContainerKind::Grid;
    for (const Pane& p : panes) {
        Tile leaf;
        leaf.pane = p;
        // Leaves are stored first because the root needs their ids; the order of `panes` becomes
        // the order of the grid's children.
        root.children.push_back(tree.add(std::move(leaf)));
    }
    tree.root_ = tree.add(std::move(root));
    return tree;
}

// The result is at least 1. A wanted count is capped at the number of tiles (4 wanted for 3 tiles
// gives 3); with none wanted the grid is near square, so 5 tiles give ceil(2.24) = 3 columns.
std::uint32_t TileTree::grid_columns(std::size_t n, std::uint32_t wanted) {
    if (n == 0) return 1;
    if (wanted > 0) return std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(n));
    return static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
}

TileId TileTree::add(Tile t) {
    // The counter only goes up, so the id of an erased tile is not handed out again and a stale id
    // finds nothing.
    const TileId id = next_++;
    tiles_.emplace(id, std::move(t));
    return id;
}

const Tile* TileTree::tile(TileId t) const {
    auto it = tiles_.find(t);
    return it == tiles_.end() ? nullptr : &it->second;
}

std::optional<TileId> TileTree::parent(TileId t) const {
    // Tiles hold no link to their parent, so this scans every child list. It relies on a tile
    // being listed under at most one container; the root and a detached tile give none.
    for (const auto& [id, tile] : tiles_) {
        if (std::find(tile.children.begin(), tile.children.end(), t) != tile.children.end()) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<TileId> TileTree::find(const Pane& pane) const {
    for (const auto& [id, tile] : tiles_) {
        if (tile.pane && *tile.pane == pane) return id;
    }
    return std::nullopt;
}

std::vector<Pane> TileTree::panes() const {
    std::vector<Pane> out;
    // Depth first, in child order. Panes behind an inactive tab are included, unlike in
    // visible_tiles().
    std::function<void(TileId)> walk = [&](TileId t) {
        const Tile* tile = this->tile(t);
        if (!tile) return;
        if (tile->pane) out.push_back(*tile->pane);
        for (TileId c : tile->children) walk(c);
    };
    if (root_) walk(*root_);
    return out;
}

bool TileTree::contains(TileId outer, TileId inner) const {
    // A tile contains itself, which is how move() also refuses to drop a tile onto itself.
    if (outer == inner) return true;
    const Tile* t = tile(outer);
    if (!t) return false;
    return std::any_of(t->children.begin(), t->children.end(),
                       [&](TileId c) { return contains(c, inner); });
}

void TileTree::replace_child(TileId parent_id, TileId old_child, TileId new_child) {
    Tile& p = tiles_.at(parent_id);
    for (TileId& c : p.children) {
        // The new child takes the same position, so the shares, matched by index, still fit and
        // the place keeps its size.
        if (c == old_child) c = new_child;
    }
    if (p.active == old_child) p.active = new_child;
}

// Takes a tile out of its parent (or out of the root) without erasing it; the parent's other
// shares grow to fill the place.
void TileTree::detach(TileId t) {
    if (root_ == t) {
        root_.reset();
        return;
    }
    const std::optional<TileId> p = parent(t);
    if (!p) return;
    Tile& parent_tile = tiles_.at(*p);
    const auto it = std::find(parent_tile.children.begin(), parent_tile.children.end(), t);
    const auto index = static_cast<std::size_t>(it - parent_tile.children.begin());
    parent_tile.children.erase(it);
    // Shares may be missing, as in the grid built by grid(), so the entry is removed only when
    // there is one. Taking the first of {0.5, 0.25, 0.25} leaves {0.25, 0.25}, scaled to {0.5,
    // 0.5}.
    if (index < parent_tile.shares.size()) {
        parent_tile.shares.erase(parent_tile.shares.begin() + static_cast<std::ptrdiff_t>(index));
        normalise(parent_tile.shares);
    }
    // An active id must not point to a tile that has left; the first remaining child takes over.
    if (parent_tile.active == t) {
        parent_tile.active.reset();
        if (!parent_tile.children.empty()) parent_tile.active = parent_tile.children.front();
    }
}

// A container without children goes; one with a single child gives its place to the child.
void TileTree::simplify(TileId container) {
    auto it = tiles_.find(container);
    // Leaves also have no children, so the pane test keeps them from being erased as empty
    // containers.
    if (it == tiles_.end() || it->second.pane || it->second.children.size() > 1) return;
    const std::optional<TileId> p = parent(container);
    if (it->second.children.empty()) {
        detach(container);
        tiles_.erase(container);
        // Losing this container may leave the parent with one child or none, so the clean-up
        // climbs. The parent was looked up before detach(), which removes the link it is found by.
        if (p) simplify(*p);
        return;
    }
    const TileId only = it->second.children.front();
    if (p) {
        replace_child(*p, container, only);
    } else if (root_ == container) {
        root_ = only;
    }
    tiles_.erase(container);
}

// Expects `target` to exist and `moved` to be stored already but listed under no parent; split()
// and move() see to both. The centre zone stacks the two as tabs, the edges put them side by side
// or one above the other.
bool TileTree::drop(TileId moved, TileId target, DropZone zone) {
    // Looked up before any new container is added: that container lists `target` too, and a later
    // search could find it instead of the old parent.
    const std::optional<TileId> p = parent(target);
    if (zone == DropZone::Center) {
        Tile& target_tile = tiles_.at(target);
        if (!target_tile.pane && target_tile.kind == ContainerKind::Tabs) {
            target_tile.children.push_back(moved);
            target_tile.active = moved;
            return true;
        }
        // The target is already one tab of a group, so the newcomer joins that group at its end
        // instead of nesting a second one.
        if (p && tiles_.at(*p).kind == ContainerKind::Tabs) {
            Tile& tabs = tiles_.at(*p);
            tabs.children.push_back(moved);
            tabs.active = moved;
            return true;
        }
        Tile tabs;
        tabs.kind = ContainerKind::Tabs;
        tabs.children = {target, moved};
        tabs.active = moved;
        const TileId tabs_id = add(std::move(tabs));
        if (p) {
            replace_child(*p, target, tabs_id);
        } else {
            root_ = tabs_id;
        }
        return true;
    }
    const ContainerKind kind = zone == DropZone::Left || zone == DropZone::Right
                                   ? ContainerKind::Horizontal
                                   : ContainerKind::Vertical;
    const bool before = zone == DropZone::Left || zone == DropZone::Top;
    // The parent already runs in the wanted direction, so the tile goes in beside the target and
    // no nested split is made.
    if (p && tiles_.at(*p).kind == kind) {
        Tile& split = tiles_.at(*p);
        const auto it = std::find(split.children.begin(), split.children.end(), target);
        const auto index = static_cast<std::size_t>(it - split.children.begin());
        // The shares are indexed by child position below, so a list of another length is first
        // replaced by equal shares.
        if (split.shares.size() != split.children.size()) {
            split.shares.assign(split.children.size(), 1.0f / split.children.size());
        }
        // Only the target gives up room. With shares {0.5, 0.5}, dropping before the second child
        // gives {0.5, 0.25, 0.25}: the sum is unchanged and no scaling is needed.
        const float half = split.shares[index] / 2;
        split.shares[index] = half;
        const std::size_t at = before ? index : index + 1;
        split.children.insert(split.children.begin() + static_cast<std::ptrdiff_t>(at), moved);
        split.shares.insert(split.shares.begin() + static_cast<std::ptrdiff_t>(at), half);
        return true;
    }
    // Otherwise a new split of two halves takes the target's place, and in its parent the target's
    // whole share.
    Tile split;
    split.kind = kind;
    split.children =
        before ? std::vector<TileId>{moved, target} : std::vector<TileId>{target, moved};
    split.shares = {0.5f, 0.5f};
    const TileId split_id = add(std::move(split));
    if (p) {
        replace_child(*p, target, split_id);
    } else {
        root_ = split_id;
    }
    return true;
}

bool TileTree::split(TileId target, Pane pane, DropZone zone) {
    // A pane may stand in the tree only once, since find() returns a single tile for it. Both
    // checks come before add(), so a refusal leaves no orphan leaf behind.
    if (!tile(target) || find(pane)) return false;
    Tile leaf;
    leaf.pane = pane;
    return drop(add(std::move(leaf)), target, zone);
}

bool TileTree::move(TileId moved, TileId target, DropZone zone) {
    // Dropping a tile into its own subtree would cut that subtree off from the root.
    if (!tile(moved) || !tile(target) || contains(moved, target)) return false;
    const std::optional<TileId> old_parent = parent(moved);
    detach(moved);
    drop(moved, target, zone);
    // The old parent is simplified last because it may itself be the target: done before the drop,
    // a container left with one child would be erased and drop() would work on a missing id. If
    // the tile went back into it, it may have enough children to stay.
    if (old_parent) simplify(*old_parent);
    return true;
}

bool TileTree::remove(TileId t) {
    if (!tile(t)) return false;
    // Read before detach(), after which no child list leads back to the parent.
    const std::optional<TileId> p = parent(t);
    detach(t);
    std::function<void(TileId)> erase = [&](TileId id) {
        auto it = tiles_.find(id);
        if (it == tiles_.end()) return;
        // Copied because erasing the tile destroys its child list, which the loop still needs.
        const std::vector<TileId> children = it->second.children;
        tiles_.erase(it);
        for (TileId c : children) erase(c);
    };
    erase(t);
    if (p) simplify(*p);
    return true;
}

bool TileTree::close(const Pane& pane) {
    const std::optional<TileId> t = find(pane);
    // False when no tile holds the pane; otherwise remove() also tidies the containers above it.
    return t && remove(*t);
}

bool TileTree::set_active(TileId container, TileId child) {
    auto it = tiles_.find(container);
    if (it == tiles_.end() || it->second.kind != ContainerKind::Tabs || it->second.pane) {
        return false;
    }
    const auto& c = it->second.children;
    // Only a direct child can be shown; a deeper descendant is refused.
    if (std::find(c.begin(), c.end(), child) == c.end()) return false;
    it->second.active = child;
    return true;
}

bool TileTree::set_shares(TileId container, std::span<const float> shares) {
    auto it = tiles_.find(container);
    if (it == tiles_.end() || !is_split(it->second.kind) ||
        shares.size() != it->second.children.size()) {
        return false;
    }
    // One zero, negative or NaN share refuses the whole list and leaves the old shares in place.
    // Accepted values need not sum to 1: {2, 2} is stored as {0.5, 0.5}.
    if (std::any_of(shares.begin(), shares.end(), [](float s) { return !(s > 0.0f); })) {
        return false;
    }
    it->second.shares.assign(shares.begin(), shares.end());
    normalise(it->second.shares);
    return true;
}

bool TileTree::is_visible(TileId t) const {
    if (!tile(t)) return false;
    if (root_ == t) return true;
    const std::optional<TileId> p = parent(t);
    // Visibility is settled from the root down: a tile under a hidden ancestor is hidden, and one
    // with no parent that is not the root is detached.
    if (!p || !is_visible(*p)) return false;
    const Tile& pt = *tile(*p);
    if (pt.kind != ContainerKind::Tabs) return true;
    const TileId shown = pt.active.value_or(pt.children.empty() ? 0 : pt.children.front());
    return shown == t;
}

void TileTree::collect_visible(TileId t, std::vector<TileId>& out) const {
    const Tile* tile = this->tile(t);
    if (!tile) return;
    // Containers are listed as well as leaves, each one before its contents.
    out.push_back(t);
    if (tile->pane) return;
    if (tile->kind == ContainerKind::Tabs) {
        if (tile->children.empty()) return;
        const TileId shown = tile->active.value_or(tile->children.front());
        // An active id that no longer names a tile falls back to the first child, so a tab group
        // with children does not come out blank.
        collect_visible(this->tile(shown) ? shown : tile->children.front(), out);
        return;
    }
    for (TileId c : tile->children) collect_visible(c, out);
}

std::vector<TileId> TileTree::visible_tiles() const {
    std::vector<TileId> out;
    if (root_) collect_visible(*root_, out);
    return out;
}

// ---- pane list ----

std::vector<Pane> build_pane_list(std::span<const std::uint64_t> windows, bool has_map,
                                  std::span<const std::uint64_t> lanes, ViewFilter filter,
                                  std::optional<Pane>& maximised) {
    std::vector<Pane> out;
    build_pane_list(windows, has_map, lanes, filter, maximised, out);
    return out;
}

void build_pane_list(std::span<const std::uint64_t> windows, bool has_map,
                     std::span<const std::uint64_t> lanes, ViewFilter filter,
                     std::optional<Pane>& maximised, std::vector<Pane>& out) {
    // 0 keeps everything, 1 plots, 2 videos, 3 the map, and any other value everything but the
    // map.
    const auto keep = [filter](const Pane& p) {
        return filter == 0   ? true
               : filter == 1 ? p.kind == Pane::Plot
               : filter == 2 ? p.kind == Pane::Video
               : filter == 3 ? p.kind == Pane::Map
                             : p.kind != Pane::Map;
    };
    // Every pane in order, those the filter keeps; all of them when it keeps none.
    const auto fill = [&](bool filtered) {
        out.clear();
        const auto add = [&](const Pane& p) {
            if (!filtered || keep(p)) out.push_back(p);
        };
        for (std::uint64_t w : windows) add(Pane::plot(w));
        if (has_map) add(Pane::map());
        for (std::uint64_t l : lanes) add(Pane::video(l));
    };
    fill(true);
    // A filter that matches nothing is ignored, so the list is empty only when there are no panes
    // at all.
    if (out.empty()) fill(false);
    // A maximised pane still in the list becomes its only entry. One that was closed or filtered
    // out is forgotten here, in the caller's variable, so it does not come back maximised later.
    if (maximised) {
        if (std::find(out.begin(), out.end(), *maximised) != out.end()) {
            out.assign(1, *maximised);
            return;
        }
        maximised.reset();
    }
}

std::uint64_t tile_tree_id(std::size_t tab_index) {
    // FNV-1a over "tiles" and the index's bytes: a stable identifier per tab.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (char c : std::string_view("tiles")) mix(static_cast<std::uint8_t>(c));
    // The index is fed lowest byte first by shifting, so the result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(tab_index >> (8 * i)));
    return h;
}

void prepare_tile_tree(std::optional<TileTree>& tree, std::vector<Pane>& tree_panes,
                       std::span<const Pane> panes, std::size_t tab_index) {
    // An unchanged list keeps the tree, and with it the splits, tabs and shares made since. Any
    // difference, even in order alone, rebuilds a plain grid and drops that arrangement.
    if (tree && std::equal(tree_panes.begin(), tree_panes.end(), panes.begin(), panes.end())) {
        return;
    }
    tree = TileTree::grid(tile_tree_id(tab_index), panes);
    tree_panes.assign(panes.begin(), panes.end());
}

// ---- focus ----

std::optional<Pane> settle_focus(const std::optional<Pane>& focused,
                                 std::span<const PaneRect> visible) {
    if (visible.empty()) return std::nullopt;
    // Focus stays put while its pane is visible; otherwise it goes to the first visible pane.
    if (focused && std::any_of(visible.begin(), visible.end(),
                               [&](const PaneRect& r) { return r.pane == *focused; })) {
        return focused;
    }
    return visible.front().pane;
}

std::optional<Pane> move_focus(const std::optional<Pane>& focused,
                               std::span<const PaneRect> visible, Arrow arrow) {
    if (!focused) return focused;
    const auto from = std::find_if(visible.begin(), visible.end(),
                                   [&](const PaneRect& r) { return r.pane == *focused; });
    if (from == visible.end()) return focused;
    const auto centre = [](const PaneRect& r) {
        return std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    const auto [fx, fy] = centre(*from);
    const bool horizontal = arrow == Arrow::Left || arrow == Arrow::Right;
    // Makes `ahead` positive in the arrow's direction; y grows downwards, so Down counts as
    // positive like Right.
    const float sign = arrow == Arrow::Right || arrow == Arrow::Down ? 1.0f : -1.0f;
    std::optional<Pane> best;
    float best_score = 0;
    for (const PaneRect& r : visible) {
        if (r.pane == *focused) continue;
        const auto [cx, cy] = centre(r);
        const float ahead = sign * (horizontal ? cx - fx : cy - fy);
        // Centres must lie more than one unit ahead, which leaves out panes level with the current
        // one and NaN distances.
        if (!(ahead > 1.0f)) continue;
        // Sideways distance counts half. Going right from (100, 100), a pane centred at (300, 100)
        // scores 200 and one at (250, 300) scores 150 + 100 = 250, so the first wins. On a tie the
        // earlier pane stays.
        const float score = ahead + std::abs(horizontal ? cy - fy : cx - fx) / 2;
        if (!best || score < best_score) {
            best = r.pane;
            best_score = score;
        }
    }
    // With nothing in that direction the focus stays where it is; it does not wrap round.
    return best ? best : focused;
}

void toggle_maximised(std::optional<Pane>& maximised, const std::optional<Pane>& focused) {
    if (maximised) {
        maximised.reset();
    } else {
        // Without a focused pane this assigns none, so nothing is maximised.
        maximised = focused;
    }
}
