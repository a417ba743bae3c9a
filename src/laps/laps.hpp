// Laps of a recording: the lap list computed from the lap-cut settings (`LapConfig`, with its
// records and their JSON forms, in formats/lap_config_records.hpp), sector times, and the cut
// session that holds only chosen laps back to back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/lap_config_records.hpp"

// --- Lap list -----------------------------------------------------------------------------------

// One lap of a lap list, times in seconds on the session's common time base.
struct Lap {
    std::uint64_t number = 1;  // position from 1 in the list it was computed in
    double start = 0.0;
    double end = 0.0;
    bool standing_start = false;  // start moved to the moment the car left a standstill

    friend bool operator==(const Lap&, const Lap&) = default;
};

// Laps between ascending boundaries b0 < b1 < ... < bk: lap i is (i, b[i-1], b[i], false).
// Fewer than two boundaries give no lap.
std::vector<Lap> laps_from_cuts(std::span<const double> boundaries);

// The label of a lap in a list of `lap_count` laps: "0" for a standing start, "OUT" for number
// <= 1, "IN" for number >= lap_count, else number - 1 in decimal.
std::string lap_label(const Lap& lap, std::size_t lap_count);

// Which laps are compared with anything, against the lap count of the main session (a derived
// list keeps the numbers of the laps it holds). A full lap has a number of at least 2 and below
// `lap_count`: neither the out lap nor the last lap. A timed lap is a full lap or a standing
// start (lap 0, timed from the moment the car leaves).
bool is_full_lap(const Lap& lap, std::size_t lap_count);
bool is_timed_lap(const Lap& lap, std::size_t lap_count);

// The fastest timed lap whose duration is finite and above 0, the earliest of equal durations;
// the lap at index `skip` is left out. This is the best lap of every report. None without one.
std::optional<std::size_t> fastest_timed_lap(std::span<const Lap> laps, std::size_t lap_count,
                                             std::optional<std::size_t> skip = std::nullopt);

// --- Lap computation ----------------------------------------------------------------------------

// The filtered GPS track of a session on the latitude channel's time base.
struct TimedTrack {
    std::vector<double> times;     // s
    std::vector<GeoPoint> points;  // [lat, lon], degrees; as many as times
};

// The track of the channels named exactly `lat_name` and `lon_name` (displayed values; the
// longitude and a channel named exactly "gps_valid" brought onto the latitude's time base). A
// sample is kept when both are finite, |lat| <= 90, |lon| <= 180, not both 0, and gps_valid, when
// present, is >= 0.5 at it. Either channel missing: an empty track.
TimedTrack extract_gps_track(const SessionData& session, std::string_view lat_name,
                             std::string_view lon_name);
// The same into `track` (replaced): its storage is reused, so extracting it again allocates
// nothing once it has held a track that long.
void extract_gps_track_into(TimedTrack& track, const SessionData& session,
                            std::string_view lat_name, std::string_view lon_name);

// Times at which the track crosses the gate segment, either direction, interpolated along the
// track in a local metric plane around the gate's middle. Fewer than two samples or lists of
// different lengths: none.
std::vector<double> detect_gate_crossings(std::span<const double> times,
                                          std::span<const GeoPoint> points, const GateConfig& gate);
// The same appended to `out`.
void append_gate_crossings(std::vector<double>& out, std::span<const double> times,
                           std::span<const GeoPoint> points, const GateConfig& gate);

// The lap list of a session: the manual cuts, the trigger channel's threshold crossings and the
// gate crossings of the track of `lat_name`/`lon_name`, kept strictly inside the recording,
// sorted and spaced by max(min_lap_s, 0.2) s; then the standing start of lap 0 when `lap0` is
// set. No kept cut (or a recording shorter than a sample step): no lap at all; otherwise at least
// two laps.
std::vector<Lap> compute_laps(const SessionData& session, const LapConfig& settings,
                              std::string_view lat_name, std::string_view lon_name);

// --- Sector times -------------------------------------------------------------------------------

// t[i+1] - t[i] for consecutive elements: one fewer than the input, empty below two.
std::vector<double> successive_differences(std::span<const double> times);

// Sector durations of each lap, one column per split line met (`crossings[k]` are the times of
// line k): a sector ends at a line, the last one at the lap's end. The columns follow the order
// in which the lines are met on the first full lap (of `laps`, the main session's list; a line
// that lap misses is placed by the first lap that meets it, full laps first, by its share of the
// lap), so the order of the list does not matter; a line no lap meets strictly inside has no
// column. A lap takes the first crossing of each line strictly inside it; where it misses a line,
// the sector ending at that line and the one after it are NaN, as is a sector whose end would not
// come after its start. Every lap has as many entries (one, the lap's duration, without a line).
std::vector<std::vector<double>> lap_sector_durations(
    std::span<const Lap> laps, std::span<const std::vector<double>> crossings);

// Where each sector of a lap lies on the session's time, from its durations: from the lap's start
// plus the durations before it, or, when one of those is not finite, back from the lap's end less
// the durations after it. None for a sector whose own duration is not finite or that neither side
// places. Written into `out` (cleared first).
void sector_spans(const Lap& lap, std::span<const double> durations,
                  std::vector<std::optional<std::pair<double, double>>>& out);

// One list of sector durations per lap: with no split line each lap is one sector, its duration;
// otherwise the split lines' crossings of the session's GPS track, as lap_sector_durations.
std::vector<std::vector<double>> compute_sector_times(const SessionData& session,
                                                      std::span<const Lap> laps,
                                                      std::span<const Seg> split_lines,
                                                      std::string_view lat_name,
                                                      std::string_view lon_name);

// The index range [first, last) of the ascending times with lo <= t <= hi (binary search);
// empty when a bound is NaN or hi < lo.
std::pair<std::size_t, std::size_t> samples_between(std::span<const double> t, double lo,
                                                    double hi);

// --- Cut session --------------------------------------------------------------------------------

// How one lap was moved: source time t maps to new_start + (t - source_start).
struct CutSegment {
    double source_start = 0.0;
    double source_end = 0.0;
    double new_start = 0.0;

    friend bool operator==(const CutSegment&, const CutSegment&) = default;
};

// The recording's time of a time t of the cut timeline: within the first segment placed there,
// else the first segment's start (t <= 0) or the last one's end; t itself without segments.
double cut_to_raw_time(std::span<const CutSegment> segments, double t);

// A session holding only some laps of a recording, back to back from time 0.
struct CutSession {
    SessionData session;
    std::vector<CutSegment> segments;  // in the new order
    double duration = 0.0;             // s, sum of the lap lengths
    std::vector<Lap> laps;             // on the new time base, numbers kept, no standing start
};

// The laps (any order, sorted by start, equal starts in given order) placed back to back: every
// sample of the common time and of each own time base inside a lap is kept as recorded, only its
// time moves (a sample on the boundary of two laps is taken by both). A lap whose end is before
// its start has length 0 and no sample. With fewer than two samples the common time is
// [0, max(duration, DBL_EPSILON)]. No absolute time, no warnings.
CutSession extract_laps(const SessionData& session, std::span<const Lap> laps);
