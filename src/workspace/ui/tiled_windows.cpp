/*
 * Draws one frame of the tiled panes and then applies what the user did in it. The open windows,
 * map and video views make a pane list, the tile tree is prepared from that list, and a flat copy
 * of the tree goes to the container, which calls back for each pane's body and title. Actions on
 * the tree, closed panes and a request for a new view are gathered during drawing and carried out
 * after it. The rectangles that were shown then settle the focus, feed the keyboard moves and
 * place the outline.
 */
#include "workspace/ui/tiled_windows.hpp"

#include <imgui.h>

#include <string>
#include <vector>

#include "map/ui/gps_map_window.hpp"
#include "workspace/ui/tile_view.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/tiles.hpp"
#include "windows/ui/plot_draw.hpp"
#include "theme.hpp"
#include "video_window/video_view_rules.hpp"

namespace {

// Height of a plot pane's header: the drag handle fills it, the separator is drawn at its foot and
// the plot body starts 1 px below.
constexpr float kHeader = 22.0f;

// A body drawn inside its pane's border (and clip rectangle): 6 px in from the sides, 2 px from
// the top and bottom, as the plot panes' headers are.
platform::Rect pane_inset(const platform::Rect& rect) {
    // The lower bounds keep a tiny pane from giving an inverted rectangle: a pane from x 100 to
    // 110 gives 106 to 106, of zero width, not 106 to 104.
    return {{rect.min.x + 6.0f, rect.min.y + 2.0f},
            {std::max(rect.min.x + 6.0f, rect.max.x - 6.0f),
             std::max(rect.min.y + 2.0f, rect.max.y - 2.0f)}};
}

// The pointer is into ws.plot_windows and holds only until that list changes, so callers keep ids
// and look the window up again. Null when no live window has the id.
PlotWindow* live_window(Workspace& ws, std::uint64_t id) {
    for (PlotWindow& w : ws.plot_windows) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

// Lives for one frame and holds only references and pointers to the caller's data. Its public
// lists and flag are its output, read by draw_tiled_windows once the container has finished.
class PlotTiles final : public platform::TileBehaviour {
  public:
    PlotTiles(Workspace& ws, VideoWindow* video, const DataWindowActions& actions,
              const TileTree& tree, const SessionData& session, TimeWindowEnv& env)
        : ws_(ws), video_(video), actions_(actions), tree_(tree), session_(session), env_(env) {}

    // Returns true only while a plot pane is being dragged by its header; map and video panes
    // return false in every case.
    bool pane_ui(std::uint32_t tile, const platform::Rect& rect) override {
        const Tile* t = tree_.tile(tile);
        if (!t || !t->pane) return false;
        if (t->pane->kind == Pane::Map) {
            // The map pane shows the map's own body, title row included.
            if (ws_.map)
                map_window_body(*ws_.map, pane_inset(rect), &session_, ws_.cursor_time);
            return false;
        }
        if (t->pane->kind == Pane::Video) {
            // A video pane has no title row: its transport bar closes it.
            const ViewRequest r =
                actions_.video_pane(actions_.context, pane_inset(rect), t->pane->id);
            // Only noted here, so that the list of views is not changed by this request while the
            // container is still drawing panes.
            if (r == ViewRequest::Close) closed_views.push_back(t->pane->id);
            if (r == ViewRequest::AddView) add_view = true;
            return false;
        }
        if (t->pane->kind != Pane::Plot) return false;
        // May be null when the pane's window is gone: the handle and the separator are still
        // drawn, without title, close control, body or drop target.
        PlotWindow* w = live_window(ws_, t->pane->id);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The header: a drag handle over the title, the close control at its right end.
        ImGui::SetCursorScreenPos(rect.min);
        // The handle stops 24 px short of the right edge so that it does not take the clicks meant
        // for the close control: in a pane 300 px wide it covers 276 px and the control starts at
        // 278. The width stays at least 1 because ImGui asserts on a button of zero size.
        ImGui::InvisibleButton("##pane_header", {std::max(rect.width() - 24.0f, 1.0f), kHeader});
        // The item test ties the drag to this pane's header, and the mouse test waits for ImGui's
        // drag threshold, so a plain click on the title is not a drag.
        const bool drag = ImGui::IsItemActive() && ImGui::IsMouseDragging(0);
        if (w) {
            dl->AddText(ImGui::GetFont(), 14.0f, {rect.min.x + 6.0f, rect.min.y + 3.0f},
                        platform::to_imgui(current_palette()[41]), w->title.c_str());
            ImGui::SetCursorScreenPos({rect.max.x - 22.0f, rect.min.y + 2.0f});
            if (ImGui::SmallButton("×")) closed.push_back(t->pane->id);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", std::string(tr("Fermer", "Close")).c_str());
        }
        dl->AddLine({rect.min.x, rect.min.y + kHeader}, {rect.max.x, rect.min.y + kHeader},
                    ImGui::GetColorU32(ImGuiCol_Separator));
        if (w) {
            const platform::Rect body{{rect.min.x, rect.min.y + kHeader + 1.0f}, rect.max};
            // The plot works on a copy, and the result goes to the shell through set_cursor_time,
            // which refuses a time that is not finite. This happens for each plot pane drawn,
            // moved cursor or not.
            double cursor = ws_.cursor_time;
            draw_plot_window(*w, body, session_, cursor, env_);
            actions_.set_cursor_time(actions_.context, cursor);
        }
        // The drop target is the whole pane, header included, not just the plot body.
        if (w) actions_.channel_drop_target(actions_.context, *w, session_, rect.min, rect.max);
        return drag;
    }

    // An empty title means there is nothing to name: no such tile, a container, or a window that
    // is gone. A video pane whose view is not found falls back to the general video title.
    std::string pane_tab_title(std::uint32_t tile) override {
        const Tile* t = tree_.tile(tile);
        if (!t || !t->pane) return {};
        if (t->pane->kind == Pane::Map) return std::string(tr("Carte GPS", "GPS map"));
        if (t->pane->kind == Pane::Video) {
            if (!video_) return {};
            for (const VideoView& v : video_->views) {
                if (v.id == t->pane->id)
                    return rfmt("{} · {}", tr("Vidéo", "Video"), view_direction_label(v));
            }
            return std::string(tr("Vidéo", "Video"));
        }
        const PlotWindow* w = live_window(ws_, t->pane->id);
        return w ? w->title : std::string();
    }

    std::vector<std::uint64_t> closed;
    std::vector<std::uint64_t> closed_views;
    bool add_view = false;

  private:
    Workspace& ws_;
    VideoWindow* video_;
    const DataWindowActions& actions_;
    const TileTree& tree_;
    const SessionData& session_;
    TimeWindowEnv& env_;
};

// Alt with an arrow moves the focus (the first pressed of Right, Left, Down, Up), Alt+Enter
// maximises the focused pane or ends the maximised state; nothing while a widget holds the keys.
void focus_keys(Workspace& ws, const std::vector<PaneRect>& visible) {
    if (ImGui::GetIO().WantTextInput) return;
    platform::KeyQueue& keys = platform::frame_keys();
    const std::pair<platform::Key, Arrow> arrows[] = {{platform::Key::Right, Arrow::Right},
                                                      {platform::Key::Left, Arrow::Left},
                                                      {platform::Key::Down, Arrow::Down},
                                                      {platform::Key::Up, Arrow::Up}};
    for (const auto& [key, arrow] : arrows) {
        // The loop stops at the first arrow found, so one frame moves the focus by one step at
        // most and the arrows later in the list stay in the queue.
        if (keys.consume(key, platform::MOD_ALT, platform::MOD_SHIFT) == 0) continue;
        ws.focused_pane = move_focus(ws.focused_pane, visible, arrow);
        break;
    }
    // The keypad key is looked at only when the main Enter was not pressed; both in one frame
    // toggle once, not twice.
    if (keys.consume(platform::Key::Enter, platform::MOD_ALT, platform::MOD_SHIFT) > 0 ||
        keys.consume(platform::Key::KpEnter, platform::MOD_ALT, platform::MOD_SHIFT) > 0)
        toggle_maximised(ws.maximised_pane, ws.focused_pane);
}

}  // namespace

void draw_tiled_windows(Workspace& ws, const SessionData& session, VideoWindow* video,
                        const platform::Rect& area, TimeWindowEnv& env,
                        const DataWindowActions& actions) {
    // The frame's lists, kept between frames: a steady frame allocates none of them.
    thread_local std::vector<std::uint64_t> ids, views;
    thread_local std::vector<Pane> panes;
    thread_local platform::TileLayout layout;
    thread_local platform::TilesResult result;
    thread_local std::vector<PaneRect> visible;
    // These lists outlive the call, so each must be emptied before it is filled again; clearing
    // keeps the storage.
    ids.clear();
    for (const PlotWindow& w : ws.plot_windows) ids.push_back(w.id);
    views.clear();
    if (video) {
        for (const VideoView& v : video->views) views.push_back(v.id);
    }
    build_pane_list(ids, ws.map && ws.map->open, views, ws.layout_preset, ws.maximised_pane,
                    panes);
    // The tree may be created or rebuilt here, so the reference to it is taken only after this
    // call and the root check.
    prepare_tile_tree(ws.tile_tree, ws.tile_panes, panes, ws.active_tab);
    if (!ws.tile_tree || !ws.tile_tree->root()) return;
    TileTree& tree = *ws.tile_tree;
    PlotTiles behaviour(ws, video, actions, tree, session, env);
    tile_layout(tree, layout);
    platform::show_tiles(tree.id(), layout, area, behaviour, result);
    // The container worked from `layout`, a copy, so the tree stayed as it was during the
    // callbacks. An action the tree refuses is dropped, and the next frame starts again from the
    // tree.
    for (const platform::TileAction& a : result.actions) (void)apply_tile_action(tree, a);

    visible.clear();
    for (const platform::ShownTile& shown : result.shown) {
        // Looked up again because the actions just applied may have removed the tile. The
        // rectangles are still those drawn this frame, before the actions.
        const Tile* t = tree.tile(shown.tile);
        if (!t || !t->pane) continue;
        visible.push_back(
            {*t->pane, shown.rect.min.x, shown.rect.min.y, shown.rect.max.x, shown.rect.max.y});
    }
    // Comes before the keys, so that an arrow starts from the settled focus; the outline below
    // then follows the new focus in the same frame.
    ws.focused_pane = settle_focus(ws.focused_pane, visible);
    focus_keys(ws, visible);
    // A single visible pane gets no outline, as there is no other to tell it from.
    if (visible.size() >= 2 && ws.focused_pane) {
        for (const PaneRect& p : visible) {
            if (p.pane != *ws.focused_pane) continue;
            outline_focused_pane(ImGui::GetWindowDrawList(), {{p.left, p.top}, {p.right, p.bottom}},
                                 platform::to_imgui(current_palette()[23]));
        }
    }
    for (std::uint64_t id : behaviour.closed) {
        if (PlotWindow* w = live_window(ws, id)) w->open = false;
    }
    for (std::uint64_t id : behaviour.closed_views)
        actions.close_video_view(actions.context, id);
    // A flag, not a count: several requests in one frame add one view.
    if (behaviour.add_view && video) add_video_view(*video);
}
