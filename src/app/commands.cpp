// The table of menu commands.
#include "app/commands.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/about_window.hpp"
#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/f1_windows.hpp"
#include "app/file_chooser.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "app/stockage_windows.hpp"
#include "app/studio_windows.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "formats/open_file.hpp"
#include "windows/plot_window.hpp"
#include "windows/window_kinds.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

using M = CommandMenu;

// ---- conditions ----

bool always(const App&) { return true; }
// The row conditions are plain functions or lambdas without captures, and command_hover calls the
// same condition again to decide whether a row needs a reason for being greyed.
bool has_session(const App& app) { return app.data.session.has_value(); }
bool has_video(const App& app) { return app.video.has_value(); }
// The video view row needs both: a video alone leaves it greyed until a session is open.
bool has_session_and_video(const App& app) { return has_session(app) && has_video(app); }
bool rover_set(const App& app) { return rover_configured(app.data.gnss_settings.rover); }
// Tiling only makes sense for windows that float, so the row is greyed in tiles mode even with a
// session open. In tiles mode mosaic_hover gives its own reason for this.
bool floating_with_session(const App& app) { return !app.workspace.tiles_mode && has_session(app); }
// Both delta-time rows use this. compare_mode on its own does not count, so a flag left on without
// a session does not enable them.
bool comparing(const App& app) { return has_session(app) && app.data.compare_mode; }

// Gives an empty view without a session, so the conditions may pass the result on without testing
// first. The view borrows the session's own text: use it at once and do not keep it beyond a
// change of session. Both branches are spelled as string_view so that the conditional has one
// type.
std::string_view source_of(const App& app) {
    return app.data.session ? std::string_view(app.data.session->source) : std::string_view();
}

// ---- actions ----

void request(App& app, MenuRequestKind kind, std::optional<fs::path> path = {}) {
    // Appends to a queue and returns: the work is not done when an action comes back. Requests
    // stay in the order they were asked for, and `path` stays empty for the kinds that need none.
    app.requests.push_back({kind, std::move(path)});
}

// Opens the rover data window and lists the rover data folder.
void rover_listing(App& app) {
    // The window is opened before any listing exists, so it can be on screen while the request is
    // still waiting in the queue.
    app.dialogs.rover_window_open = true;
    request(app, MenuRequestKind::SpawnRoverListing);
}

// With a remote rover folder, "Open file" leads to the rover window instead of the system's file
// dialog, exactly as "Open from the data" does. In every other case, including no rover folder at
// all, the ordinary dialog opens.
void open_file(App& app) {
    if (rover_remote(app.data.gnss_settings.rover)) {
        rover_listing(app);
    } else {
        open_file_dialog(app);
    }
}

// Three cases, and their order matters. A folder already chosen wins, even when the rover folder
// is remote: its window is just shown again. Otherwise a remote rover folder goes to the rover
// window. Only then is a first folder looked for on this machine.
void browse_a_folder(App& app) {
    // A reference into the settings, not a copy: it is read only within this call, and nothing
    // below changes the settings.
    const Emplacement& rover = app.data.gnss_settings.rover;
    // No new listing is requested here; the window comes back with the folder it already had.
    if (app.dialogs.browse_folder) {
        app.dialogs.browse_open = true;
    } else if (rover_remote(rover)) {
        rover_listing(app);
    } else {
        // Set before the folder is known, so the window opens in both branches below, whether a
        // listing is queued or a folder still has to be picked.
        app.dialogs.browse_open = true;
        // A start folder is listed straight away, without asking. The first argument tells whether
        // the rover path is a local one, the second is the path itself. When no start folder comes
        // out of them, the request below carries no path.
        if (auto folder = dialog_start_folder(rover.protocole == Protocole::Local, rover.chemin)) {
            request(app, MenuRequestKind::ListFolderFiles, *folder);
        } else {
            request(app, MenuRequestKind::BrowseFolder);
        }
    }
}

// With a QXR file open, its own path goes along with the request, so its metadata is loaded
// without a question. Without one the request has no path and the viewer is opened instead. The
// row therefore stays enabled without a session.
void qxr_metadata(App& app) {
    if (auto path = current_qxr_path(app.main_session())) {
        request(app, MenuRequestKind::LoadQxrMeta, *path);
    } else {
        request(app, MenuRequestKind::OpenQxrMetadataViewer);
    }
}

// Without a session (the palette runs it whatever the state) the dialog stays closed.
void close_session(App& app) {
    // Also closes a dialog left open from before, so it cannot ask about a session that is gone.
    if (!app.data.session) {
        app.dialogs.close_session_open = false;
        return;
    }
    // Only shows the window. The session itself is closed later, when the window's confirm action
    // is applied.
    app.dialogs.close_session_open = true;
    // The reset checkbox starts unticked each time. Without this line, a tick left from an earlier
    // visit would throw away the windows and tabs of someone who only meant to close the file.
    app.dialogs.close_resets_layout = false;
}

// Opens the window and, when the name field is blank, fills it with the circuit of the open file's
// session information. A name already typed is kept, even if it differs from the file's.
void circuits(App& app) {
    app.dialogs.circuits_open = true;
    // An alias of the very field assigned below, so it must not be read as the old name after the
    // assignment.
    const std::string& name = app.dialogs.circuit_name;
    // Blank means empty or nothing but white space: find_first_not_of gives npos in both cases. A
    // field holding two spaces is replaced, while "  Spa" has its first other character at index 2
    // and stays as typed, leading spaces included.
    if (name.find_first_not_of(" \t\n\r\v\f") == std::string::npos)
        app.dialogs.circuit_name = app.data.session_info.circuit;
}

dialogs::FileFilter json_filter() { return {"JSON", {"json"}}; }

