/*
 * Connects the map windows to the App in three ways. A terrain altitude request becomes a job held
 * in app.jobs.elevation, which poll_elevation_job follows until its heights are a channel of the
 * main session. Lines picked on the map are moved into the lap settings, followed by one
 * recomputation. The mini-map gets its channel names and car markers from minimap_inputs, which
 * reads the session through a small cache of position sources.
 */
#include "app/map_windows.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/barres.hpp"
#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/time_window_requests.hpp"
#include "app/mod.hpp"
#include "map/map_overlays.hpp"
#include "map/ui/terrain_altitude_menu.hpp"
#include "theme.hpp"
#include "platform/gui/repaint.hpp"
#include "session/session.hpp"

void request_terrain_altitude(App& app, DemSource source) {
    if (!app.data.session) return;
    auto job = request_terrain_altitude(*app.data.session, app.data.session_id, source, app.geo);
    if (!job) {
        app.status_message = job.error();
        app.status_is_error = true;
        return;
    }
    // An older message is cleared only once a job exists, so a refused request leaves its own
    // error on display.
    app.status_message.reset();
    app.status_is_error = false;
    app.jobs.elevation = std::move(*job);
}

bool elevation_running(const App& app) { return app.jobs.elevation.has_value(); }

void elevation_menu_row(bool enabled, App& app) {
    if (const auto source = elevation_menu_choice(enabled, elevation_running(app)))
        request_terrain_altitude(app, *source);
}

void poll_elevation_job(App& app) {
    if (!app.jobs.elevation) return;
    std::string warning;
    // The poll is handed the job itself, so the time base is copied out beforehand for the
    // Inserted case.
    const std::optional<TimeBase> time = app.jobs.elevation->time;
    SessionData* session = app.data.session ? &*app.data.session : nullptr;
    switch (poll_terrain_altitude(app.jobs.elevation, session, app.data.session_id, warning)) {
        case AltitudePoll::Running:
            platform::request_repaint_after(0.15);
            break;
        case AltitudePoll::Inserted:
            // The values are read back from the session's channel, so the copy in app.data matches
            // what the session holds. Both copies are set before main_session_changed runs.
            if (const auto k = find_channel(*session, "altitude")) {
                app.data.elevation_values = session->channels[*k].values;
                app.data.elevation_time = time;
            }
            app.status_warning.reset();
            main_session_changed(app, nullptr);
            break;
        case AltitudePoll::Failed:
            app.status_warning = std::move(warning);
            break;
        // Neither outcome touches the stored heights or the warning already shown.
        case AltitudePoll::Idle:
        case AltitudePoll::Discarded:
            break;
    }
}

void take_picked_lines(App& app) {
    if (!app.workspace.map) return;
    MapView& map = *app.workspace.map;
    // Taking a pick empties it on the map; left in place, the same split line would be added again
    // at the next call.
    const std::optional<Seg> gate = std::exchange(map.picked_gate, std::nullopt);
    const std::optional<Seg> split = std::exchange(map.picked_split, std::nullopt);
    if (split) app.data.split_lines.push_back(*split);
    if (gate) app.data.lap_config.gate = GateConfig{gate->a, gate->b};
    // Runs once, after both lines are stored, even when a gate and a split arrive together.
    if (gate || split) after_load_setup(app);
}

// Slot 0 is for the main session, slot 1 for any other. The returned reference points into that
// slot, so a later call that refreshes it changes the names seen through it.
const std::pair<std::string, std::string>& kept_position_source(const App& app,
                                                                const SessionData& session) {
    const bool main = app.data.session && &session == &*app.data.session;
    App::KeptPositionSource& k = app.kept_position_source[main ? 0 : 1];
    // The address alone does not identify a session, since another one loaded into the same place
    // has the same address; the session id tells them apart.
    if (k.session != &session || k.session_id != app.data.session_id ||
        k.values_version != app.data.values_version || k.channels != session.channels.size()) {
        k.session = &session;
        k.session_id = app.data.session_id;
        k.values_version = app.data.values_version;
        k.channels = session.channels.size();
        k.any = !position_source_candidates(session).empty();
        k.names = resolve_position_source(session);
    }
    return k.names;
}

std::pair<std::string, std::string> minimap_inputs(const App& app,
                                                   std::vector<CarMarker>& markers) {
    markers.clear();
    const SessionData* session = app.active_session();
    // The map view's position channels, else the session's first position source, else the
    // plain GPS pair.
    std::pair<std::string, std::string> names{"gps_lat", "gps_lng"};
    if (app.workspace.map)
        names = {app.workspace.map->lat_channel, app.workspace.map->lng_channel};
    else if (session)
        names = kept_position_source(app, *session);
    if (!session) return names;
    const double t = app.workspace.cursor_time;
    if (app.data.compare_mode)
        compared_lap_positions(compared_lap_labels(app), names.first, names.second, SlipRef{},
                               true, t, markers);
    // Compared laps without a position at the cursor give no marker, and when none has one the
    // code below falls back to the active session.
    if (!markers.empty()) return names;
    // Without a compared lap to show, the car of the active session at the cursor.
    const double at = app.data.compare_mode ? t + comparison_shift(app) : t;
    if (const auto car = position_at_time(*session, names.first, names.second, SlipRef{}, at)) {
        const platform::Color32 colour = current_palette()[42];
        CarMarker m;
        m.lat = car->lat;
        m.lon = car->lon;
        m.heading = car->heading;
        m.color = {colour.r, colour.g, colour.b, colour.a};
        markers.push_back(m);
    }
    return names;
}

void minimap_step(App& app) {
    MinimapState& st = app.workspace.minimap;
    // Closed, it draws nothing; its outline is brought up to date when it opens.
    if (!st.open) return;
    // Static so that its storage is reused from one frame to the next; minimap_inputs empties it
    // first.
    static std::vector<CarMarker> markers;
    const auto names = minimap_inputs(app, markers);
    show_minimap(st, app.active_session(), names.first, names.second, markers,
                 platform::clock_s(), kStatusBarHeight);
}
