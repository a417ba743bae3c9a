// The menu bar, the File, Session and Display menus, the small menus and rows, the confirm row.
#include "app/barre_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "app/a_propos.hpp"
#include "app/stockage_windows.hpp"
#include "app/f1_windows.hpp"
#include "stockage/ui/donnees.hpp"
#include "app/file_chooser.hpp"
#include "app/menu_canaux.hpp"
#include "app/panneaux.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "icons.hpp"
#include "formats/ouvrir.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "workspace/prefs.hpp"
#include "workspace/process_settings.hpp"
#include "base/paths.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/zoom.hpp"

namespace fs = std::filesystem;

namespace {

std::string s(std::string_view v) { return std::string(v); }

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::is_regular_file(st);
}

void request(App& app, MenuRequestKind kind, std::optional<fs::path> path = {}) {
    app.requests.push_back({kind, std::move(path)});
}

}  // namespace

int draw_entries(const std::vector<MenuEntry>& entries) {
    int clicked = -1;
    for (const MenuEntry& e : entries) {
        if (e.separator_before) ImGui::Separator();
        ImGui::PushID(e.id);
        const platform::Response r = menu_item_enabled(e.usable(), e.icon, e.label, "");
        if (!e.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip("%s", e.hover.c_str());
        }
        if (r.clicked && e.usable()) clicked = e.id;
        ImGui::PopID();
    }
    return clicked;
}

bool submenu_with_readiness(std::string_view label, bool enabled, const Readiness& r) {
    const bool open = ImGui::BeginMenu(s(label).c_str(), enabled && r.ready);
    if (!r.ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s(r.hover).c_str());
    return open;
}

namespace {

// A framed row of two small monospace buttons bound to a flag; true when the other one was
// clicked.
bool mode_switch(bool& value, std::string_view off_label, std::string_view on_label) {
    bool changed = false;
    ImGui::Dummy({3, 0});
    ImGui::SameLine(0, 0);
    ImGui::BeginGroup();
    ImGui::PushFont(platform::font(platform::style().text_font(platform::TextStyle::monospace())));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 0});
    const std::string_view labels[2] = {off_label, on_label};
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID(i);
        const bool selected = value == (i == 1);
        const ImVec2 size =
            ImGui::CalcTextSize(labels[i].data(), labels[i].data() + labels[i].size());
        if (ImGui::Selectable(s(labels[i]).c_str(), selected, ImGuiSelectableFlags_DontClosePopups,
                              size) &&
            !selected) {
            value = i == 1;
            changed = true;
        }
        ImGui::PopID();
        if (i == 0) ImGui::SameLine();
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(
        {ImGui::GetItemRectMin().x - 3, ImGui::GetItemRectMin().y - 2},
        {ImGui::GetItemRectMax().x + 3, ImGui::GetItemRectMax().y + 2},
        platform::to_imgui(current_palette()[16]), 4.0f);
    return changed;
}

}  // namespace

// ---- the bar ----

bool set_compare_mode(App& app, bool compare) {
    if (app.data.compare_mode == compare) return false;
    app.data.compare_mode = compare;
    request(app, MenuRequestKind::ApplyCuts);
    return true;
}

void click_lap_chip(App& app, std::optional<std::size_t> lap) {
    std::vector<std::size_t>& cuts = app.data.cuts;
    if (!lap) {
        cuts.clear();
    } else if (auto it = std::find(cuts.begin(), cuts.end(), *lap); it != cuts.end()) {
        cuts.erase(it);
    } else {
        cuts.push_back(*lap);
    }
    request(app, MenuRequestKind::ApplyCuts);
}

void apply_lap_tag(App& app, std::size_t lap, std::uint8_t tag) {
    if (lap < app.data.lap_tags.size()) app.data.lap_tags[lap] = tag;
}

