/*
 * Turns laps, corners and a cursor time into plain lists of points and markers, and builds text
 * keys from the inputs of such lists. Lap times become index ranges in lap_track_slices, which
 * compared_lap_tracks applies to a freshly built track; the cursor instead goes through each lap's
 * own session to a single position. The key functions compute none of the overlays, so a caller
 * can compare a key with the one it kept before paying for a rebuild. Only
 * refresh_map_position_source changes a MapView.
 */
#include "map/map_overlays.hpp"

#include <fmt/format.h>

#include "session/session.hpp"

bool refresh_map_position_source(MapView& map, const SessionData& session) {
    // Compared in place: a frame whose source stays builds no name.
    const std::optional<PositionSourceNames> first = best_position_source(session);
    if (!first) return false;
    if (first->lat == map.lat_channel && first->lng_is(map.lng_channel)) return false;
    // The names go in first: refresh_map_track rebuilds the track from the channels stored in the
    // view.
    map.lat_channel = std::string(first->lat);
    map.lng_channel = first->lng();
    refresh_map_track(map, session);
    return true;
}

std::vector<std::pair<std::size_t, std::size_t>> lap_track_slices(std::span<const double> times,
                                                                  std::span<const Lap> laps) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(laps.size());
    // One entry per lap in the same order, even for an empty range, so slices and laps can be
    // paired by index.
    for (const Lap& lap : laps) out.push_back(samples_between(times, lap.start, lap.end));
    return out;
}

std::vector<std::vector<std::array<double, 2>>> compared_lap_tracks(const SessionData& session,
                                                                    std::string_view lat,
                                                                    std::string_view lon,
                                                                    std::span<const Lap> laps) {
    const GpsTrack track = build_gps_track(session, lat, lon);
    std::vector<std::vector<std::array<double, 2>>> out;
    out.reserve(laps.size());
    for (const auto& [first, last] : lap_track_slices(track.times, laps)) {
        const std::size_t end = std::min(last, track.points_latlon.size());
        // Clamping `begin` to the clamped `end` keeps the iterators ordered and inside the track:
        // with 100 points, a slice of 120 to 130 becomes 100 to 100, an empty one.
        const std::size_t begin = std::min(first, end);
        out.emplace_back(track.points_latlon.begin() + static_cast<std::ptrdiff_t>(begin),
                         track.points_latlon.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

void compared_lap_positions(std::span<const ComparedLap> laps, std::string_view lat,
                            std::string_view lng, const SlipRef& slip, bool headings, double cursor,
                            std::vector<CarMarker>& out) {
    out.clear();
    for (const ComparedLap& lap : laps) {
        // Laps without a session, or without a position further down, are skipped, so marker k
        // need not belong to lap k.
        if (!lap.session) continue;
        const auto pos =
            position_at_time(*lap.session, lat, lng, slip, source_time_at(lap, cursor));
        if (!pos) continue;
        CarMarker m;
        m.lat = pos->lat;
        m.lon = pos->lon;
        m.color = lap.color;
        if (headings) m.heading = pos->heading;
        out.push_back(m);
    }
}

std::array<std::uint8_t, 4> corner_colour(std::size_t position) {
    static constexpr std::array<std::array<std::uint8_t, 4>, 8> table{{
        {232, 59, 46, 255},
        {46, 139, 232, 255},
        {242, 159, 28, 255},
        {39, 179, 105, 255},
        {192, 74, 214, 255},
        {23, 190, 187, 255},
        {224, 81, 140, 255},
        {138, 176, 23, 255},
    }};
    return table[position % 8];
}

std::vector<CornerMarker> corner_markers(std::span<const CornerRow> corners,
                                         std::array<std::uint8_t, 4> colour) {
    std::vector<CornerMarker> out;
    out.reserve(corners.size());
    for (const CornerRow& row : corners) {
        CornerMarker m;
        m.text = fmt::format("T{} {}", row.corner.number, row.corner.left ? "G" : "D");
        m.line = row.path;
        m.color = colour;
        m.label_lat = row.apex_lat;
        m.label_lon = row.apex_lon;
        // Every speed carries the one colour passed in, the same as the line's.
        for (const CornerLapValue& lap : row.laps) m.speeds.push_back({lap.v_min, colour});
        out.push_back(std::move(m));
    }
    return out;
}

std::string corner_key(std::string_view lat, std::string_view lon, const CornerConfig& config,
                       std::span<const ComparedLapInput> laps) {
    std::string key = fmt::format("{}|{}|{:.1f}:{:.1f}:{:.1f}", lat, lon, config.r_enter,
                                  config.min_angle_deg, config.merge_gap_m);
    // Times enter at three decimals, so starts of 12.3451 and 12.3454 give the same key.
    for (const ComparedLapInput& lap : laps)
        key += fmt::format("|{}:{:.3f}:{:.3f}", lap.label, lap.start, lap.end);
    return key;
}

std::string compared_tracks_key(std::string_view lat, std::string_view lon,
                                std::span<const ComparedLap> laps) {
    std::string key = fmt::format("{}|{}", lat, lon);
    for (const ComparedLap& lap : laps) {
        // The colour is part of the key, so recolouring a lap changes it even when its times stay:
        // {232, 59, 46, 255} is written e83b2eff.
        key += fmt::format("|{}:{:.3f}:{:.3f}:{:02x}{:02x}{:02x}{:02x}",
                           lap.session ? lap.session->source : std::string(), lap.start, lap.end,
                           lap.color[0], lap.color[1], lap.color[2], lap.color[3]);
    }
    return key;
}
