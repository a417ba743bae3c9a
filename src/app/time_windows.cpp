#include "app/time_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/comparaison.hpp"
#include "app/video_window_windows.hpp"
#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "plots/curve_reduction.hpp"
#include "platform/gui/repaint.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_persistence.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "workspace/prefs.hpp"
#include "workspace/process_settings.hpp"
#include "workspace/tab_names.hpp"
#include "theme.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_file.hpp"

std::array<Rgba, 8> series_colours() {
    std::array<Rgba, 8> out{};
    const Palette& p = current_palette();
    for (std::size_t k = 0; k < 8; ++k) out[k] = {p[k].r, p[k].g, p[k].b, p[k].a};
    return out;
}

PlotWindowHost plot_window_host(App& app) {
    PlotWindowHost host;
    host.main_session = app.data.session ? &*app.data.session : nullptr;
    host.live = &app.workspace.plot_windows;
    host.window_counter = &app.workspace.window_counter;
    host.series = series_colours();
    return host;
}

namespace {

// The map settings the workspace record carries, without the track and the per-frame state,
// written over `m` (whose other fields keep a new view's values).
void map_settings(const MapView& v, WorkspaceMap& m) {
    MapView& out = m.view;
    out.id = v.id;
    out.lat_channel = v.lat_channel;
    out.lng_channel = v.lng_channel;
    out.gps_auto = v.gps_auto;
    out.slip_channel = v.slip_channel;
    out.slip_sign = v.slip_sign;
    out.color_channel = v.color_channel;
    out.color_lo = v.color_lo;
    out.color_hi = v.color_hi;
    out.color_auto = v.color_auto;
    out.show_corners = v.show_corners;
    out.car_silhouette = v.car_silhouette;
    out.background = v.background;
    m.placement.relative = v.rect;
    m.placement.pending = v.pending_relative_rect;
    m.corners = v.corner_detection;
}

// The map settings into an optional record: set from the view, or none.
void map_settings(const std::optional<MapView>& v, std::optional<WorkspaceMap>& m) {
    if (!v) {
        m.reset();
        return;
    }
    if (!m) m.emplace();
    map_settings(*v, *m);
}

MapView map_view_of(WorkspaceMap&& m) {
    MapView v = std::move(m.view);
    v.rect = m.placement.relative ? m.placement.relative : m.placement.pending;
    v.pending_relative_rect = m.placement.pending;
    v.corner_detection = m.corners;
    return v;
}

// What the workspace model carries of the mini-map: its saved settings and the restore's
// placement request; the outline and the frame's timers stay with the application.
MinimapState minimap_record(const MinimapState& m) {
    MinimapState r;
    r.open = m.open;
    r.transparent = m.transparent;
    r.rect = m.rect;
    r.requested = m.requested;
    r.generation = m.generation;
    return r;
}

void take_minimap_record(MinimapState& live, const MinimapState& r) {
    live.open = r.open;
    live.transparent = r.transparent;
    live.rect = r.rect;
    live.requested = r.requested;
    live.generation = r.generation;
}

// The records of the windows written over `out`, its elements' storage reused; none without a
// session.
void window_records(const SessionData* session, const std::vector<PlotWindow>& windows,
                    std::vector<WorkspaceWindow>& out) {
    if (!session) {
        out.clear();
        return;
    }
    out.resize(windows.size());
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const PlotWindow& w = windows[k];
        WorkspaceWindow& r = out[k];
        r.id = w.id;
        r.open = w.open;
        window_to_config(*session, w, r.config);
        r.config.rect.reset();
        r.placement.relative = w.relative_rect;
        r.placement.pending = w.pending_relative_rect;
    }
}

// `dst` made equal to `src` only when they differ: assigning a set or a map over an equal one
// would still build its nodes again.
template <class T>
void assign_if_changed(T& dst, const T& src) {
    if (!(dst == src)) dst = src;
}

