// A compared lap's clock.
#include "laps/compared_lap.hpp"

double source_time_at(const ComparedLap& lap, double t, const std::optional<DistanceTable>& table) {
    // The table's distances count from the lap start, so the time found is added to `start`.
    if (lap.cursor_distance && table)
        return lap.start + interp_linear(table->d, table->t, *lap.cursor_distance);
    // With start 100, t = 12 and an offset of 2, this gives 110.
    return lap.start + t - lap.time_offset;
}

double source_time_at(const ComparedLap& lap, double t) {
    if (!lap.cursor_distance || !lap.session) return source_time_at(lap, t, std::nullopt);
    return source_time_at(lap, t, distance_series(*lap.session, lap.start, lap.end));
}
