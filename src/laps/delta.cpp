// Delta time to a reference lap, by distance and by GPS position.
#include "laps/delta.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "base/numbers.hpp"
#include "session/session.hpp"

namespace {

// Computes how far a lap is ahead of or behind a reference lap, in seconds. delta_reference
// prepares two independent lookups: time over distance driven, for delta_by_distance, and the
// reference's GPS points in a grid of 10 m cells, for the position-based functions. Those send
// each lap's usable positions in time order through match_position, which remembers where on the
// reference the last match was. Samples without an answer stay NaN in the delta series and are
// left out of the curves.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kCell = 10.0;       // metres, side of a grid cell
constexpr std::int64_t kRings = 40;  // rings searched around the query's cell, after ring 0
// Misses in a row, counted by match_position, at which it gives up its window and searches the
// whole reference.
constexpr std::uint32_t kMissesBeforeWide = 20;

// Linear interpolation at one query, with resample_linear's rules (NaN outside
// [times[0], times[m-1]] and on a segment with a non-finite end, the last value at the last
// time), found by binary search so that queries may come in any order; a NaN query gives NaN.
double resample_at(std::span<const double> times, std::span<const double> values, double x) {
    const std::size_t m = std::min(times.size(), values.size());
    // The negated range test is what turns a NaN query into NaN.
    if (m == 0 || !(x >= times[0] && x <= times[m - 1])) return kNaN;
    // The last sample at or before x.
    const auto after =
        std::partition_point(times.begin() + 1, times.begin() + static_cast<std::ptrdiff_t>(m),
                             [x](double t) { return t <= x; });
    const std::size_t k = static_cast<std::size_t>(after - times.begin()) - 1;
    if (k + 1 == m) return values[m - 1];
    const double a = values[k];
    const double b = values[k + 1];
    if (!std::isfinite(a) || !std::isfinite(b)) return kNaN;
    if (times[k + 1] <= times[k]) return a;
    return a + ((x - times[k]) * (b - a)) / (times[k + 1] - times[k]);
}

bool usable(double lat, double lon) {
    // Only the exact pair 0, 0 is refused; a zero in just one coordinate is a valid place.
    return std::isfinite(lat) && std::isfinite(lon) && !(lat == 0.0 && lon == 0.0);
}

struct Plane {
    double x, y;
};

Plane to_plane(const DeltaReference& ref, double lat, double lon) {
    // Needs the origin and both scales of ref, so delta_reference sets them before it converts its
    // first point.
    return Plane{(lon - ref.lon0) * ref.m_per_deg_lon, (lat - ref.lat0) * ref.m_per_deg_lat};
}

// Subtracts the first finite value of the samples from every finite one, so that the lap's delta
// starts at 0.
template <class Indices>
void rezero(std::vector<double>& out, const Indices& indices) {
    double first = kNaN;
    for (const std::size_t i : indices) {
        if (std::isfinite(out[i])) {
            first = out[i];
            break;
        }
    }
    if (!std::isfinite(first) || first == 0.0) return;
    for (const std::size_t i : indices) {
        if (std::isfinite(out[i])) out[i] -= first;
    }
}

// The indices [first, last), for rezero.
struct IndexRange {
    struct iterator {
        std::size_t i;
        std::size_t operator*() const { return i; }
        iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i != o.i; }
    };
    std::size_t first, last;
    iterator begin() const { return {first}; }
    iterator end() const { return {last}; }
};

// Calls visit(i) for each sample of [start, end] (both included) with a usable position.
template <class Visit>
void visit_lap_positions(const Positions& pos, double start, double end, Visit&& visit) {
    const auto [first, last] = samples_between(pos.times, start, end);
    for (std::size_t i = first; i < last; ++i) {
        if (usable(pos.lats[i], pos.lons[i])) visit(i);
    }
}

}  // namespace

