// Layout presets, the lap strip and its requests, the lap chips and the central area's rectangle.
#include "app/panels.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <tuple>

#include "app/barre_menus.hpp"
#include "app/barres.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "theme.hpp"

// All has no return of its own: it leaves the switch and shares the final line with any value
// outside the enumerators, so a byte that matches no preset is still named "Tout" / "All".
std::string_view layout_preset_name(LayoutPreset preset) {
    switch (preset) {
        case LayoutPreset::Graphs:
            return tr("Graphiques", "Graphs");
        case LayoutPreset::Video:
            return tr("Vid\xC3\xA9o", "Video");
        case LayoutPreset::Map:
            return tr("Carte", "Map");
        case LayoutPreset::VideoGraphs:
            return tr("Vid\xC3\xA9o + graphiques", "Video + graphs");
        case LayoutPreset::All:
            break;
    }
    return tr("Tout", "All");
}

std::optional<std::pair<LayoutPreset, bool>> layout_preset_keys(const platform::KeyQueue& keys) {
    using K = platform::Key;
    using P = LayoutPreset;
    // Row order is the priority when several keys go down in one frame: F5 with F9 gives Video
    // maximized, because F5 is tested first. F6 and F9 give the same preset and differ only in the
    // maximize flag.
    static constexpr std::tuple<K, P, bool> kTable[] = {
        {K::F4, P::All, false}, {K::F5, P::Video, true},        {K::F6, P::Graphs, false},
        {K::F7, P::All, false}, {K::F8, P::VideoGraphs, false}, {K::F9, P::Graphs, true},
        {K::F11, P::Map, true}, {K::F12, P::All, false},
    };
    for (const auto& [key, preset, maximize] : kTable)
        if (keys.has_press(key, platform::MOD_NONE, platform::MOD_ALL))
            return std::pair{preset, maximize};
    return std::nullopt;
}

void apply_layout_preset(App& app, LayoutPreset preset, bool maximize) {
    Workspace& ws = app.workspace;
    ws.layout_preset = static_cast<std::uint8_t>(preset);
    // Cleared before the choice below, so a preset without maximize, or one whose pane does not
    // exist, ends with no maximized pane instead of keeping the previous one.
    ws.maximised_pane.reset();
    if (maximize) {
        if (preset == LayoutPreset::Video) {
            if (app.video && !app.video->views.empty())
                ws.maximised_pane = Pane::video(app.video->views.front().id);
        } else if (preset == LayoutPreset::Map) {
            if (ws.map) ws.maximised_pane = Pane::map();
        } else if (!ws.plot_windows.empty()) {
            // Reached by any maximized preset other than Video and Map; among the function keys
            // that is only F9.
            ws.maximised_pane = Pane::plot(ws.plot_windows.front().id);
        }
    }
    app.status_message = trf("Disposition : {}.", "Layout: {}.", layout_preset_name(preset));
    // Reset together with the text, otherwise the flag of an earlier error would stay attached to
    // this message.
    app.status_is_error = false;
}

void layout_preset_step(App& app, const platform::KeyQueue& keys, bool text_focus) {
    if (text_focus) return;
    if (auto hit = layout_preset_keys(keys)) apply_layout_preset(app, hit->first, hit->second);
}

LapStripKeys lap_strip_keys(const platform::KeyQueue& keys) {
    auto pressed = [&](platform::Key k) {
        return keys.has_press(k, platform::MOD_NONE, platform::MOD_ALL);
    };
    // Filled by position: up, down, reference. All three are bool, so a different order here or in
    // the struct would still compile and swap the keys.
    return {pressed(platform::Key::Up), pressed(platform::Key::Down), pressed(platform::Key::R)};
}

