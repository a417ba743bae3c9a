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

// The stem of a path as text, when it has one that is valid UTF-8.
std::optional<std::string> valid_stem(const std::filesystem::path& path);

// Hours with an explicit sign and as many decimals as they need ("+1", "-0.5").
std::string signed_hours(double h);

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

// The dialog's window "###merge_dialog" over the open file `main` (none: no file open) and the
// recordings waiting in `list`, whose prefixes and offsets it edits; what its buttons and its
// close box ask for, carried out by the shell after it.
MergeDialogActions merge_dialog(const SessionData* main, std::vector<MergeSource>& list);
