#include "app/time_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "curve_reduction.hpp"
#include "platform/gui/repaint.hpp"
#include "plot_curve.hpp"
#include "plot_persistence.hpp"
#include "plot_window/trace_temps.hpp"
#include "prefs.hpp"
#include "process_settings.hpp"
#include "theme.hpp"
#include "workspace.hpp"
#include "workspace_file.hpp"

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

void time_windows_after_open(App& app) {
    const SessionData* session = app.active_session();
    rebind_all_curves(session, app.workspace.plot_windows, {});
    if (!session || !app.workspace.plot_windows.empty()) return;
    // A first look at the recording: three channels that have samples, one area each.
    PlotWindowHost host = plot_window_host(app);
    ::new_time_window(host);
    PlotWindow& w = app.workspace.plot_windows.back();
    for (std::size_t i = 0; i < session->channels.size() && w.curves.size() < 3; ++i) {
        if (paired_length(*session, session->channels[i]) < 2) continue;
        PlotCurve c = new_curve(i, host.series[w.curves.size() % 8]);
        c.area = w.curves.size();
        refresh_curve_values(c, *session);
        w.curves.push_back(std::move(c));
    }
    w.area_heights.assign(std::max<std::size_t>(w.curves.size(), 1), 1.0f);
}

LayoutConfig app_layout_snapshot(const App& app) {
    LayoutConfig c;
    c.mode = app.workspace.tiles_mode ? LayoutMode::Tiles : LayoutMode::Floating;
    c.lang = app.appearance.lang;
    c.channel_sort_az = app.channel_list.sort_az;
    c.pins.assign(app.channel_list.pins.begin(), app.channel_list.pins.end());
    const std::size_t tab_count = std::max<std::size_t>(app.workspace.tabs.size(), 1);
    c.active_tab = std::min(app.workspace.active_tab, tab_count - 1);
    c.tabs.resize(tab_count);
    for (std::size_t i = 0; i < app.workspace.tabs.size(); ++i)
        c.tabs[i].name = app.workspace.tabs[i].name;
    if (const SessionData* session = app.data.session ? &*app.data.session : nullptr) {
        // The live windows are the active tab's; the other tabs keep theirs in their record.
        for (std::size_t i = 0; i < c.tabs.size(); ++i) {
            const std::vector<PlotWindow>& windows =
                i == c.active_tab || i >= app.workspace.tabs.size() ? app.workspace.plot_windows
                                                                    : app.workspace.tabs[i].windows;
            for (const PlotWindow& w : windows)
                c.tabs[i].windows.push_back(window_to_config(*session, w));
        }
    }
    return c;
}

void apply_layout_windows(App& app, const LayoutConfig& layout) {
    const SessionData* session = app.active_session();
    if (!session) return;
    // An older file keeps its windows at the top level: they make one tab.
    std::vector<TabConfig> tabs = layout.tabs;
    if (tabs.empty()) {
        tabs.emplace_back();
        tabs.back().windows = layout.windows;
    }
    Workspace& ws = app.workspace;
    ws.plot_windows.clear();
    ws.tabs.clear();
    ws.window_counter = 0;
    ws.active_tab =
        static_cast<std::size_t>(std::min<std::uint64_t>(layout.active_tab, tabs.size() - 1));
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        TabRecord tab;
        tab.name = trim(tabs[i].name).empty() ? trf("Panneau {}", "Panel {}", i + 1) : tabs[i].name;
        for (const WindowConfig& r : tabs[i].windows)
            if (auto w = window_from_config(*session, r, ws.window_counter))
                (i == ws.active_tab ? ws.plot_windows : tab.windows).push_back(std::move(*w));
        ws.tabs.push_back(std::move(tab));
    }
    ws.tiles_mode = layout.mode == LayoutMode::Tiles;
}

Result<void> apply_workspace_windows(App& app, const std::filesystem::path& path) {
    if (!app.active_session())
        return fail(std::string(tr("aucune séance ouverte", "no session open")));
    auto text = read_text_file(path);
    if (!text) return fail(text.error());
    auto layout = parse_layout(*text);
    if (!layout) return fail(layout.error());
    apply_layout_windows(app, *layout);
    return {};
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
        // Laps keep their numbers in the derived session: the main count says which is the last.
        w.lap_count = app.data.laps.size();
        w.trace.sector_times = cut ? app.data.cut_sectors : app.data.lap_sectors;
        w.trace.cut_marks = app.data.split_marks;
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
        if (w.kind != PlotKind::Time || !w.linked) continue;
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
