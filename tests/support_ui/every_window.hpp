// Every window kind of the program opened in one application, for the frames that draw them all:
// each plot kind of the window-kinds table (a new row is included by itself), the time window's
// 3D view, and the windows outside the table (GPS map, circuit thumbnail, 3D view, 3D Render,
// video view, engine-speed estimator, fusion dock, studio with an element of each kind, GNSS
// correction). Each plot window gets a few value channels of the session, as a user would drop
// them. The 3D view's downloads are started by stand-ins that never answer; the video's file is
// missing, so no decoder runs.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "app/time_windows.hpp"
#include "signal/fusion_records.hpp"
#include "windows/plot_window.hpp"
#include "scene3d/scene3d.hpp"
#include "studio/editor.hpp"
#include "studio/layouts.hpp"
#include "video_window/video_window_state.hpp"
#include "windows/window_kinds.hpp"

namespace every_window {

// One kind: its name in messages and how it opens on an application holding a session.
struct Kind {
    std::string name;
    std::function<void(App&)> open;
    bool plot = false;  // a plot window of the workspace
};

// The first `n` channels (from `skip` on) holding numbers that vary: no text channel, no
// constant one, at least two samples.
inline std::vector<std::size_t> value_channels(const SessionData& s, std::size_t n,
                                               std::size_t skip = 0) {
    std::vector<std::size_t> out;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.channels.size() && out.size() < n; ++i) {
        const Channel& c = s.channels[i];
        if (c.labels || c.values.size() < 2) continue;
        bool varies = false;
        for (std::size_t k = 1; k < c.values.size() && !varies; ++k)
            varies = std::isfinite(c.values[k]) && c.values[k] != c.values[0];
        if (!varies) continue;
        if (seen++ < skip) continue;
        out.push_back(i);
    }
    return out;
}

// How many channels a window of the kind is given.
inline std::size_t channels_for(PlotKind kind) {
    switch (kind) {
        case PlotKind::Xy:
            return 3;  // one X, two Y
        case PlotKind::Xyz:
            return 3;
        case PlotKind::Gg:
            return 2;
        case PlotKind::Histogram:
        case PlotKind::Psd:
        case PlotKind::Rainfall:
        case PlotKind::Trend:
            return 1;
        case PlotKind::SessionStats:
            return 0;
        default:
            return 4;
    }
}

// A new window of `kind` (its 3D view when `fx3d`) with its channels, as the Windows menu and
// the channel drops make it.
inline void open_plot(App& app, PlotKind kind, bool fx3d) {
    if (!app.data.session) return;
    PlotWindowHost host = plot_window_host(app);
    new_window_of_kind(host, kind, plot_kind_title_name(kind));
    if (app.workspace.plot_windows.empty()) return;
    PlotWindow& w = app.workspace.plot_windows.back();
    w.fx3d = fx3d;
    const SessionData& s = *app.data.session;
    // The G-G diagram takes its two accelerations by name when the session has them.
    const bool filled = kind == PlotKind::Gg && w.curves.size() >= 2;
    if (!filled) {
        const std::size_t skip = static_cast<std::size_t>(kind) % 5;
        for (std::size_t c : value_channels(s, channels_for(kind), skip))
            drop_channel(w, s, c, host.series);
    }
}

// Every kind, in the order: the table's plot kinds, the 3D time view, the other windows.
inline std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const WindowKindRow& row : window_kinds()) {
        if (!row.built) continue;
        const PlotKind kind = row.kind;
        out.push_back(
            {std::string(row.record_key), [kind](App& a) { open_plot(a, kind, false); }, true});
        // A kind whose 3D setting draws another view is opened a second time with it on.
        if (row.draw_fx3d.op != row.draw.op) {
            out.push_back({std::string(row.record_key) + " 3D",
                           [kind](App& a) { open_plot(a, kind, true); }, true});
        }
    }
    out.push_back({"GPS map", [](App& a) { open_map_window(a); }});
    out.push_back({"Circuit thumbnail", [](App& a) { a.workspace.minimap.open = true; }});
    out.push_back({"3D view", [](App& a) {
                       a.scene3d.state.open = true;
                       Scene3dStarters quiet;
                       quiet.imagery = [](const ImageryRequest&) { return Job<GroundImagery>{}; };
                       quiet.terrain = [](const TerrainInput&) { return Job<TerrainRelief>{}; };
                       quiet.buildings = [](double, double) { return Job<BuildingSet>{}; };
                       a.scene3d.starters = std::move(quiet);
                   }});
    out.push_back({"3D Render", [](App& a) { a.splat_window.open = true; }});
    out.push_back({"Video view", [](App& a) {
                       if (!a.video) {
                           a.video.emplace();
                           a.video->path = "/nonexistent/every-window.mp4";
                           a.video->open_error = "missing";
                       }
                       add_video_view(*a.video);
                   }});
    out.push_back({"Engine speed", [](App& a) { a.sound.settings.open = true; }});
    out.push_back({"Fusion dock", [](App& a) {
                       if (!a.data.session) return;
                       std::vector<std::string> names;
                       for (const Channel& c : a.data.session->channels) names.push_back(c.name);
                       a.data.fusion = default_fusion_config(names);
                       a.fusion_dock_open = true;
                   }});
    // The studio on the session's default layout with one more element of each kind: dials and
    // digits with their texts, a G-G diagram, a map and a video frame.
    out.push_back({"Studio", [](App& a) {
                       const SessionData* s = a.data.session ? &*a.data.session : nullptr;
                       a.studio.mise_en_page = default_studio_layout(s);
                       for (const NouvelElement k :
                            {NouvelElement::vue, NouvelElement::cadran, NouvelElement::chiffres,
                             NouvelElement::gg, NouvelElement::plan})
                           add_element(a.studio_window.editeur, a.studio.mise_en_page, k, s);
                       a.studio.fenetre_ouverte = true;
                   }});
    out.push_back({"GNSS correction", [](App& a) { a.rtk_window.window_open = true; }});
    return out;
}

// Opens every kind on the application.
inline void open_all(App& app) {
    for (const Kind& k : kinds()) k.open(app);
}

}  // namespace every_window
