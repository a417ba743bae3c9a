// The shell's side of the laps windows: what their clicks change in the application, and the
// frame's calls that hand each window what it draws and carry out what it asks for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "laps/circuits.hpp"
#include "laps/ui/lap_cutting_window.hpp"
#include "laps/ui/circuits_window.hpp"
#include "laps/ui/fusion_fichiers.hpp"
#include "laps/ui/comparison_panel.hpp"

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

// ---- circuits and geo-reference ----

// Removes circuit `index` and writes the library; nothing for an index out of range.
void delete_circuit(App& app, std::size_t index);

// Saves the open session's circuit under the trimmed name: its box around the valid positions
// (widened by a tenth of each span plus 0.0001°), the gate as finish line, the split lines, the
// geo-reference when the session has pos_x; the library is written and the alert line cleared.
// Without a valid position the alert line says so and nothing is stored. A blank name does
// nothing. True when a circuit was stored.
bool save_current_circuit(App& app, std::string_view name);

// "Ajouter un split": the map view's split picking, when there is a map view.
void start_split_picking(App& app);

// The geo-reference values after an edit: the copies written back, and the trace placed again
// when `apply` and the session has pos_x and pos_y.
void apply_georef_edit(App& app, const GeoTransform& edited, bool apply);

// The windows, drawn while their open flags are set.
void circuits_window(App& app);
void georef_window(App& app);

// ---- lap cutting ----

// "Couper au curseur": the cursor time, mapped back, appended to the manual cuts, kept sorted.
void cut_at_cursor(App& app);

// Ticking the trigger: a Rising trigger at 1.0 on the first channel (empty name without one);
// unticking removes it.
void set_trigger_enabled(App& app, bool on);

// Hand edits of the lap list: the lap merged with the next one (it takes its end), or removed
// leaving a gap; markers and the cut list follow the shift, numbers are rewritten from 1, the
// list is marked edited and the cut session rebuilt. Nothing for an index out of range.
void merge_lap_with_next(App& app, std::size_t lap);
void erase_lap(App& app, std::size_t lap);

// Takes the frame's values before the window draws.
LapWindowFrame begin_lap_window_frame(const App& app);
// After the window: the preferences saved when lap 0 changed, the laps recomputed on request,
// then the zoom request (time windows to (t0, t1) when t1 > t0, the cursor to t0).
void end_lap_window_frame(App& app, const LapWindowFrame& frame);

// The window, drawn while its open flag is set.
void lap_cutting_window(App& app);
