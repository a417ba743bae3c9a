// The shared circuit log of the fixtures (a 25 Hz VBOX session of 416 s) cut into laps by the
// finish line its fixtures README describes, and two split lines drawn across the track at
// moments of its flying lap: one 40 s in, one 109 s in, where the pit lane runs more than 15 m
// beside the track, so that the lap into the pits misses it.
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "session/data.hpp"
#include "laps/laps.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "formats/video_telemetry.hpp"
#include "vorl-vbo/vbo.hpp"

namespace circuit_log {

inline std::filesystem::path path() {
    return test_fixtures::path("vbox/25IR05_RdAm_FP1_Run04_KO.vbo");
}

// The finish line of the log: across the track through the first point of its start line,
// perpendicular to the line's two points, 25 m each side.
inline GateConfig finish_line(const VboGate& g) {
    const double lat0 = g.a[0] * M_PI / 180.0;
    const double m_lat = 110540.0, m_lon = 111320.0 * std::cos(lat0);
    const double dx = (g.b[1] - g.a[1]) * m_lon, dy = (g.b[0] - g.a[0]) * m_lat;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len * 25.0, ny = dx / len * 25.0;
    return {{g.a[0] + ny / m_lat, g.a[1] + nx / m_lon}, {g.a[0] - ny / m_lat, g.a[1] - nx / m_lon}};
}

// A line across the track of `lat`/`lon` at time t: through the sample there, perpendicular to
// the motion between its neighbours, `half_m` metres each side.
inline Seg line_across(const SessionData& s, double t, double half_m) {
    const TimedTrack track = extract_gps_track(s, "gps_lat", "gps_lng");
    std::size_t i = 1;
    while (i + 2 < track.times.size() && track.times[i] < t) ++i;
    const GeoPoint p = track.points[i];
    const double m_lat = 110540.0, m_lon = 111320.0 * std::cos(p[0] * M_PI / 180.0);
    const double dx = (track.points[i + 1][1] - track.points[i - 1][1]) * m_lon;
    const double dy = (track.points[i + 1][0] - track.points[i - 1][0]) * m_lat;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len * half_m, ny = dx / len * half_m;
    return {{p[0] + ny / m_lat, p[1] + nx / m_lon}, {p[0] - ny / m_lat, p[1] - nx / m_lon}};
}

// The finish line's crossings, in seconds after the first row.
inline constexpr double kCrossings[] = {135.004, 249.963, 381.682};

struct CutLog {
    SessionData session;
    LapConfig cuts;           // the finish line
    std::vector<Lap> laps;    // out lap, flying lap, lap into the pits, the pit lane
    std::vector<Seg> splits;  // met 40 s and 109 s into the flying lap
};

// The log as the video import reads it, cut by the finish line; none when the fixtures are
// missing or unreadable.
inline std::optional<CutLog> cut_log() {
    if (!std::filesystem::exists(path())) return std::nullopt;
    const auto log = read_vbo_file(path());
    if (!log.has_value() || log->gates.empty()) return std::nullopt;
    auto source = open_telemetry_source(path());
    if (!source) return std::nullopt;
    CutLog out;
    out.session = std::move(source->session);
    out.cuts.gate = finish_line(log->gates.front());
    out.laps = compute_laps(out.session, out.cuts, "gps_lat", "gps_lng");
    if (out.laps.size() < 2) return std::nullopt;
    const double flying = kCrossings[0];
    out.splits = {line_across(out.session, flying + 40.0, 15.0),
                  line_across(out.session, flying + 109.0, 15.0)};
    return out;
}

}  // namespace circuit_log
