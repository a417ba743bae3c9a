// The menu bar, the File, Session and Display menus, the small menus and rows, the confirm row.
#include "app/barre_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/i18n.hpp"
#include "icons.hpp"
#include "ouvrir.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "prefs.hpp"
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

void request(MenuState& state, MenuRequestKind kind, std::optional<fs::path> path = {}) {
    state.requests.push_back({kind, std::move(path)});
}

dialogs::Dialogs& native_dialogs(MenuState& state) {
    static dialogs::ZenityDialogs zenity;
    return state.dialogs ? *state.dialogs : zenity;
}

// Draws the entries; returns the id of the one clicked, or -1. Hover texts show also on
// disabled rows.
int draw_entries(const std::vector<MenuEntry>& entries) {
    int clicked = -1;
    for (const MenuEntry& e : entries) {
        if (e.separator_before) ImGui::Separator();
        ImGui::PushID(e.id);
        const platform::Response r = menu_item_enabled(e.enabled, e.icon, e.label, "");
        if (!e.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip("%s", e.hover.c_str());
        }
        if (r.clicked && e.enabled) clicked = e.id;
        ImGui::PopID();
    }
    return clicked;
}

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

bool set_compare_mode(App& app, MenuState& state, bool compare) {
    if (app.compare_mode == compare) return false;
    app.compare_mode = compare;
    request(state, MenuRequestKind::ApplyCuts);
    return true;
}

void click_lap_chip(MenuState& state, std::optional<std::size_t> lap) {
    if (!lap) {
        state.cuts.clear();
    } else if (auto it = std::find(state.cuts.begin(), state.cuts.end(), *lap);
               it != state.cuts.end()) {
        state.cuts.erase(it);
    } else {
        state.cuts.push_back(*lap);
    }
    request(state, MenuRequestKind::ApplyCuts);
}

void apply_lap_tag(MenuState& state, std::size_t lap, std::uint8_t tag) {
    if (lap < state.lap_tags.size()) state.lap_tags[lap] = tag;
}

void menu_bar(App& app, MenuState& state, bool has_session, bool /*has_position_source*/) {
    if (ImGui::BeginMenu(s(tr("Fichier", "File")).c_str())) {
        file_menu(app, state, has_session);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Séance", "Session")).c_str())) {
        session_menu(has_session, app, state);
        ImGui::EndMenu();
    }
    // The Channels, Windows and Tools menus get their entries from the windows they open.
    for (const auto& [fr, en] : {std::pair{"Canaux", "Channels"}, std::pair{"Fenêtres", "Windows"},
                                 std::pair{"Outils", "Tools"}}) {
        if (ImGui::BeginMenu(s(tr(fr, en)).c_str())) ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Affichage", "Display")).c_str())) {
        display_menu(app, has_session);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(s(tr("Aide", "Help")).c_str())) ImGui::EndMenu();

    if (!has_session) return;
    ImGui::Separator();
    bool compare = app.compare_mode;
    if (mode_switch(compare, tr("Brut", "Raw"), tr("Comparaison", "Compare"))) {
        set_compare_mode(app, state, compare);
    }
    if (state.lap_count == 0 || app.compare_mode) return;
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Tours :", "Laps:")).c_str());
}

void menu_bar_panel(App& app, MenuState& state, bool has_session, bool has_position_source) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 3});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, platform::to_imgui_vec4(current_palette()[9]));
    const bool open = ImGui::BeginMainMenuBar();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (!open) return;
    menu_bar(app, state, has_session, has_position_source);
    ImGui::EndMainMenuBar();
}

// ---- File menu ----

bool rover_configured(const Emplacement& rover) {
    return rover.protocole == Protocole::Local ? !blank(rover.chemin) : !blank(rover.hote);
}

bool rover_remote(const Emplacement& rover) {
    return rover.protocole != Protocole::Local && !blank(rover.hote);
}

bool is_column_file(const fs::path& path) {
    if (!regular_file(path)) return false;
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == "txt" || ext == "csv";
}

