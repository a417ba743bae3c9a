// Corners of a lap: speed series, lap paths in metres, curvature, corner search, split-line
// distances, corner metrics and the corner table.
#include "laps/corners.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "session/session.hpp"

namespace {

// Turns a session's speed channel and GPS track into the corners of a lap and, for compared laps,
// a table of how each one drives them. lap_path_metres_into builds the path, path_curvature_into
// resamples it every 2 m, segment_corners_into searches that curvature, and corner_metrics reads
// times and speeds at the distances found. Session time and distance along the path are the two
// common axes, and path.t and path.s convert between them by interpolation. The _into forms fill
// buffers owned by the caller, while their plain counterparts wrap them with fresh storage.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Other numbers rest on this step: the factor 2.0 in the turn sum, the halving of merge_gap_m, and
// the offset of 4 stations that makes 8 m. They have to change together.
constexpr double kStation = 2.0;  // metres between curvature stations
constexpr double kMetresPerDegree = 111320.0;
constexpr double kDegreesPerRadian = 57.29577951308232;

// NaN fails both comparisons and gives 0, the same as a zero.
int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

// The speed (km/h) at distance `s` along the path: its time on the path, then the speed then.
double speed_at_s(const LapPath& path, const Series& speed, double s) {
    return interp_linear(speed.times, speed.values, interp_linear(path.s, path.t, s));
}

// Calls f(s, speed) every 2 m from `from` while s <= `to`, s computed as from + 2k.
template <class F>
void scan_speed(const LapPath& path, const Series& speed, double from, double to, F&& f) {
    if (!std::isfinite(from) || !std::isfinite(to) || from > to) return;
    // A whole number of steps, with s multiplied out rather than summed, keeps rounding from
    // building up. From 10 to 15, floor(2.5) is 2, so f sees 10, 12 and 14; equal ends still give
    // one call.
    const auto steps = static_cast<std::size_t>(std::floor((to - from) / kStation));
    for (std::size_t k = 0; k <= steps; ++k) {
        const double s = from + kStation * static_cast<double>(k);
        // The division may round up to a whole step, so the bound is checked again on s itself.
        if (s > to) break;
        f(s, speed_at_s(path, speed, s));
    }
}

}  // namespace

std::optional<Series> speed_channel(const SessionData& session) {
    Series out;
    if (!speed_channel_into(out, session)) return std::nullopt;
    return out;
}

bool speed_channel_into(Series& out, const SessionData& session) {
    struct Candidate {
        std::string_view name;
        double factor;
    };
    static constexpr std::array<Candidate, 5> candidates{{
        {"gps_speed_kmh", 1.0},
        {"fus_speed_kmh", 1.0},
        {"speed", 1.0},
        {"fused_speed", 3.6},
        {"Speed", 1.0},
    }};
    // The order is the priority: a candidate that is absent or whose sizes don't fit gives way to
    // the next name, and the first that fits ends the search.
    for (const Candidate& c : candidates) {
        const auto index = find_channel(session, c.name);
        if (!index) continue;
        const Channel& ch = session.channels[*index];
        const std::span<const double> time = channel_time(session, ch);
        if (time.size() <= 1 || time.size() != ch.values.size()) continue;
        const bool displayed = !channel_unit(ch).empty();
        out.times.assign(time.begin(), time.end());
        out.values.resize(ch.values.size());
        for (std::size_t i = 0; i < ch.values.size(); ++i) {
            const double v = ch.values[i];
            // The factor is applied after the display conversion, so a stored 50 in a fused_speed
            // channel without a unit becomes 180 km/h.
            out.values[i] = (displayed ? displayed_value(ch, v) : v) * c.factor;
        }
        return true;
    }
    // Emptied so that a reused buffer doesn't keep the speeds of an earlier session.
    out.times.clear();
    out.values.clear();
    return false;
}

std::optional<LapPath> lap_path_metres(const SessionData& session, std::string_view lat_name,
                                       std::string_view lon_name, double t0, double t1) {
    const TimedTrack track = extract_gps_track(session, lat_name, lon_name);
    LapPath path;
    if (!lap_path_metres_into(path, track, t0, t1)) return std::nullopt;
    return path;
}

