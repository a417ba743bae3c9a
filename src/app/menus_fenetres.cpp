// The Display menu's arrangement and layout entries, the Windows menu that makes new windows
// with its Instruments submenu, and the Tools menu's entry of the options window.
#include <imgui.h>

#include <utility>

#include "app/barre_menus.hpp"
#include "app/file_chooser.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "plot_window.hpp"
#include "widgets/common.hpp"
#include "workspace_file.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

void hover_any(const std::string& text) {
    if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text.c_str());
}

// Draws one entry; true when it was clicked while usable.
bool draw_entry(const MenuEntry& e, std::optional<bool> ticked = std::nullopt) {
    if (e.separator_before) ImGui::Separator();
    ImGui::PushID(e.id);
    ImGui::BeginDisabled(!e.usable());
    const platform::Response r =
        ticked ? menu_check(e.icon, e.label, *ticked) : menu_item(e.icon, e.label, "");
    ImGui::EndDisabled();
    hover_any(e.hover);
    ImGui::PopID();
    return r.clicked && e.usable();
}

dialogs::FileFilter json_filter() { return {"JSON", {"json"}}; }

// Whether the window a Windows entry opens is drawn in this build.
bool new_window_ready(NewWindowEntry entry) { return entry == NewWindowEntry::TimeGraph; }

}  // namespace

// ---- Display menu ----

std::vector<MenuEntry> display_layout_entries(const App& app, bool has_session) {
    using E = DisplayEntry;
    const bool floating = !app.workspace.tiles_mode;
    const bool mosaic = floating && has_session;
    auto e = [](E id, std::string_view icon, std::string_view label, std::string_view hover,
                bool enabled, bool separator = false) {
        return MenuEntry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
    };
    return {
        e(E::LapBar, "flag", tr("Barre de tours", "Lap bar"),
          tr("Bande permanente des tours (chrono, secteurs, Δ) sous la zone centrale",
             "Permanent lap strip (time, sectors, Δ) below the central area"),
          true, true),
        e(E::Floating, "app-window", tr("Fenêtres flottantes", "Floating windows"), "", true, true),
        e(E::Tiles, "layout-grid", tr("Tuiles (grille)", "Tiles (grid)"),
          tr("Alt+flèches : focus · Alt+Entrée : agrandir",
             "Alt+arrows: focus · Alt+Enter: maximize"),
          true),
        e(E::Mosaic, "grid-2x2", tr("Mosaïque", "Tile windows"),
          mosaic ? tr("Répartit les fenêtres flottantes du panneau en grille",
                      "Arranges the panel's floating windows in a grid")
                 : tr("En mode tuiles, les fenêtres sont déjà rangées en grille",
                      "In tiles mode the windows are already in a grid"),
          mosaic),
        e(E::SaveLayout, "save", tr("Sauver la disposition…", "Save layout…"), "", has_session,
          true),
        e(E::LoadLayout, "folder-open", tr("Charger une disposition…", "Load layout…"), "",
          has_session),
    };
}

std::optional<bool> display_entry_ticked(DisplayEntry entry, const App& app) {
    switch (entry) {
        case DisplayEntry::LapBar:
            return app.workspace.lap_strip_open;
        case DisplayEntry::Floating:
            return !app.workspace.tiles_mode;
        case DisplayEntry::Tiles:
            return app.workspace.tiles_mode;
        default:
            return std::nullopt;
    }
}

bool display_menu_act(DisplayEntry entry, App& app) {
    switch (entry) {
        case DisplayEntry::LapBar:
            app.workspace.lap_strip_open = !app.workspace.lap_strip_open;
            return false;  // the menu stays open
        case DisplayEntry::Floating:
            app.workspace.tiles_mode = false;
            return true;
        case DisplayEntry::Tiles:
            app.workspace.tiles_mode = true;
            return true;
        case DisplayEntry::Mosaic:
            request_tile_windows(app.workspace.floating);
            return true;
        case DisplayEntry::SaveLayout: {
            dialogs::OpenRequest request;
            request.title = s(tr("Sauver la disposition", "Save layout"));
            request.filters = {json_filter()};
            request.save = true;
            request.proposed_name = "pelmar_layout.json";
            choose_path(app, request, [](App& a, const std::filesystem::path& p) {
                (void)save_layout(app_layout_snapshot(a), p);  // a failure shows nothing
            });
            return true;
        }
        case DisplayEntry::LoadLayout: {
            dialogs::OpenRequest request;
            request.title = s(tr("Charger une disposition", "Load layout"));
            request.filters = {json_filter()};
            choose_path(app, request, [](App& a, const std::filesystem::path& p) {
                if (auto layout = load_layout(p)) {
                    // A restore that stopped half-way must not be saved over the workspace file.
                    workspace_autosave_store(a).restore_failed = !restore_workspace(a, *layout);
                }
            });
            return true;
        }
    }
    return true;
}