GridCell grid_cell(double x, double y) {
    // floor, not truncation, so that the cells on both sides of the origin are equally wide: x = 3
    // falls in cell 0 and x = -3 in cell -1.
    return GridCell{saturating_cast<std::int64_t>(std::floor(x / kCell)),
                    saturating_cast<std::int64_t>(std::floor(y / kCell))};
}

std::size_t GridCellHash::operator()(const GridCell& c) const noexcept {
    const std::size_t hx = std::hash<std::int64_t>{}(c.x);
    const std::size_t hy = std::hash<std::int64_t>{}(c.y);
    // The shifts of hx make the result depend on the order of the coordinates. A bare XOR would
    // give every cell with x equal to y the same hash.
    return hx ^ (hy + 0x9E3779B97F4A7C15ull + (hx << 6) + (hx >> 2));
}

std::optional<Positions> session_positions(const SessionData& session) {
    const auto pair = gps_position_channels(session);
    if (!pair) return std::nullopt;
    Series lat = channel_series(session, pair->first);
    Positions pos{std::move(lat.times), std::move(lat.values),
                  displayed_values(session.channels[pair->second])};
    // Longitudes are paired with latitudes by index and take the latitude's times, so all three
    // columns are cut to the shortest.
    const std::size_t n = std::min({pos.times.size(), pos.lats.size(), pos.lons.size()});
    if (n < 2) return std::nullopt;
    pos.times.resize(n);
    pos.lats.resize(n);
    pos.lons.resize(n);
    return pos;
}

DeltaReference delta_reference(const SessionData& session, const Lap& ref_lap,
                               const std::optional<Series>& distance) {
    DeltaReference ref;
    const double start = ref_lap.start;
    const double end = ref_lap.end;

    if (distance) {
        const std::size_t n = std::min(distance->times.size(), distance->values.size());
        const std::span<const double> t = std::span<const double>(distance->times).first(n);
        const std::span<const double> v = distance->values;
        const double d0 = resample_at(t, v, start);
        // The table starts at (0, 0) even when no sample lies exactly on the lap's start. If d0 is
        // NaN, no further entry passes the test below, and delta_by_distance then refuses the
        // single-entry table.
        ref.ref_d.push_back(0.0);
        ref.ref_t.push_back(0.0);
        const auto [first, last] = samples_between(t, start, end);
        for (std::size_t i = first; i < last; ++i) {
            const double d = v[i] - d0;
            // Only a new greatest distance is kept, so ref_d rises strictly and can be searched:
            // 0, 5, 5, 4, 9 becomes 0, 5, 9. While the car stands, the time of first arrival
            // counts.
            if (d > ref.ref_d.back()) {
                ref.ref_d.push_back(d);
                ref.ref_t.push_back(t[i] - start);
            }
        }
    }

    const auto pos = session_positions(session);
    // From here on a return leaves points and grid empty but keeps the distance table, so one kind
    // of delta can work without the other.
    if (!pos) return ref;
    std::vector<std::size_t> kept;
    visit_lap_positions(*pos, start, end, [&](std::size_t i) { kept.push_back(i); });
    if (kept.size() < 2) return ref;

    double lat_sum = 0.0;
    double lon_sum = 0.0;
    for (const std::size_t i : kept) {
        lat_sum += pos->lats[i];
        lon_sum += pos->lons[i];
    }
    const double count = static_cast<double>(kept.size());
    // Centring on the mean position keeps the plane coordinates small, and one longitude scale at
    // lat0 serves the whole lap.
    ref.lat0 = lat_sum / count;
    ref.lon0 = lon_sum / count;
    ref.m_per_deg_lon = std::cos(ref.lat0 * std::numbers::pi / 180.0) * 111320.0;
    ref.m_per_deg_lat = 110540.0;

    ref.points.reserve(kept.size());
    for (const std::size_t i : kept) {
        const Plane p = to_plane(ref, pos->lats[i], pos->lons[i]);
        double s = 0.0;
        if (!ref.points.empty()) {
            const RefPoint& prev = ref.points.back();
            s = prev.s +
                std::sqrt((p.x - prev.x) * (p.x - prev.x) + (p.y - prev.y) * (p.y - prev.y));
        }
        ref.points.push_back(RefPoint{p.x, p.y, pos->times[i] - start, s});
    }
    // The grid stores indices into points, so points must not be reordered or shortened
    // afterwards.
    for (std::size_t k = 0; k < ref.points.size(); ++k) {
        ref.grid[grid_cell(ref.points[k].x, ref.points[k].y)].push_back(k);
    }
    return ref;
}