bool lap_path_metres_into(LapPath& path, const TimedTrack& track, double t0, double t1) {
    path.t.clear();
    path.s.clear();
    path.x.clear();
    path.y.clear();
    const auto [lo, hi] = samples_between(track.times, t0, t1);
    if (hi - lo < 9) return false;
    const double lat0 = track.points[lo][0];
    const double lon0 = track.points[lo][1];
    // A degree of longitude shrinks with the cosine of the latitude: at 60° it is 55,660 m instead
    // of 111,320 m. One factor, taken at the first sample, serves the whole lap.
    const double east = kMetresPerDegree * std::cos(lat0 * std::numbers::pi / 180.0);
    path.t.reserve(hi - lo);
    path.s.reserve(hi - lo);
    path.x.reserve(hi - lo);
    path.y.reserve(hi - lo);
    for (std::size_t i = lo; i < hi; ++i) {
        const double y = (track.points[i][0] - lat0) * kMetresPerDegree;
        const double x = (track.points[i][1] - lon0) * east;
        double s = 0.0;
        if (!path.s.empty()) {
            const double d = std::hypot(x - path.x.back(), y - path.y.back());
            // The distance is taken from the last kept point, not the last sample, so a slow creep
            // still counts once it adds up to 1 mm. Dropping the rest keeps s strictly rising, so
            // interpolation over s meets no segment of zero length.
            if (d < 0.001) continue;
            s = path.s.back() + d;
        }
        path.t.push_back(track.times[i]);
        path.s.push_back(s);
        path.x.push_back(x);
        path.y.push_back(y);
    }
    // Checked after the dropping, since a car standing still can have many samples and few points.
    // On this false return the columns keep what was collected, so callers must go by the result
    // and not by whether path is empty.
    return path.s.size() >= 8 && path.s.back() > 50.0;
}

CurvatureProfile path_curvature(const LapPath& path) {
    CurvatureProfile out;
    CornerScratch scratch;
    path_curvature_into(out, path, scratch);
    return out;
}

// out may be scratch.profile, as segment_corners_into passes it, because only xs, ys and raw serve
// as working lists here.
void path_curvature_into(CurvatureProfile& out, const LapPath& path, CornerScratch& scratch) {
    const double length = path.s.empty() ? 0.0 : path.s.back();
    // A corrupt fix can make a path absurdly long: past kMaxStations it gets no curvature.
    const double stations = std::floor(length / kStation) + 1.0;
    // The count is compared as a double before the cast, and the negated test also sends a NaN
    // length to the single station. A path of 101 m gives floor(50.5) + 1 = 51 stations, from 0 to
    // 100 m.
    const std::size_t n = path.s.empty() || !(stations <= static_cast<double>(kMaxStations))
                              ? 1
                              : static_cast<std::size_t>(stations);
    out.stations.resize(n);
    std::vector<double>& xs = scratch.xs;
    std::vector<double>& ys = scratch.ys;
    xs.resize(n);
    ys.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = kStation * static_cast<double>(i);
        out.stations[i] = s;
        xs[i] = interp_linear(path.s, path.x, s);
        ys[i] = interp_linear(path.s, path.y, s);
    }
    std::vector<double>& raw = scratch.raw;
    raw.assign(n, 0.0);
    if (n >= 9) {
        // The first and last four stations have no neighbour 8 m away on one side and keep
        // curvature 0.
        for (std::size_t i = 4; i + 4 < n; ++i) {
            const double ax = xs[i - 4], ay = ys[i - 4];
            const double bx = xs[i], by = ys[i];
            const double cx = xs[i + 4], cy = ys[i + 4];
            const double ac = std::hypot(cx - ax, cy - ay);
            const double ab = std::hypot(bx - ax, by - ay);
            const double bc = std::hypot(cx - bx, cy - by);
            // Coinciding points would divide by zero, so such a station stays at 0. Otherwise the
            // value is twice the cross product of the two steps over the product of the three side
            // lengths, which is 1 / radius of the circle through them, positive when the path
            // bends left.
            if (ac > 1e-6 && ab > 1e-6 && bc > 1e-6)
                raw[i] = 2.0 * ((bx - ax) * (cy - by) - (by - ay) * (cx - bx)) / (ac * ab * bc);
        }
    }
    out.kappa.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The window is cut at the ends and the divisor follows it: station 0 averages three
        // values, station 1 four, and inner ones five.
        const std::size_t a = j >= 2 ? j - 2 : 0;
        const std::size_t b = std::min(j + 2, n - 1);
        double sum = 0.0;
        for (std::size_t k = a; k <= b; ++k) sum += raw[k];
        out.kappa[j] = sum / static_cast<double>(b - a + 1);
    }
}

