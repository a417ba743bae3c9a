#include "app/time_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "curve_reduction.hpp"
#include "platform/gui/repaint.hpp"
#include "plot_curve.hpp"
#include "plot_window/trace_temps.hpp"
#include "prefs.hpp"
#include "process_settings.hpp"
#include "theme.hpp"
#include "workspace_file.hpp"

namespace {

std::array<Rgba, 8> series_colours() {
    std::array<Rgba, 8> out{};
    const Palette& p = current_palette();
    for (std::size_t k = 0; k < 8; ++k) out[k] = {p[k].r, p[k].g, p[k].b, p[k].a};
    return out;
}

PlotWindowHost host_of(App& app) {
    PlotWindowHost host;
    host.main_session = app.data.session ? &*app.data.session : nullptr;
    host.live = &app.workspace.plot_windows;
    host.window_counter = &app.workspace.window_counter;
    host.series = series_colours();
    return host;
}

PlotCurve curve_from_config(const SessionData& session, const CurveConfig& c) {
    PlotCurve curve = new_curve(session.channels.size(), c.color);
    curve.channel_name = c.channel;
    curve.filter = c.filter;
    curve.y_mode = c.y_mode;
    curve.hidden = c.hidden;
    curve.shift_x = c.shift_x;
    curve.ref_lines = c.ref_lines;
    curve.area = c.area;
    curve.man_top = c.man_top;
    curve.man_bottom = c.man_bottom;
    curve.best_fit = c.best_fit;
    curve.x_axis = c.x_axis;
    refresh_curve_values(curve, session);  // binds the name to its channel
    return curve;
}

}  // namespace

std::optional<PlotWindow> plot_window_from_config(const SessionData& session,
                                                  const WindowConfig& config,
                                                  std::uint64_t& counter) {
    auto bound = [&](const std::vector<CurveConfig>& list) {
        std::vector<PlotCurve> out;
        for (const CurveConfig& c : list) {
            PlotCurve curve = curve_from_config(session, c);
            if (curve.channel < session.channels.size()) out.push_back(std::move(curve));
        }
        return out;
    };
    std::vector<PlotCurve> curves = bound(config.curves);
    const bool needs_curves = config.kind == PlotKind::Time || config.kind == PlotKind::Xy ||
                              config.kind == PlotKind::Table;
    if (curves.empty() && needs_curves) return std::nullopt;
    PlotWindow w = new_plot_window(counter++, config.title, std::move(curves), config.y_layout);
    w.kind = config.kind;
    w.cursor_mode = config.cursor_mode;
    w.value_mode = config.value_mode;
    w.step_ms = config.step_ms;
    w.snap_auto = config.snap_auto;
    w.show_minmax = config.show_minmax;
    w.linked = config.linked;
    w.x_dist = config.x_dist;
    w.x_axis = config.x_axis;
    w.delta_rezero = config.delta_rezero;
    w.lap_bands = config.lap_bands;
    if (config.corner_cfg) w.corner_cfg = *config.corner_cfg;
    if (config.seg_mode) w.seg_mode = *config.seg_mode;
    if (config.seg_step_m) w.seg_step_m = *config.seg_step_m;
    if (config.keep_pct) w.keep_pct = *config.keep_pct;
    if (!config.area_heights.empty()) w.area_heights = config.area_heights;
    w.fx3d = config.fx3d;
    w.fx3d_yaw = config.fx3d_yaw;
    w.fx3d_pitch = config.fx3d_pitch;
    w.fx3d_zoom = config.fx3d_zoom;
    w.xy_mode = config.xy_mode;
    w.xy_points = config.xy_points;
    w.xy_marker = config.xy_marker;
    w.xy_point_radius = config.xy_point_radius;
    w.xy_point_filled = config.xy_point_filled;
    w.xy_x_curves = bound(config.xy_x_curves);
    w.table_hz = config.table_hz;
    w.hist_bins = config.hist_bins;
    w.hist_percent = config.hist_percent;
    w.hist_overlay = config.hist_overlay;
    w.hist_follow = config.hist_follow;
    w.psd_nfft = config.psd_nfft;
    w.psd_db = config.psd_db;
    w.psd_window = config.psd_window;
    w.psd_follow = config.psd_follow;
    w.rain_nfft = config.rain_nfft;
    w.rain_db = config.rain_db;
    w.rain_follow = config.rain_follow;
    w.gg_follow = config.gg_follow;
    w.gg_max = config.gg_max;
    w.trend_stat = config.trend_stat;
    w.bars_follow = config.bars_follow;
    w.xyz_yaw = config.xyz_yaw;
    w.xyz_pitch = config.xyz_pitch;
    w.xyz_zoom = config.xyz_zoom;
    w.xyz_persp = config.xyz_persp;
    w.xyz_connect = config.xyz_connect;
    w.xyz_follow = config.xyz_follow;
    w.relative_rect = config.rect;
    return w;
}

