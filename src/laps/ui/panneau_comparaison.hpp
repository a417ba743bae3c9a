// The comparison panel: ticking files and laps, each selection's offset, the mouse-offset and
// alignment buttons, the choice of the delta reference, adding a compared file and the window on
// the delta channels. Clicks are queued while the panel draws and applied after it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/comparaison.hpp"
#include "formats/filemeta.hpp"

class App;

// What one frame of the panel asks for, applied in field order.
struct ComparePanelActions {
    std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> toggles;
    std::vector<std::pair<std::size_t, double>> offsets;  // selection, new offset
    std::optional<LapRef> chosen_ref;
    std::optional<std::optional<std::size_t>> mouse_selection;
    std::vector<std::size_t> align;  // selection indices
};
// Toggles, offset edits of valid selections, the chosen reference (mode becomes "chosen"), the
// mouse-offset selection, then each alignment request 1 <= i < count (its offset, or the alert).
void apply_compare_panel_actions(App& app, const ComparePanelActions& actions);

// The automatic alignment of selection i onto selection 0, on the channels the time windows show.
void align_compared_selection(App& app, std::size_t i);

// "Tout décocher": every selection removed; the mouse-offset selection goes with them (it would
// point at nothing), the chosen delta reference stays.
void untick_all(App& app);

// The file information line: car, track, driver, session, date joined with "  ·  "; empty when
// the line is not shown (none of driver, session, track, car, date, event, comment or a free
// field is set). Its tooltip, one "name : value" line per set field.
std::string file_info_line(const FileMeta& meta);
std::string file_info_tooltip(const FileMeta& meta);

// The title of the delta window in the current language.
std::string delta_window_title();
// "Voir les écarts": curves on the first "delta_t" and "delta_gps" of the main session, in the
// first series colours; the live tab's window with the delta title takes them and is shown,
// else a new time window is appended. Nothing without "delta_t".
void show_delta_window(App& app);

// The side panel "compare_tree", drawn while comparison mode is on and a session is loaded:
// docked on the right from the menu bar to the lap strip (or the status bar), 260 points wide at
// first, resizable from its left edge down to 96; its width narrows the central area
// (App.workspace.pane_right, 0 while it is not drawn).
void compare_panel(App& app);
