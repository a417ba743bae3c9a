// The command palette's list and the dispatch of the chosen entry.
#include "app/palette.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/readiness.hpp"
#include "app/studio_windows.hpp"
#include "app/time_windows.hpp"
#include "app/vehicle_dynamics.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "widgets/zoom.hpp"
#include "windows/window_kinds.hpp"

namespace {

using K = PaletteKind;

struct Fixed {
    K kind;
    std::string_view fr, en;
    std::string_view icon;
    Theme theme{};
};

// The entries that make a window of a kind: their label and icon are the kind's row.
constexpr std::pair<K, PlotKind> kWindowEntries[] = {
    {K::TimeGraph, PlotKind::Time},
    {K::XyGraph, PlotKind::Xy},
};

// The fixed actions in list order.
constexpr Fixed kFixed[] = {
    {K::OpenFile, "Ouvrir un fichier…", "Open a file…", "folder-open"},
    {K::BrowseFolder, "Parcourir un dossier…", "Browse a folder…", "folder"},
    {K::DownloadF1, "Télécharger des données F1…", "Download F1 data…", "download"},
    {K::ImportVideo, "Importer vidéo (GoPro / VBOX)…", "Import video (GoPro / VBOX)…", "film"},
    {K::CloseSession, "Fermer la séance…", "Close the session…", "x"},
    {K::MergeFiles, "Fusionner des fichiers…", "Merge files…", "merge"},
    {K::SaveQxr, "Sauver fichier QXR…", "Save QXR file…", "save"},
    {K::QxrMetadata, "Métadonnées QXR…", "QXR metadata…", "file-code"},
    {K::SessionInformation, "Informations de séance…", "Session information…", "clipboard-list"},
    {K::FolderAnalysis, "Analyse répertoire…", "Folder analysis…", "clock"},
    {K::VideoStudio, "Studio vidéo…", "Video studio…", "video"},
    {K::GpsMap, "Carte GPS", "GPS map", "map"},
    {K::View3d, "Vue 3D…", "3D view…", "rotate-3d"},
    {K::Render3d, "3D Render…", "3D Render…", "rotate-3d"},
    {K::TimeGraph, {}, {}, {}},
    {K::XyGraph, {}, {}, {}},
    {K::Circuits, "Circuits…", "Circuits…", "route"},
    {K::LapsSplit, "Laps (découpe)…", "Laps (split)…", "flag"},
    {K::DistanceChannel, "Canal distance (m)", "Distance channel (m)", "ruler"},
    {K::GpsAccelerations, "Accélérations GPS (repère véhicule)",
     "GPS accelerations (vehicle frame)", "gauge"},
    {K::GpsPositionMetres, "Position GPS en mètres (GPS_X, GPS_Y)",
     "GPS position in metres (GPS_X, GPS_Y)", "map-pin"},
    {K::EngineSpeedFromSound, "Estimation du régime (son)", "Engine speed from sound", "gauge"},
    {K::EngineSpeedEstimator, "Estimateur de régime…", "Engine speed estimator…", "audio-waveform"},
    {K::DeltaTimeTrace, "Piste de delta-temps", "Delta-time trace", "timer"},
    {K::DeltaTimeByGps, "Écart de temps (par point GPS)", "Delta-time (by GPS point)", "map-pin"},
    {K::VehicleProfile, "Profil véhicule…", "Vehicle profile…", "car"},
    {K::VehicleChannels, "Canaux de dynamique véhicule", "Vehicle dynamics channels", "sigma"},
    {K::CompareMode, "Mode Comparaison", "Compare mode", "git-compare-arrows"},
    {K::SetTheme, "Thème Gravolinte Nuit", "Gravolinte Night theme", "moon", Theme::Night},
    {K::SetTheme, "Thème Gravolinte Papier", "Gravolinte Paper theme", "sun", Theme::Paper},
};

// The menu entry of that id is listed and what it opens exists.
bool entry_ready(const std::vector<MenuEntry>& entries, int id) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const MenuEntry& e) { return e.id == id && e.ready; });
}

