// The circuit library window (apply, delete, save the current circuit, split lines) and the
// geo-reference window that places a pos_x/pos_y trace on the map.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "laps/circuits.hpp"
#include "session/data.hpp"

// A row of the list: "{}  ({} split(s){}{})" with the name, the split count, " · arrivée" with a
// finish line and " · recalage" with a geo-reference.
std::string circuit_list_text(const Circuit& circuit);

// What the circuit library window asks for in one frame, carried out after it: a circuit to
// apply or delete, saving the current circuit under the typed name, split picking, clearing the
// split lines, and whether the window stays open.
struct CircuitsWindowActions {
    std::optional<std::size_t> apply, remove;
    bool save = false, add_split = false, clear_splits = false;
    bool open = true;
};
// The window "Circuits###circuits_window" over the library `list`, editing the typed
// `circuit_name`; `split_count` split lines are active.
CircuitsWindowActions circuits_window_body(const std::vector<Circuit>& list,
                                           std::string& circuit_name, std::size_t split_count,
                                           bool has_session);

// What the geo-reference window reports: values to apply (edited, or "Apply / refresh", with
// pos_x and pos_y in the session) and whether it stays open.
struct GeorefWindowFrame {
    bool apply = false;
    bool open = true;
};
// The window "###georef_window", editing `g` while `session` has pos_x and pos_y.
GeorefWindowFrame georef_window_body(const SessionData* session, GeoTransform& g);
