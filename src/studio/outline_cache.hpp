// The studio's outline cache: the track outline of the main session, kept while its source and
// channel count stay, with the value range of every counter channel of the studio's layout.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "map/minimap.hpp"
#include "session/data.hpp"
#include "session/session.hpp"
#include "studio/studio_file.hpp"

// The studio's outline and the value range of every counter channel of its layout.
struct OutlineCache {
    std::string key;  // source text and channel count joined by '|'; empty without a session
    std::vector<LatLon> outline;
    std::optional<PositionSource> source;
    std::map<std::string, std::pair<double, double>> channel_ranges;  // raw (min, max)
};

// Rebuilds the outline when the key changed (clearing the ranges), then adds the range of each
// counter channel of `layout` not yet known: the raw (min, max) of its finite values, (0, 1)
// when the channel is missing or has none.
void circuit_outline_cache(OutlineCache& cache, const SessionData* session,
                           const MiseEnPage* layout);