// The fixed entries that do what a menu entry does.
template <class Entry>
struct Twin {
    K kind;
    Entry entry;
};
constexpr Twin<FileEntry> kFileTwins[] = {
    {K::OpenFile, FileEntry::OpenFile},
    {K::BrowseFolder, FileEntry::BrowseFolder},
    {K::DownloadF1, FileEntry::DownloadF1},
    {K::ImportVideo, FileEntry::ImportVideo},
    {K::CloseSession, FileEntry::CloseSession},
    {K::MergeFiles, FileEntry::MergeFiles},
    {K::SaveQxr, FileEntry::SaveQxr},
    {K::QxrMetadata, FileEntry::QxrMetadata},
    {K::SessionInformation, FileEntry::SessionInfo},
    {K::FolderAnalysis, FileEntry::FolderAnalysis},
};
constexpr Twin<SessionEntry> kSessionTwins[] = {
    {K::Circuits, SessionEntry::Circuits},
    {K::LapsSplit, SessionEntry::LapsWindow},
    {K::VehicleProfile, SessionEntry::VehicleProfile},
};

template <class Entry, std::size_t N>
std::optional<Entry> twin_of(K kind, const Twin<Entry> (&twins)[N]) {
    for (const Twin<Entry>& t : twins)
        if (t.kind == kind) return t.entry;
    return std::nullopt;
}
std::optional<FileEntry> file_entry_of(K kind) { return twin_of(kind, kFileTwins); }
std::optional<SessionEntry> session_entry_of(K kind) { return twin_of(kind, kSessionTwins); }

Command command(std::string label, std::string shortcut, std::string section, std::string_view icon,
                std::int32_t trigger, bool search_only) {
    Command c;
    c.label = std::move(label);
    c.shortcut = std::move(shortcut);
    c.section = std::move(section);
    c.icon = icon;
    c.trigger = trigger;
    c.search_only = search_only;
    return c;
}

std::string lap_entry_label(const Lap& lap, std::size_t count) {
    std::string label = lap_label(lap, count);
    if (is_timed_lap(lap, count)) label = trf("Tour {}", "Lap {}", label);
    return label;
}