void menu_bar(App& app, bool has_session, bool has_position_source) {
    if (ImGui::BeginMenu(s(tr("Fichier", "File")).c_str())) {
        file_menu(app, has_session);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Séance", "Session")).c_str())) {
        session_menu(has_session, app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Canaux", "Channels")).c_str())) {
        computed_channels_menu(has_session, app, has_position_source);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Fenêtres", "Windows")).c_str())) {
        new_window_menu(has_session, app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Outils", "Tools")).c_str())) {
        tools_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Affichage", "Display")).c_str())) {
        display_menu(app, has_session);
        ImGui::EndMenu();
    }
    if (submenu_with_readiness(tr("Aide", "Help"), true, readiness(Owner::HelpMenu))) {
        help_menu(app);
        ImGui::EndMenu();
    }

    if (!has_session) return;
    ImGui::Separator();
    bool compare = app.data.compare_mode;
    if (mode_switch(compare, tr("Brut", "Raw"), tr("Comparaison", "Compare"))) {
        set_compare_mode(app, compare);
    }
    if (app.data.lap_count == 0 || app.data.compare_mode) return;
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Tours :", "Laps:")).c_str());
    laps_selector_row(app);
}

void menu_bar_panel(App& app, bool has_session, bool has_position_source) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 3});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, platform::to_imgui_vec4(current_palette()[9]));
    const bool open = ImGui::BeginMainMenuBar();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (!open) return;
    menu_bar(app, has_session, has_position_source);
    ImGui::EndMainMenuBar();
}

// ---- File menu ----

bool rover_configured(const Emplacement& rover) { return location_set(rover); }

bool rover_remote(const Emplacement& rover) {
    return rover.protocole != Protocole::Local && !blank(rover.hote);
}

bool is_column_file(const fs::path& path) {
    return regular_file(path) && (has_extension(path, "txt") || has_extension(path, "csv"));
}

bool is_sendable_qxr(std::string_view source) {
    if (!ascii_lower(source).ends_with(".qxr")) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::status(fs::path(source), ec)) && !ec;
}

dialogs::Dialogs& app_dialogs(App& app) {
    static dialogs::ZenityDialogs zenity;
    return app.native_dialogs ? *app.native_dialogs : zenity;
}

Readiness request_readiness(MenuRequestKind kind) {
    using K = MenuRequestKind;
    switch (kind) {
        case K::SpawnRoverListing:
            return readiness(Owner::RoverDataWindow);
        case K::SpawnRoverUpload:
            return readiness(Owner::RoverUpload);
        case K::OpenImportSettings:
            return readiness(Owner::ImportSettingsWindow);
        case K::ImportVideoTelemetry:
            return readiness(Owner::VideoTelemetryImport);
        case K::SaveQxr:
            return readiness(Owner::QxrSave);
        case K::LoadQxrMeta:
        case K::OpenQxrMetadataViewer:
            return readiness(Owner::QxrMetadataViewer);
        case K::ListFolderFiles:
        case K::BrowseFolder:
            return readiness(Owner::FolderBrowser);
        case K::PickAnalysisFolder:
            return readiness(Owner::FolderAnalysisWindow);
        case K::ApplyCuts:
            return readiness(Owner::LapCuts);
        case K::NewTimeWindow:
            return readiness(PlotKind::Time);
        case K::Quit:
            return readiness(Owner::Quit);
        case K::Count:
            break;
    }
    return {false, not_built_text()};
}

bool request_ready(MenuRequestKind kind) { return request_readiness(kind).ready; }

void apply_readiness(MenuEntry& entry, const Readiness& r) {
    entry.ready = r.ready;
    if (!r.ready && entry.hover.empty()) entry.hover = std::string(r.hover);
}

void explain_greyed(std::vector<MenuEntry>& entries, bool has_session) {
    const Readiness session = session_readiness(has_session);
    for (MenuEntry& e : entries)
        if (!e.usable() && e.hover.empty()) e.hover = std::string(session.hover);
}