// Asks for a path, then writes the layout. The snapshot is taken inside the callback, so the file
// holds the layout as it is when the path is known, not as it was when the menu was clicked.
void save_layout_as(App& app) {
    // This local hides the request() helper for the rest of the function; queueing a menu request
    // from here would need another name for one of them.
    dialogs::OpenRequest request;
    request.title = std::string(tr("Sauver la disposition", "Save layout"));
    request.filters = {json_filter()};
    // Makes the dialog one for saving. load_a_layout leaves the field at its default because it
    // needs an existing file.
    request.save = true;
    request.proposed_name = "pelmar_layout.json";
    // The callback captures nothing and receives the App as its own parameter, so it keeps no
    // reference to this function's locals and does not depend on when choose_path runs it.
    choose_path(app, request, [](App& a, const fs::path& p) {
        (void)save_layout(app_layout_snapshot(a), p);  // a failure shows nothing
    });
}

void load_a_layout(App& app) {
    dialogs::OpenRequest request;
    request.title = std::string(tr("Charger une disposition", "Load layout"));
    request.filters = {json_filter()};
    choose_path(app, request, [](App& a, const fs::path& p) {
        // A file that does not load leaves the present layout and the restore_failed flag
        // untouched. One that loads sets the flag either way: a complete restore clears a mark
        // left by an earlier failure, a partial one sets it.
        if (auto layout = load_layout(p)) {
            // A restore that stopped half-way must not be saved over the workspace file.
            workspace_autosave_store(a).restore_failed = !restore_workspace(a, *layout);
        }
    });
}

// ---- varying hover texts ----

Bilingual open_from_data_hover(const App& app) {
    // The same test enables the row, so the second text is shown exactly when the row is greyed
    // and says which setting is missing. Without a text of its own the row would fall back to
    // "Open a file first.", and opening a file would not enable it.
    if (rover_set(app))
        return {
            "Les fichiers QXR du répertoire des données rover (dossier local ou serveur FTP, "
            "SFTP, WebDAV)",
            "The QXR files of the rover data folder (local folder or FTP, SFTP, WebDAV "
            "server)"};
    return {"Définissez d'abord le répertoire des données rover (Outils > Options).",
            "First set the rover data folder (Tools > Options)."};
}

Bilingual mosaic_hover(const App& app) {
    // The same function is the row's condition, so this text describes the action only when the
    // action can be run.
    if (floating_with_session(app))
        return {"Répartit les fenêtres flottantes du panneau en grille",
                "Arranges the panel's floating windows in a grid"};
    return {"En mode tuiles, les fenêtres sont déjà rangées en grille",
            "In tiles mode the windows are already in a grid"};
}

Bilingual estimator_hover(const App& app) {
    // has_video is also the row's condition. What the row lacks is a video, not a file, so the
    // general fallback of command_hover would send the user the wrong way.
    if (has_video(app))
        return {
            "Fenêtre flottante : le spectre du son à l'instant du curseur, ou un rainfall des "
            "dernières secondes, et les réglages de l'estimation (plage étudiée, saut max., "
            "taille de FFT). Changer un réglage relance le calcul du régime.",
            "Floating window: the sound spectrum at the cursor, or a rainfall of the last "
            "seconds, and the estimate's settings (studied range, max. jump, FFT size). "
            "Changing a setting reruns the engine speed estimate."};
    return {"Demande une vidéo dans la séance (Fichier → Importer vidéo…)",
            "Needs a video in the session (File → Import video…)"};
}

// A window kind's place in a menu: the rest of its row is the kind's.
constexpr CommandRow kind_row(CommandMenu menu, PlotKind kind, bool separator = false) {
    // Leaves the id, label, icon, hover, condition and action empty. Such a row cannot be used as
    // it stands: completed() must fill it before it enters kRows, and rows_are_whole refuses it
    // otherwise. The separator is the placing row's choice, since it depends on the menu and not
    // on the kind.
    return {.menu = menu, .separator = separator, .kind = kind};
}

