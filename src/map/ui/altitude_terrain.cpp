/*
 * Ties the terrain altitude job to the application through one optional slot, app.jobs.elevation.
 * A menu click fills the slot, the menu row reads whether it is filled to choose between the
 * source submenu and a disabled running row, and the per-frame poll hands it to
 * poll_terrain_altitude, which may empty it. Request errors go to the status message, job errors
 * to the status warning.
 */
#include "map/ui/altitude_terrain.hpp"

#include <imgui.h>

#include <string>

#include "app/canaux_calcules.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/gui/repaint.hpp"
#include "session/session.hpp"
#include "widgets/common.hpp"

namespace {

// Makes a terminated copy for ImGui's C-string parameters, since a string_view need not end in a
// null character.
std::string s(std::string_view v) { return std::string(v); }

struct SourceRow {
    DemSource source;
    std::string_view fr, en;
};

constexpr SourceRow kSources[] = {
    {DemSource::OpenMeteo, "Open-Meteo — Copernicus 90 m (mondial, bonne dispo)",
     "Open-Meteo — Copernicus 90 m (global, good uptime)"},
    {DemSource::Srtm30m, "OpenTopoData — SRTM 30 m (mondial)", "OpenTopoData — SRTM 30 m (global)"},
    {DemSource::EuDem25m, "OpenTopoData — EU-DEM 25 m (Europe)",
     "OpenTopoData — EU-DEM 25 m (Europe)"},
};

}  // namespace

void request_terrain_altitude(App& app, DemSource source) {
    if (!app.data.session) return;
    // A failed request returns before the slot is assigned, so a job already running keeps going.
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

void elevation_source_menu(App& app) {
    ImGui::TextDisabled("%s", s(tr("Source d'élévation (DEM)", "Elevation source (DEM)")).c_str());
    for (const SourceRow& row : kSources) {
        // The source value serves as the ID, so entries stay distinct whatever their translated
        // labels.
        ImGui::PushID(static_cast<int>(row.source));
        if (ImGui::MenuItem(s(tr(row.fr, row.en)).c_str())) {
            // The toolkit closes the whole chain of menus on the click.
            request_terrain_altitude(app, row.source);
        }
        ImGui::PopID();
    }
}

void elevation_menu_row(bool enabled, App& app) {
    if (elevation_running(app)) {
        menu_item_enabled(false, "mountain", tr("Altitude…  (en cours)", "Elevation…  (running)"),
                          "");
        return;
    }
    icon_menu(
        "mountain", tr("Altitude (terrain)", "Elevation (terrain)"),
        [&] { elevation_source_menu(app); }, enabled);
    // Applies to the item icon_menu submitted last; ImGui reports no hover on a disabled item
    // without this flag.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", s(tr("Canaux gps_lat / gps_lng absents.",
                                     "Channels gps_lat / gps_lng are missing."))
                                    .c_str());
    }
}

void poll_elevation_job(App& app) {
    if (!app.jobs.elevation) return;
    std::string warning;
    // Copied before the poll, because the poll empties the slot when it takes a result, and the
    // time base is still needed for the inserted heights.
    const std::optional<TimeBase> time = app.jobs.elevation->time;
    SessionData* session = app.data.session ? &*app.data.session : nullptr;
    switch (poll_terrain_altitude(app.jobs.elevation, session, app.data.session_id, warning)) {
        case AltitudePoll::Running:
            platform::request_repaint_after(0.15);
            break;
        case AltitudePoll::Inserted:
            // Looked up by name in the session the poll has just written to; Inserted is returned
            // only for a session that exists.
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
