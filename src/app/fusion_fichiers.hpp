// The actions of the merge window: further data files gathered beside the open one, their clock
// shifts, and their merge with it onto one timeline. The window's contents belong elsewhere.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "data.hpp"

class App;

// One file added in the merge window.
struct MergeSource {
    SessionData session;
    std::string prefix;     // put before every channel name of this source
    std::string file_name;  // "source" when the file has no usable name
    double offset_s = 0.0;
};

// What the window asked for in one frame.
struct MergeRequests {
    std::optional<std::size_t> remove;
    std::optional<std::pair<std::size_t, double>> shift;  // index, hours
    bool add = false;
    bool merge = false;
    bool close = false;
};

// Shifts the clock of a source by `hours`: its epoch and its first "gps_unix" channel move by
// hours × 3600 s; a VBOX source also moves the preference vbo_utc_offset_h (saved). The status
// message is replaced by the shift. An index outside the list does nothing.
void shift_merge_source(App& app, std::size_t index, double hours);
// Asks for a data file and appends it as a source (the persistent notice cleared), or puts the
// importer's error in the persistent notice; nothing when the user cancels.
void add_merge_source(App& app);
// Merges the open session with the sources and installs the result; on failure the open session
// stays and the error goes to the persistent notice. The sources are emptied either way and the
// window closes, also without a session.
void merge_open_session(App& app);
// Carries out a frame's requests in order: remove, shift, add, merge, then the window's closing.
// `closed_by_title_bar`: the window's own close button was used.
void apply_merge_requests(App& app, const MergeRequests& requests, bool closed_by_title_bar);