namespace {

// What a File entry opens or starts. `remote`: the rover location is a server, so that the open
// and browse entries list it in the rover data window.
Readiness file_entry_readiness(FileEntry entry, bool remote) {
    switch (entry) {
        case FileEntry::OpenFile:
            return remote ? readiness(Owner::RoverDataWindow) : Readiness{};
        case FileEntry::ImportSettings:
            return readiness(Owner::ImportSettingsWindow);
        case FileEntry::BrowseFolder:
            return readiness(remote ? Owner::RoverDataWindow : Owner::FolderBrowser);
        case FileEntry::ImportVideo:
            return readiness(Owner::VideoTelemetryImport);
        case FileEntry::DownloadF1:
            return readiness(Owner::F1Window);
        case FileEntry::MergeFiles:
            return readiness(Owner::MergeDialog);
        case FileEntry::SaveQxr:
            return readiness(Owner::QxrSave);
        case FileEntry::QxrMetadata:
            return readiness(Owner::QxrMetadataViewer);
        case FileEntry::SessionInfo:
            return readiness(Owner::SessionInfoWindow);
        case FileEntry::OpenFromData:
            return readiness(Owner::RoverDataWindow);
        case FileEntry::SendToData:
            return readiness(Owner::RoverUpload);
        case FileEntry::FolderAnalysis:
            return readiness(Owner::FolderAnalysisWindow);
        case FileEntry::CloseSession:
            return readiness(Owner::CloseSessionDialog);
        case FileEntry::Quit:
            return readiness(Owner::Quit);
    }
    return {false, not_built_text()};
}

Readiness session_entry_readiness(SessionEntry entry) {
    switch (entry) {
        case SessionEntry::LapsWindow:
            return readiness(Owner::LapsWindow);
        case SessionEntry::SplitMode:
            return readiness(Owner::SplitMode);
        case SessionEntry::CompareMode:
            return readiness(Owner::LapCuts);
        case SessionEntry::Circuits:
            return readiness(Owner::CircuitsWindow);
        case SessionEntry::VehicleProfile:
            return readiness(Owner::VehicleDialog);
    }
    return {false, not_built_text()};
}

}  // namespace

std::vector<MenuEntry> file_menu_entries(const App& app, bool has_session) {
    const Emplacement& rover = app.data.gnss_settings.rover;
    const bool configured = rover_configured(rover);
    const bool remote = rover_remote(rover);
    const std::string source = app.data.session ? app.data.session->source : std::string();
    const bool column_file = has_session && is_column_file(source);
    const bool qxr_sendable = configured && has_session && is_sendable_qxr(source);
    auto e = [remote](FileEntry id, std::string_view icon, std::string_view label,
                      std::string_view hover, bool enabled, bool separator = false) {
        MenuEntry entry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
        apply_readiness(entry, file_entry_readiness(id, remote));
        return entry;
    };
    std::vector<MenuEntry> out{
        e(FileEntry::OpenFile, "folder-open", tr("Ouvrir fichier…", "Open file…"), "", true),
        e(FileEntry::ImportSettings, "table", tr("Réglages d'import…", "Import settings…"),
          tr("Fichier colonnes (CSV, TXT) : séparateur, décimale, lignes                           "
             "   "
             "d'en-tête et colonne des temps sont devinés à l'ouverture ;                          "
             "    "
             "corrigez-les ici si besoin",
             "Column file (CSV, TXT): separator, decimal mark, header lines                        "
             "      "
             "and time column are guessed on opening; correct them here if needed"),
          column_file),
        e(FileEntry::BrowseFolder, "folder", tr("Parcourir un dossier…", "Browse a folder…"),
          tr("Liste les fichiers d'un dossier avec leurs métadonnées (pilote, run, piste, "
             "voiture, date)",
             "Lists a folder's files with their metadata (driver, run, track, car, date)"),
          true),
        e(FileEntry::ImportVideo, "film",
          tr("Importer vidéo (GoPro / VBOX)…", "Import video (GoPro / VBOX)…"),
          tr("Ouvre une acquisition GoPro (.360, .mp4) ou Racelogic VBOX (.vbo) : sa télémétrie "
             "rejoint les données Pelmar, alignée sur l'heure GPS",
             "Opens a GoPro (.360, .mp4) or Racelogic VBOX (.vbo) recording: its telemetry joins "
             "the Pelmar data, aligned on GPS time"),
          true, true),
        e(FileEntry::DownloadF1, "download",
          tr("Télécharger des données F1 (OpenF1)…", "Download F1 data (OpenF1)…"),
          tr("Télécharge la télémétrie d'un Grand Prix (OpenF1) : chaque voiture s'ajoute à la "
             "boîte de comparaison",
             "Downloads a Grand Prix's telemetry (OpenF1): each car is added to the comparison "
             "box"),
          true),
        e(FileEntry::MergeFiles, "merge", tr("Fusionner des fichiers…", "Merge files…"),
          tr("Réunir plusieurs sources (cadences et bases de temps différentes) sur une timeline "
             "commune, puis enregistrer en QXR",
             "Combine several sources (different rates and time bases) onto a common timeline, "
             "then save as QXR"),
          has_session),
        e(FileEntry::SaveQxr, "save", tr("Sauver fichier QXR…", "Save QXR file…"),
          tr("Sauvegarde compacte Pelmar : canaux, linéarisations, filtres, tours et alias — "
             "rechargeable telle quelle",
             "Compact Pelmar save: channels, linearizations, filters, laps and aliases — "
             "reloadable as-is"),
          has_session, true),
        e(FileEntry::QxrMetadata, "file-code", tr("Métadonnées QXR…", "QXR metadata…"),
          tr("Montre la méta JSON d'un fichier QXR telle qu'elle a été écrite (canaux, tours, "
             "époque, vidéo liée) : celle du fichier ouvert, ou d'un autre à choisir",
             "Shows a QXR file's JSON metadata as written (channels, laps, epoch, linked video): "
             "the open file's, or another one to pick"),
          true),
        e(FileEntry::SessionInfo, "clipboard-list",
          tr("Informations de séance…", "Session information…"),
          tr("Pilote, circuit, voiture, session, événement, commentaire et champs libres du "
             "fichier ouvert : lus dans le fichier, modifiables, enregistrés dans le QXR",
             "Driver, track, car, session, event, comment and custom fields of the open file: "
             "read from the file, editable, saved in the QXR"),
          has_session),
        e(FileEntry::OpenFromData, "download",
          tr("Ouvrir depuis les données…", "Open from the data…"),
          configured
              ? tr("Les fichiers QXR du répertoire des données rover (dossier local ou serveur "
                   "FTP, SFTP, WebDAV)",
                   "The QXR files of the rover data folder (local folder or FTP, SFTP, WebDAV "
                   "server)")
              : tr("Définissez d'abord le répertoire des données rover (Outils > Options).",
                   "First set the rover data folder (Tools > Options)."),
          configured, true),
        e(FileEntry::SendToData, "share-2", tr("Envoyer dans les données", "Send to the data"),
          tr("Copie le QXR ouvert dans le répertoire des données rover (il y remplace celui du "
             "même nom)",
             "Copies the open QXR to the rover data folder (replacing the one with the same "
             "name)"),
          qxr_sendable),
        e(FileEntry::FolderAnalysis, "clock", tr("Analyse répertoire…", "Folder analysis…"),
          tr("Date en UTC chaque fichier QXR et chaque vidéo d'un dossier, les apparie quand ils "
             "se recouvrent et permet de les renommer ensemble. Les liens sont enregistrés dans "
             "le dossier : à l'ouverture d'un QXR, ses vidéos sont proposées",
             "Dates every QXR file and video of a folder in UTC, pairs those that overlap and "
             "lets you rename them together. Links are saved in the folder: opening a QXR file "
             "then offers its videos"),
          true, true),
        e(FileEntry::CloseSession, "x", tr("Fermer la séance…", "Close the session…"),
          tr("Referme le fichier, les tours, la comparaison et la vidéo, et repart d'une séance "
             "vide. Les préférences sont conservées.",
             "Closes the file, its laps, the comparison and the video, and starts from an empty "
             "session. Preferences are kept."),
          has_session),
        e(FileEntry::Quit, "log-out", tr("Quitter", "Quit"), "", true, true),
    };
    explain_greyed(out, has_session);
    return out;
}

