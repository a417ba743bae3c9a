// Comparison mode: the ticked selections, the recordings loaded only for comparison, the choice of
// the delta reference lap, the compared laps every view reads each frame, the loading of a
// compared file and the refresh of the delta channels when the comparison changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "laps/compared_lap.hpp"
#include "laps/comparison_records.hpp"
#include "laps/ui/compare_selection.hpp"
#include "session/data.hpp"
#include "laps/dist.hpp"
#include "formats/filemeta.hpp"
#include "formats/gopro_channels.hpp"
#include "laps/laps.hpp"
#include "platform/gui/color.hpp"

class App;

// Ticks or unticks: the first selection of exactly this file and lap is removed (the mouse-offset
// selection follows the removal), else a new one is appended with offset 0 and the series colour
// number (colour counter mod 8) of the active palette, and the counter goes up.
void toggle_compared_selection(App& app, std::optional<std::size_t> file,
                               std::optional<std::size_t> lap);

// The reference of the delta channels: a ticked lap, by mode (fastest full lap, first full lap,
// the chosen lap, else the fastest ticked lap). Full laps are neither the first nor the last of
// their file; without any, every ticked lap counts. None without a ticked lap that resolves.
std::optional<std::pair<std::size_t, Lap>> delta_reference_lap(const App& app);

// The compared laps the views draw: empty when comparison mode is off, else one per selection
// that resolves, in selection order (label "file · lap", or the file name for a whole file). The
// lap of `reference_selection` is the reference; every lap gets `cursor_distance`.
std::vector<ComparedLap> compared_lap_labels(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> mouse_offset_selection,
                                             std::span<const Lap> current_laps,
                                             const ComparedFiles& files, const SessionData* main,
                                             std::optional<std::size_t> reference_selection = {},
                                             std::optional<double> cursor_distance = {});
// The same from the application's fields: the reference is the delta reference lap, the cursor
// distance the cursor of the first window whose axis is in metres.
std::vector<ComparedLap> compared_lap_labels(const App& app);

// Empties what every window keeps of the compared laps' values: called whenever the compared
// files change, so that a new file never reads values kept for one that was closed.
void forget_compared_values(App& app);

// Back to the state without deltas: distance stored again on every session, delta_t and delta_gps
// removed from all of them; when the main session lost one, every window drops the curves of
// those two channels and every curve is rebound by name (and when it only gained its distance,
// the cut session is rebuilt and the curves rebound).
void reset_comparison_channels(App& app);

// Loads a recording for comparison (video containers and VBOX logs as telemetry, anything else
// through the importer chosen by extension), made comparable with the main session (its virtual
// channels, the calibrations and filters of its namesakes, then baked into the values), appended
// to the compared files; then the laps are recomputed. A failure only sets the alert line
// "Comparaison : {error}" / "Comparison: {error}".
void add_compared_file(App& app, const std::filesystem::path& path);

// The comparison key: empty outside comparison mode; else the delta mode (and "@file:lap" of the
// chosen lap), then "|file:lap:start:end" per selection, the lap's bounds with three decimals
// ("nan" for a whole file or a lap that does not resolve, "-" for an absent file or lap).
// Offsets and colours are not part of it.
std::string comparison_key(const App& app);

// Makes the next refresh act whatever the key then is (a key no refresh makes is stored): after
// a new recording is installed, so that its distance is made once its alias channels are there.
void mark_comparison_stale(App& app);

// A distance series re-zeroed at every lap start (the series resampled there): samples within a
// lap (both ends included, the later lap winning on a shared boundary) get distance − start value,
// every other sample NaN. On the series' own times, as long as the shorter of its two columns.
Series lap_relative_distance(const Series& distance, std::span<const Lap> laps);

// The laps of one file (none: the open one) ticked in the selection, in selection order.
std::vector<Lap> ticked_laps_of_file(std::span<const CompareSelection> selection,
                                     std::optional<std::size_t> file, std::span<const Lap> laps);

// The largest duration of the ticked laps that resolve (NaN ignored, 0 without any).
double longest_ticked_lap(const App& app);
// While a replay runs in comparison mode, the cursor loops inside the longest ticked lap: at or
// past its end it goes back by that length, or to 0 when that does not land inside it.
void wrap_replay_cursor(App& app, bool replay_running);
// Whether a replay is running: the video window plays (its `playing` flag), or an open 3D
// view or 3D Render window replays.
bool replay_running(const App& app);

// The per-frame refresh: first the replay cursor wrap; then, when the key changed, the distance
// (lap-relative) and delta channels of the open file and of each compared file taking part are
// rebuilt against the reference lap (comparison mode on and a reference found), else the
// channels are reset (leaving comparison mode resets them once). Returns whether the key changed.
bool refresh_comparison(App& app);