// The rows as written, each menu's in its order. Window kinds are placed by kind_row.
constexpr CommandRow kWritten[] = {
    // ---- File ----
    {.id = "open_file",
     .menu = M::File,
     .label = {"Ouvrir fichier…", "Open file…"},
     .icon = "folder-open",
     .enabled = always,
     .act = open_file},
    {.id = "import_settings",
     .menu = M::File,
     .label = {"Réglages d'import…", "Import settings…"},
     .icon = "table",
     .hover = {"Fichier colonnes (CSV, TXT) : séparateur, décimale, lignes                         "
               "     d'en-tête et colonne des temps sont devinés à l'ouverture ;                 "
               "             corrigez-les ici si besoin",
               "Column file (CSV, TXT): separator, decimal mark, header lines                    "
               "          and time column are guessed on opening; correct them here if needed"},
     .enabled = [](const App& a) { return has_session(a) && is_column_file(source_of(a)); },
     .act = [](App& a) { request(a, MenuRequestKind::OpenImportSettings); }},
    {.id = "browse_folder",
     .menu = M::File,
     .label = {"Parcourir un dossier…", "Browse a folder…"},
     .icon = "folder",
     .hover = {"Liste les fichiers d'un dossier avec leurs métadonnées (pilote, run, piste, "
               "voiture, date)",
               "Lists a folder's files with their metadata (driver, run, track, car, date)"},
     .enabled = always,
     .act = browse_a_folder},
    {.id = "import_video",
     .menu = M::File,
     .label = {"Importer vidéo (GoPro / VBOX)…", "Import video (GoPro / VBOX)…"},
     .icon = "film",
     .hover = {"Ouvre une acquisition GoPro (.360, .mp4) ou Racelogic VBOX (.vbo) : sa télémétrie "
               "rejoint les données Pelmar, alignée sur l'heure GPS",
               "Opens a GoPro (.360, .mp4) or Racelogic VBOX (.vbo) recording: its telemetry "
               "joins the Pelmar data, aligned on GPS time"},
     .enabled = always,
     .act = [](App& a) { request(a, MenuRequestKind::ImportVideoTelemetry); },
     .separator = true},
    {.id = "download_f1",
     .menu = M::File,
     .label = {"Télécharger des données F1 (OpenF1)…", "Download F1 data (OpenF1)…"},
     .icon = "download",
     .hover = {"Télécharge la télémétrie d'un Grand Prix (OpenF1) : chaque voiture s'ajoute à la "
               "boîte de comparaison",
               "Downloads a Grand Prix's telemetry (OpenF1): each car is added to the comparison "
               "box"},
     .enabled = always,
     .act = [](App& a) { open_f1_dialog(a); }},
    {.id = "merge_files",
     .menu = M::File,
     .label = {"Fusionner des fichiers…", "Merge files…"},
     .icon = "merge",
     .hover = {"Réunir plusieurs sources (cadences et bases de temps différentes) sur une "
               "timeline commune, puis enregistrer en QXR",
               "Combine several sources (different rates and time bases) onto a common "
               "timeline, then save as QXR"},
     .enabled = has_session,
     .act = [](App& a) { a.dialogs.merge_open = true; }},
    {.id = "save_qxr",
     .menu = M::File,
     .label = {"Sauver fichier QXR…", "Save QXR file…"},
     .icon = "save",
     .hover = {"Sauvegarde compacte Pelmar : canaux, linéarisations, filtres, tours et alias — "
               "rechargeable telle quelle",
               "Compact Pelmar save: channels, linearizations, filters, laps and aliases — "
               "reloadable as-is"},
     .enabled = has_session,
     .act = [](App& a) { request(a, MenuRequestKind::SaveQxr); },
     .separator = true},
    {.id = "qxr_metadata",
     .menu = M::File,
     .label = {"Métadonnées QXR…", "QXR metadata…"},
     .icon = "file-code",
     .hover = {"Montre la méta JSON d'un fichier QXR telle qu'elle a été écrite (canaux, tours, "
               "époque, vidéo liée) : celle du fichier ouvert, ou d'un autre à choisir",
               "Shows a QXR file's JSON metadata as written (channels, laps, epoch, linked "
               "video): the open file's, or another one to pick"},
     .enabled = always,
     .act = qxr_metadata},
    {.id = "session_info",
     .menu = M::File,
     .label = {"Informations de séance…", "Session information…"},
     .icon = "clipboard-list",
     .hover = {"Pilote, circuit, voiture, session, événement, commentaire et champs libres du "
               "fichier ouvert : lus dans le fichier, modifiables, enregistrés dans le QXR",
               "Driver, track, car, session, event, comment and custom fields of the open file: "
               "read from the file, editable, saved in the QXR"},
     .enabled = has_session,
     .act =
         [](App& a) {
             a.dialogs.session_info_open = true;
             // Clears what the last visit left, so an old result is not shown as if it belonged to
             // the file open now.
             a.dialogs.session_info_message.reset();
         }},
    {.id = "open_from_data",
     .menu = M::File,
     .label = {"Ouvrir depuis les données…", "Open from the data…"},
     .icon = "download",
     .enabled = rover_set,
     .act = rover_listing,
     .hover_now = open_from_data_hover,
     .separator = true},
    {.id = "send_to_data",
     .menu = M::File,
     .label = {"Envoyer dans les données", "Send to the data"},
     .icon = "share-2",
     .hover = {"Copie le QXR ouvert dans le répertoire des données rover (il y remplace celui du "
               "même nom)",
               "Copies the open QXR to the rover data folder (replacing the one with the same "
               "name)"},
     .enabled =
         [](const App& a) {
             // The session test is not needed to protect source_of, which gives an empty view
             // without one; it states that an open file is required, whatever is_sendable_qxr
             // makes of an empty name.
             return rover_set(a) && has_session(a) && is_sendable_qxr(source_of(a));
         },
     .act = [](App& a) { request(a, MenuRequestKind::SpawnRoverUpload); }},
    {.id = "folder_analysis",
     .menu = M::File,
     .label = {"Analyse répertoire…", "Folder analysis…"},
     .icon = "clock",
     .hover = {"Date en UTC chaque fichier QXR et chaque vidéo d'un dossier, les apparie quand ils "
               "se recouvrent et permet de les renommer ensemble. Les liens sont enregistrés dans "
               "le dossier : à l'ouverture d'un QXR, ses vidéos sont proposées",
               "Dates every QXR file and video of a folder in UTC, pairs those that overlap and "
               "lets you rename them together. Links are saved in the folder: opening a QXR file "
               "then offers its videos"},
     .enabled = always,
     .act =
         [](App& a) {
             a.folder_analysis.window_open = true;
             // The folder picker is requested only while no folder is known. Later visits reopen
             // the window on the folder already chosen.
             if (!a.folder_analysis.folder) request(a, MenuRequestKind::PickAnalysisFolder);
         },
     .separator = true},
    {.id = "close_session",
     .menu = M::File,
     .label = {"Fermer la séance…", "Close the session…"},
     .icon = "x",
     .hover = {"Referme le fichier, les tours, la comparaison et la vidéo, et repart d'une séance "
               "vide. Les préférences sont conservées.",
               "Closes the file, its laps, the comparison and the video, and starts from an empty "
               "session. Preferences are kept."},
     .enabled = has_session,
     .act = close_session},
    {.id = "quit",
     .menu = M::File,
     .label = {"Quitter", "Quit"},
     .icon = "log-out",
     .enabled = always,
     .act = [](App& a) { request(a, MenuRequestKind::Quit); },
     .separator = true},

    // ---- Session ----
    {.id = "laps_window",
     .menu = M::Session,
     .label = {"Laps (découpe)…", "Laps (split)…"},
     .icon = "flag",
     .hover = {"Découper le fichier : au curseur, sur trigger d'un canal, ou porte GPS",
               "Split the file: at cursor, on a channel trigger, or GPS gate"},
     .enabled = has_session,
     .act = [](App& a) { a.dialogs.laps_window_open = true; }},
    {.id = "split_mode",
     .menu = M::Session,
     .label = {"Mode découpe (curseur)", "Split mode (cursor)"},
     .icon = "scissors",
     .hover = {"Positionner le curseur, L = marquer une coupe, Entrée = valider, Échap = quitter",
               "Position the cursor, L = mark a cut, Enter = confirm, Esc = quit"},
     .enabled = [](const App& a) { return has_session(a) && !a.data.split_mode; },
     .act =
         [](App& a) {
             // Starts from a clean slate: marks from an abandoned split and a confirmation still
             // pending are dropped, or they would be applied along with the new cuts. Running this
             // again while splitting would wipe the marks just made, which is why the row is
             // greyed once split_mode is on.
             a.data.split_mode = true;
             a.data.split_confirm = false;
             a.data.split_marks.clear();
         }},
    {.id = "compare_mode",
     .menu = M::Session,
     .label = {"Mode Comparaison", "Comparison mode"},
     .icon = "git-compare-arrows",
     .hover = {"Comparer des tours et des fichiers, chacun dans sa couleur (aussi via le "
               "sélecteur de mode de la barre)",
               "Compare laps and files, each in its own colour (also via the mode selector in "
               "the bar)"},
     .enabled = has_session,
     .act =
         [](App& a) {
             // Switches the mode on and does not toggle it, so the row has no tick and running it
             // twice leaves the mode on. The flag changes at once while the cuts are only
             // requested: it is set before the request is served.
             a.data.compare_mode = true;
             request(a, MenuRequestKind::ApplyCuts);
         },
     .separator = true},
    {.id = "circuits",
     .menu = M::Session,
     .label = {"Circuits…", "Circuits…"},
     .icon = "route",
     .hover = {"Répertoire des circuits : zone géographique, ligne d'arrivée, splits, recalage — "
               "reconnus automatiquement au chargement GPS",
               "Circuit repository: geographic zone, finish line, splits, georeference — "
               "auto-recognised on GPS load"},
     .enabled = always,
     .act = circuits,
     .separator = true},
    {.id = "vehicle_profile",
     .menu = M::Session,
     .label = {"Profil véhicule…", "Vehicle profile…"},
     .icon = "car",
     .hover = {"Masse, empattement, voie, centre de gravité → canaux d'utilisation de "
               "l'adhérence, de charge aux roues et d'équilibre",
               "Mass, wheelbase, track, CG height → grip usage, wheel load and balance channels"},
     .enabled = has_session,
     .act = [](App& a) { a.dialogs.vehicle_open = true; }},

    // ---- Channels (the GPS position and engine-speed submenus sit before the delta time) ----
    {.id = "distance_channel",
     .menu = M::Channels,
     .label = {"Canal distance (m)", "Distance channel (m)"},
     .icon = "ruler",
     .hover = {"Ajoute un canal « distance » (intégration vitesse, sinon cumul GPS) pour "
               "superposer deux tours alignés sur la distance (axe X d'une fenêtre X/Y)",
               "Adds a “distance” channel (speed integration, else GPS sum) to overlay two laps "
               "aligned by distance (an X/Y window's X axis)"},
     .enabled = has_session,
     .act = add_distance_channel},
    {.id = "gps_accelerations",
     .menu = M::Channels,
     .label = {"Accélérations GPS (repère véhicule)", "GPS accelerations (vehicle frame)"},
     .icon = "gauge",
     .hover = {"Recalcule « gps_a_long » et « gps_a_lat » (g) depuis la trace GPS, dans l'axe de "
               "la voiture, pente comprise (« gps_slope », %). Créés d'office au chargement ; à "
               "refaire après un recalage GPS.",
               "Recomputes “gps_a_long” and “gps_a_lat” (g) from the GPS track, in the car's "
               "axes, slope included (“gps_slope”, %). Created automatically on load; redo after "
               "a GPS alignment."},
     .enabled = has_session,
     .act = add_gps_acceleration_channels},
    {.id = "delta_time",
     .menu = M::Channels,
     .label = {"Piste de delta-temps", "Delta-time trace"},
     .icon = "timer",
     .hover = {"Ajoute un canal « delta_t » : temps perdu/gagné vs le tour de référence (barre de "
               "tours), en fonction de la distance — voir où le temps part. Demande le mode "
               "Comparaison.",
               "Adds a “delta_t” channel: time lost/gained vs the reference lap (lap bar), along "
               "distance — see where time goes"},
     .enabled = comparing,
     .act = [](App& a) { compute_delta_channels(a, false); }},
    {.id = "delta_gps",
     .menu = M::Channels,
     .label = {"Écart de temps (par point GPS)", "Delta-time (by GPS point)"},
     .icon = "map-pin",
     .hover = {"Ajoute un canal « delta_gps » : écart vs le tour de référence apparié par le "
               "point GPS le plus proche (et non par la distance calculée)",
               "Adds a “delta_gps” channel: delta vs the reference lap matched by nearest GPS "
               "point (not by computed distance)"},
     .enabled = comparing,
     .act = [](App& a) { compute_delta_channels(a, true); }},
    {.id = "fusion",
     .menu = M::Channels,
     .label = {"Fusion (Kalman)…", "Fusion (Kalman)…"},
     .icon = "sigma",
     .enabled = has_session,
     .act = [](App& a) { a.fusion_dock_open = true; },
     .separator = true},
    {.id = "gnss_correction",
     .menu = M::Channels,
     .label = {"Recalage GPS (DGNSS)…", "GPS alignment (DGNSS)…"},
     .icon = "satellite-dish",
     .hover = {"Recale la trace GPS sur une station de base des réseaux gratuits (IGN RGP, EUREF, "
               "NOAA CORS…) : canaux gps_rtk_*",
               "Aligns the GPS track on a base station from free networks (IGN RGP, EUREF, NOAA "
               "CORS…): gps_rtk_* channels"},
     .enabled = has_session,
     .act = [](App& a) { a.rtk_window.window_open = true; }},
    {.id = "georeference",
     .menu = M::Channels,
     .label = {"Recaler position sur carte…", "Georeference position on map…"},
     .icon = "pin",
     .hover = {"Poser un tracé pos_x/pos_y (F1) sur la carte OSM : offset, rotation, échelle",
               "Place a pos_x/pos_y (F1) trace on the OSM map: offset, rotation, scale"},
     .enabled = always,
     .act = [](App& a) { a.dialogs.georef_open = true; }},
    // (the elevation submenu sits here)
    {.id = "virtual_channels",
     .menu = M::Channels,
     .label = {"Canaux virtuels…", "Virtual channels…"},
     .icon = "square-function",
     .hover = {"Canaux calculés par une formule (sauvés dans la disposition)",
               "Channels computed from a formula (saved in the layout)"},
     .enabled = has_session,
     .act = [](App& a) { a.vchan.open = true; },
     .separator = true},
    {.id = "function_reference",
     .menu = M::Channels,
     .label = {"Référence des fonctions…", "Function reference…"},
     .icon = "circle-help",
     .enabled = has_session,
     .act = [](App& a) { a.vchan.reference.open = true; }},
    {.id = "aliases",
     .menu = M::Channels,
     .label = {"Alias de canaux…", "Channel aliases…"},
     .icon = "link",
     .hover = {"Canaux équivalents (avec linéarisation) pour gps_lat/gps_lng, acc_y/acc_x…",
               "Equivalent channels (with linearization) for gps_lat/gps_lng, acc_y/acc_x…"},
     .enabled = has_session,
     .act = [](App& a) { a.dialogs.aliases_open = true; },
     .separator = true},
    {.id = "glossary",
     .menu = M::Channels,
     .label = {"Glossaire des canaux…", "Channel glossary…"},
     .icon = "book-a",
     .hover = {"Descriptions en clair des canaux (infobulles du panneau)",
               "Plain-language channel descriptions (panel tooltips)"},
     .enabled = always,
     .act = [](App& a) { a.dialogs.glossary_open = true; }},
    {.id = "gps_position_metres",
     .menu = M::GpsPosition,
     .label = {"Position en mètres (GPS_X, GPS_Y)", "Position in metres (GPS_X, GPS_Y)"},
     .icon = "ruler",
     .hover = {"Crée « GPS_X » (est) et « GPS_Y » (nord), en mètres au millimètre, depuis le "
               "premier point GPS valide posé en 0 m, 0 m.",
               "Creates “GPS_X” (east) and “GPS_Y” (north), in metres to the millimetre, from "
               "the first valid GPS point set at 0 m, 0 m."},
     .enabled = has_session,
     .act = compute_gps_xy},
    // (the engine-speed submenu's switch and cylinder count come first)
    {.id = "engine_speed_estimator",
     .menu = M::EngineSpeed,
     .label = {"Estimateur de régime…", "Engine speed estimator…"},
     .icon = "audio-waveform",
     .enabled = has_video,
     .act = [](App& a) { a.sound.settings.open = true; },
     .hover_now = estimator_hover,
     .separator = true},

    // ---- Windows (the Instruments submenu sits before the G-G diagram) ----
    kind_row(M::Windows, PlotKind::Time),
    kind_row(M::Windows, PlotKind::Xy),
    kind_row(M::Windows, PlotKind::Xyz),
    kind_row(M::Windows, PlotKind::Table),
    kind_row(M::Windows, PlotKind::Histogram),
    kind_row(M::Windows, PlotKind::Psd),
    kind_row(M::Windows, PlotKind::Rainfall),
    kind_row(M::Windows, PlotKind::Gg),
    kind_row(M::Windows, PlotKind::LapReport, true),
    kind_row(M::Windows, PlotKind::CornerReport),
    kind_row(M::Windows, PlotKind::DeltaReport),
    kind_row(M::Windows, PlotKind::SessionStats),
    kind_row(M::Windows, PlotKind::Trend),
    {.id = "gps_map",
     .menu = M::Windows,
     .label = {"Carte GPS", "GPS map"},
     .icon = "map",
     .enabled = has_session,
     .act = open_map_window,
     .separator = true},
    {.id = "circuit_thumbnail",
     .menu = M::Windows,
     .label = {"Miniature circuit", "Circuit thumbnail"},
     .icon = "route",
     .hover = {"Petite fenêtre flottante : la trace GPS du run entier et la voiture à l'instant "
               "du curseur. Son fond peut être transparent — un clic sur la miniature fait "
               "revenir son cadre.",
               "Small floating window: the GPS track of the whole run and the car at the cursor. "
               "Its background can be transparent — a click on the thumbnail brings its frame "
               "back."},
     .enabled = has_session,
     .act = [](App& a) { a.workspace.minimap.open = !a.workspace.minimap.open; },
     .ticked = [](const App& a) { return a.workspace.minimap.open; }},
    {.id = "view_3d",
     .menu = M::Windows,
     .label = {"Vue 3D…", "3D view…"},
     .icon = "rotate-3d",
     .enabled = has_session,
     .act = [](App& a) { a.scene3d.state.open = true; }},
    {.id = "render_3d",
     .menu = M::Windows,
     .label = {"3D Render…", "3D Render…"},
     .icon = "rotate-3d",
     .hover = {"Importer un environnement 3D (Gaussian Splatting .ply/.splat, ou maillage .obj "
               "texturé), le géoréférencer et rejouer l'acquisition dedans",
               "Import a 3D environment (Gaussian Splatting .ply/.splat, or textured .obj mesh), "
               "georeference it and replay the acquisition inside"},
     .enabled = has_session,
     .act = [](App& a) { a.splat_window.open = true; }},
    {.id = "video_view",
     .menu = M::Windows,
     .label = {"Vue vidéo", "Video view"},
     .icon = "video",
     .hover = {"Ouvre une vue sur la vidéo importée, dans sa propre tuile. Sur une GoPro 360, "
               "chaque vue regarde où l'on veut, et toutes partagent le même décodage. Fichier → "
               "Importer vidéo… pour en charger une.",
               "Opens a view on the imported video, in its own tile. On a GoPro 360 each view "
               "looks wherever you want, and they all share one decoder. File → Import video… to "
               "load one."},
     .enabled = has_session_and_video,
     .act =
         [](App& a) {
             // Tested again although the row's condition already asks for a video, because an
             // action can also be run from the palette whatever the state. Dereferencing an empty
             // optional would be undefined behaviour.
             if (a.video) add_video_view(*a.video);
         }},

    // ---- Tools ----
    {.id = "video_studio",
     .menu = M::Tools,
     .label = {"Studio vidéo…", "Video studio…"},
     .icon = "film",
     .hover = {"Met en page la vidéo de la séance et ses instruments : vues de la 360 sous "
               "plusieurs angles, compteurs, G-G, plan du circuit. Les mises en page "
               "s'enregistrent pour être reprises d'un clic.",
               "Lays out the session's video and its instruments: 360 views from several angles, "
               "gauges, G-G, track map. Layouts are saved to be reused in one click."},
     .enabled = always,
     .act = open_studio},
    {.id = "options",
     .menu = M::Tools,
     .label = {"Options…", "Options…"},
     .icon = "settings",
     .hover = {"Réglages d'usage : zoom par cran de molette sur la carte GPS et les graphiques.",
               "Usage settings: zoom per mouse-wheel notch on the GPS map and plots."},
     .enabled = always,
     .act = [](App& a) { a.dialogs.options_open = true; },
     .separator = true},

    // ---- Display (after its four submenus) ----
    {.id = "lap_bar",
     .menu = M::Display,
     .label = {"Barre de tours", "Lap bar"},
     .icon = "flag",
     .hover = {"Bande permanente des tours (chrono, secteurs, Δ) sous la zone centrale",
               "Permanent lap strip (time, sectors, Δ) below the central area"},
     .enabled = always,
     .act = [](App& a) { a.workspace.lap_strip_open = !a.workspace.lap_strip_open; },
     .ticked = [](const App& a) { return a.workspace.lap_strip_open; },
     .separator = true,
     .keeps_menu_open = true},
    {.id = "floating",
     .menu = M::Display,
     .label = {"Fenêtres flottantes", "Floating windows"},
     .icon = "app-window",
     .enabled = always,
     .act = [](App& a) { a.workspace.tiles_mode = false; },
     .ticked = [](const App& a) { return !a.workspace.tiles_mode; },
     .section = {"Agencement", "Arrangement"}},
    {.id = "tiles",
     .menu = M::Display,
     .label = {"Tuiles (grille)", "Tiles (grid)"},
     .icon = "layout-grid",
     .hover = {"Alt+flèches : focus · Alt+Entrée : agrandir",
               "Alt+arrows: focus · Alt+Enter: maximize"},
     .enabled = always,
     .act = [](App& a) { a.workspace.tiles_mode = true; },
     .ticked = [](const App& a) { return a.workspace.tiles_mode; }},
    {.id = "mosaic",
     .menu = M::Display,
     .label = {"Mosaïque", "Tile windows"},
     .icon = "grid-2x2",
     .enabled = floating_with_session,
     .act = [](App& a) { request_tile_windows(a.workspace.floating); },
     .hover_now = mosaic_hover},
    {.id = "save_layout",
     .menu = M::Display,
     .label = {"Sauver la disposition…", "Save layout…"},
     .icon = "save",
     .enabled = has_session,
     .act = save_layout_as,
     .section = {"Disposition", "Layout"}},
    {.id = "load_layout",
     .menu = M::Display,
     .label = {"Charger une disposition…", "Load layout…"},
     .icon = "folder-open",
     .enabled = has_session,
     .act = load_a_layout},

    // ---- Help ----
    {.id = "user_guide",
     .menu = M::Help,
     .label = {"Guide d'utilisation", "User guide"},
     .icon = "book-open",
     .hover = {"Ouvre l'aide dans le navigateur", "Opens the help in your browser"},
     .enabled = always,
     .act = open_help},
    {.id = "about",
     .menu = M::Help,
     .label = {"À propos", "About"},
     .icon = "info",
     .enabled = always,
     .act = [](App& a) { a.dialogs.about_open = true; }},
};