void file_menu_act(FileEntry entry, App& app) {
    const Emplacement& rover = app.data.gnss_settings.rover;
    auto rover_listing = [&] {
        app.dialogs.rover_window_open = true;
        request(app, MenuRequestKind::SpawnRoverListing);
    };
    switch (entry) {
        case FileEntry::OpenFile:
            if (rover_remote(rover)) {
                rover_listing();
            } else {
                open_file_dialog(app);
            }
            break;
        case FileEntry::ImportSettings:
            request(app, MenuRequestKind::OpenImportSettings);
            break;
        case FileEntry::BrowseFolder:
            if (app.dialogs.browse_folder) {
                app.dialogs.browse_open = true;
            } else if (rover_remote(rover)) {
                rover_listing();
            } else {
                app.dialogs.browse_open = true;
                if (auto folder =
                        dialog_start_folder(rover.protocole == Protocole::Local, rover.chemin)) {
                    request(app, MenuRequestKind::ListFolderFiles, *folder);
                } else {
                    request(app, MenuRequestKind::BrowseFolder);
                }
            }
            break;
        case FileEntry::ImportVideo:
            request(app, MenuRequestKind::ImportVideoTelemetry);
            break;
        case FileEntry::DownloadF1:
            open_f1_dialog(app);
            break;
        case FileEntry::MergeFiles:
            app.dialogs.merge_open = true;
            break;
        case FileEntry::SaveQxr:
            request(app, MenuRequestKind::SaveQxr);
            break;
        case FileEntry::QxrMetadata:
            if (auto path = current_qxr_path(app.main_session())) {
                request(app, MenuRequestKind::LoadQxrMeta, *path);
            } else {
                request(app, MenuRequestKind::OpenQxrMetadataViewer);
            }
            break;
        case FileEntry::SessionInfo:
            app.dialogs.session_info_open = true;
            app.dialogs.session_info_message.reset();
            break;
        case FileEntry::OpenFromData:
            rover_listing();
            break;
        case FileEntry::SendToData:
            request(app, MenuRequestKind::SpawnRoverUpload);
            break;
        case FileEntry::FolderAnalysis:
            app.folder_analysis.window_open = true;
            if (!app.folder_analysis.folder)
                request(app, MenuRequestKind::PickAnalysisFolder);
            break;
        case FileEntry::CloseSession:
            app.dialogs.close_session_open = true;
            app.dialogs.close_resets_layout = false;
            break;
        case FileEntry::Quit:
            request(app, MenuRequestKind::Quit);
            break;
    }
}

