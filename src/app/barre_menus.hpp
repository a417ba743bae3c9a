// The menu bar across the top of the main window and its menus (File, Session, Display and the
// small menus and rows other panels place), and the confirm row of the confirmation dialogs.
//
// What an entry does lives in plain functions over App, testable without drawing: `*_entries`
// give each entry's label, icon, hover text, whether it can act now and whether what it opens
// exists in this build; `*_act` carry out one entry. Work whose owner (a window, a job) is
// elsewhere is recorded as a MenuRequest in App::requests, which the per-frame update carries out
// right after the menu bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mod.hpp"
#include "app/readiness.hpp"
#include "laps/ui/barre_tours.hpp"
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

// Whether the owner of a request (its window or its job) exists in this build (readiness.hpp),
// and if not the hover text of the greyed entry.
Readiness request_readiness(MenuRequestKind kind);
bool request_ready(MenuRequestKind kind);

// The application's file and folder dialogs: App.native_dialogs, else zenity.
dialogs::Dialogs& app_dialogs(App& app);

// One row of a menu as it is drawn now.
struct MenuEntry {
    int id;
    std::string_view icon;
    std::string label;
    std::string hover;  // empty: no hover text
    bool enabled;       // the entry's own condition holds now
    bool separator_before;
    bool ready = true;  // what it opens or starts exists in this build
    // Drawn enabled: the condition holds and what it opens exists. Disabled entries keep their
    // hover text.
    bool usable() const { return enabled && ready; }
};

// Sets whether what the entry opens exists; a greyed entry without a hover text of its own takes
// the readiness text.
void apply_readiness(MenuEntry& entry, const Readiness& r);
// A greyed entry still without a hover text of its own says why it is greyed: it needs an open
// file (session_readiness) when none is open. Called by every menu's entry list once built.
void explain_greyed(std::vector<MenuEntry>& entries, bool has_session);

// A submenu row (ImGui::BeginMenu, EndMenu on true): greyed when `enabled` is false or what it
// holds is not ready, with the readiness text as hover text in the latter case.
bool submenu_with_readiness(std::string_view label, bool enabled, const Readiness& r);

// Draws the entries; returns the id of the one clicked, or -1. Hover texts show also on
// disabled rows.
int draw_entries(const std::vector<MenuEntry>& entries);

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

enum class FileEntry : int {
    OpenFile,
    ImportSettings,
    BrowseFolder,
    ImportVideo,
    DownloadF1,
    MergeFiles,
    SaveQxr,
    QxrMetadata,
    SessionInfo,
    OpenFromData,
    SendToData,
    FolderAnalysis,
    CloseSession,
    Quit,
};

// The rover location is usable: a local folder path, or a server host, not blank once trimmed.
bool rover_configured(const Emplacement& rover);
// The rover location is a server with a host.
bool rover_remote(const Emplacement& rover);
// The file is an existing regular file (not a link) whose extension is txt or csv in any case.
bool is_column_file(const std::filesystem::path& path);
// The session file can be sent to the rover data folder: its path ends with ".qxr" in any case
// and names an existing regular file (a symbolic link to one counts).
bool is_sendable_qxr(std::string_view source);

std::vector<MenuEntry> file_menu_entries(const App& app, bool has_session);
// Carries out one entry (whether it is usable is the caller's test). The open entry shows the
// native open dialog and opens the chosen file at once.
void file_menu_act(FileEntry entry, App& app);
void file_menu(App& app, bool has_session);

// ---- Session menu ----

enum class SessionEntry : int { LapsWindow, SplitMode, CompareMode, Circuits, VehicleProfile };

std::vector<MenuEntry> session_menu_entries(const App& app, bool has_session);
void session_menu_act(SessionEntry entry, App& app);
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
// The entries of the Display menu after its four submenus: the lap bar, the arrangement (floating
// windows or tiles, the mosaic) and saving or loading the layout.
enum class DisplayEntry : int { LapBar, Floating, Tiles, Mosaic, SaveLayout, LoadLayout };
std::vector<MenuEntry> display_layout_entries(const App& app, bool has_session);
// Whether a check entry is ticked (none for the plain items).
std::optional<bool> display_entry_ticked(DisplayEntry entry, const App& app);
// Carries out one entry; true when the menu closes after it (all but the lap bar). The layout
// entries show the native dialogs; a failure to write or an unreadable file shows nothing.
bool display_menu_act(DisplayEntry entry, App& app);
// The Display menu: the four submenus (theme, language, interface scale, video acceleration),
// then the entries above with their section titles.
void display_menu(App& app, bool has_session);

// ---- Windows menu ----

enum class NewWindowEntry : int {
    TimeGraph,
    XyGraph,
    XyzGraph,
    Table,
    Histogram,
    Psd,
    Rainfall,
    GgDiagram,
    LapReport,
    CornerReport,
    DeltaReport,
    SessionSummary,
    LapTrend,
    GpsMap,
    CircuitThumbnail,
    View3d,
    Render3d,
    VideoView,
    // The entry of a kind whose row puts it in this menu but that the menu's table does not
    // place: this value plus the kind, after the placed kinds.
    FirstUnplacedKind = 0x100,
};
// The Windows menu's entries (the Instruments submenu is drawn before the G-G diagram). Each is
// enabled with `enabled` (the menu bar's session flag), except the video view, which follows
// only whether a video is loaded; entries whose window is not drawn in this build are not ready.
std::vector<MenuEntry> new_window_entries(const App& app, bool enabled);
// The plot window kind an entry makes; none for the windows outside the kinds table.
std::optional<PlotKind> plot_kind_of(NewWindowEntry entry);
// One entry of the Instruments submenu: the kind and the name of the window it makes.
struct InstrumentEntry {
    PlotKind kind;
    std::string_view icon;
    std::string label, hover, name;
    bool enabled;
};
std::vector<InstrumentEntry> instrument_entries(bool enabled);
// Makes the window of an entry (nothing without a session, or for a window not built yet).
void new_window_act(NewWindowEntry entry, App& app);
// Opens the GPS map of the active session (built on its position source when there is none).
void open_map_window(App& app);
void new_window_menu(bool enabled, App& app);
void instruments_menu(bool enabled, App& app);

// The Tools menu: "Options…" opens the options window.
void tools_menu(App& app);

// The Windows menu's thumbnail check row; disabled rows do not respond.
platform::Response circuit_thumbnail_row(bool enabled, bool ticked);

// ---- confirm row ----

// "Valider" / "Apply" with the "check" icon (hover "Entrée" / "Enter") and "Annuler" / "Cancel";
// a click sets its flag, which is never reset here. Reads no key.
void confirm_row(bool& apply, bool& cancel);
