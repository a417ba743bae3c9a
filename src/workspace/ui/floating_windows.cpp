/*
 * Runs one floating-window frame in the order: lay out, draw, snap, record. Window placements are
 * copied into plain records the arrangement can change, and copied back before drawing because the
 * drawing step consumes the requested rectangle. After drawing they are read again, adjusted
 * through pointers held by the list of shown windows, and written back, so a request made by
 * snapping waits for the next frame. Title row clicks set flags on the window: close and maximize
 * act at the next call of plot_window_frame. The map takes part in the layout but is left out of
 * the snapping.
 */
#include "workspace/ui/floating_windows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plots/ui/title_buttons.hpp"
#include "plots/ui/window_frame.hpp"
#include "map/ui/gps_map_window.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "windows/ui/plot_draw.hpp"
#include "theme.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

FloatRect float_rect(const platform::Rect& r) {
    return {r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y};
}

// The window's placement as the arrangement reads it, and back.
FloatPlacement placement_of(const PlotWindow& w) {
    FloatPlacement p;
    p.relative = w.relative_rect;
    p.pending = w.pending_relative_rect;
    const RequestedRect& r = w.requested_rect;
    // The states are matched by name, so the two enumerations may number or order their values
    // differently.
    p.requested.state = r.state == RequestedRect::State::None       ? FloatRequest::None
                        : r.state == RequestedRect::State::Position ? FloatRequest::Position
                                                                    : FloatRequest::PositionAndSize;
    p.requested.x = r.pos[0];
    p.requested.y = r.pos[1];
    p.requested.width = r.size[0];
    p.requested.height = r.size[1];
    return p;
}

// Overwrites all of the window's placement, the request included. A record read before
// plot_window_frame ran would therefore bring back a request that frame had already used.
void take_placement(PlotWindow& w, const FloatPlacement& p) {
    w.relative_rect = p.relative;
    w.pending_relative_rect = p.pending;
    RequestedRect& r = w.requested_rect;
    r.state = p.requested.state == FloatRequest::None       ? RequestedRect::State::None
              : p.requested.state == FloatRequest::Position ? RequestedRect::State::Position
                                                            : RequestedRect::State::PositionSize;
    r.pos = {p.requested.x, p.requested.y};
    r.size = {p.requested.width, p.requested.height};
}

// The map's placement: the fractions it was last shown at, and a saved one still to be placed.
FloatPlacement map_placement_of(const MapView& map) {
    // The requested part keeps its default, because a request found here after the layout must
    // come from the arrangement and not from the map.
    FloatPlacement p;
    p.relative = map.rect;
    p.pending = map.pending_relative_rect;
    return p;
}

// A placement asked of the map becomes the rectangle its frame takes next.
void take_map_placement(MapView& map, const FloatPlacement& p) {
    map.rect = p.relative;
    map.pending_relative_rect = p.pending;
    const FloatRequest& r = p.requested;
    // A request for a position alone is not passed on: the map's pending rectangle needs a size
    // too, and stays as it was.
    if (r.state == FloatRequest::PositionAndSize) {
        map.pending_rect = {{r.x, r.y}, {r.width, r.height}};
    }
}

// Refers to the last item submitted, so it must directly follow its button. The copy supplies the
// terminating nul that the format needs, and going through "%s" keeps a percent sign in the text
// literal.
void hover(std::string_view text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(text).c_str());
}

// The header of a floating window: the title at the left, then at the right end the auto-zoom
// (X/Y windows), maximize and close controls, as the tile panes have them.
void title_row(PlotWindow& w) {
    // Everything is placed from the right edge inwards. With right 568, side 20 and spacing 8,
    // close sits at 548, maximize at 520, and the title may reach 512; an Auto-zoom button 70 wide
    // then starts at 442 and cuts the title back to 434.
    const float side = title_button_side(ImGui::GetFrameHeight());
    const float right = ImGui::GetWindowContentRegionMax().x;
    const ImVec2 start = ImGui::GetCursorPos();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorPos({right - side, start.y});
    // The rest of this frame is still drawn; the next call of plot_window_frame returns before
    // creating a window.
    if (title_close_button().clicked) w.open = false;
    hover(tr("Fermer", "Close"));
    ImGui::SetCursorPos({right - 2 * side - spacing, start.y});
    if (title_maximize_button().clicked) w.maximize_requested = true;
    hover(tr("Agrandir au maximum", "Maximize"));
    float title_right = right - 2 * side - 2 * spacing;
    if (w.kind == PlotKind::Xy) {
        // Measured beforehand because the button is aligned by its right edge: the text plus the
        // horizontal padding on both sides.
        const float width =
            ImGui::CalcTextSize("Auto-zoom").x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorPos({title_right - width, start.y});
        if (ImGui::SmallButton("Auto-zoom")) w.fit_requested = true;
        hover(tr("Recadrer sur l'étendue des données", "Fit to the data extent"));
        title_right -= width + spacing;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    // The draw list works in screen coordinates while the cursor is relative to the window, hence
    // the added origin. The clip stops a long title from running under the buttons.
    const ImVec4 clip{origin.x + start.x, origin.y + start.y, origin.x + title_right,
                      origin.y + start.y + side};
    dl->AddText(ImGui::GetFont(), 14.0f, {origin.x + start.x, origin.y + start.y + (side - 14) / 2},
                platform::to_imgui(current_palette()[41]), w.title.c_str(), nullptr, 0.0f, &clip);
    // The buttons left the cursor at the right end; the content below must start at the left
    // again.
    ImGui::SetCursorPos({start.x, start.y + side});
}

}  // namespace