std::optional<Series> delta_by_distance(std::span<const Lap> laps, const Series& distance,
                                        const DeltaReference& reference) {
    if (reference.ref_d.size() < 2) return std::nullopt;
    const std::size_t n = std::min(distance.times.size(), distance.values.size());
    const std::span<const double> t = std::span<const double>(distance.times).first(n);
    const std::span<const double> v = distance.values;
    std::vector<double> out(n, kNaN);
    for (const Lap& lap : laps) {
        const double d0 = resample_at(t, v, lap.start);
        const auto [first, last] = samples_between(t, lap.start, lap.end);
        for (std::size_t i = first; i < last; ++i) {
            // Compares times at equal distance from the lap's start. If 300 m are reached after
            // 12.4 s and the reference took 12.1 s, the delta is +0.3, so positive means slower.
            const double r = resample_at(reference.ref_d, reference.ref_t, v[i] - d0);
            if (std::isfinite(r)) out[i] = (t[i] - lap.start) - r;
        }
        // Runs once the whole lap is filled, because it takes the first finite delta as the zero.
        rezero(out, IndexRange{first, last});
    }
    return Series{std::vector<double>(t.begin(), t.end()), std::move(out)};
}

std::optional<std::size_t> nearest_reference_point(
    const DeltaReference& reference, double x, double y,
    std::optional<std::pair<double, double>> window) {
    if (reference.grid.empty()) return std::nullopt;
    const GridCell c = grid_cell(x, y);
    std::optional<std::size_t> best;
    double best_d2 = 0.0;

    const auto visit_cell = [&](std::int64_t dx, std::int64_t dy) {
        // Cells past the int64 range cannot hold a point: their keys are held to the range.
        GridCell cell;
        if (__builtin_add_overflow(c.x, dx, &cell.x) || __builtin_add_overflow(c.y, dy, &cell.y))
            return;
        const auto it = reference.grid.find(cell);
        if (it == reference.grid.end()) return;
        for (const std::size_t k : it->second) {
            const RefPoint& p = reference.points[k];
            // The window limits distance along the reference, not distance from the query, so a
            // nearby stretch from another part of the lap is passed over.
            if (window && !(p.s >= window->first && p.s <= window->second)) continue;
            const double d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            if (!best || d2 < best_d2) {
                best = k;
                best_d2 = d2;
            }
        }
    };

    // Ring r is the square outline of cells r steps from the centre: one cell for r = 0, eight for
    // r = 1. The full columns at both sides include the corners, so no cell is visited twice.
    for (std::int64_t r = 0; r <= kRings; ++r) {
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            if (dx == -r || dx == r) {
                for (std::int64_t dy = -r; dy <= r; ++dy) visit_cell(dx, dy);
            } else {
                visit_cell(dx, -r);
                visit_cell(dx, r);
            }
        }
        // A find doesn't end the search at once, since a closer point may lie in the next ring.
        // Unvisited cells are at least 10·r metres away, so a point 12 m off found in ring 1 is
        // settled only after ring 2.
        if (best && std::sqrt(best_d2) <= kCell * static_cast<double>(r)) return best;
    }
    return best;
}

