// Applying a saved circuit to the open session (its finish line as the lap gate, its split lines,
// its geo-reference for track-frame positions), recognising the circuit from the mean GPS
// position, and turning pos_x/pos_y into gps_lat/gps_lng.
#pragma once

#include <cstddef>

class App;

// The circuit at `index` of the library: with a geo-reference and a pos_x channel the trace is
// placed on the earth; a finish line becomes the gate (none: the gate stays); the split lines
// replace the session's; then the laps are recomputed. Nothing for an index out of range.
void apply_circuit(App& app, std::size_t index);

// Applies the first saved circuit whose box (bounds included) holds the mean of the stored
// position values that are finite and not both 0, and says so in the status message. Nothing
// without a position pair, a usable sample or a matching box.
void recognise_circuit(App& app);

// gps_lat and gps_lng (°) from pos_x/pos_y around their centroid, rotated and scaled by
// track_georef on the WGS84 ellipsoid, on pos_x's own time base (else the common one); the map
// follows (made when there is none). Laps are not recomputed. Nothing without both channels.
void track_xy_to_gps(App& app);
