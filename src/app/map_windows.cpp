#include "app/map_windows.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "map/ui/altitude_terrain.hpp"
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
    const std::optional<TimeBase> time = app.jobs.elevation->time;
    SessionData* session = app.data.session ? &*app.data.session : nullptr;
    switch (poll_terrain_altitude(app.jobs.elevation, session, app.data.session_id, warning)) {
        case AltitudePoll::Running:
            platform::request_repaint_after(0.15);
            break;
        case AltitudePoll::Inserted:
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
        case AltitudePoll::Idle:
        case AltitudePoll::Discarded:
            break;
    }
}

void take_picked_lines(App& app) {
    if (!app.workspace.map) return;
    MapView& map = *app.workspace.map;
    const std::optional<Seg> gate = std::exchange(map.picked_gate, std::nullopt);
    const std::optional<Seg> split = std::exchange(map.picked_split, std::nullopt);
    if (split) app.data.split_lines.push_back(*split);
    if (gate) app.data.lap_config.gate = GateConfig{gate->a, gate->b};
    if (gate || split) after_load_setup(app);
}