std::optional<std::size_t> match_position(PositionMatcher& matcher, double lat, double lon) {
    const DeltaReference& ref = *matcher.reference;
    const Plane p = to_plane(ref, lat, lon);
    double length = ref.points.empty() ? 1.0 : ref.points.back().s;
    // Keeps the window from collapsing on a very short or empty reference, and catches a NaN
    // length as well.
    if (!(length >= 1.0)) length = 1.0;

    const auto hit = [&](std::size_t k) {
        matcher.misses = 0;
        matcher.last_s = ref.points[k].s;
        return k;
    };
    // Looks slightly back and far ahead of the last match: on a 5000 m reference with last_s at
    // 1000, from 900 to 2250 m. This keeps a lap from jumping to another stretch that runs close
    // by.
    const auto windowed = nearest_reference_point(
        ref, p.x, p.y, std::pair{matcher.last_s - 0.02 * length, matcher.last_s + 0.25 * length});
    if (windowed) return hit(*windowed);

    // The counter stops at its maximum, as wrapping to 0 would switch the wide search off again.
    if (matcher.misses < std::numeric_limits<std::uint32_t>::max()) ++matcher.misses;
    // The first 19 misses in a row give no match. From the 20th on, each miss searches everywhere
    // until a hit resets the count and moves the window there.
    if (matcher.misses < kMissesBeforeWide) return std::nullopt;
    const auto anywhere = nearest_reference_point(ref, p.x, p.y, std::nullopt);
    if (anywhere) return hit(*anywhere);
    return std::nullopt;
}

std::optional<Series> delta_by_position(const SessionData& session, std::span<const Lap> laps,
                                        const DeltaReference& reference) {
    if (reference.points.size() < 2) return std::nullopt;
    auto pos = session_positions(session);
    if (!pos) return std::nullopt;
    std::vector<double> out(pos->times.size(), kNaN);
    std::vector<std::size_t> written;
    for (const Lap& lap : laps) {
        // A new matcher for each lap, so that the position and misses at the end of one lap don't
        // steer the start of the next.
        PositionMatcher matcher(reference);
        written.clear();
        visit_lap_positions(*pos, lap.start, lap.end, [&](std::size_t i) {
            const auto j = match_position(matcher, pos->lats[i], pos->lons[i]);
            if (!j) return;
            out[i] = (pos->times[i] - lap.start) - reference.points[*j].t;
            // Matched samples may have gaps between them, so their indices are listed for rezero.
            written.push_back(i);
        });
        rezero(out, written);
    }
    return Series{std::move(pos->times), std::move(out)};
}

std::vector<std::optional<DeltaCurve>> delta_curves(std::span<const LapSpan> spans,
                                                    const DeltaReference& reference) {
    std::vector<std::optional<DeltaCurve>> out;
    out.reserve(spans.size());
    for (const LapSpan& span : spans) {
        // A reference with fewer than two points skips reading the positions; the span still gets
        // an empty entry, which keeps the result parallel to spans.
        const auto pos =
            reference.points.size() < 2 ? std::nullopt : session_positions(*span.session);
        if (!pos) {
            out.emplace_back();
            continue;
        }
        DeltaCurve curve;
        PositionMatcher matcher(reference);
        visit_lap_positions(*pos, span.start, span.end, [&](std::size_t i) {
            const auto j = match_position(matcher, pos->lats[i], pos->lons[i]);
            if (!j) return;
            const double lap_t = pos->times[i] - span.start;
            const double ref_t = reference.points[*j].t;
            // Both columns must rise, the reference time by more than a microsecond, so either can
            // serve as the axis for a lookup. With reference times 10.0, 10.5, 10.3, 10.9 the
            // third sample is dropped.
            if (curve.lap_t.empty() ||
                (lap_t > curve.lap_t.back() && ref_t > curve.ref_t.back() + 1e-6)) {
                curve.lap_t.push_back(lap_t);
                curve.ref_t.push_back(ref_t);
            }
        });
        // A single point spans no interval, so it is reported as no curve.
        if (curve.lap_t.size() < 2) {
            out.emplace_back();
        } else {
            out.emplace_back(std::move(curve));
        }
    }
    return out;
}