// ---- window kinds ----

template <std::size_t I>
void make_kind_window(App& app) {
    // The kind is a template argument so that each kind gets a function of its own. The rows'
    // actions receive nothing but the App, so a single shared function could not tell which window
    // to make.
    constexpr auto kind = static_cast<PlotKind>(I);
    PlotWindowHost host = plot_window_host(app);
    new_window_of_kind(host, kind, plot_kind_title_name(kind));
}
// The counterpart of make_kind_window for the condition. A kind whose row is not marked built
// stays listed but greyed, even with a session; command_hover then explains why.
template <std::size_t I>
bool kind_enabled(const App& app) {
    return has_session(app) && window_kind(static_cast<PlotKind>(I)).built;
}
template <std::size_t... I>
constexpr auto kind_functions(std::index_sequence<I...>) {
    // A local type is enough: the only user is kKindFunctions, which takes its type from the
    // return value through auto.
    struct Functions {
        std::array<void (*)(App&), sizeof...(I)> act;
        std::array<bool (*)(const App&), sizeof...(I)> enabled;
    };
    return Functions{{&make_kind_window<I>...}, {&kind_enabled<I>...}};
}
// Must stand above completed(), which reads it during constant evaluation. A new kind gets both
// functions here without any further code, as soon as kWindowKindCount includes it.
constexpr auto kKindFunctions = kind_functions(std::make_index_sequence<kWindowKindCount>{});

