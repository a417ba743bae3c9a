// The tile container: layout of the tree, tab strips, splitters, dragging with a drop preview.
#include "platform/gui/tiles.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

namespace platform {

namespace {

// One frame of drawing: the layout, the behaviour and what the frame gathers.
struct Pass {
    // References, so the layout must not be changed while it is drawn; changes are gathered as
    // actions in the result for the caller.
    const TileLayout& layout;
    TileBehaviour& behaviour;
    TilesResult& result;
    // Set when a pane or a tab reports a drag; the last report of the frame wins, and show_tiles
    // reads it after the layout.
    std::optional<std::uint32_t> drag_started;
    std::size_t split_depth = 0;  // splits being drawn, the one drawn now included
};

// The shares of a split written over `s` (kept storage).
void effective_shares(const TileNode& n, std::vector<float>& s) {
    // A single share that is zero, negative or NaN, or a count that differs from the children,
    // resets the whole split to equal parts. Otherwise only the ratio matters: 2, 1, 1 becomes
    // 0.5, 0.25, 0.25.
    s.assign(n.shares.begin(), n.shares.end());
    if (s.size() != n.children.size() ||
        std::any_of(s.begin(), s.end(), [](float f) { return !(f > 0.0f); })) {
        s.assign(n.children.size(), 1.0f);
    }
    const float sum = std::accumulate(s.begin(), s.end(), 0.0f);
    for (float& f : s) f /= sum;
}

// The shares of the split drawn at nesting `depth`, kept between frames so that a steady frame
// allocates nothing (a deque: deeper levels leave the references of the outer ones alone).
std::vector<float>& shares_at(std::size_t depth) {
    thread_local std::deque<std::vector<float>> kept;
    while (kept.size() <= depth) kept.emplace_back();
    return kept[depth];
}

void layout_tile(Pass& pass, std::uint32_t id, const Rect& rect);

void draw_pane(Pass& pass, std::uint32_t id, const Rect& rect) {
    ImGui::PushID(static_cast<int>(id));
    ImGui::SetCursorScreenPos(rect.min);
    // ImGui takes a size of 0 as the space left and a negative one as a distance from the far
    // edge, so a pane squeezed to nothing is given 1 instead of suddenly growing.
    const ImVec2 size{std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)};
    // A pane never scrolls: its content is laid out in `rect` and each window kind scrolls its
    // own body, so no scroll bar of the pane comes over the header's close control or the
    // labels placed against the right edge.
    if (ImGui::BeginChild("pane", size, true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        if (pass.behaviour.pane_ui(id, rect)) pass.drag_started = id;
    }
    // ImGui wants EndChild whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::PopID();
}

void draw_tabs(Pass& pass, const TileNode& n, const Rect& rect) {
    if (n.children.empty()) return;
    // A missing active tab, or one that is no longer a child, falls back to the first. Only the
    // drawing falls back; the layout keeps its value.
    std::uint32_t shown = n.active.value_or(n.children.front());
    if (std::find(n.children.begin(), n.children.end(), shown) == n.children.end()) {
        shown = n.children.front();
    }
    const float bar = ImGui::GetFrameHeight();
    ImGui::PushID(static_cast<int>(n.id));
    float x = rect.left();
    for (const std::uint32_t child : n.children) {
        const std::string title = pass.behaviour.pane_tab_title(child);
        const float w = ImGui::CalcTextSize(title.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::PushID(static_cast<int>(child));
        ImGui::SetCursorScreenPos({x, rect.top()});
        const bool selected = child == shown;
        ImGui::PushStyleColor(ImGuiCol_Button,
                              ImGui::GetColorU32(selected ? ImGuiCol_TabActive : ImGuiCol_Tab));
        // The click is only reported: the newly chosen tab appears once the caller has applied the
        // action and passes the changed layout.
        if (ImGui::Button(title.c_str(), {w, bar}) && !selected) {
            pass.result.actions.push_back(TileAction{TileAction::Activate, n.id, child});
        }
        ImGui::PopStyleColor();
        // The button stays active while it is held, even when the mouse has left it.
        // IsMouseDragging waits for ImGui's drag threshold, so a plain click does not pick the tab
        // up.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            pass.drag_started = child;
        }
        ImGui::PopID();
        x += w + 2.0f;
    }
    ImGui::PopID();
    layout_tile(pass, shown, Rect{{rect.left(), rect.top() + bar}, rect.max});
}

void draw_split(Pass& pass, const TileNode& n, const Rect& rect) {
    const std::size_t count = n.children.size();
    if (count == 0) return;
    const bool horizontal = n.kind == TileKind::Horizontal;
    const float gap = pass.behaviour.gap();
    const float total = horizontal ? rect.width() : rect.height();
    // Gaps are taken off before the shares are applied. Three children in 310 with a gap of 5
    // leave 300; shares of 0.5, 0.25, 0.25 give lengths of 150, 75, 75 at offsets 0, 155 and 235.
    const float usable = std::max(total - gap * static_cast<float>(count - 1), 0.0f);
    // The depth goes up before the children are drawn, because a nested split fills its own vector
    // while this one is still being read. The empty split has returned above, so each increase is
    // matched by the decrease at the end.
    std::vector<float>& shares = shares_at(pass.split_depth++);
    effective_shares(n, shares);
    float at = horizontal ? rect.left() : rect.top();
    for (std::size_t i = 0; i < count; ++i) {
        const float len = usable * shares[i];
        const Rect child = horizontal ? Rect{{at, rect.top()}, {at + len, rect.bottom()}}
                                      : Rect{{rect.left(), at}, {rect.right(), at + len}};
        layout_tile(pass, n.children[i], child);
        at += len;
        if (i + 1 == count) break;
        // The handle between child i and i + 1: dragging moves share from one to the other.
        const float handle = std::max(pass.behaviour.splitter_width(), gap);
        // The handle is centred on the gap and may be wider than it: with a gap of 2 and a
        // splitter of 8, it reaches 3 into each neighbour.
        const float mid = at + gap / 2;
        ImGui::PushID(static_cast<int>(n.id));
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(horizontal ? ImVec2{mid - handle / 2, rect.top()}
                                             : ImVec2{rect.left(), mid - handle / 2});
        ImGui::InvisibleButton(
            "splitter", horizontal ? ImVec2{handle, rect.height()} : ImVec2{rect.width(), handle});
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
            ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW
                                             : ImGuiMouseCursor_ResizeNS);
        }
        if (ImGui::IsItemActive() && usable > 0.0f) {
            const ImVec2 delta = ImGui::GetIO().MouseDelta;
            // Turns this frame's mouse movement into a share: 30 pixels of 300 usable are 0.1, so
            // shares of 0.5 and 0.25 become 0.6 and 0.15. The movement adds up over frames only if
            // the caller applies each Resize.
            const float d = (horizontal ? delta.x : delta.y) / usable;
            if (d != 0.0f) {
                // A copy, since the remaining children of this frame are still placed with the old
                // shares.
                std::vector<float> next = shares;
                const float pair = next[i] + next[i + 1];
                // Neither side goes below 0.05, except when the pair is too small for that: a pair
                // of 0.06 gives a floor of 0.03, which keeps the clamp's lower bound from passing
                // its upper one.
                const float least = std::min(0.05f, pair / 2);
                next[i] = std::clamp(next[i] + d, least, pair - least);
                // Taken from the pair's sum, so the other children keep their size.
                next[i + 1] = pair - next[i];
                TileAction a;
                a.kind = TileAction::Resize;
                a.container = n.id;
                a.shares = std::move(next);
                pass.result.actions.push_back(std::move(a));
            }
        }
        ImGui::PopID();
        ImGui::PopID();
        at += gap;
    }
    --pass.split_depth;
}

