// Applying circuits and the track-frame geo-reference.
#include "app/circuits_ui.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "map/map_window.hpp"
#include "session/session.hpp"

void apply_circuit(App& app, std::size_t index) {
    if (index >= app.data.circuits.circuits.size()) return;
    // A copy, so the circuit being applied stays whole whatever the calls below change in `app`.
    const Circuit circuit = app.data.circuits.circuits[index];
    if (circuit.georef && app.data.session && channel_index_exact(*app.data.session, "pos_x")) {
        // Set before the call, which reads it from `app`; both come before after_load_setup, so
        // the laps are cut on the newly placed positions.
        app.data.track_georef = *circuit.georef;
        track_xy_to_gps(app);
    }
    if (circuit.finish) app.data.lap_config.gate = GateConfig{circuit.finish->a, circuit.finish->b};
    app.data.split_lines = circuit.splits;
    after_load_setup(app);
}

void recognise_circuit(App& app) {
    if (!app.data.session) return;
    const SessionData& s = *app.data.session;
    const auto pair = gps_position_channels(s);
    if (!pair) return;
    const std::vector<double>& lat = s.channels[pair->first].values;
    const std::vector<double>& lon = s.channels[pair->second].values;
    const std::size_t n = std::min(lat.size(), lon.size());
    double sum_lat = 0.0, sum_lon = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(lat[i]) || !std::isfinite(lon[i])) continue;
        // Such samples would drag the mean away: latitudes 48, 48 and 0 would average 32 and miss
        // the circuit's box.
        if (lat[i] == 0.0 && lon[i] == 0.0) continue;
        sum_lat += lat[i];
        sum_lon += lon[i];
        ++count;
    }
    if (count == 0) return;
    const double mlat = sum_lat / static_cast<double>(count);
    const double mlon = sum_lon / static_cast<double>(count);
    const auto& circuits = app.data.circuits.circuits;
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        const auto& b = circuits[i].bbox;
        // The box is ordered lowest latitude, highest latitude, lowest longitude, highest
        // longitude.
        if (!(b[0] <= mlat && mlat <= b[1] && b[2] <= mlon && mlon <= b[3])) continue;
        const std::string name = circuits[i].name;
        apply_circuit(app, i);
        app.status_message = trf("Circuit reconnu : {} (ligne d'arrivée et splits appliqués).",
                                 "Circuit recognised: {} (finish line and splits applied).", name);
        app.status_is_error = false;
        return;
    }
}

void track_xy_to_gps(App& app) {
    if (!app.data.session) return;
    SessionData& s = *app.data.session;
    const auto xi = channel_index_exact(s, "pos_x");
    const auto yi = channel_index_exact(s, "pos_y");
    if (!xi || !yi) return;
    const std::vector<double>& x = s.channels[*xi].values;
    const std::vector<double>& y = s.channels[*yi].values;
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return;
    // The centroid is what lands on lat0/lon0; rotation and scale both act around it.
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);

    const GeoTransform& g = app.data.track_georef;
    constexpr double kE2 = 0.0066943799901413165;
    constexpr double kDeg = 57.29577951308232;
    const double phi0 = g.lat0 * 0.017453292519943295;
    const double theta = g.rot_deg * 0.017453292519943295;
    const double w = 1.0 - kE2 * std::sin(phi0) * std::sin(phi0);
    // The ellipsoid's radii of curvature at lat0, in metres: nr along the east-west direction, mr
    // along the meridian. They are taken once for the whole track, which suits an area small
    // beside the earth.
    const double nr = 6378137.0 / std::sqrt(w);
    const double mr = 6335439.3272928195 / (w * std::sqrt(w));
    // The floor keeps the longitude division finite at the poles, where the cosine reaches 0.
    const double c = std::max(std::cos(phi0), 1e-9);
    std::vector<double> lat(n), lon(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = g.scale * (x[i] - mx), v = g.scale * (y[i] - my);
        // A positive angle turns the track counter-clockwise: at 90 degrees, u = 1 and v = 0 give
        // north 1 and east 0.
        const double north = std::sin(theta) * u + std::cos(theta) * v;
        const double east = std::cos(theta) * u - std::sin(theta) * v;
        // Metres over a radius give radians, and kDeg turns them into degrees: at lat0 = 0, 1000 m
        // north adds about 0.00904°.
        lat[i] = g.lat0 + north / mr * kDeg;
        lon[i] = g.lon0 + east / (nr * c) * kDeg;
    }
    // Copied out before the channels are written, since adding to s.channels could move the entry
    // it is read from.
    const std::optional<TimeBase> own = s.channels[*xi].time;
    const TimeBase time = own ? *own : s.time;
    upsert_computed_channel(s, "gps_lat", std::move(lat), time, "\xC2\xB0");
    upsert_computed_channel(s, "gps_lng", std::move(lon), time, "\xC2\xB0");
    if (!app.workspace.map) {
        // The counter's current value goes to the new map, then moves on so that the next window
        // does not get the same one.
        app.workspace.map = session_gps_track(s, app.workspace.window_counter);
        ++app.workspace.window_counter;
    } else {
        refresh_map_track(*app.workspace.map, s);
    }
}
