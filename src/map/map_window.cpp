// The map's model of a session: GPS track, map view state and position look-ups.
#include "map/map_window.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "base/mercator.hpp"
#include "session/session.hpp"
#include "plots/time_trace.hpp"

namespace {

void widen(GpsTrack& track, double lat, double lon) {
    track.min_lat = std::min(track.min_lat, lat);
    track.max_lat = std::max(track.max_lat, lat);
    track.min_lon = std::min(track.min_lon, lon);
    track.max_lon = std::max(track.max_lon, lon);
}

// Gives [lon, lat], the order of MapView::center. Needs a track with at least one point: the
// untouched infinite bounds would add up to NaN, hence the emptiness checks in both callers.
std::array<double, 2> track_center(const GpsTrack& track) {
    return {(track.min_lon + track.max_lon) / 2.0, (track.min_lat + track.max_lat) / 2.0};
}

}  // namespace

GpsTrack build_gps_track(const SessionData& session, std::string_view lat, std::string_view lng,
                         std::optional<std::string_view> color) {
    static std::atomic<std::uint64_t> builds{0};
    GpsTrack track;
    // Taken before the early return, so an empty track has a number of its own as well; the atomic
    // counter keeps the numbers distinct when several threads build at once.
    track.revision = ++builds;
    const auto lat_index = channel_index_exact(session, lat);
    const auto lng_index = channel_index_exact(session, lng);
    if (!lat_index || !lng_index) return track;

    // Everything is put on the latitude channel's times, so index i means the same instant in all
    // the arrays below.
    const std::span<const double> base = channel_time(session, session.channels[*lat_index]);
    const std::vector<double> lats = channel_values_on_base(session, *lat_index, base);
    const std::vector<double> lons = channel_values_on_base(session, *lng_index, base);

    std::optional<std::vector<double>> valid;
    if (auto valid_index = find_channel(session, "gps_valid")) {
        valid = channel_values_on_base(session, *valid_index, base);
    }

    std::optional<std::vector<double>> colors;
    if (color) {
        if (auto color_index = channel_index_exact(session, *color)) {
            colors = channel_values_on_base(session, *color_index, base);
            const Filter& filter = session.channels[*color_index].filter;
            // The filter runs over the whole series before samples are dropped, so rejected
            // positions leave no gaps in its input and `colors` is still indexed like `base`.
            if (!filter.is_none()) colors = apply_filter(filter, base, *colors);
        }
    }

    const std::size_t n = std::min({lats.size(), base.size(), lons.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN flag fails the comparison, and an index past the end of the flags fails the size
        // test: both drop the sample.
        if (valid && !(i < valid->size() && (*valid)[i] >= 0.5)) continue;
        const double la = lats[i];
        const double lo = lons[i];
        if (!std::isfinite(la) || !std::isfinite(lo)) continue;
        if (std::abs(lo) > 180.0 || std::abs(la) > 90.0) continue;
        if (la == 0.0 && lo == 0.0) continue;
        track.points.push_back({lo, la});
        track.points_latlon.push_back({la, lo});
        track.times.push_back(base[i]);
        if (colors) {
            // A value is pushed for each kept sample, NaN if need be, so `values` stays parallel
            // to `points`.
            track.values.push_back(i < colors->size() ? (*colors)[i]
                                                      : std::numeric_limits<double>::quiet_NaN());
        }
        widen(track, la, lo);
    }
    return track;
}

std::vector<std::array<double, 2>> track_for_session(const SessionData& session,
                                                     std::string_view lat, std::string_view lng) {
    return build_gps_track(session, lat, lng).points_latlon;
}

std::vector<std::array<double, 2>> track_world_of(std::span<const std::array<double, 2>> points) {
    std::vector<std::array<double, 2>> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back(mercator::unit(p[0], p[1]));
    return out;
}

MapView new_map_view(const SessionData& session, std::uint64_t id, std::string_view lat,
                     std::string_view lng) {
    MapView view;
    view.id = id;
    view.lat_channel = std::string(lat);
    view.lng_channel = std::string(lng);
    view.track = build_gps_track(session, lat, lng);
    view.track_world = track_world_of(view.track.points);
    if (!view.track.points.empty()) view.center = track_center(view.track);
    // The slip channel is kept under its stored name, so that a prefixed one is found again by
    // the exact look-up of position_at_time.
    if (auto slip = resolve_channel_name(session, "fus_slip")) {
        view.slip_channel = std::move(slip);
        view.slip_sign = -1.0;
    } else if (auto beta = resolve_channel_name(session, "fused_beta")) {
        view.slip_channel = std::move(beta);
        view.slip_sign = 1.0;
    }
    return view;
}

void refresh_map_track(MapView& view, const SessionData& session) {
    std::optional<std::string_view> color;
    if (view.color_channel) color = *view.color_channel;
    GpsTrack track = build_gps_track(session, view.lat_channel, view.lng_channel, color);
    // Has to come before the move on the next line, which hands the points over to the view and
    // would leave nothing here to centre on.
    if (!track.points.empty()) view.center = track_center(track);
    view.track = std::move(track);
    view.track_world = track_world_of(view.track.points);

    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double v : view.track.values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // False both when no value is finite (`lo` stays above `hi`) and when all are equal, so the
    // range never has zero width: values of 5 throughout give 0 to 1.
    if (hi > lo) {
        view.color_data_min = lo;
        view.color_data_max = hi;
    } else {
        view.color_data_min = 0.0;
        view.color_data_max = 1.0;
    }
    if (view.color_auto) {
        view.color_lo = view.color_data_min;
        view.color_hi = view.color_data_max;
    }
    view.auto_zoom_done = false;
}

MapView session_gps_track(const SessionData& session, std::uint64_t id) {
    const auto [lat, lng] = resolve_position_source(session);
    return new_map_view(session, id, lat, lng);
}

namespace {

// The first index k with base[k] >= t, base.size() when none (bisection).
std::size_t first_at_or_after(std::span<const double> base, double t) {
    // Needs ascending times. Entries before `lo` are below t and entries from `hi` on are not:
    // with {0, 1, 2, 3} and t = 1.5, `hi` drops to 2, `lo` rises to 2, and 2 is returned.
    std::size_t lo = 0;
    std::size_t hi = base.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (base[mid] < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

double nearest_sample(const SessionData& session, const Channel& channel, double t) {
    const std::span<const double> base = channel_time(session, channel);
    // Only indexes that have both a time and a value are searched, so the one found is valid in
    // `values`.
    const std::size_t m = std::min(base.size(), channel.values.size());
    const auto index = nearest_sample(base.first(m), t);
    if (!index) return std::numeric_limits<double>::quiet_NaN();
    return displayed_value(channel, channel.values[*index]);
}

std::optional<CarPosition> position_at_time(const SessionData& session, std::string_view lat,
                                            std::string_view lng, const SlipRef& slip, double t) {
    auto lat_index = channel_index_exact(session, lat);
    auto lng_index = channel_index_exact(session, lng);
    if (!lat_index || !lng_index) {
        // One missing name is enough to replace both channels, so a found latitude is not paired
        // with a longitude from another source.
        const auto pair = gps_position_channels(session);
        if (!pair) return std::nullopt;
        lat_index = pair->first;
        lng_index = pair->second;
    }
    const Channel& lat_ch = session.channels[*lat_index];
    const Channel& lng_ch = session.channels[*lng_index];

    CarPosition pos;
    pos.lat = nearest_sample(session, lat_ch, t);
    pos.lon = nearest_sample(session, lng_ch, t);
    if (!std::isfinite(pos.lat) || !std::isfinite(pos.lon)) return std::nullopt;
    if (pos.lat == 0.0 && pos.lon == 0.0) return std::nullopt;

    const std::span<const double> base = channel_time(session, lat_ch);
    if (base.size() >= 2) {
        // Past the last time the search gives base.size(), pulled back here to the last index. The
        // window shrinks at the ends: with 10 samples, k = 1 uses 0 and 4, and k = 9 uses 6 and 9.
        // Testing k < 3 first keeps the unsigned subtraction from wrapping.
        const std::size_t k = std::min(base.size() - 1, first_at_or_after(base, t));
        const std::size_t before = k < 3 ? 0 : k - 3;
        const std::size_t after = std::min(k + 3, base.size() - 1);
        const double lat1 = nearest_sample(session, lat_ch, base[before]);
        // Longitude is looked up by time rather than by index, since its channel may have another
        // time base.
        const double lon1 = nearest_sample(session, lng_ch, base[before]);
        const double lat2 = nearest_sample(session, lat_ch, base[after]);
        const double lon2 = nearest_sample(session, lng_ch, base[after]);
        const double north = lat2 - lat1;
        // Scales the longitude difference to the length of a latitude degree: at latitude 60 it
        // counts for half.
        const double east =
            std::cos((lat1 + lat2) / 2.0 * std::numbers::pi / 180.0) * (lon2 - lon1);
        // Without movement the heading stays unset; atan2(0, 0) would give 0, which reads as
        // north.
        if (!(std::abs(north) < 1e-12 && std::abs(east) < 1e-12)) {
            pos.heading = std::atan2(east, north);
        }
    }
    if (pos.heading && slip.channel) {
        if (auto slip_index = channel_index_exact(session, *slip.channel)) {
            // The slip is in degrees and the heading in radians: a sign of -1 and a slip of 10
            // turn the heading by about -0.175, anticlockwise seen from above.
            const double beta = nearest_sample(session, session.channels[*slip_index], t);
            *pos.heading += slip.sign * beta * std::numbers::pi / 180.0;
        }
    }
    return pos;
}