void apply_lap_strip_keys(App& app, const LapStripKeys& keys) {
    SessionLaps& d = app.data;
    if (d.laps.empty()) return;
    // Needs the empty test above: with no laps, size() - 1 would wrap to the largest size_t.
    const std::size_t last = d.laps.size() - 1;
    std::size_t& sel = d.selected_lap;
    if (keys.down && sel < last) ++sel;
    // The inner min handles a selection left over from a longer lap list. With 5 laps (last = 4)
    // and sel = 9, it gives min(9, 5) - 1 = 4, the last lap; with sel = 3 it gives the ordinary
    // step to 2.
    if (keys.up && sel > 0) sel = std::min(sel, last + 1) - 1;
    // Down alone leaves an out-of-range selection untouched, so the index is clamped again before
    // the lap is read. Up and Down together cancel out on a middle lap, yet the cursor still
    // returns to that lap's start.
    if (keys.up || keys.down) app.set_cursor_time(d.laps[std::min(sel, last)].start);
    if (keys.reference) d.reference_lap = std::min(sel, last);
    sel = std::min(sel, last);
}

void apply_lap_strip_requests(App& app, const LapStripRequests& r) {
    SessionLaps& d = app.data;
    if (r.zoom)
        set_time_windows_x_range(app.workspace.plot_windows, app.workspace.cursor_time,
                                 r.zoom->first, r.zoom->second);
    // The click comes after the zoom, so when both arrive in one frame the clicked lap's start is
    // the final cursor position. An index past the laps is ignored, here and in the two requests
    // below.
    if (r.click && *r.click < d.laps.size()) {
        d.selected_lap = *r.click;
        app.set_cursor_time(d.laps[*r.click].start);
    }
    if (r.reference && *r.reference < d.laps.size()) d.reference_lap = *r.reference;
    if (r.overlay && *r.overlay < d.laps.size()) {
        // As the menu bar's switch does: comparison mode drops the derived session.
        set_compare_mode(app, true);
        toggle_compared_selection(app, std::nullopt, *r.overlay);
    }
}

LapStripInput lap_strip_input(const App& app, bool english) {
    LapStripInput in;
    lap_strip_input(app, english, in);
    return in;
}

void lap_strip_input(const App& app, bool english, LapStripInput& in) {
    const SessionLaps& d = app.data;
    in.laps = d.laps;
    in.sectors = d.lap_sectors;
    in.top_speeds = d.lap_max_speeds;
    // When no reference lap can be determined, the strip is given the first one, index 0.
    in.reference = reference_lap_index(d.laps, d.reference_lap).value_or(0);
    const std::size_t count = best_sector_count(d.laps, d.lap_sectors);
    in.theoretical_best = theoretical_best(d.laps, d.lap_sectors);
    // Best sectors are given only from two sectors up. The other branch has to clear the list,
    // because `in` is reused and would otherwise still hold the previous frame's times.
    if (count >= 2)
        in.best_sectors = best_sector_times(d.laps, d.lap_sectors, count);
    else
        in.best_sectors.clear();
    // The order is kept as a plain byte; anything above 2 is read as 2 before the cast.
    lap_display_order(d.laps, static_cast<LapOrder>(std::min<std::uint8_t>(d.lap_order, 2)),
                      in.order);
    in.selected = d.selected_lap;
    in.cursor_time = app.workspace.cursor_time;
    in.english = english;
    in.compare_mode = d.compare_mode;
    in.compare_selection = d.compare_selection;

}