void draw_grid(Pass& pass, const TileNode& n, const Rect& rect) {
    const std::size_t count = n.children.size();
    if (count == 0) return;
    // Without a set column count the grid is made nearly square: 5 children give 3 columns and 2
    // rows, the last cell staying empty. A set count above the number of children is cut down to
    // it.
    std::size_t cols = n.grid_columns > 0
                           ? std::min<std::size_t>(n.grid_columns, count)
                           : static_cast<std::size_t>(std::ceil(std::sqrt(double(count))));
    cols = std::max<std::size_t>(cols, 1);
    const std::size_t rows = (count + cols - 1) / cols;
    const float gap = pass.behaviour.gap();
    const float cw = std::max((rect.width() - gap * (cols - 1)) / cols, 0.0f);
    const float ch = std::max((rect.height() - gap * (rows - 1)) / rows, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = rect.left() + (cw + gap) * static_cast<float>(i % cols);
        const float y = rect.top() + (ch + gap) * static_cast<float>(i / cols);
        layout_tile(pass, n.children[i], Rect{{x, y}, {x + cw, y + ch}});
    }
}

// The recursive step shared by the containers. An unknown id draws nothing and is not listed as
// shown, leaving its space blank. The nodes must form a tree, as a container reachable from itself
// would recurse without end.
void layout_tile(Pass& pass, std::uint32_t id, const Rect& rect) {
    const TileNode* n = pass.layout.node(id);
    if (!n) return;
    // Recorded before the children, so a container comes ahead of its contents in the list, and
    // children of tabs that are not showing do not appear.
    pass.result.shown.push_back(ShownTile{id, rect});
    switch (n->kind) {
        case TileKind::Pane:
            draw_pane(pass, id, rect);
            break;
        case TileKind::Tabs:
            draw_tabs(pass, *n, rect);
            break;
        case TileKind::Horizontal:
        case TileKind::Vertical:
            draw_split(pass, *n, rect);
            break;
        case TileKind::Grid:
            draw_grid(pass, *n, rect);
            break;
    }
}

}  // namespace

