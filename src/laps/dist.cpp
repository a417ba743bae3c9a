// Distance along the lap: cumulative distance, lap distance tables, clamped interpolation.
#include "laps/dist.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "session/session.hpp"

// The building block of compute_distance below. channel_time gives only a view of the time base,
// so it is copied into an owned vector, and callers can trim or overwrite both columns without
// touching the session.
Series channel_series(const SessionData& session, std::size_t index) {
    const Channel& ch = session.channels[index];
    const std::span<const double> t = channel_time(session, ch);
    return Series{std::vector<double>(t.begin(), t.end()), displayed_values(ch)};
}

double interp_linear(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return x;
    if (n == 1 || x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    // The rows at or before x; a NaN query counts none and falls on the first interval.
    const auto first = xs.begin();
    // For xs {0, 10, 20} and x = 10, two rows lie at or before x, so k = 2 and the interval starts
    // exactly on the matching row. With a NaN query the count is 0, and the clamp keeps xs[k - 1]
    // from reading before the table.
    const std::size_t k = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::partition_point(first, first + static_cast<std::ptrdiff_t>(n),
                                                      [x](double v) { return v <= x; }) -
                                 first),
        1, n - 1);
    const double x0 = xs[k - 1];
    const double x1 = xs[k];
    // Without this test, equal abscissas would divide by zero below.
    if (!(x0 < x1)) return ys[k - 1];
    return ys[k - 1] + (x - x0) * (ys[k] - ys[k - 1]) / (x1 - x0);
}

namespace {

// Trapezoidal integral of a speed in km/h, in metres.
std::vector<double> integrate_speed(std::span<const double> t, std::span<const double> v,
                                    std::size_t n) {
    std::vector<double> d(n);
    if (n == 0) return d;
    d[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double step = t[i] - t[i - 1];
        // Dividing by 3.6 turns km/h into m/s: going from 36 to 72 km/h over 1 s adds 15 m. A step
        // that is negative or NaN fails the comparison and counts as 0, so time running backwards
        // never subtracts distance.
        d[i] = d[i - 1] + (v[i - 1] + v[i]) * 0.5 / 3.6 * (step > 0.0 ? step : 0.0);
    }
    return d;
}

// The haversine length of each step of a path, summed, in metres.
std::vector<double> integrate_path(std::span<const double> lat, std::span<const double> lon,
                                   std::size_t n) {
    constexpr double kRad = std::numbers::pi / 180.0;
    std::vector<double> d(n);
    if (n == 0) return d;
    d[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double phi0 = lat[i - 1] * kRad;
        const double phi1 = lat[i] * kRad;
        const double sp = std::sin((phi1 - phi0) / 2.0);
        const double sl = std::sin((lon[i] - lon[i - 1]) * kRad / 2.0);
        // Squaring the half-angle sine makes a step across the 180 degree meridian come out right:
        // from 179.9 to -179.9 counts as 0.2 degrees, not 359.8.
        const double a = sp * sp + std::cos(phi0) * std::cos(phi1) * sl * sl;
        // 12742 km is the Earth's mean diameter, so one degree of latitude adds about 111195 m.
        d[i] = d[i - 1] + std::asin(std::sqrt(a)) * 12742.0 * 1000.0;
    }
    return d;
}

}  // namespace

std::optional<Series> compute_distance(const SessionData& session) {
    auto speed = find_channel(session, "gps_speed_kmh");
    if (!speed) speed = find_channel(session, "speed");
    if (speed) {
        Series s = channel_series(session, *speed);
        // The shorter column sets the length, and the times are trimmed to it below, so that both
        // columns of the Series stay paired.
        const std::size_t n = std::min(s.times.size(), s.values.size());
        s.values = integrate_speed(s.times, s.values, n);
        s.times.resize(n);
        return s;
    }
    const auto pair = gps_position_channels(session);
    if (!pair) return std::nullopt;
    Series lat = channel_series(session, pair->first);
    const std::vector<double> lon = displayed_values(session.channels[pair->second]);
    const std::size_t n = std::min({lat.times.size(), lat.values.size(), lon.size()});
    // Longitudes are paired with latitudes by sample index, on the latitude's times; they are not
    // resampled here.
    lat.values = integrate_path(lat.values, lon, n);
    lat.times.resize(n);
    return lat;
}

