// The records of comparison mode that the comparison panel and the merge dialog read: a recording
// loaded only for comparison, how the delta reference is chosen, the designation of one lap, and
// the name a compared file is shown under. A ticked selection carries its drawing colour and is
// declared beside the drawing (laps/ui/compare_selection.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/filemeta.hpp"
#include "formats/gopro_channels.hpp"
#include "laps/laps.hpp"
#include "session/data.hpp"

// A recording loaded for comparison only, its calibrations and filters already applied to its
// values. The application holds each one behind its own allocation, so that the compared laps
// handed to the views keep pointing at the same session while files are added.
struct ComparedFile {
    SessionData session;
    std::string name;       // file-name part of the path (the whole path text without one)
    std::vector<Lap> laps;  // cut with the application's lap settings
    FileMeta infos;
    bool keep_laps = false;  // set: the lap recomputation leaves `laps` as they are
    std::optional<TelemetryVideo> video;  // a camera recording's own video, for its video lanes
};
using ComparedFiles = std::vector<std::unique_ptr<ComparedFile>>;

// How the delta reference lap is chosen.
enum class DeltaRefMode : std::uint8_t { Fastest = 0, First = 1, Chosen = 2 };

// A designated lap: its file (none: the open file) and its lap (none: the whole file).
using LapRef = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;

// The name a file is shown under: the file-name part of the path, else the whole text.
std::string compared_file_name(const std::string& path);