std::vector<MenuEntry> file_menu_entries(const App& app, const MenuState&, bool has_session) {
    const Emplacement& rover = app.gnss_settings.rover;
    const bool configured = rover_configured(rover);
    const std::string source = app.session ? app.session->source : std::string();
    std::string lower = source;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool column_file = has_session && is_column_file(source);
    const bool qxr_sendable = configured && has_session && lower.size() >= 4 &&
                              lower.compare(lower.size() - 4, 4, ".qxr") == 0 &&
                              regular_file(source);
    auto e = [](FileEntry id, std::string_view icon, std::string_view label, std::string_view hover,
                bool enabled, bool separator = false) {
        return MenuEntry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
    };
    return {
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
}

void file_menu_act(FileEntry entry, App& app, MenuState& state) {
    const Emplacement& rover = app.gnss_settings.rover;
    auto rover_listing = [&] {
        state.rover_window_open = true;
        request(state, MenuRequestKind::SpawnRoverListing);
    };
    switch (entry) {
        case FileEntry::OpenFile:
            if (rover_remote(rover)) {
                rover_listing();
            } else {
                open_file_dialog(
                    app, native_dialogs(state),
                    dialog_start_folder(rover.protocole == Protocole::Local, rover.chemin));
            }
            break;
        case FileEntry::ImportSettings:
            request(state, MenuRequestKind::OpenImportSettings);
            break;
        case FileEntry::BrowseFolder:
            if (state.browse_folder) {
                state.browse_open = true;
            } else if (rover_remote(rover)) {
                rover_listing();
            } else {
                state.browse_open = true;
                if (auto folder =
                        dialog_start_folder(rover.protocole == Protocole::Local, rover.chemin)) {
                    request(state, MenuRequestKind::ListFolderFiles, *folder);
                } else {
                    request(state, MenuRequestKind::BrowseFolder);
                }
            }
            break;
        case FileEntry::ImportVideo:
            request(state, MenuRequestKind::ImportVideoTelemetry);
            break;
        case FileEntry::DownloadF1:
            state.f1_open = true;
            if (!state.f1_meetings_loaded && !state.f1_meetings_job) {
                // The job is the F1 window's; until it reports, a second click starts nothing.
                state.f1_meetings_job = true;
                request(state, MenuRequestKind::LoadF1Meetings);
            }
            break;
        case FileEntry::MergeFiles:
            state.merge_open = true;
            break;
        case FileEntry::SaveQxr:
            request(state, MenuRequestKind::SaveQxr);
            break;
        case FileEntry::QxrMetadata:
            if (auto path = current_qxr_path(app.main_session())) {
                request(state, MenuRequestKind::LoadQxrMeta, *path);
            } else {
                request(state, MenuRequestKind::OpenQxrMetadataViewer);
            }
            break;
        case FileEntry::SessionInfo:
            state.session_info_open = true;
            state.session_info_message.reset();
            break;
        case FileEntry::OpenFromData:
            rover_listing();
            break;
        case FileEntry::SendToData:
            request(state, MenuRequestKind::SpawnRoverUpload);
            break;
        case FileEntry::FolderAnalysis:
            state.folder_analysis_open = true;
            if (!state.folder_analysis_folder) request(state, MenuRequestKind::PickAnalysisFolder);
            break;
        case FileEntry::CloseSession:
            state.close_session_open = true;
            state.close_resets_layout = false;
            break;
        case FileEntry::Quit:
            request(state, MenuRequestKind::Quit);
            break;
    }
}

void file_menu(App& app, MenuState& state, bool has_session) {
    const int clicked = draw_entries(file_menu_entries(app, state, has_session));
    if (clicked < 0) return;
    file_menu_act(static_cast<FileEntry>(clicked), app, state);
    ImGui::CloseCurrentPopup();
}

// ---- Session menu ----

std::vector<MenuEntry> session_menu_entries(const App& app, bool has_session) {
    auto e = [](SessionEntry id, std::string_view icon, std::string_view label,
                std::string_view hover, bool enabled, bool separator = false) {
        return MenuEntry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
    };
    return {
        e(SessionEntry::LapsWindow, "flag", tr("Laps (découpe)…", "Laps (split)…"),
          tr("Découper le fichier : au curseur, sur trigger d'un canal, ou porte GPS",
             "Split the file: at cursor, on a channel trigger, or GPS gate"),
          has_session),
        e(SessionEntry::SplitMode, "scissors", tr("Mode découpe (curseur)", "Split mode (cursor)"),
          tr("Positionner le curseur, L = marquer une coupe, Entrée = valider, Échap = quitter",
             "Position the cursor, L = mark a cut, Enter = confirm, Esc = quit"),
          has_session && !app.split_mode),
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
}

void session_menu_act(SessionEntry entry, App& app, MenuState& state) {
    switch (entry) {
        case SessionEntry::LapsWindow:
            state.laps_window_open = true;
            break;
        case SessionEntry::SplitMode:
            app.split_mode = true;
            app.split_confirm = false;
            app.split_marks.clear();
            break;
        case SessionEntry::CompareMode:
            app.compare_mode = true;
            request(state, MenuRequestKind::ApplyCuts);
            break;
        case SessionEntry::Circuits:
            state.circuits_open = true;
            if (blank(state.circuit_name)) state.circuit_name = app.session_info.circuit;
            break;
        case SessionEntry::VehicleProfile:
            state.vehicle_open = true;
            break;
    }
}

void session_menu(bool has_session, App& app, MenuState& state) {
    const int clicked = draw_entries(session_menu_entries(app, has_session));
    if (clicked < 0) return;
    session_menu_act(static_cast<SessionEntry>(clicked), app, state);
    ImGui::CloseCurrentPopup();
}

// ---- Display submenus and small menus ----

std::string_view theme_menu_label(Theme theme) {
    switch (theme.value) {
        case Theme::System:
            return tr("Système", "System");
        case Theme::Paper:
            return tr("Gravolinte Papier", "Gravolinte Paper");
        case Theme::Night:
            return tr("Gravolinte Nuit", "Gravolinte Night");
        case Theme::Oscilloscope:
            return "Oscilloscope";
        case Theme::Lab:
            return tr("Laboratoire (papier millimétré)", "Lab (graph paper)");
        case Theme::Draft:
            return tr("Brouillon (manuscrit)", "Draft (handwritten)");
    }
    return "";
}

void choose_theme(App& app, Theme theme) {
    app.settings.theme = theme;
    app.save_prefs();
}

void choose_language(App& app, Lang lang) {
    app.lang = lang;
    LANG.store(lang == Lang::En ? 1 : 0);
    app.save_prefs();
}

void theme_menu(App& app) {
    for (Theme t : Theme::ALL) {
        ImGui::PushID(static_cast<int>(t.value));
        if (ImGui::Selectable(s(theme_menu_label(t)).c_str(), app.settings.theme == t)) {
            choose_theme(app, t);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void language_menu(App& app) {
    if (ImGui::Selectable("Français", app.lang == Lang::Fr)) {
        choose_language(app, Lang::Fr);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Selectable("English", app.lang == Lang::En)) {
        choose_language(app, Lang::En);
        ImGui::CloseCurrentPopup();
    }
}

void interface_scale_menu(App& app) {
    if (zoom_menu_items(app.settings)) app.save_prefs();
}

void display_menu(App& app, bool) {
    icon_menu("sun-moon", tr("Thème", "Theme"), [&] { theme_menu(app); });
    icon_menu("languages", tr("Langue", "Language"), [&] { language_menu(app); });
    icon_menu("zoom-in", tr("Échelle de l'interface", "Interface scale"),
              [&] { interface_scale_menu(app); });
}

void lap_tag_menu(std::uint8_t current_tag, std::optional<LapTagRequest>& request,
                  std::size_t lap) {
    section_title(tr("Marqueur", "Marker"));
    static constexpr const char* kTags[] = {"IN", "OUT", "LAP", "BEST"};
    for (std::uint8_t t = 0; t < 4; ++t) {
        if (ImGui::Selectable(kTags[t], current_tag == t)) {
            request = LapTagRequest{lap, t};
            ImGui::CloseCurrentPopup();
        }
    }
    if (current_tag != 255 && ImGui::Button(s(tr("Aucun", "None")).c_str())) {
        request = LapTagRequest{lap, 255};
        ImGui::CloseCurrentPopup();
    }
}

platform::Response circuit_thumbnail_row(bool enabled, bool ticked) {
    ImGui::BeginDisabled(!enabled);
    const platform::Response r =
        menu_check("route", tr("Miniature circuit", "Circuit thumbnail"), ticked);
    ImGui::EndDisabled();
    return r;
}

void telemetry_filter_row(std::vector<std::string>& chosen, std::string& filter,
                          std::size_t chosen_count) {
    char buf[256];
    const std::size_t n = std::min(filter.size(), sizeof buf - 1);
    filter.copy(buf, n);
    buf[n] = '\0';
    ImGui::SetNextItemWidth(150);
    if (ImGui::InputTextWithHint("##telemetry_filter", s(tr("Filtrer…", "Filter…")).c_str(), buf,
                                 sizeof buf)) {
        filter = buf;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(chosen_count == 0);
    if (ImGui::Button(s(tr("Aucun", "None")).c_str())) chosen.clear();
    ImGui::EndDisabled();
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
    platform::paint_image(ImGui::GetWindowDrawList(), icon_min,
                          {icon_min.x + kIcon, icon_min.y + kIcon}, tinted_icon("check"));
    ImGui::GetWindowDrawList()->AddText(
        {icon_min.x + kIcon + st.ItemInnerSpacing.x, mid - text.y / 2},
        ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    ImGui::SameLine();
    if (ImGui::Button(s(tr("Annuler", "Cancel")).c_str())) cancel = true;
}