void lap_strip_step(App& app, const platform::KeyQueue& keys, bool text_focus) {
    Workspace& ws = app.workspace;
    if (!ws.lap_strip_open || app.data.laps.empty()) {
        // The central area and the channel pane both subtract this height, so it must be zero for
        // them to take the room back. It also means the strip reopens at 200 points.
        ws.pane_bottom = 0.0f;
        return;
    }
    // Handled before the input is built, so the strip drawn in this frame already shows the new
    // selection.
    if (!text_focus) apply_lap_strip_keys(app, lap_strip_keys(keys));
    const Palette& p = current_palette();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float bottom = vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight;
    const float height = std::max(ws.pane_bottom > 0.0f ? ws.pane_bottom : 200.0f, 20.0f);
    // The minimum and maximum widths are equal, so only the height can be dragged. The height
    // returned here places the panel in the next frame, measured up from the status bar.
    ws.pane_bottom =
        begin_frame_panel("lap_bar", {vp->WorkPos.x, bottom - height}, {vp->WorkSize.x, height},
                          {vp->WorkSize.x, 20.0f}, {vp->WorkSize.x, FLT_MAX}, {8.0f, 6.0f}, p[8])
            .y;
    thread_local LapStripInput in;  // kept: a steady frame allocates none of its lists
    lap_strip_input(app, english(), in);
    // The body works on copies, written back once the panel is closed. A changed order reaches the
    // order list when the input is rebuilt in the next frame.
    std::uint8_t sector_mode = app.data.sector_mode, lap_order = app.data.lap_order;
    const LapStripRequests requests = lap_strip_body(in, sector_mode, lap_order);
    ImGui::End();
    app.data.sector_mode = sector_mode;
    app.data.lap_order = lap_order;
    // Left until the body has finished, since these requests change the application data that the
    // input's spans look into.
    apply_lap_strip_requests(app, requests);
}

void refit_after_chips(App& app) {
    Workspace& ws = app.workspace;
    if (app.data.cut_session) {
        const double length = app.data.cut_duration;
        if (length > 0) set_time_windows_x_range(ws.plot_windows, ws.cursor_time, 0.0, length);
        app.set_cursor_time(0.0);
        return;
    }
    if (!app.data.session) return;
    const auto& t = app.data.session->time;
    // A time base that is empty, has a single sample or does not advance, such as [5, 5], leaves
    // the windows' range as it is.
    if (!t.empty() && t.front() < t.back())
        set_time_windows_x_range(ws.plot_windows, ws.cursor_time, t.front(), t.back());
}

void laps_selector_row(App& app) {
    // At least one point, because ImGui reads a child width of zero or less as relative to the
    // remaining space.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 4.0f, 1.0f);
    ImGui::BeginChild("##laps_selector", {width, ImGui::GetFrameHeight()}, false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoBackground);
    const LapChipRequests r = laps_selector(app.data.laps, app.data.cuts, app.data.lap_tags);
    ImGui::EndChild();
    if (r.tag) apply_lap_tag(app, r.tag->first, r.tag->second);
    if (!r.click) return;
    click_lap_chip(app, *r.click);
    // The refit reads the rebuilt derived session, so the rebuild the chip asked for is done here.
    if (!app.requests.empty() && app.requests.back().kind == MenuRequestKind::ApplyCuts)
        app.requests.pop_back();
    apply_cuts(app);
    refit_after_chips(app);
}

ImVec2 begin_frame_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 min_size, ImVec2 max_size,
                         ImVec2 padding, platform::Color32 fill) {
    // Position and size are imposed in every frame, and NoSavedSettings stores nothing. A resize
    // therefore lasts only if the caller passes the returned size back next time.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowSizeConstraints(min_size, max_size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, platform::to_imgui_vec4(fill));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar);
    // ImGui reads these window styles during Begin, so they can be dropped at once and the panel's
    // contents keep the normal style. The count must match the three pushes above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return ImGui::GetWindowSize();
}

platform::Rect central_area_rect(const App& app) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const Workspace& ws = app.workspace;
    const float left = vp->WorkPos.x + ws.pane_left + ws.pane_dock;
    // Keeps at least one point of width when the panes overlap: with a work area from 0 to 1000,
    // left = 350 and a right pane of 700, the result is max(351, 300) = 351. The bottom edge is
    // treated the same way.
    const float right = std::max(left + 1.0f, vp->WorkPos.x + vp->WorkSize.x - ws.pane_right);
    const float top = vp->WorkPos.y;
    const float bottom =
        std::max(top + 1.0f, vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - ws.pane_bottom);
    return {{left, top}, {right, bottom}};
}