// A linear search; with duplicate ids the first node wins. The pointer leads into nodes and lasts
// only while that list is unchanged.
const TileNode* TileLayout::node(std::uint32_t id) const {
    for (const TileNode& n : nodes) {
        if (n.id == id) return &n;
    }
    return nullptr;
}

TileDrop drop_zone(const Rect& r, ImVec2 p) {
    // Position as a fraction of the rectangle; a side without extent counts as the middle, which
    // avoids a division by zero.
    const float fx = r.width() > 0 ? (p.x - r.left()) / r.width() : 0.5f;
    const float fy = r.height() > 0 ? (p.y - r.top()) / r.height() : 0.5f;
    if (fx > 0.25f && fx < 0.75f && fy > 0.25f && fy < 0.75f) return TileDrop::Center;
    const float left = fx, right = 1 - fx, top = fy, bottom = 1 - fy;
    // Outside the middle half the nearest edge wins: in a 100 × 100 rectangle, (20, 90) lies 0.2
    // from the left and 0.1 from the bottom, so Bottom. Ties go by the order of the tests, so the
    // top left corner gives Left.
    const float least = std::min({left, right, top, bottom});
    if (least == left) return TileDrop::Left;
    if (least == right) return TileDrop::Right;
    if (least == top) return TileDrop::Top;
    return TileDrop::Bottom;
}

// An edge zone covers half the pane on that side, and Center covers all of it.
Rect drop_preview(const Rect& r, TileDrop zone) {
    const ImVec2 c = r.center();
    switch (zone) {
        case TileDrop::Left:
            return Rect{r.min, {c.x, r.bottom()}};
        case TileDrop::Right:
            return Rect{{c.x, r.top()}, r.max};
        case TileDrop::Top:
            return Rect{r.min, {r.right(), c.y}};
        case TileDrop::Bottom:
            return Rect{{r.left(), c.y}, r.max};
        case TileDrop::Center:
            break;
    }
    return r;
}

TilesResult show_tiles(std::uint64_t id, const TileLayout& layout, const Rect& area,
                       TileBehaviour& behaviour) {
    TilesResult result;
    show_tiles(id, layout, area, behaviour, result);
    return result;
}

void show_tiles(std::uint64_t id, const TileLayout& layout, const Rect& area,
                TileBehaviour& behaviour, TilesResult& result) {
    // Clearing keeps the vectors' capacity, so a caller that passes the same result each frame
    // avoids allocating again.
    result.actions.clear();
    result.shown.clear();
    Pass pass{layout, behaviour, result, std::nullopt};
    // PushID takes an int, so both halves of the 64-bit id are folded together and ids that differ
    // only in the upper half still get different keys.
    ImGui::PushID(static_cast<int>(id ^ (id >> 32)));
    // This storage belongs to the current ImGui window, so a drag carries on only if the container
    // is shown in the same window each frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = ImGui::GetID("dragged_tile");
    ImGui::PopID();
    if (layout.root) layout_tile(pass, *layout.root, area);

    // Dragging: the pane carried (stored as its id + 1), the pane under the mouse, and the drop.
    int carried = storage->GetInt(drag_key, 0);
    // A drag already under way takes precedence over a new report. Storing id + 1 leaves 0, the
    // storage's default, to mean that nothing is carried, even with a tile whose id is 0.
    if (carried == 0 && pass.drag_started) carried = static_cast<int>(*pass.drag_started) + 1;
    if (carried != 0) {
        const auto moved = static_cast<std::uint32_t>(carried - 1);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        std::optional<ShownTile> target;
        for (const ShownTile& s : pass.result.shown) {
            const TileNode* n = layout.node(s.tile);
            // Containers enclose their panes and would also contain the mouse, so only panes
            // count; the carried one cannot be dropped on itself.
            if (n && n->kind == TileKind::Pane && s.tile != moved && s.rect.contains(mouse)) {
                target = s;
            }
        }
        const bool released = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
        if (target) {
            const TileDrop zone = drop_zone(target->rect, mouse);
            // The release frame emits the Move, and the frames before it only draw the preview. A
            // release with no target ends the drag without an action.
            if (released) {
                TileAction a;
                a.kind = TileAction::Move;
                a.moved = moved;
                a.target = target->tile;
                a.zone = zone;
                pass.result.actions.push_back(std::move(a));
            } else {
                const Rect preview = drop_preview(target->rect, zone);
                // The foreground list is drawn over the windows, which keeps the preview above the
                // panes' child windows.
                ImDrawList* fg = ImGui::GetForegroundDrawList();
                const ImU32 colour = ImGui::GetColorU32(ImGuiCol_DragDropTarget);
                fg->AddRectFilled(preview.min, preview.max,
                                  ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.25f), 4.0f);
                fg->AddRect(preview.min, preview.max, colour, 4.0f, 0, 2.0f);
            }
        }
        carried = released ? 0 : carried;
    }
    storage->SetInt(drag_key, carried);
}

}  // namespace platform