void display_menu(App& app, bool has_session) {
    icon_menu("sun-moon", tr("Thème", "Theme"), [&] { theme_menu(app); });
    icon_menu("languages", tr("Langue", "Language"), [&] { language_menu(app); });
    icon_menu("zoom-in", tr("Échelle de l'interface", "Interface scale"),
              [&] { interface_scale_menu(app); });
    icon_menu("film", tr("Accélération vidéo", "Video acceleration"), [] { acceleration_menu(); });
    for (const MenuEntry& e : display_layout_entries(app, has_session)) {
        const auto id = static_cast<DisplayEntry>(e.id);
        if (id == DisplayEntry::Floating) {
            ImGui::Separator();
            section_title(tr("Agencement", "Arrangement"));
        } else if (id == DisplayEntry::SaveLayout) {
            ImGui::Separator();
            section_title(tr("Disposition", "Layout"));
        } else if (e.separator_before) {
            ImGui::Separator();
        }
        MenuEntry row = e;
        row.separator_before = false;
        if (draw_entry(row, display_entry_ticked(id, app)) && display_menu_act(id, app))
            ImGui::CloseCurrentPopup();
    }
}

// ---- Windows menu ----

std::vector<MenuEntry> new_window_entries(const App& app, bool enabled) {
    using E = NewWindowEntry;
    auto e = [&](E id, std::string_view icon, std::string_view label, std::string_view hover,
                 bool separator = false) {
        return MenuEntry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator,
                         new_window_ready(id)};
    };
    std::vector<MenuEntry> out = {
        e(E::TimeGraph, "chart-line", tr("Graphe temporel…", "Time graph…"),
          tr("Fenêtre vide : les canaux s'y posent par glisser-déposer",
             "Empty window: drop channels onto it")),
        e(E::XyGraph, "chart-scatter", tr("Graphe X/Y…", "X/Y graph…"), ""),
        e(E::XyzGraph, "axis-3d", tr("Graphe XYZ (3D)…", "XYZ graph (3D)…"),
          tr("Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
             "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)")),
        e(E::Table, "table", tr("Table numérique…", "Numeric table…"), ""),
        e(E::Histogram, "chart-column", tr("Histogramme…", "Histogram…"), ""),
        e(E::Psd, "audio-waveform", tr("Analyse PSD…", "PSD analysis…"),
          tr("Densité spectrale de puissance (Welch) sur toute la série",
             "Power spectral density (Welch) over the whole series")),
        e(E::Rainfall, "waves", tr("Rainfall (spectrogramme)…", "Rainfall (spectrogram)…"),
          tr("Spectrogramme temps-fréquence (STFT), curseur lié",
             "Time-frequency spectrogram (STFT), linked cursor")),
        e(E::GgDiagram, "crosshair", tr("Diagramme G-G…", "G-G diagram…"),
          tr("Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
             "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)")),
        e(E::LapReport, "list-ordered", tr("Rapport de laps…", "Lap report…"),
          tr("Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
             "Time and min/max/avg per lap and channel (WinTAX Lap Report)"),
          true),
        e(E::CornerReport, "corner-down-right", tr("Rapport par virage…", "Corner report…"),
          tr("Virages détectés sur la trace GPS : vitesses entrée/apex/sortie, point de freinage, "
             "g latéral, et l'écart au tour de référence",
             "Corners detected from the GPS track: entry/apex/exit speeds, braking point, "
             "lateral g, and the delta to the reference lap")),
        e(E::DeltaReport, "timer", tr("Rapport d'écart…", "Delta report…"),
          tr("Où le temps se gagne et se perd : écart par secteur, par virage ou tous les N "
             "mètres, et écart cumulé",
             "Where time is won and lost: delta per sector, per corner or every N metres, plus "
             "the cumulative delta")),
        e(E::SessionSummary, "clipboard-list", tr("Bilan de session…", "Session summary…"),
          tr("Meilleur tour, meilleur théorique, régularité, dégradation des chronos, meilleurs "
             "secteurs et vitesses",
             "Best lap, theoretical best, consistency, lap time drift, best sectors and speeds")),
        e(E::LapTrend, "trending-up", tr("Tendance par laps…", "Lap trend…"),
          tr("Une statistique par lap, tracée lap par lap (WinTAX Trend)",
             "One statistic per lap, plotted lap by lap (WinTAX Trend)")),
        e(E::GpsMap, "map", tr("Carte GPS", "GPS map"), "", true),
        e(E::CircuitThumbnail, "route", tr("Miniature circuit", "Circuit thumbnail"),
          tr("Petite fenêtre flottante : la trace GPS du run entier et la voiture à l'instant du "
             "curseur. Son fond peut être transparent — un clic sur la miniature fait revenir "
             "son cadre.",
             "Small floating window: the GPS track of the whole run and the car at the cursor. "
             "Its background can be transparent — a click on the thumbnail brings its frame "
             "back.")),
        e(E::View3d, "rotate-3d", tr("Vue 3D…", "3D view…"), ""),
        e(E::Render3d, "sparkles", "3D Render…",
          tr("Importer un environnement 3D (Gaussian Splatting .ply/.splat, ou maillage .obj "
             "texturé), le géoréférencer et rejouer l'acquisition dedans",
             "Import a 3D environment (Gaussian Splatting .ply/.splat, or textured .obj mesh), "
             "georeference it and replay the acquisition inside")),
        e(E::VideoView, "video", tr("Vue vidéo", "Video view"),
          tr("Ouvre une vue sur la vidéo importée, dans sa propre tuile. Sur une GoPro 360, "
             "chaque vue regarde où l'on veut, et toutes partagent le même décodage. Fichier → "
             "Importer vidéo… pour en charger une.",
             "Opens a view on the imported video, in its own tile. On a GoPro 360 each view looks "
             "wherever you want, and they all share one decoder. File → Import video… to load "
             "one.")),
    };
    // The video view follows only whether a video is loaded; no video is loaded in this build.
    out.back().enabled = false;
    (void)app;
    return out;
}

