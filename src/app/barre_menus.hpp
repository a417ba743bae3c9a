// The menu bar across the top of the main window and its menus (File, Session, Channels,
// Windows, Tools, Display and the small menus and rows other panels place), and the confirm row of
// the confirmation dialogs.
//
// The entries are the rows of commands.hpp: each menu draws its rows in order, greyed when their
// condition does not hold, and carries out the clicked one's action. Work whose owner (a window, a
// job) is elsewhere is recorded as a MenuRequest in App::requests, which the per-frame update
// carries out right after the menu bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/mod.hpp"
#include "laps/ui/lap_strip.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/response.hpp"

// Work an entry hands to its owner.
enum class MenuRequestKind : std::uint8_t {
    SpawnRoverListing,      // list the rover data folder (the rover data window is open)
    SpawnRoverUpload,       // copy the open QXR file to the rover data folder
    OpenImportSettings,     // read the open column file and open the import settings window
    ImportVideoTelemetry,   // ask for a GoPro / VBOX recording and join its telemetry
    SaveQxr,                // ask where and write the session as QXR
    LoadQxrMeta,            // `path`: load that file's metadata and open the viewer
    OpenQxrMetadataViewer,  // ask for a QXR file, then show its metadata
    ListFolderFiles,        // `path`: list that folder in the folder browser
    BrowseFolder,           // ask for a folder and list it in the folder browser
    PickAnalysisFolder,     // ask for a folder and start its analysis
    ApplyCuts,              // rebuild (or drop) the derived session from the cuts
    NewTimeWindow,          // append an empty time window to the tab
    Quit,                   // close the main window: the program ends, nothing more is saved
    Count,                  // the number of kinds: stays last
};

struct MenuRequest {
    MenuRequestKind kind;
    std::optional<std::filesystem::path> path;
    friend bool operator==(const MenuRequest&, const MenuRequest&) = default;
};

// The application's file and folder dialogs: App.native_dialogs, else zenity.
dialogs::Dialogs& app_dialogs(App& app);

// Draws one row (its separator or titled separator above it, the greyed look while its condition
// does not hold, a check mark for a check row, its hover text, shown also while greyed); true
// when it was clicked while it can act. It does not act.
bool draw_command(const CommandRow& row, const App& app);
// Carries out a clicked row, then closes the menu unless the row keeps it open.
void act_on_command(const CommandRow& row, App& app);
// Draws the rows of one menu in order and carries out the one clicked.
void command_menu(CommandMenu menu, App& app);

// ---- the bar ----

// The top panel "xelo_menu_bar" and its content: the seven menus, then, while a session is
// loaded, the mode switch and, outside comparison mode with laps, the laps label. Called once a
// frame; `has_session` is whether App.session holds a session, `has_position_source` whether
// the main session has a latitude/longitude pair.
void menu_bar_panel(App& app, bool has_session, bool has_position_source);
// The content of the bar inside an open menu-bar container.
void menu_bar(App& app, bool has_session, bool has_position_source);

// The mode switch: `compare` becomes App.compare_mode; a change asks for ApplyCuts. Returns
// whether it changed.
bool set_compare_mode(App& app, bool compare);
// A click on a lap chip (`lap`; none: "Tout" / "All"): "All" empties the cuts; a lap already
// kept is removed (the others keep their order), else appended. Then asks for ApplyCuts.
void click_lap_chip(App& app, std::optional<std::size_t> lap);
// A tag request (lap, tag) from the lap tag menu; an index beyond the tag list is dropped.
void apply_lap_tag(App& app, std::size_t lap, std::uint8_t tag);

// ---- File menu ----

// The rover location is usable: a local folder path, or a server host, not blank once trimmed.
bool rover_configured(const Emplacement& rover);
// The rover location is a server with a host.
bool rover_remote(const Emplacement& rover);
// The file is an existing regular file (not a link) whose extension is txt or csv in any case.
bool is_column_file(const std::filesystem::path& path);
// The session file can be sent to the rover data folder: its path ends with ".qxr" in any case
// and names an existing regular file (a symbolic link to one counts).
bool is_sendable_qxr(std::string_view source);

// The menus' bodies, drawn while the menu is open. The rows read whether a session is loaded from
// App (`has_session` is the same fact, as the bar hands it).
void file_menu(App& app, bool has_session);

// ---- Session menu ----

void session_menu(bool has_session, App& app);

// ---- Display submenus and small menus ----

// The theme list, the language choice and the UI-zoom rows; each change saves the preferences.
void choose_theme(App& app, Theme theme);
void choose_language(App& app, Lang lang);
void theme_menu(App& app);
void language_menu(App& app);
void interface_scale_menu(App& app);
// The video decoding choice: "Automatique" / "Automatic", "Carte graphique (Direct3D 11)" /
// "Graphics card (Direct3D 11)", "Processeur" / "Processor", each with its hover text. A click
// sets video_accel_mode and closes the menu; the update's mirror saves the preferences.
void acceleration_menu();
// The Display menu: the four submenus (theme, language, interface scale, video acceleration),
// then its rows (the lap bar, the arrangement: floating windows, tiles, the mosaic; saving and
// loading the layout).
void display_menu(App& app, bool has_session);

// ---- Windows menu ----

// Opens the GPS map of the active session (built on its position source when there is none).
void open_map_window(App& app);
// The Windows menu: its rows, with the Instruments submenu before the G-G diagram. `enabled` is the
// bar's session flag.
void new_window_menu(bool enabled, App& app);
void instruments_menu(bool enabled, App& app);

// The Tools menu: the video studio and "Options…", which opens the options window.
void tools_menu(App& app);

// The Windows menu's thumbnail check row as its row draws it; disabled rows do not respond.
platform::Response circuit_thumbnail_row(bool enabled, bool ticked);

// ---- confirm row ----

// "Valider" / "Apply" with the "check" icon (hover "Entrée" / "Enter") and "Annuler" / "Cancel";
// a click sets its flag, which is never reset here. Reads no key.
void confirm_row(bool& apply, bool& cancel);