std::string formatted(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

void push_command(PaletteList& list, Command command, PaletteAction action) {
    command.id = std::to_string(list.commands.size());
    list.commands.push_back(std::move(command));
    list.actions.push_back(std::move(action));
}

namespace {

// The menus' entries as they are now, read once for the whole list.
struct MenuState {
    std::vector<MenuEntry> file, session;
    bool video = false;  // the estimator's entry asks for a video in the session
    explicit MenuState(const App& app)
        : file(file_menu_entries(app, app.data.session.has_value())),
          session(session_menu_entries(app, app.data.session.has_value())),
          video(app.video.has_value()) {}
};

// Whether a fixed action can act now: the entries that do what a menu entry does answer as that
// entry (listed and what it opens exists), the others from their owner.
bool ready(const MenuState& menus, PaletteKind kind) {
    switch (kind) {
        case K::OpenFile:
        case K::BrowseFolder:
        case K::DownloadF1:
        case K::ImportVideo:
        case K::CloseSession:
        case K::MergeFiles:
        case K::SaveQxr:
        case K::QxrMetadata:
        case K::SessionInformation:
        case K::FolderAnalysis:
            return entry_ready(menus.file, static_cast<int>(*file_entry_of(kind)));
        case K::Circuits:
        case K::LapsSplit:
        case K::VehicleProfile:
            return entry_ready(menus.session, static_cast<int>(*session_entry_of(kind)));
        case K::TimeGraph:
            return readiness(PlotKind::Time).ready;
        case K::XyGraph:
            return readiness(PlotKind::Xy).ready;
        case K::GpsMap:
            return readiness(Owner::MapWindow).ready;
        case K::VideoStudio:
            return readiness(Owner::VideoStudio).ready;
        case K::View3d:
            return readiness(Owner::View3d).ready;
        case K::Render3d:
            return readiness(Owner::Render3d).ready;
        case K::EngineSpeedFromSound:
            return readiness(Owner::EngineSpeedEstimate).ready;
        case K::EngineSpeedEstimator:
            return menus.video && readiness(Owner::EngineSpeedEstimator).ready;
        case K::VehicleChannels:
            return readiness(Owner::VehicleDynamics).ready;
        case K::CompareMode:
            return request_ready(MenuRequestKind::ApplyCuts);
        case K::DistanceChannel:
        case K::GpsAccelerations:
        case K::GpsPositionMetres:
        case K::DeltaTimeTrace:
        case K::DeltaTimeByGps:
            return readiness(Owner::ComputedChannels).ready;
        case K::SetTheme:
        case K::ZoomCommand:
            return readiness(Owner::Appearance).ready;
        case K::OpenChannel:
        case K::GoToLap:
        case K::ToggleFileComparison:
            return true;
    }
    return false;
}

}  // namespace

bool palette_action_ready(const App& app, PaletteKind kind) { return ready(MenuState(app), kind); }

std::string channel_shortcut(const SessionData& session, const Channel& channel) {
    const double rate = estimate_sample_rate(session, channel);
    std::string text;
    if (rate > 0.0) text = formatted(rate < 1.0 ? "%.2f Hz" : "%.0f Hz", rate);
    text += "  ";
    text += channel_unit(channel);
    return std::string(trim_end(text));
}

PaletteList palette_list(const App& app) {
    PaletteList list;
    const std::string actions(tr("Actions", "Actions"));
    const MenuState menus(app);
    for (Fixed f : kFixed) {
        if (!ready(menus, f.kind)) continue;
        for (const auto& [kind, window] : kWindowEntries) {
            if (kind != f.kind) continue;
            const WindowKindRow& row = window_kind(window);
            f.fr = row.label.fr;
            f.en = row.label.en;
            f.icon = row.icon;
        }
        PaletteAction a{f.kind};
        a.theme = f.theme;
        push_command(list, command(std::string(tr(f.fr, f.en)), "", actions, f.icon, -1, false),
                     std::move(a));
    }
    for (Command& z : zoom_commands(actions)) {
        PaletteAction a{K::ZoomCommand};
        a.command = z.id == "xelo.zoom.in" || z.id == "xelo.zoom.out" ? z.id : "xelo.zoom.reset";
        push_command(list, std::move(z), std::move(a));
    }

    const std::vector<Lap>& laps = app.data.laps;
    for (const Lap& lap : laps) {
        PaletteAction a{K::GoToLap};
        a.time = lap.start;
        push_command(list,
                     command(lap_entry_label(lap, laps.size()),
                             french_minus(formatted("t = %.1f s", lap.start)),
                             std::string(tr("Tours", "Laps")), "flag", '#', true),
                     std::move(a));
    }

    const std::string files(tr("Fichiers", "Files"));
    if (app.data.session) {
        PaletteAction a{K::ToggleFileComparison};
        push_command(list,
                     command(compared_file_name(app.data.session->source),
                             std::string(tr("courant", "current")), files, "file-text", '@', true),
                     std::move(a));
    }
    for (std::size_t i = 0; i < app.data.compared_files.size(); ++i) {
        PaletteAction a{K::ToggleFileComparison};
        a.file = i;
        push_command(
            list,
            command(app.data.compared_files[i]->name, std::string(tr("comparaison", "comparison")),
                    files, "file-text", '@', true),
            std::move(a));
    }

    if (app.data.session) {
        const SessionData& s = *app.data.session;
        const std::string channels(tr("Canaux", "Channels"));
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            const Channel& c = s.channels[i];
            const std::string_view icon = c.formula    ? "square-function"
                                          : c.computed ? "sigma"
                                                       : "chart-line";
            PaletteAction a{K::OpenChannel};
            a.index = i;
            push_command(list, command(c.name, channel_shortcut(s, c), channels, icon, -1, true),
                         std::move(a));
        }
    }
    return list;
}

