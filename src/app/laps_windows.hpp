// The shell's side of the laps windows: what their clicks change in the application, and the
// frame's calls that hand each window what it draws and carry out what it asks for.
#pragma once

#include <cstddef>
#include <filesystem>

#include "laps/ui/fusion_fichiers.hpp"
#include "laps/ui/panneau_comparaison.hpp"

class App;

// ---- comparison panel ----

// Toggles, offset edits of valid selections, the chosen reference (mode becomes "chosen"), the
// mouse-offset selection, then each alignment request 1 <= i < count (its offset, or the alert).
void apply_compare_panel_actions(App& app, const ComparePanelActions& actions);

// The automatic alignment of selection i onto selection 0, on the channels the time windows show.
void align_compared_selection(App& app, std::size_t i);

// "Tout décocher": every selection removed; the mouse-offset selection goes with them (it would
// point at nothing), the chosen delta reference stays.
void untick_all(App& app);

// "Voir les écarts": curves on the first "delta_t" and "delta_gps" of the main session, in the
// first series colours; the live tab's window with the delta title takes them and is shown,
// else a new time window is appended. Nothing without "delta_t".
void show_delta_window(App& app);

// The side panel "compare_tree", drawn while comparison mode is on and a session is loaded:
// docked on the right from the menu bar to the lap strip (or the status bar), 260 points wide at
// first, resizable from its left edge down to 96; its width narrows the central area
// (App.workspace.pane_right, 0 while it is not drawn).
void compare_panel(App& app);

// ---- merge dialog ----

// The clock of source i moved by h hours (its epoch_utc and its first "gps_unix" channel); a
// VBOX source also moves the VBOX clock preference, which is saved. The status message says so.
void correct_source_clock(App& app, std::size_t i, double h);
// Reads a file through the importer of its extension into the list; the alert line shows the
// importer's error.
void add_merge_source(App& app, const std::filesystem::path& path);
// The open file and every source merged; the result installed as a new file without a path. On
// failure the open file stays and the alert line shows the error. The list is emptied.
void merge_with_sources(App& app);
// Applies one frame's actions (the file dialog for "add a file").
void apply_merge_dialog_actions(App& app, const MergeDialogActions& actions);

// The dialog, drawn while App.dialogs.merge_open is set, with its actions applied after it.
void merge_dialog_frame(App& app);