// Finds the distance d0 at the lap start, subtracts it from each sample inside the lap, keeps the
// rows that advance, and finally tries to add a row at t1.
std::optional<DistanceTable> distance_series(const SessionData& session, double t0, double t1) {
    const auto index = channel_index_exact(session, "distance");
    if (!index) return std::nullopt;
    const Channel& ch = session.channels[*index];
    const std::span<const double> t = channel_time(session, ch);
    const std::span<const double> v = ch.values;
    if (t.size() < 2 || t.size() != v.size()) return std::nullopt;

    // The distance at the lap start, from the lap's own side when the channel restarts there
    // (re-zeroed at every lap start, or missing before it): across such a boundary the line
    // between the two neighbours would mix two laps.
    double d0 = interp_linear(t, v, t0);
    const std::size_t after = static_cast<std::size_t>(
        std::partition_point(t.begin(), t.end(), [t0](double x) { return !(x > t0); }) - t.begin());
    // A sample exactly at t0 needs no correction, since interpolation already returns its value.
    // The negated comparison holds for a drop and also for a NaN before the boundary.
    if (after > 0 && after < t.size() && t[after - 1] < t0 && std::isfinite(v[after]) &&
        !(v[after - 1] <= v[after])) {
        // Extrapolates back to t0 with the slope of the lap's first two samples. With t0 = 100 and
        // samples 5000 at 99.5, 20 at 100.5 and 60 at 101.5, plain interpolation would give 2510;
        // here d0 = 20 - 0.5 * 40 = 0.
        d0 = v[after];
        const std::size_t next = after + 1;
        if (next < t.size() && t[next] < t1 && t[next] > t[after] && std::isfinite(v[next]))
            d0 -= (t[after] - t0) * (v[next] - v[after]) / (t[next] - t[after]);
    }
    DistanceTable table{{0.0}, {0.0}};
    // The samples strictly inside (t0, t1), in time order.
    std::size_t i = static_cast<std::size_t>(
        std::partition_point(t.begin(), t.end(), [t0](double x) { return !(x > t0); }) - t.begin());
    for (; i < t.size() && t[i] < t1; ++i) {
        if (!(t[i] > t0)) continue;
        const double dt = t[i] - t0;
        const double dd = v[i] - d0;
        // Each row is compared with the last one kept, not with the previous sample, so
        // standstills and backward jumps are dropped and the table can be interpolated from time
        // to distance or the reverse.
        if (std::isfinite(dt) && std::isfinite(dd) && dt > table.t.back() && dd > table.d.back()) {
            table.t.push_back(dt);
            table.d.push_back(dd);
        }
    }
    if (table.t.size() < 2) return std::nullopt;
    const double end_t = t1 - t0;
    // If the channel resets between the last sample and t1, the interpolated end falls below that
    // sample's distance, and the test below leaves the closing row out.
    const double end_d = interp_linear(t, v, t1) - d0;
    if (std::isfinite(end_t) && std::isfinite(end_d) && end_t > table.t.back() &&
        end_d > table.d.back()) {
        table.t.push_back(end_t);
        table.d.push_back(end_d);
    }
    return table;
}

std::vector<std::optional<DistanceTable>> distance_series_of_laps(std::span<const LapSpan> spans) {
    std::vector<std::optional<DistanceTable>> out;
    out.reserve(spans.size());
    for (const LapSpan& span : spans) {
        // A lap without a table still gets its empty entry, so the result can be indexed like the
        // spans.
        out.push_back(distance_series(*span.session, span.start, span.end));
    }
    return out;
}