std::vector<double> curvature_at_samples(const LapPath& path) {
    const CurvatureProfile profile = path_curvature(path);
    std::vector<double> out;
    out.reserve(path.s.size());
    for (double s : path.s) out.push_back(interp_linear(profile.stations, profile.kappa, s));
    return out;
}

std::vector<Corner> segment_corners(const LapPath& path, const std::optional<Series>& speed,
                                    const CornerConfig& config) {
    std::vector<Corner> out;
    CornerScratch scratch;
    segment_corners_into(out, path, speed ? &*speed : nullptr, config, scratch);
    return out;
}

void segment_corners_into(std::vector<Corner>& corners, const LapPath& path, const Series* speed,
                          const CornerConfig& config, CornerScratch& scratch) {
    corners.clear();
    CurvatureProfile& profile = scratch.profile;
    path_curvature_into(profile, path, scratch);
    const std::vector<double>& k = profile.kappa;
    const std::size_t n = k.size();
    if (n < 5) return;
    // Written so that a NaN radius also falls to 5 m, which keeps the division below finite.
    const double r_enter = config.r_enter >= 5.0 ? config.r_enter : 5.0;
    const double k_enter = 1.0 / r_enter;
    // Two levels are used: a run extends while curvature stays above 40 % of the entry level, but
    // counts only if its peak reaches the full level. With r_enter 150 the peak must be at a
    // radius of 150 m or tighter, while the run reaches out to where the radius is 375 m.
    const double threshold = 0.4 * k_enter;

    // Runs [a, b) of one sign above the threshold whose peak reaches k_enter.
    std::vector<std::pair<std::size_t, std::size_t>>& kept = scratch.kept;
    kept.clear();
    for (std::size_t i = 0; i < n;) {
        // The negated test makes a NaN curvature end or skip a run instead of starting one.
        if (!(std::abs(k[i]) >= threshold)) {
            ++i;
            continue;
        }
        const int sign = sign_of(k[i]);
        double peak = std::abs(k[i]);
        std::size_t j = i + 1;
        while (j < n && std::abs(k[j]) >= threshold && sign_of(k[j]) == sign) {
            peak = std::max(peak, std::abs(k[j]));
            ++j;
        }
        if (peak >= k_enter) kept.emplace_back(i, j);
        // Continues at j, not after it, because station j may already start a run of the opposite
        // sign, as in a chicane.
        i = j;
    }

    auto sum_over = [&](std::size_t a, std::size_t b) {
        double sum = 0.0;
        for (std::size_t i = a; i < b; ++i) sum += k[i];
        return sum;
    };
    const double half_gap = config.merge_gap_m / 2.0;
    // The gap in stations: 25 m gives 12.5, cut to 12, so a run ending before index 40 can join
    // one that starts at 52 or earlier. The upper limit n keeps the cast in range, and a gap under
    // 2 m or NaN counts as one station.
    const std::size_t gap =
        half_gap >= 1.0 ? static_cast<std::size_t>(std::min(half_gap, static_cast<double>(n))) : 1;
    std::vector<std::pair<std::size_t, std::size_t>>& merged = scratch.merged;
    merged.clear();
    for (const auto& run : kept) {
        if (!merged.empty()) {
            auto& prev = merged.back();
            // prev is the run as merged so far, so its sign comes from the whole span, including
            // the weak stations between the joined parts. A chain of close runs folds into one
            // corner.
            if (run.first <= prev.second + gap && sign_of(sum_over(prev.first, prev.second)) ==
                                                      sign_of(sum_over(run.first, run.second))) {
                prev.second = run.second;
                continue;
            }
        }
        merged.push_back(run);
    }

    for (const auto& [a, b] : merged) {
        // Curvature times the 2 m step, summed, is the heading change in radians: 20 stations at
        // 0.02 give 0.8 rad, about 45.8°. The signed sum is kept because its sign tells left from
        // right.
        const double turn = 2.0 * sum_over(a, b);
        const double turn_deg = turn * kDegreesPerRadian;
        if (std::abs(turn_deg) < config.min_angle_deg) continue;
        Corner c;
        c.s_entry = profile.stations[a];
        // b is exclusive, so the exit is the station before it.
        c.s_exit = profile.stations[b - 1];
        std::size_t peak_at = a;
        // Radius and fallback apex come from the sharpest station; the strict comparison keeps the
        // first of equal peaks.
        for (std::size_t i = a; i < b; ++i)
            if (std::abs(k[i]) > std::abs(k[peak_at])) peak_at = i;
        const double peak = std::abs(k[peak_at]);
        c.radius_m = peak > 1e-9 ? 1.0 / peak : std::numeric_limits<double>::infinity();
        c.s_apex = profile.stations[peak_at];
        if (speed) {
            double slowest = std::numeric_limits<double>::infinity();
            std::optional<double> at;
            scan_speed(path, *speed, c.s_entry, c.s_exit, [&](double s, double v) {
                // Non-finite speeds are passed over, and the first of equal minima wins. If no
                // speed is finite, the apex stays at the curvature peak.
                if (std::isfinite(v) && (!at || v < slowest)) {
                    slowest = v;
                    at = s;
                }
            });
            if (at) c.s_apex = *at;
        }
        c.angle_deg = std::abs(turn_deg);
        c.left = turn > 0.0;
        // Numbered from the corners already kept, so those dropped for a small angle leave no
        // holes.
        c.number = corners.size() + 1;
        corners.push_back(c);
    }
}