void file_menu(App& app, bool has_session) {
    const int clicked = draw_entries(file_menu_entries(app, has_session));
    if (clicked < 0) return;
    file_menu_act(static_cast<FileEntry>(clicked), app);
    ImGui::CloseCurrentPopup();
}

// ---- Session menu ----

std::vector<MenuEntry> session_menu_entries(const App& app, bool has_session) {
    auto e = [](SessionEntry id, std::string_view icon, std::string_view label,
                std::string_view hover, bool enabled, bool separator = false) {
        MenuEntry entry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
        apply_readiness(entry, session_entry_readiness(id));
        return entry;
    };
    std::vector<MenuEntry> out{
        e(SessionEntry::LapsWindow, "flag", tr("Laps (découpe)…", "Laps (split)…"),
          tr("Découper le fichier : au curseur, sur trigger d'un canal, ou porte GPS",
             "Split the file: at cursor, on a channel trigger, or GPS gate"),
          has_session),
        e(SessionEntry::SplitMode, "scissors", tr("Mode découpe (curseur)", "Split mode (cursor)"),
          tr("Positionner le curseur, L = marquer une coupe, Entrée = valider, Échap = quitter",
             "Position the cursor, L = mark a cut, Enter = confirm, Esc = quit"),
          has_session && !app.data.split_mode),
        e(SessionEntry::CompareMode, "git-compare-arrows",
          tr("Mode Comparaison", "Comparison mode"),
          tr("Comparer des tours et des fichiers, chacun dans sa couleur (aussi via le sélecteur "
             "de mode de la barre)",
             "Compare laps and files, each in its own colour (also via the mode selector in the "
             "bar)"),
          has_session, true),
        e(SessionEntry::Circuits, "route", "Circuits…",
          tr("Répertoire des circuits : zone géographique, ligne d'arrivée, splits, recalage — "
             "reconnus automatiquement au chargement GPS",
             "Circuit repository: geographic zone, finish line, splits, georeference — "
             "auto-recognised on GPS load"),
          true, true),
        e(SessionEntry::VehicleProfile, "car", tr("Profil véhicule…", "Vehicle profile…"),
          tr("Masse, empattement, voie, centre de gravité → canaux d'utilisation de "
             "l'adhérence, de charge aux roues et d'équilibre",
             "Mass, wheelbase, track, CG height → grip usage, wheel load and balance channels"),
          has_session),
    };
    explain_greyed(out, has_session);
    return out;
}

void session_menu_act(SessionEntry entry, App& app) {
    switch (entry) {
        case SessionEntry::LapsWindow:
            app.dialogs.laps_window_open = true;
            break;
        case SessionEntry::SplitMode:
            app.data.split_mode = true;
            app.data.split_confirm = false;
            app.data.split_marks.clear();
            break;
        case SessionEntry::CompareMode:
            app.data.compare_mode = true;
            request(app, MenuRequestKind::ApplyCuts);
            break;
        case SessionEntry::Circuits:
            app.dialogs.circuits_open = true;
            if (blank(app.dialogs.circuit_name))
                app.dialogs.circuit_name = app.data.session_info.circuit;
            break;
        case SessionEntry::VehicleProfile:
            app.dialogs.vehicle_open = true;
            break;
    }
}