// A kind's row completed from its row of window_kinds.hpp.
constexpr CommandRow completed(CommandRow row) {
    // Rows with no window kind are already whole and pass through unchanged, which lets the table
    // builder call this on every written row without distinction.
    if (!row.kind) return row;
    const WindowKindRow& k = window_kind(*row.kind);
    // A kind numbered beyond the function tables would stop the build, not the program: the rows
    // are completed during constant evaluation, where an index out of range is an error.
    const auto i = static_cast<std::size_t>(*row.kind);
    // The kind's record key becomes the command's id, so find_command finds a window command by
    // that key. Anything a row had written in these six fields is overwritten; its menu and
    // separator are kept.
    row.id = k.record_key;
    row.label = k.label;
    row.icon = k.icon;
    row.hover = k.hover;
    row.enabled = kKindFunctions.enabled[i];
    row.act = kKindFunctions.act[i];
    return row;
}

// Tells whether kWritten gives this kind a place, in whichever menu. Rows without a kind hold an
// empty optional, which is never equal to a kind, so they need no test of their own.
constexpr bool placed(PlotKind kind) {
    for (const CommandRow& r : kWritten)
        if (r.kind == kind) return true;
    return false;
}
// A kind of the Windows menu that no written row places: it comes after the placed ones.
constexpr bool unplaced(const WindowKindRow& row) {
    // The menu test keeps instruments out: they are appended to their own submenu and must not
    // turn up here too.
    return row.menu == KindMenu::Windows && !placed(row.kind);
}
// Rows that kRows will add beyond the written ones, needed beforehand because it sizes the array.
// It must use the same tests as the builder. For example, kWritten places 13 kinds; with 15 kinds
// in the Windows menu and 4 instruments, 2 are unplaced and the count is 6.
constexpr std::size_t kGeneratedRows = [] {
    std::size_t n = 0;
    // Each kind adds 0 or 1, as the condition converts from bool. Counting too few would make the
    // builder write past the array, which does not compile; counting too many would leave a blank
    // row at the end, which rows_are_whole refuses.
    for (const WindowKindRow& row : window_kinds())
        n += unplaced(row) || row.menu == KindMenu::Instruments;
    return n;
}();