std::vector<double> split_line_distances(const TimedTrack& track, std::span<const Seg> lines,
                                         double t0, double t1, const LapPath& path) {
    std::vector<double> out, crossings;
    append_split_line_distances(out, crossings, track, lines, t0, t1, path);
    return out;
}

void append_split_line_distances(std::vector<double>& out, std::vector<double>& crossings,
                                 const TimedTrack& track, std::span<const Seg> lines, double t0,
                                 double t1, const LapPath& path) {
    for (const Seg& line : lines) {
        crossings.clear();
        append_gate_crossings(crossings, track.times, track.points, GateConfig{line.a, line.b});
        // Only one crossing per line is used, and one exactly at t0 or t1 is left out, so a line
        // at the lap's start or end adds no split at its ends.
        const auto it = std::find_if(crossings.begin(), crossings.end(),
                                     [&](double c) { return t0 < c && c < t1; });
        if (it == crossings.end()) continue;
        const double s = interp_linear(path.t, path.s, *it);
        if (std::isfinite(s) && s > 0.0) out.push_back(s);
    }
}

// --- Corner metrics and corner table --------------------------------------------------------

CornerMetrics corner_metrics(const LapPath& path, const std::optional<Series>& speed,
                             const Corner& corner) {
    return corner_metrics(path, speed ? &*speed : nullptr, corner);
}

CornerMetrics corner_metrics(const LapPath& path, const Series* speed, const Corner& corner) {
    CornerMetrics m;
    m.t_entry = interp_linear(path.s, path.t, corner.s_entry);
    const double t_apex = interp_linear(path.s, path.t, corner.s_apex);
    m.t_exit = interp_linear(path.s, path.t, corner.s_exit);
    // Held at 0 so that a corner can't get a negative duration from the interpolated times.
    m.duration_s = std::max(m.t_exit - m.t_entry, 0.0);
    if (!speed) return m;
    const Series& v = *speed;
    m.v_entry = interp_linear(v.times, v.values, m.t_entry);
    m.v_exit = interp_linear(v.times, v.values, m.t_exit);

    std::optional<double> slowest;
    scan_speed(path, v, corner.s_entry, corner.s_exit, [&](double, double sv) {
        if (std::isfinite(sv) && (!slowest || sv < *slowest)) slowest = sv;
    });
    // With no finite speed in the scan, the speed at the apex time stands in.
    m.v_min = slowest ? *slowest : interp_linear(v.times, v.values, t_apex);

    // Top speed is sought in at most the last 400 m before the apex, cut at the start of the path.
    // A corner close to the lap's start doesn't see the straight before the line.
    const double s_b0 = std::max(corner.s_apex - 400.0, 0.0);
    std::optional<double> fastest;
    scan_speed(path, v, s_b0, corner.s_apex, [&](double, double sv) {
        if (std::isfinite(sv) && (!fastest || sv > *fastest)) fastest = sv;
    });
    if (fastest && *fastest - m.v_min >= 3.0) {
        // Braking begins at the last station still close to top speed, with a margin of 2 % of the
        // drop but at least 0.5 km/h. From 200 to 80 km/h the margin is 2.4, so the limit is
        // 197.6.
        const double threshold = *fastest - std::max(0.02 * (*fastest - m.v_min), 0.5);
        double s_b = s_b0;
        scan_speed(path, v, s_b0, corner.s_apex, [&](double s, double sv) {
            // Later hits overwrite earlier ones, which leaves the last one. The fastest station
            // itself meets the limit, so s_b is always set by the scan.
            if (sv >= threshold) s_b = s;
        });
        // Negative when the car brakes only after the corner entry.
        m.brake_before_entry_m = corner.s_entry - s_b;
        m.brake_len_m = std::max(corner.s_apex - s_b, 0.0);
    }
    if (std::isfinite(corner.radius_m) && corner.radius_m > 1.0) {
        const double ms = m.v_min / 3.6;
        // v² / r in units of g: 80 km/h is 22.2 m/s, which on a 50 m radius gives about 9.88 m/s²,
        // or 1.01 g.
        m.lat_g = ms * ms / corner.radius_m / 9.80665;
    }
    return m;
}