void run_palette_action(App& app, const PaletteAction& action) {
    // An action the list leaves out does nothing.
    if (!palette_action_ready(app, action.kind)) return;
    if (const auto e = file_entry_of(action.kind)) {
        // Closing is only offered over an open session.
        if (action.kind == K::CloseSession && !app.data.session)
            app.dialogs.close_session_open = false;
        else
            file_menu_act(*e, app);
        return;
    }
    if (const auto e = session_entry_of(action.kind)) {
        session_menu_act(*e, app);
        return;
    }
    switch (action.kind) {
        case K::TimeGraph:
            new_time_window(app);
            break;
        case K::XyGraph: {
            PlotWindowHost host = plot_window_host(app);
            new_xy_window(host);
            break;
        }
        case K::GpsMap:
            open_map_window(app);
            break;
        case K::View3d:
            app.scene3d.state.open = true;
            break;
        case K::Render3d:
            app.splat_window.open = true;
            break;
        case K::DistanceChannel:
            add_distance_channel(app);
            break;
        case K::GpsAccelerations:
            add_gps_acceleration_channels(app);
            break;
        case K::GpsPositionMetres:
            compute_gps_xy(app);
            break;
        case K::EngineSpeedFromSound: {
            AnalyseurConfig& a = app.sound.settings;
            a.estimer_regime = !a.estimer_regime;
            break;
        }
        case K::EngineSpeedEstimator:
            app.sound.settings.open = true;
            break;
        case K::DeltaTimeTrace:
            compute_delta_channels(app, false);
            break;
        case K::DeltaTimeByGps:
            compute_delta_channels(app, true);
            break;
        case K::CompareMode:
            app.data.compare_mode = !app.data.compare_mode;
            apply_cuts(app);
            break;
        case K::SetTheme:
            choose_theme(app, action.theme);
            break;
        case K::ZoomCommand:
            run_zoom_command(action.command, app.appearance.settings);
            app.save_prefs();
            break;
        case K::OpenChannel:
            open_channel_window(app, action.index);
            break;
        case K::GoToLap:
            app.set_cursor_time(action.time);
            break;
        case K::ToggleFileComparison:
            // Entering comparison mode drops the derived session, as the mode switch does.
            if (!app.data.compare_mode) {
                app.data.compare_mode = true;
                apply_cuts(app);
            }
            toggle_compared_selection(app, action.file, std::nullopt);
            break;
        case K::VehicleChannels:
            compute_vehicle_dynamics(app);
            break;
        // Carried out above as their menu entries.
        case K::OpenFile:
        case K::BrowseFolder:
        case K::DownloadF1:
        case K::ImportVideo:
        case K::CloseSession:
        case K::MergeFiles:
        case K::SaveQxr:
        case K::QxrMetadata:
        case K::SessionInformation:
        case K::FolderAnalysis:
        case K::Circuits:
        case K::LapsSplit:
        case K::VehicleProfile:
            break;
        case K::VideoStudio:
            open_studio(app);
            break;
    }
}

void command_palette_frame(App& app, platform::KeyQueue& keys) {
    CommandPalette& palette = app.dialogs.command_palette;
    if (palette_toggle_key(keys)) {
        palette.open = !palette.open;
        if (palette.open) {
            palette.query.clear();
            palette.selected = 0;
        }
    }
    if (!palette.open) return;
    const PaletteList list = palette_list(app);
    const std::optional<std::size_t> chosen = show_command_palette(palette, list.commands);
    if (!chosen || *chosen >= list.actions.size()) return;
    run_palette_action(app, list.actions[*chosen]);
    carry_out_requests(app);
}