// The final table, built at compile time and grouped by menu in the order of the CommandMenu
// values. That grouping is what lets commands_of return one contiguous span. Within a menu the
// written order is kept, wherever the menu's rows stand in kWritten.
constexpr auto kRows = [] {
    std::array<CommandRow, std::size(kWritten) + kGeneratedRows> out{};
    std::size_t n = 0;
    // Visits the menus by value, from 0 up to but not including Count, so a menu added before
    // Count is picked up without a change here.
    for (int m = 0; m < static_cast<int>(M::Count); ++m) {
        const auto menu = static_cast<CommandMenu>(m);
        // Starts as true for the other menus, so that only Windows ever triggers the insertion
        // below.
        bool kinds_added = menu != M::Windows;
        for (const CommandRow& r : kWritten) {
            if (r.menu != menu) continue;
            // The first Windows row that is not a kind marks where the placed kinds end. The
            // unplaced ones go in just before it: after the trend window and before the GPS map as
            // the table stands. Windows must therefore keep at least one such row, or the unplaced
            // kinds would not be added and the blank slots left over would fail the check.
            if (!r.kind && !kinds_added) {
                for (const WindowKindRow& row : window_kinds())
                    if (unplaced(row)) out[n++] = completed(kind_row(menu, row.kind));
                // Without this the same kinds would be inserted again before each later ordinary
                // row, such as the circuit thumbnail.
                kinds_added = true;
            }
            out[n++] = completed(r);
        }
        // The instruments come entirely from window_kinds(), in its order. Writing one by hand in
        // kWritten as well would list it twice, and the duplicate test would stop the build.
        if (menu == M::Instruments) {
            for (const WindowKindRow& row : window_kinds())
                if (row.menu == KindMenu::Instruments)
                    out[n++] = completed(kind_row(menu, row.kind));
        }
    }
    return out;
}();