// Live windows rebuilt from the model's records (their identifiers kept) on `session`.
std::vector<PlotWindow> plot_windows_of(const SessionData& session,
                                        std::vector<WorkspaceWindow>&& records) {
    std::vector<PlotWindow> out;
    out.reserve(records.size());
    for (WorkspaceWindow& r : records) {
        WindowConfig config = std::move(r.config);
        config.rect = r.placement.relative ? r.placement.relative : r.placement.pending;
        std::uint64_t id = r.id;
        if (auto w = window_from_config(session, config, id)) {
            w->open = r.open;
            out.push_back(std::move(*w));
        }
    }
    return out;
}

}  // namespace

WorkspaceState workspace_state(const App& app) {
    WorkspaceState ws;
    workspace_state(app, ws);
    return ws;
}

void workspace_state(const App& app, WorkspaceState& ws) {
    const Workspace& aw = app.workspace;
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    const std::size_t count = std::max<std::size_t>(aw.tabs.size(), 1);
    ws.tabs.resize(count);
    ws.active_tab = std::min(aw.active_tab, count - 1);
    if (aw.tabs.empty()) {
        ws.tabs[0].name = default_tab_name(1);
        ws.tabs[0].windows.clear();
        ws.tabs[0].map.reset();
    }
    for (std::size_t i = 0; i < aw.tabs.size(); ++i) {
        const TabRecord& t = aw.tabs[i];
        Tab& tab = ws.tabs[i];
        tab.name = t.name;
        // The live tab's windows and map are held apart from its entry, as the model keeps them.
        if (i == ws.active_tab) {
            tab.windows.clear();
            tab.map.reset();
            continue;
        }
        window_records(main, t.windows, tab.windows);
        map_settings(t.map, tab.map);
    }
    window_records(main, aw.plot_windows, ws.windows);
    map_settings(aw.map, ws.map);
    ws.window_counter = aw.window_counter;
    ws.rename_tab = aw.tab_rename;
    ws.mode = aw.tiles_mode ? LayoutMode::Tiles : LayoutMode::Floating;
    ws.floating = aw.floating;
    ws.fusion = app.data.fusion;
    ws.vehicle = app.data.vehicle;
    ws.maptiler_key = app.options_ui.maptiler_key;
    ws.channel_sort_az = app.channel_list.sort_az;
    ws.minimap = minimap_record(aw.minimap);
    ws.analyseur = app.sound.settings;
    assign_if_changed(ws.pins, app.channel_list.pins);
    ws.aliases = app.data.aliases;
    assign_if_changed(ws.glossary, app.channel_list.glossary);
    if (app.video) {
        if (!ws.video) ws.video.emplace();
        video_config_into(*app.video, *ws.video);
    } else
        ws.video.reset();
}

namespace {

void take_workspace_settings(App& app, WorkspaceState&& ws) {
    app.data.fusion = std::move(ws.fusion);
    app.data.vehicle = std::move(ws.vehicle);
    app.options_ui.maptiler_key = std::move(ws.maptiler_key);
    app.channel_list.sort_az = ws.channel_sort_az;
    take_minimap_record(app.workspace.minimap, ws.minimap);
    app.sound.settings = ws.analyseur.value_or(AnalyseurConfig{});
    app.channel_list.pins = std::move(ws.pins);
    app.data.aliases = std::move(ws.aliases);
    app.channel_list.glossary = std::move(ws.glossary);
}

}  // namespace

void take_workspace_state(App& app, WorkspaceState&& ws) {
    const SessionData* session = app.active_session();
    if (session) {
        Workspace& aw = app.workspace;
        aw.tabs.clear();
        for (Tab& t : ws.tabs) {
            TabRecord tab;
            tab.name = std::move(t.name);
            tab.windows = plot_windows_of(*session, std::move(t.windows));
            if (t.map) tab.map = map_view_of(std::move(*t.map));
            tab.tile_tree = std::move(t.tree);
            tab.tile_panes = std::move(t.panes);
            aw.tabs.push_back(std::move(tab));
        }
        aw.active_tab = ws.active_tab;
        aw.plot_windows = plot_windows_of(*session, std::move(ws.windows));
        aw.map.reset();
        if (ws.map) aw.map = map_view_of(std::move(*ws.map));
        // The live tab's tree was built for the windows just replaced.
        aw.tile_tree.reset();
        aw.tile_panes.clear();
        aw.window_counter = ws.window_counter;
        aw.tab_rename = ws.rename_tab;
        aw.tiles_mode = ws.mode == LayoutMode::Tiles;
        // The video record as the model left it: none drops the window; one that differs from
        // the window's own form makes the window again.
        if (!ws.video) {
            drop_video_window(app);
        } else if (!app.video || video_config_of(*app.video) != *ws.video) {
            drop_video_window(app);
            app.video = video_window_from_config(*ws.video);
        }
    }
    take_workspace_settings(app, std::move(ws));
}