std::vector<CornerRow> detect_corners(std::span<const ComparedLapInput> laps,
                                      std::string_view lat_name, std::string_view lon_name,
                                      const CornerConfig& config) {
    if (laps.empty()) return {};
    const ComparedLapInput& first = laps.front();
    const std::optional<LapPath> path0 =
        lap_path_metres(*first.session, lat_name, lon_name, first.start, first.end);
    if (!path0) return {};
    std::vector<std::optional<Series>> speeds;
    speeds.reserve(laps.size());
    // speeds and paths stay parallel to laps, one entry each even when empty, because the table
    // loop indexes all three with the same j.
    for (const ComparedLapInput& lap : laps) speeds.push_back(speed_channel(*lap.session));
    const std::vector<Corner> corners = segment_corners(*path0, speeds.front(), config);
    if (corners.empty()) return {};

    std::vector<std::optional<LapPath>> paths;
    paths.reserve(laps.size());
    paths.push_back(path0);
    for (std::size_t j = 1; j < laps.size(); ++j)
        paths.push_back(
            lap_path_metres(*laps[j].session, lat_name, lon_name, laps[j].start, laps[j].end));

    const TimedTrack track = extract_gps_track(*first.session, lat_name, lon_name);
    std::vector<double> lats, lons;
    lats.reserve(track.points.size());
    lons.reserve(track.points.size());
    for (const GeoPoint& p : track.points) {
        lats.push_back(p[0]);
        lons.push_back(p[1]);
    }
    auto position_at = [&](double t) -> GeoPoint {
        if (track.times.empty()) return {kNaN, kNaN};
        return {interp_linear(track.times, lats, t), interp_linear(track.times, lons, t)};
    };

    std::vector<CornerRow> rows;
    rows.reserve(corners.size());
    for (const Corner& corner : corners) {
        CornerRow row;
        row.corner = corner;
        const double t_entry = interp_linear(path0->s, path0->t, corner.s_entry);
        const double t_apex = interp_linear(path0->s, path0->t, corner.s_apex);
        const double t_exit = interp_linear(path0->s, path0->t, corner.s_exit);
        row.laps.reserve(laps.size());
        for (std::size_t j = 0; j < laps.size(); ++j) {
            if (!paths[j]) {
                row.laps.push_back({laps[j].label, kNaN, kNaN});
                continue;
            }
            // The distances were found on the first lap's path but are read on this lap's own, so
            // a lap on a longer or shorter line is measured slightly shifted. A lap with a path
            // but no speed series gets v_min 0, not NaN.
            const CornerMetrics m = corner_metrics(*paths[j], speeds[j], corner);
            row.laps.push_back({laps[j].label, m.v_min, m.duration_s});
        }
        // Interpolated ends make the drawn piece start and stop exactly at entry and exit, with
        // the track's own samples between. Even a corner without a sample inside gets two points.
        row.path.push_back(position_at(t_entry));
        for (std::size_t i = 0; i < track.times.size(); ++i)
            if (t_entry <= track.times[i] && track.times[i] <= t_exit)
                row.path.push_back(track.points[i]);
        row.path.push_back(position_at(t_exit));
        const GeoPoint apex = position_at(t_apex);
        row.apex_lat = apex[0];
        row.apex_lon = apex[1];
        rows.push_back(std::move(row));
    }
    return rows;
}