// Checks the finished table at compile time, so a mistake in kWritten or in the window kinds stops
// the build instead of showing up in a menu. It also catches slots of kRows left unfilled, since
// their id is empty.
constexpr bool rows_are_whole() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const CommandRow& r = kRows[i];
        // command_hover calls `enabled` without testing it, so a missing condition would be a call
        // through null. An empty label in one language would give a nameless entry to users of
        // that language only.
        if (r.id.empty() || r.label.fr.empty() || r.label.en.empty() || !r.enabled || !r.act)
            return false;
        // Keeps the two sources in agreement: an instrument kind may stand only in the Instruments
        // menu, and a kind outside that menu must be one that window_kinds() assigns to Windows.
        if (r.kind && window_kind(*r.kind).menu !=
                          (r.menu == M::Instruments ? KindMenu::Instruments : KindMenu::Windows))
            return false;
        // Compares each row with the earlier ones only, which covers every pair once. The r.kind
        // test matters: two empty optionals compare equal, so without it any two ordinary rows,
        // such as "open_file" and "quit", would count as duplicates.
        for (std::size_t j = 0; j < i; ++j)
            if (kRows[j].id == r.id || (r.kind && kRows[j].kind == r.kind)) return false;
    }
    return true;
}
static_assert(rows_are_whole(),
              "every row has an id of its own, a label in both languages, a condition and an "
              "action; a window kind has one row, in the menu its kind row names");

