/*
 * Draws the terrain elevation row of the Channels menu with Dear ImGui and hands back the source
 * clicked in the current frame. While a job runs, a greyed row stands in for the submenu, so no
 * second source can be picked. Nothing is kept between frames: an empty result means that no entry
 * was clicked.
 */
#include "map/ui/terrain_altitude_menu.hpp"

#include <imgui.h>

#include <string>

#include "base/i18n.hpp"
#include "icons.hpp"
#include "widgets/common.hpp"

namespace {

// The toolkit's text calls take C strings; the temporary copy gives c_str() its terminator and
// lives until the call ends.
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

std::optional<DemSource> elevation_source_choice() {
    std::optional<DemSource> chosen;
    ImGui::TextDisabled("%s", s(tr("Source d'élévation (DEM)", "Elevation source (DEM)")).c_str());
    for (const SourceRow& row : kSources) {
        // The source's number scopes the entry's ID, so entries stay distinct even if their labels
        // match.
        ImGui::PushID(static_cast<int>(row.source));
        // The toolkit closes the whole chain of menus on the click.
        if (ImGui::MenuItem(s(tr(row.fr, row.en)).c_str())) chosen = row.source;
        ImGui::PopID();
    }
    return chosen;
}

std::optional<DemSource> elevation_menu_choice(bool enabled, bool running) {
    if (running) {
        menu_item_enabled(false, "mountain", tr("Altitude…  (en cours)", "Elevation…  (running)"),
                          "");
        return std::nullopt;
    }
    std::optional<DemSource> chosen;
    icon_menu(
        "mountain", tr("Altitude (terrain)", "Elevation (terrain)"),
        [&] { chosen = elevation_source_choice(); }, enabled);
    // ImGui reports no hover on a disabled item without this flag, and the tooltip is needed only
    // then.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", s(tr("Canaux gps_lat / gps_lng absents.",
                                     "Channels gps_lat / gps_lng are missing."))
                                    .c_str());
    }
    return chosen;
}
