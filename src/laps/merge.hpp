// Merge of sources: several recordings of one run on one timeline, each channel at its own rate
// under its source's prefix ("prefix:name"), placed by UTC clock or by a manual offset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"

// The text trimmed of Unicode white space, every ":" replaced by "_"; "source" when empty.
std::string source_name_from_path(std::string_view text);

// One source of a merge.
struct MergeInput {
    SessionData session;
    std::string name;     // the prefix before normalisation
    double offset = 0.0;  // s; used only when the session has no UTC clock
};

struct MergeResult {
    SessionData session;
    std::vector<std::string> notes;  // in the current language, to show to the user
};

// Merges the sources, the first being the base. Each channel gets its own time base shifted by
// its source's place (epoch_utc − the earliest epoch_utc, else the manual offset), the prefix
// ("name (2)", "name (3)" … for repeated names), no formula and no computed flag. A channel
// whose values and times differ in count is kept on the shorter of the two and named in a note.
// Errors: "Aucune source à fusionner." / "No source to merge." and "Les sources ne contiennent
// aucun canal." / "The sources contain no channel.".
Result<MergeResult> merge_sources(std::vector<MergeInput> inputs);