void time_windows_after_open(App& app) {
    const SessionData* session = app.active_session();
    rebind_all_curves(session, app.workspace.plot_windows, {});
    if (!session || !app.workspace.plot_windows.empty()) return;
    // A first look at the recording: three channels that have samples, one area each.
    PlotWindowHost host = host_of(app);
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

Result<void> apply_workspace_windows(App& app, const std::filesystem::path& path) {
    const SessionData* session = app.active_session();
    if (!session) return fail(std::string(tr("aucune séance ouverte", "no session open")));
    auto text = read_text_file(path);
    if (!text) return fail(text.error());
    auto layout = parse_layout(*text);
    if (!layout) return fail(layout.error());
    const std::vector<WindowConfig>* records = &layout->windows;
    if (!layout->tabs.empty()) {
        const std::size_t i = std::min<std::size_t>(layout->active_tab, layout->tabs.size() - 1);
        records = &layout->tabs[i].windows;
    }
    app.workspace.plot_windows.clear();
    app.workspace.window_counter = 0;
    for (const WindowConfig& r : *records) {
        if (auto w = plot_window_from_config(*session, r, app.workspace.window_counter))
            app.workspace.plot_windows.push_back(std::move(*w));
    }
    return {};
}

void new_time_window(App& app) {
    PlotWindowHost host = host_of(app);
    ::new_time_window(host);
}

void draw_time_windows(App& app, const platform::Rect& area) {
    const SessionData* session = app.active_session();
    auto& windows = app.workspace.plot_windows;
    if (!session || windows.empty()) return;
    // What the windows follow, copied every frame.
    for (PlotWindow& w : windows) {
        const bool cut = app.data.cut_session.has_value();
        w.laps = cut ? app.data.cut_laps : app.data.laps;
        w.lap_count = w.laps.size();
        w.trace.sector_times = cut ? app.data.cut_sectors : app.data.lap_sectors;
        w.trace.cut_marks = app.data.split_marks;
        w.trace.extent_override.reset();
    }
    refill_out_of_date_windows(windows, *session);

    const std::vector<ComparedLap> compared = compared_lap_labels(app);
    TimeWindowEnv env;
    env.links = &app.workspace.plot_links;
    env.keys = &platform::frame_keys();
    env.wheel_factor = wheel_factor_plot.load();
    const float header = 22.0f;
    const float h = area.height() / static_cast<float>(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PlotWindow& w = windows[i];
        const float top = area.min.y + h * static_cast<float>(i);
        const platform::Rect pane{{area.min.x, top}, {area.max.x, top + h}};
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImGui::PushID(static_cast<int>(w.id));
        dl->AddText(ImGui::GetFont(), 14.0f, {pane.min.x + 6.0f, pane.min.y + 3.0f},
                    platform::to_imgui(current_palette()[41]), w.title.c_str());
        ImGui::SetCursorScreenPos({pane.max.x - 22.0f, pane.min.y + 2.0f});
        if (ImGui::SmallButton("×")) w.open = false;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", std::string(tr("Fermer", "Close")).c_str());
        dl->AddLine({pane.min.x, pane.min.y + header}, {pane.max.x, pane.min.y + header},
                    ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::PopID();
        const platform::Rect body{{pane.min.x, pane.min.y + header + 1.0f},
                                  {pane.max.x, pane.max.y - 4.0f}};
        if (w.kind == PlotKind::Time && !w.fx3d)
            draw_time_window(w, body, *session, app.workspace.cursor_time, compared, env);
    }
    if (env.repaint) platform::request_repaint();
    if (!env.clipboard.empty()) ImGui::SetClipboardText(env.clipboard.c_str());
    std::erase_if(windows, [](const PlotWindow& w) { return !w.open; });
    apply_time_window_requests(app);
}

// workspace.hpp (its Workspace record clashes with the application's).
std::string channel_window_title(std::string_view channel, std::uint64_t counter);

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