LayoutConfig app_layout_snapshot(const App& app) {
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    return snapshot_layout(workspace_state(app), main, app.appearance.lang);
}

void app_layout_snapshot(const App& app, WorkspaceState& state, LayoutConfig& out) {
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    workspace_state(app, state);
    snapshot_layout(state, main, app.appearance.lang, out);
}

void new_time_window(App& app) {
    PlotWindowHost host = plot_window_host(app);
    ::new_time_window(host);
}

void feed_time_windows(App& app) {
    const bool cut = app.data.cut_session.has_value();
    for (PlotWindow& w : app.workspace.plot_windows) {
        w.follow_period = w.linked ? app.workspace.follow_period : std::nullopt;
        w.laps = cut ? app.data.cut_laps : app.data.laps;
        w.split_lines = app.data.split_lines;
        // Laps keep their numbers in the derived session: the main count says which is the last.
        w.lap_count = app.data.laps.size();
        w.trace.sector_times = cut ? app.data.cut_sectors : app.data.lap_sectors;
        w.trace.cut_marks = app.data.split_marks;
        w.session_values_version = app.data.values_version;
        w.trace.extent_override.reset();
    }
}

void refill_time_windows(App& app) {
    const SessionData* session = app.active_session();
    if (!session || app.data.compare_mode) return;
    refill_out_of_date_windows(app.workspace.plot_windows, *session);
}

void update_follow_period(App& app) {
    for (const PlotWindow& w : app.workspace.plot_windows) {
        // A time window shown in 3D draws the others' period and shows none of its own.
        if (w.kind != PlotKind::Time || !w.linked || w.fx3d) continue;
        // In session seconds, whatever the window's axis.
        app.workspace.follow_period = visible_time_range(w);
        return;
    }
    app.workspace.follow_period.reset();
}

TimeWindowEnv time_window_env(App& app) {
    TimeWindowEnv env;
    env.links = &app.workspace.plot_links;
    env.keys = &platform::frame_keys();
    env.wheel_factor = wheel_factor_plot.load();
    env.compared = compared_lap_labels(app);
    return env;
}

void finish_time_windows(App& app, const TimeWindowEnv& env) {
    if (env.repaint) platform::request_repaint();
    if (!env.clipboard.empty()) ImGui::SetClipboardText(env.clipboard.c_str());
    std::erase_if(app.workspace.plot_windows, [](const PlotWindow& w) { return !w.open; });
    update_follow_period(app);
    apply_time_window_requests(app);
}

void open_channel_window(App& app, std::size_t channel) {
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    const SessionData* active = app.active_session();
    if (!main || !active || channel >= main->channels.size()) return;
    const std::string& name = main->channels[channel].name;
    // Bound by name, so that it reads the derived session's copy of the channel when one exists.
    PlotCurve curve = new_curve(channel, series_colours()[0]);
    curve.channel_name = name;
    refresh_curve_values(curve, *active);
    const YLayout layout{YLayout::SharedFixed, curve.value_range.first, curve.value_range.second};
    Workspace& ws = app.workspace;
    std::vector<PlotCurve> curves;
    curves.push_back(std::move(curve));
    ws.plot_windows.push_back(new_plot_window(ws.window_counter,
                                              channel_window_title(name, ws.window_counter),
                                              std::move(curves), layout));
    ++ws.window_counter;
}