void session_menu(bool has_session, App& app) {
    const int clicked = draw_entries(session_menu_entries(app, has_session));
    if (clicked < 0) return;
    session_menu_act(static_cast<SessionEntry>(clicked), app);
    ImGui::CloseCurrentPopup();
}

// ---- Display submenus and small menus ----

void choose_theme(App& app, Theme theme) {
    app.appearance.settings.theme = theme;
    app.save_prefs();
}

void choose_language(App& app, Lang lang) {
    app.appearance.lang = lang;
    LANG.store(lang == Lang::En ? 1 : 0);
    app.save_prefs();
}

void theme_menu(App& app) {
    for (Theme t : Theme::ALL) {
        ImGui::PushID(static_cast<int>(t.value));
        if (ImGui::Selectable(s(t.label()).c_str(), app.appearance.settings.theme == t)) {
            choose_theme(app, t);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void language_menu(App& app) {
    if (ImGui::Selectable("Français", app.appearance.lang == Lang::Fr)) {
        choose_language(app, Lang::Fr);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Selectable("English", app.appearance.lang == Lang::En)) {
        choose_language(app, Lang::En);
        ImGui::CloseCurrentPopup();
    }
}

void interface_scale_menu(App& app) {
    if (zoom_menu_items(app.appearance.settings)) app.save_prefs();
}

void acceleration_menu() {
    struct Choice {
        VideoAccel value;
        std::string_view label, hover;
    };
    const Choice choices[] = {
        {VideoAccel::Auto, tr("Automatique", "Automatic"),
         tr("La voie qui a marché pour ce format de vidéo, sinon Direct3D 11, NVDEC, Quick Sync "
            "puis le processeur",
            "The path that worked for this video format, else Direct3D 11, NVDEC, Quick Sync then "
            "the processor")},
        {VideoAccel::Carte, tr("Carte graphique (Direct3D 11)", "Graphics card (Direct3D 11)"),
         tr("Décodage par la carte graphique, quelle qu'en soit la marque (Adreno, Radeon, Intel, "
            "NVIDIA) ; le reste en repli",
            "Decoding by the graphics card, whatever its brand (Adreno, Radeon, Intel, NVIDIA); "
            "the rest as fallback")},
        {VideoAccel::Processeur, tr("Processeur", "Processor"),
         tr("Décodage par le processeur seul", "Decoding by the processor only")},
    };
    std::uint8_t current = video_accel_mode.load();
    if (current > 2) current = 0;
    for (const Choice& c : choices) {
        const auto value = static_cast<std::uint8_t>(c.value);
        ImGui::PushID(value);
        if (ImGui::Selectable(s(c.label).c_str(), current == value)) {
            video_accel_mode.store(value);
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(c.hover).c_str());
        ImGui::PopID();
    }
}

platform::Response circuit_thumbnail_row(bool enabled, bool ticked) {
    ImGui::BeginDisabled(!enabled);
    const platform::Response r =
        menu_check("route", tr("Miniature circuit", "Circuit thumbnail"), ticked);
    ImGui::EndDisabled();
    return r;
}

// ---- confirm row ----

void confirm_row(bool& apply, bool& cancel) {
    const std::string label = s(tr("Valider", "Apply"));
    const ImGuiStyle& st = ImGui::GetStyle();
    constexpr float kIcon = 14.0f;
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    const ImVec2 size{kIcon + st.ItemInnerSpacing.x + text.x + 2 * st.FramePadding.x,
                      std::max(kIcon, text.y) + 2 * st.FramePadding.y};
    if (ImGui::Button("##confirm_apply", size)) apply = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(tr("Entrée", "Enter")).c_str());
    const ImVec2 min = ImGui::GetItemRectMin();
    const float mid = min.y + size.y / 2;
    const ImVec2 icon_min{min.x + st.FramePadding.x, mid - kIcon / 2};
    paint_icon(ImGui::GetWindowDrawList(), icon_min, {icon_min.x + kIcon, icon_min.y + kIcon},
               "check", current_palette()[20]);
    ImGui::GetWindowDrawList()->AddText(
        {icon_min.x + kIcon + st.ItemInnerSpacing.x, mid - text.y / 2},
        ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    ImGui::SameLine();
    if (ImGui::Button(s(tr("Annuler", "Cancel")).c_str())) cancel = true;
}
