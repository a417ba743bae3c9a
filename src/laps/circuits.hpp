// The circuit library of the user: circuits with their box, finish line, split lines and
// geo-reference, the file circuits.json that keeps them, and look-up and update by name.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/settings_file.hpp"
#include "laps/laps.hpp"

// Places a track-frame trace on the earth.
struct GeoTransform {
    double lat0 = 0.0;     // degrees: where the centroid of the trace goes
    double lon0 = 0.0;     // degrees
    double rot_deg = 0.0;  // rotation of the track frame, degrees
    double scale = 1.0;    // metres per track-frame unit

    friend bool operator==(const GeoTransform&, const GeoTransform&) = default;
};

// One saved circuit. Coordinates are WGS84 degrees.
struct Circuit {
    std::string name;              // shown, and the key of look-ups (trimmed, lower-cased)
    std::array<double, 4> bbox{};  // lat min, lat max, lon min, lon max
    std::optional<Seg> finish;     // becomes the GPS gate of the lap cuts
    std::vector<Seg> splits;       // sector split lines, in drawn order
    std::optional<GeoTransform> georef;

    friend bool operator==(const Circuit&, const Circuit&) = default;
};

// The library: circuits in the order they were first saved.
struct Library {
    std::vector<Circuit> circuits;

    friend bool operator==(const Library&, const Library&) = default;
};

// The file's text: {"circuits": [...]} pretty-printed with two spaces a level, every key always
// written in field order, an absent finish line or geo-reference as null. A number that is not
// finite is written as null, which the reader takes back as NaN.
std::string circuit_library_to_json(const Library& library);
json::Value circuit_library_to_value(const Library& library);
// Reads the file's text. "circuits" may be missing (empty list); in a circuit "name" and "bbox"
// are required, "finish" and "georef" may be missing or null, "splits" missing; unknown keys are
// skipped. A key given twice, a missing required key, a box other than four numbers, a point
// other than two numbers, a value of the wrong type or text after the root object is an error
// (the JSON reader's English text with its position).
Result<Library> circuit_library_from_json(std::string_view text);
Result<void> read_value(const json::Value& v, GeoTransform& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Circuit& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Library& out, const json::Reader& r);

// The file of the library: the profile folder (USERPROFILE, else HOME), then ".ostrale", then
// "circuits.json"; none when neither variable is set.
std::optional<std::filesystem::path> circuit_library_path();

// The index of the first circuit whose name, trimmed of Unicode white space and lower-cased,
// equals `name` treated the same way; none for a name that is empty once trimmed.
std::optional<std::size_t> find_circuit_by_name(const Library& library, std::string_view name);
// Replaces the circuit of the same name as a whole, in its place, else appends it. The file is
// not written.
void save_circuit_to_library(Library& library, Circuit circuit);

// How the circuit library is named in the settings-file texts.
inline constexpr SettingsName kCircuitsName{"de la bibliothèque de circuits", "circuit library"};

// circuits.json of one run. Read once at start; written whole after each change, through a
// temporary file renamed over it. A file that exists but cannot be read or parsed is set aside
// under its ".bad" name before anything is written, so a library that did not load is never
// destroyed; when it cannot be moved, the file is left alone for the whole run. Texts for the
// status message (set-aside files, failed writes, a success after failures) collect in
// take_notes(). For the UI thread.
class CircuitStore {
  public:
    using Clock = SettingsWriter::Clock;

    // `path` none: there is no profile folder; nothing is read or written.
    explicit CircuitStore(std::optional<std::filesystem::path> path);

    // The file's writer; null without a path.
    const SettingsWriter* writer() const { return writer_ ? &*writer_ : nullptr; }

    // The library of the file; empty when there is no path, no file, or a file that cannot be
    // read (that one set aside and reported).
    Library load_circuit_library();
    // Writes the whole library, first creating the folder (mode 0700) and its missing parents.
    // A failed write is reported and kept: the next save or a due poll() tries again.
    void save_circuit_library(const Library& library, Clock::time_point now = Clock::now());
    // Once a frame: writes a kept text again when it is due.
    void poll(Clock::time_point now = Clock::now());

    std::vector<StatusNote> take_notes();

  private:
    void make_folder() const;
    void note(std::optional<StatusNote> n);

    std::optional<SettingsWriter> writer_;
    std::vector<StatusNote> notes_;
};