std::optional<FrameShown> plot_window_frame(PlotWindow& w, const SessionData& session,
                                            double& cursor_time, const platform::Rect& area,
                                            TimeWindowEnv& env, const DataWindowActions& actions) {
    if (!w.open) return std::nullopt;
    // Taken before the switch below so that it applies in this same frame, replacing any other
    // request; the exchange makes it act once.
    if (std::exchange(w.maximize_requested, false))
        w.requested_rect = maximized_rect(area, frame_margins());
    // The toolkit derives the identity from "###" onwards, so a window whose title changes keeps
    // its position and size.
    const std::string name = w.title + "###plot_window" + std::to_string(w.id);
    ImGui::SetNextWindowSize({580, 380}, ImGuiCond_FirstUseEver);
    // The upper limits never drop below the lower ones: an area 40 wide still gives a maximum of
    // 60.
    ImGui::SetNextWindowSizeConstraints(
        {60, 30}, {std::max(area.width(), 60.0f), std::max(area.height(), 30.0f)});
    switch (w.requested_rect.state) {
        case RequestedRect::State::PositionSize:
            ImGui::SetNextWindowSize({w.requested_rect.size[0], w.requested_rect.size[1]});
            [[fallthrough]];
        case RequestedRect::State::Position:
            ImGui::SetNextWindowPos({w.requested_rect.pos[0], w.requested_rect.pos[1]});
            break;
        case RequestedRect::State::None:
            break;
    }
    // A request left in place would pin the window every frame and the user could no longer drag
    // it.
    w.requested_rect.state = RequestedRect::State::None;
    const bool shown =
        ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    std::optional<FrameShown> out;
    if (shown) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Kept within the central area.
        ImVec2 pos = window->Pos;
        // The upper bound is raised to the lower one because std::clamp requires them in order.
        // With an area from 300 to 1000 and a window 800 wide, 1000 - 800 = 200 becomes 300, and
        // the window is held at the left edge.
        pos.x = std::clamp(pos.x, area.min.x, std::max(area.min.x, area.max.x - window->Size.x));
        pos.y = std::clamp(pos.y, area.min.y, std::max(area.min.y, area.max.y - window->Size.y));
        if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetWindowPos(pos);
        ImGui::PushID(static_cast<int>(w.id));
        title_row(w);
        ImGui::Separator();
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // At least one point each way, so a window shrunk to its header still gives the body a
        // positive size.
        const platform::Rect body{
            min, {min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f)}};
        draw_plot_window(w, body, session, cursor_time, env);
        actions.channel_drop_target(
            actions.context, w, session, window->Pos,
            {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y});
        ImGui::PopID();
        // Read after the clamp, so the rectangle is the corrected one. Pressing the button on a
        // window already makes it the moving window; the drag test waits until the mouse has
        // really travelled.
        out = FrameShown{{window->Pos.x, window->Pos.y, window->Size.x, window->Size.y},
                         GImGui->MovingWindow == window && ImGui::IsMouseDragging(0)};
    }
    // Must run even when Begin returned false.
    ImGui::End();
    return out;
}

void draw_floating_windows(Workspace& ws, const SessionData& session, const platform::Rect& area,
                           TimeWindowEnv& env, const DataWindowActions& actions) {
    auto& windows = ws.plot_windows;
    const FloatRect farea = float_rect(area);
    const FrameMargins margins = frame_margins();

    // Parallel to the windows by index. Pointers to the elements are taken below and kept until
    // the end, so the vector must not grow once it is filled.
    std::vector<FloatPlacement> placements;
    placements.reserve(windows.size());
    for (const PlotWindow& w : windows) placements.push_back(placement_of(w));
    std::vector<FloatPlacement*> ptrs;
    for (FloatPlacement& p : placements) ptrs.push_back(&p);
    std::optional<FloatPlacement> map_placement;
    if (ws.map) map_placement = map_placement_of(*ws.map);
    place_floating_windows(ws.floating, farea, ptrs,
                           map_placement ? &*map_placement : nullptr, margins);
    for (std::size_t i = 0; i < windows.size(); ++i) take_placement(windows[i], placements[i]);
    if (map_placement) take_map_placement(*ws.map, *map_placement);

    std::vector<ShownWindow> shown;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Each window works on its own copy of the cursor, and the result is reported through the
        // action even when unchanged or when the window is closed.
        double cursor = ws.cursor_time;
        auto frame = plot_window_frame(windows[i], session, cursor, area, env, actions);
        actions.set_cursor_time(actions.context, cursor);
        // Assigned in place, which keeps the pointers valid. Closed windows get no entry in the
        // shown list but keep their placement.
        placements[i] = placement_of(windows[i]);
        if (frame) shown.push_back({&placements[i], frame->rect, frame->moving});
    }
    // The map, kept as fractions of the area.
    if (ws.map) {
        MapView& map = *ws.map;
        if (const auto r = show_map_window(map, &session, area, ws.cursor_time)) {
            const float w = std::max(area.width(), 1.0f), h = std::max(area.height(), 1.0f);
            // With an area starting at x 300 and 1000 wide, a map at 550 and 250 wide is stored as
            // 0.25 and 0.25. The floor of 1 on the divisors avoids dividing by zero, and a map not
            // shown keeps its last fractions.
            map.rect = std::array<float, 4>{((*r)[0] - area.min.x) / w, ((*r)[1] - area.min.y) / h,
                                            (*r)[2] / w, (*r)[3] / h};
        }
    }
    snap_floating_windows(farea, shown, margins);
    record_relative_rects(farea, shown);
    for (std::size_t i = 0; i < windows.size(); ++i) take_placement(windows[i], placements[i]);
}
