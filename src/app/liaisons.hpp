// The map window's feed of the frame: its position channels following the session, the corner
// markers of the laps looked at and the compared laps' tracks (each recomputed only when its key
// changes), the finish gate, the split lines and the period the time windows show.
#pragma once

#include <vector>

#include "laps/corners.hpp"

class App;

// The laps whose corners the map marks: in comparison mode the compared laps but those lying on
// the reference lap (start and end within 1e-9 s); else the full lap holding the cursor, else
// the fastest full lap (the first on a tie), else the first lap.
std::vector<ComparedLapInput> laps_to_mark(const App& app);

// The feed of the live map view, when there is one.
void feed_map_window(App& app);
