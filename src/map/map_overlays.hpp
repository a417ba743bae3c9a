// What the map window draws over its track besides the car: the corners of the laps looked at,
// and the tracks of the compared laps, each cut from a file's track; with the change keys that
// say when they must be computed again, and the map's position channels following the session.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "laps/compared_lap.hpp"
#include "laps/corners.hpp"
#include "laps/laps.hpp"
#include "map/map_window.hpp"

// The map takes the first position source of the session when its names differ, and its track
// is rebuilt. False (nothing changed) when they are the same or the session has none.
bool refresh_map_position_source(MapView& map, const SessionData& session);

// For each lap, the index range [first, last) of the ascending track times within
// [start, end]; empty for a lap outside the track.
std::vector<std::pair<std::size_t, std::size_t>> lap_track_slices(std::span<const double> times,
                                                                  std::span<const Lap> laps);

// The file's track on the map's position channels, cut into one [lat, lon] slice per lap.
std::vector<std::vector<std::array<double, 2>>> compared_lap_tracks(const SessionData& session,
                                                                    std::string_view lat,
                                                                    std::string_view lon,
                                                                    std::span<const Lap> laps);

// One marker per compared lap that has a position at the cursor (mapped onto the lap's own
// session), in the lap's colour, with the heading only when `headings` is set. Written into
// `out`, which keeps its capacity from frame to frame.
void compared_lap_positions(std::span<const ComparedLap> laps, std::string_view lat,
                            std::string_view lng, const SlipRef& slip, bool headings, double cursor,
                            std::vector<CarMarker>& out);

// The colour of the lap at `position` in the list of marked laps, cycling every eight.
std::array<std::uint8_t, 4> corner_colour(std::size_t position);

// The markers of one lap's corners: "T{n} G" for a left-hand corner, "T{n} D" for a right-hand
// one, the corner's samples as the line, labelled at its apex with each lap's minimum speed, in
// `colour`.
std::vector<CornerMarker> corner_markers(std::span<const CornerRow> corners,
                                         std::array<std::uint8_t, 4> colour);

// "{lat}|{lon}|{r:.1}:{angle:.1}:{gap:.1}" then "|{label}:{start:.3}:{end:.3}" per lap.
std::string corner_key(std::string_view lat, std::string_view lon, const CornerConfig& config,
                       std::span<const ComparedLapInput> laps);
// "{lat}|{lon}" then, per compared lap, "|{source}:{start:.3}:{end:.3}:{rrggbbaa}".
std::string compared_tracks_key(std::string_view lat, std::string_view lon,
                                std::span<const ComparedLap> laps);
