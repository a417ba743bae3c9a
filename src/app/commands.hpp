// The menu commands: one row per entry of the menus of the bar (File, Session, Channels, Windows,
// Tools, Display, Help) and of their submenus, with its label, icon, hover text, when it can act
// and what it does. The menus draw the rows, the command palette runs the rows its actions name,
// and the tests walk them; adding an entry is one row and its action in commands.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/bilingual.hpp"
#include "windows/plot_records.hpp"

class App;

// The menus of the bar, left to right, then the submenus that hold rows. The Display menu's four
// submenus (theme, language, interface scale, video acceleration) and the Channels menu's
// altitude row draw widgets of their own and hold no row.
enum class CommandMenu : std::uint8_t {
    File,
    Session,
    Channels,
    Windows,
    Tools,
    Display,
    Help,
    GpsPosition,  // Channels > "Position GPS"
    EngineSpeed,  // Channels > "Estimation du régime"
    Instruments,  // Windows > "Instruments"
    Count,        // the number of menus: stays last
};

// One menu entry. A row needs its `id`, `menu`, `label`, `icon`, `enabled` and `act`; the rest is
// optional. A window kind's row names only its `menu` and `kind` (and `separator`): its id,
// label, icon, hover text, condition and act come from the kind's row of window_kinds.hpp.
struct CommandRow {
    std::string_view id;  // unique among the rows; a window kind's is its record key
    CommandMenu menu;
    Bilingual label;
    std::string_view icon;                  // a name of the icon table (tools/make_icon_table.cpp)
    Bilingual hover;                        // empty: none
    std::string_view shortcut = "";         // shown at the row's right end; empty: none
    bool (*enabled)(const App&) = nullptr;  // it can act now; else it is greyed
    void (*act)(App&) = nullptr;            // what a click does (never called while greyed)
    // A hover text that depends on the state, in place of `hover`.
    Bilingual (*hover_now)(const App&) = nullptr;
    // A check row: whether its mark shows now.
    bool (*ticked)(const App&) = nullptr;
    bool separator = false;        // a separator line above the row
    Bilingual section{};           // a separator and this title above the row (empty: none)
    bool keeps_menu_open = false;  // the menu stays open after a click
    std::optional<PlotKind> kind;  // the window kind the row makes
};

// Every row: the menus in CommandMenu order, each menu's rows in its order top to bottom. A
// window kind of the Windows menu that no row places comes after the kinds placed there, before
// the windows outside the kinds table; the Instruments rows are the instrument kinds in kind
// order.
std::span<const CommandRow> command_rows();
// The rows of one menu, in order.
std::span<const CommandRow> commands_of(CommandMenu menu);
// The row of an id, or null.
const CommandRow* find_command(std::string_view id);
// The row of an id that names one (an unknown id is a programmer error: the program stops).
const CommandRow& command(std::string_view id);

// The menu's title in the current language, and the menu it opens from (none: the bar).
std::string_view menu_title(CommandMenu menu);
std::optional<CommandMenu> menu_parent(CommandMenu menu);

// The row's label in the current language.
std::string_view command_label(const CommandRow& row);
// The hover text it shows now: its own (`hover_now`, else `hover`); a greyed row without one says
// why: "Ouvrez d'abord un fichier." / "Open a file first.", or, for a window kind this binary
// does not draw, "Pas encore disponible dans cette version" / "Not available in this version
// yet". Empty: none.
std::string_view command_hover(const CommandRow& row, const App& app);