std::vector<InstrumentEntry> instrument_entries(bool enabled) {
    return {
        {PlotKind::Bars, "chart-bar", "Bargraph…",
         s(tr("Une barre par canal, valeur au curseur", "One bar per channel, value at cursor")),
         "Bargraph", enabled},
        {PlotKind::Gauge, "circle-gauge", s(tr("Jauges…", "Gauges…")),
         s(tr("Cadrans à aiguille, valeur au curseur", "Needle dials, value at cursor")),
         s(tr("Jauges", "Gauges")), enabled},
        {PlotKind::Value, "hash", s(tr("Affichage de valeurs…", "Display value…")),
         s(tr("Gros chiffres au curseur (Δ datum, référence)",
              "Big digits at cursor (datum Δ, reference)")),
         s(tr("Valeurs", "Values")), enabled},
    };
}

void new_window_act(NewWindowEntry entry, App& app) {
    using E = NewWindowEntry;
    PlotWindowHost host = plot_window_host(app);
    switch (entry) {
        case E::TimeGraph:
            new_time_window(host);
            break;
        case E::XyGraph:
            new_xy_window(host);
            break;
        case E::XyzGraph:
            new_xyz_window(host);
            break;
        case E::Table:
            new_table_window(host);
            break;
        case E::Histogram:
            new_histogram_window(host);
            break;
        case E::Psd:
            new_psd_window(host);
            break;
        case E::Rainfall:
            new_rainfall_window(host);
            break;
        case E::GgDiagram:
            new_gg_window(host);
            break;
        case E::LapReport:
            new_window_of_kind(host, PlotKind::LapReport, tr("Rapport de laps", "Lap report"));
            break;
        case E::CornerReport:
            new_window_of_kind(host, PlotKind::CornerReport,
                               tr("Rapport par virage", "Corner report"));
            break;
        case E::DeltaReport:
            new_window_of_kind(host, PlotKind::DeltaReport, tr("Rapport d'écart", "Delta report"));
            break;
        case E::SessionSummary:
            new_window_of_kind(host, PlotKind::SessionStats,
                               tr("Bilan de session", "Session summary"));
            break;
        case E::LapTrend:
            new_window_of_kind(host, PlotKind::Trend, tr("Tendance", "Trend"));
            break;
        // The map view, the mini-map, the 3D windows and the video view have no window in this
        // build; their entries are greyed (new_window_ready).
        case E::GpsMap:
        case E::CircuitThumbnail:
        case E::View3d:
        case E::Render3d:
        case E::VideoView:
            break;
    }
}

void instruments_menu(bool enabled, App& app) {
    int id = 0;
    for (const InstrumentEntry& e : instrument_entries(enabled)) {
        ImGui::PushID(id++);
        // The instruments are not drawn yet: greyed, with their hover text.
        constexpr bool kReady = false;
        ImGui::BeginDisabled(!(e.enabled && kReady));
        const platform::Response r = menu_item(e.icon, e.label, "");
        ImGui::EndDisabled();
        hover_any(e.hover);
        if (r.clicked && e.enabled && kReady) {
            PlotWindowHost host = plot_window_host(app);
            new_window_of_kind(host, e.kind, e.name);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void new_window_menu(bool enabled, App& app) {
    for (const MenuEntry& e : new_window_entries(app, enabled)) {
        const auto id = static_cast<NewWindowEntry>(e.id);
        // The Instruments submenu sits before the G-G diagram.
        if (id == NewWindowEntry::GgDiagram) {
            icon_menu("gauge", "Instruments", [&] { instruments_menu(enabled, app); });
        }
        std::optional<bool> ticked;
        if (id == NewWindowEntry::CircuitThumbnail) ticked = false;  // no mini-map yet
        if (draw_entry(e, ticked)) {
            new_window_act(id, app);
            ImGui::CloseCurrentPopup();
        }
    }
}

// ---- Tools menu ----

void tools_menu(App& app) {
    const platform::Response r = menu_item("settings", tr("Options…", "Options…"), "");
    if (r.clicked) {
        app.dialogs.options_open = true;
        ImGui::CloseCurrentPopup();
    }
}
