// The circuit library window (apply, delete, save the current circuit, split lines) and the
// geo-reference window that places a pos_x/pos_y trace on the map.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "laps/circuits.hpp"

class App;

// A row of the list: "{}  ({} split(s){}{})" with the name, the split count, " · arrivée" with a
// finish line and " · recalage" with a geo-reference.
std::string circuit_list_text(const Circuit& circuit);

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