// A title in both languages and, for a submenu, the menu it opens from. No parent means a menu of
// the top level.
struct MenuInfo {
    Bilingual title;
    std::optional<CommandMenu> parent;
};
// Indexed by the value of CommandMenu, so the entries must stand in the order of that enumeration.
// A menu inserted in the middle of it needs its entry at the same place here.
constexpr MenuInfo kMenus[] = {
    {{"Fichier", "File"}, std::nullopt},
    {{"Séance", "Session"}, std::nullopt},
    {{"Canaux", "Channels"}, std::nullopt},
    {{"Fenêtres", "Windows"}, std::nullopt},
    {{"Outils", "Tools"}, std::nullopt},
    {{"Affichage", "Display"}, std::nullopt},
    {{"Aide", "Help"}, std::nullopt},
    {{"Position GPS", "GPS position"}, M::Channels},
    {{"Estimation du régime", "Engine speed estimate"}, M::Channels},
    {{"Instruments", "Instruments"}, M::Windows},
};
// Catches an entry forgotten or added in excess. It compares counts only: two entries swapped
// would still compile and exchange their titles and parents.
static_assert(std::size(kMenus) == static_cast<std::size_t>(M::Count), "one title per menu");

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it,
// as well as references to its rows.
std::span<const CommandRow> command_rows() { return kRows; }

// Finds the menu's run of rows in a table already grouped by menu. With no row for that menu,
// `first` and `last` both reach the end and the span is empty.
std::span<const CommandRow> commands_of(CommandMenu menu) {
    std::size_t first = 0;
    while (first < kRows.size() && kRows[first].menu != menu) ++first;
    // Stops at the first row of another menu. This is complete only because kRows keeps each
    // menu's rows together; a scattered row would be missed without a word.
    std::size_t last = first;
    while (last < kRows.size() && kRows[last].menu == menu) ++last;
    // For instance, a menu whose rows are at indexes 5, 6 and 7 gives first = 5 and last = 8,
    // hence subspan(5, 3).
    return std::span<const CommandRow>(kRows).subspan(first, last - first);
}

// A plain search from the start. Ids are unique, as the check above proves, so the first match is
// the only one. An unknown id gives null, which suits ids that come from outside the code; the
// pointer stays valid for the whole run.
const CommandRow* find_command(std::string_view id) {
    for (const CommandRow& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

// For ids the code itself relies on: a misspelt or removed one is a programming error, so it ends
// the program with a message instead of returning something the caller would have to test. Use
// find_command when the id may legitimately be absent.
const CommandRow& command(std::string_view id) {
    if (const CommandRow* r = find_command(id)) return *r;
    // A string_view need not end with a zero, so the length is passed as the precision of %s;
    // printf expects that argument as an int, hence the cast.
    std::fprintf(stderr, "no menu command \"%.*s\"\n", static_cast<int>(id.size()), id.data());
    std::abort();
}

// `menu` must be a real menu: Count is not one and would read past the end of kMenus. The title is
// put through tr on each call and not stored.
std::string_view menu_title(CommandMenu menu) {
    const Bilingual& t = kMenus[static_cast<std::size_t>(menu)].title;
    return tr(t.fr, t.en);
}

// Same precondition as menu_title. An empty result means a menu of the top level; "Instruments",
// for example, answers Windows.
std::optional<CommandMenu> menu_parent(CommandMenu menu) {
    return kMenus[static_cast<std::size_t>(menu)].parent;
}

std::string_view command_label(const CommandRow& row) { return tr(row.label.fr, row.label.en); }

// Picks the tooltip in order: the row's own text, nothing for an enabled row, then the reason a
// greyed row cannot be used. So "Quit" shows nothing, while "Save layout…" without a session says
// to open a file first.
std::string_view command_hover(const CommandRow& row, const App& app) {
    // A row with hover_now ignores its fixed hover, even when the function returns an empty text.
    // The result returned below outlives this local, so such functions must hand out lasting text,
    // as the literals above are.
    const Bilingual own = row.hover_now ? row.hover_now(app) : row.hover;
    // Only the French text is tested: the two languages are expected together, and a text given in
    // English alone would be ignored.
    if (!own.fr.empty()) return tr(own.fr, own.en);
    if (row.enabled(app)) return {};
    // Tested before the general advice because such a kind stays greyed even with a session:
    // telling the user to open a file would not help.
    if (row.kind && !window_kind(*row.kind).built)
        return tr("Pas encore disponible dans cette version", "Not available in this version yet");
    // Assumes that the session is what is missing. A row whose condition depends on something else
    // needs a text of its own, as the engine speed estimator has for its video.
    return tr("Ouvrez d'abord un fichier.", "Open a file first.");
}
