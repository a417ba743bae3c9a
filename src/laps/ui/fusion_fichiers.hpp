// The merge dialog: extra recordings gathered beside the open file, their prefixes, how each is
// placed (UTC clock or manual offset), a time-zone repair of a source's clock, and the merge that
// replaces the open file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/data.hpp"

class App;

// One recording waiting to be merged with the open file.
struct MergeSource {
    SessionData session;
    std::string prefix;   // editable
    std::string label;    // the file name with its extension
    double offset = 0.0;  // s; used when this source or the open file has no UTC clock
};

// A source for a recording read from `path`: the prefix from the file's stem, the label from its
// name ("source" for either when the path has none).
MergeSource merge_source_from(SessionData session, const std::filesystem::path& path);

// The time-zone repair a gap between two UTC clocks (source − open file, s) suggests: the hours
// to add to the source's clock, when the gap lies within 180 s of a non-zero multiple of 900 s.
std::optional<double> time_zone_correction_h(double gap_s);

// What the dialog asks for in one frame, applied in field order.
struct MergeDialogActions {
    std::optional<std::size_t> remove;
    std::optional<std::pair<std::size_t, double>> clock_h;  // source, hours
    bool add_file = false;
    bool merge = false;
    bool close = false;
};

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
