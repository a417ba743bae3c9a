/*
 * Fills the live MapView from the App on each call of feed_map_window. The position channels are
 * settled first, because the compared cars, the corner markers and the compared tracks are all
 * read through lat_channel and lng_channel. Corner markers and tracks are kept under a key made
 * from their inputs and rebuilt when it changes, while the compared cars follow the cursor and are
 * placed anew each time.
 */
#include "app/liaisons.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "map/map_overlays.hpp"
#include "theme.hpp"

namespace {

// The result points into the caller's storage and lives no longer than it. Both bounds are
// inclusive, so a cursor at 62.0 between laps 0–62 and 62–121 picks the first one. `lap_count` is
// passed separately because `laps` may be a cut list shorter than the session's.
const Lap* lap_to_mark(std::span<const Lap> laps, std::size_t lap_count, double cursor) {
    for (const Lap& lap : laps)
        if (is_full_lap(lap, lap_count) && lap.start <= cursor && cursor <= lap.end) return &lap;
    const Lap* fastest = nullptr;
    for (const Lap& lap : laps) {
        if (!is_full_lap(lap, lap_count)) continue;
        if (!fastest || lap.end - lap.start < fastest->end - fastest->start) fastest = &lap;
    }
    if (fastest) return fastest;
    return laps.empty() ? nullptr : &laps.front();
}

void refresh_corner_markers(App& app, MapView& map) {
    // The key goes with the markers: if it stayed, showing the corners again with the same laps
    // would match it and leave the map empty.
    if (!map.show_corners) {
        map.corner_markers.clear();
        map.corners_key.clear();
        return;
    }
    const std::vector<ComparedLapInput> laps = laps_to_mark(app);
    const std::string key =
        corner_key(map.lat_channel, map.lng_channel, map.corner_detection, laps);
    // Returning here also keeps the status message below from being posted again while the inputs
    // stay the same.
    if (key == map.corners_key) return;
    map.corner_markers.clear();
    // Nothing to mark outside comparison: the session has no laps, which the map cannot show.
    if (laps.empty() && !app.data.compare_mode && app.active_session())
        app.append_status_message(
            std::string(tr("Aucun tour — Séance → Laps… pour voir les virages.",
                           "No laps — Session → Laps… to see the corners.")),
            false);
    const Palette& palette = current_palette();
    for (std::size_t i = 0; i < laps.size(); ++i) {
        // Laps go through the detection one at a time so that each lap's markers get their own
        // colour. In comparison mode `i` counts the laps left after the reference was taken out.
        const ComparedLapInput one[] = {laps[i]};
        const std::vector<CornerRow> corners =
            detect_corners(one, map.lat_channel, map.lng_channel, map.corner_detection);
        const std::array<std::uint8_t, 4> colour =
            app.data.compare_mode ? corner_colour(i)
                                  : std::array<std::uint8_t, 4>{palette[0].r, palette[0].g,
                                                                palette[0].b, palette[0].a};
        for (CornerMarker& m : corner_markers(corners, colour))
            map.corner_markers.push_back(std::move(m));
    }
    map.corners_key = key;
}

void refresh_compared_tracks(App& app, MapView& map) {
    const std::vector<ComparedLap> compared = compared_lap_labels(app);
    const std::string key = compared_tracks_key(map.lat_channel, map.lng_channel, compared);
    if (key == map.compared_tracks_key) return;
    // Slot i belongs to compared lap i; a lap without a session keeps an empty track.
    map.compared_tracks.assign(compared.size(), {});
    // Each session's track is built once, in order of first appearance.
    std::vector<const SessionData*> sessions;
    for (const ComparedLap& lap : compared)
        if (lap.session &&
            std::find(sessions.begin(), sessions.end(), lap.session) == sessions.end())
            sessions.push_back(lap.session);
    for (const SessionData* session : sessions) {
        // `which` leads from a slice back to its lap: with sessions A, B, A, session A gets {0,
        // 2}, so its second slice lands in slot 2.
        std::vector<std::size_t> which;
        std::vector<Lap> laps;
        for (std::size_t i = 0; i < compared.size(); ++i) {
            if (compared[i].session != session) continue;
            which.push_back(i);
            laps.push_back({0, compared[i].start, compared[i].end});
        }
        auto slices = compared_lap_tracks(*session, map.lat_channel, map.lng_channel, laps);
        for (std::size_t k = 0; k < which.size() && k < slices.size(); ++k)
            map.compared_tracks[which[k]].points_latlon = std::move(slices[k]);
    }
    for (std::size_t i = 0; i < compared.size(); ++i)
        map.compared_tracks[i].color = compared[i].color;
    map.compared_tracks_key = key;
}

}  // namespace

std::vector<ComparedLapInput> laps_to_mark(const App& app) {
    std::vector<ComparedLapInput> out;
    if (app.data.compare_mode) {
        const std::vector<ComparedLap> compared = compared_lap_labels(app);
        const auto reference = delta_reference_lap(app);
        for (const ComparedLap& lap : compared) {
            if (!lap.session) continue;
            // Without a reference lap nothing is left out.
            if (reference && std::abs(lap.start - reference->second.start) <= 1e-9 &&
                std::abs(lap.end - reference->second.end) <= 1e-9)
                continue;
            out.push_back({lap.label, lap.session, lap.start, lap.end});
        }
        return out;
    }
    const SessionData* session = app.active_session();
    if (!session) return out;
    // The laps may be the cut ones, but the count handed on stays that of the whole session.
    const std::vector<Lap>& laps = app.data.cut_session ? app.data.cut_laps : app.data.laps;
    if (const Lap* lap = lap_to_mark(laps, app.data.laps.size(), app.workspace.cursor_time))
        out.push_back({lap_label(*lap, app.data.laps.size()), session, lap->start, lap->end});
    return out;
}

void feed_map_window(App& app) {
    if (!app.workspace.map) return;
    MapView& map = *app.workspace.map;
    const SessionData* session = app.active_session();
    if (session && map.gps_auto) refresh_map_position_source(map, *session);
    // Leaving comparison empties the list, otherwise the last compared cars would stay on the map.
    if (!app.data.compare_mode || !session) {
        map.compared_markers.clear();
    } else {
        const std::vector<ComparedLap> compared = compared_lap_labels(app);
        compared_lap_positions(compared, map.lat_channel, map.lng_channel,
                               SlipRef{map.slip_channel, map.slip_sign}, map.car_silhouette,
                               app.workspace.cursor_time, map.compared_markers);
    }
    refresh_corner_markers(app, map);
    if (session) refresh_compared_tracks(app, map);
    map.finish_gate = app.data.lap_config.gate;
    map.split_lines = app.data.split_lines;
    map.follow_period = app.workspace.follow_period;
}
