// The circuit library window and the geo-reference window.
#include "laps/ui/fenetre_circuits.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "laps/ui/boutons_tours.hpp"
#include "app/circuits_ui.hpp"
#include "laps/ui/decoupe_tours.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Draws two windows, one for the saved circuits and one for the geo-reference values, and holds
// the actions behind their buttons. The circuit window notes the clicks of a frame in local
// variables and acts on them after the window has ended, so the list does not change while its
// rows are being drawn. The actions work on the state shared through app.data: the circuit
// library, the split lines, the lap gate and the geo-reference. Saving or deleting a circuit
// changes the library in memory first and then writes it out.
std::string s(std::string_view v) { return std::string(v); }

bool has_channel(const SessionData& session, std::string_view name) {
    return std::any_of(session.channels.begin(), session.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

void write_library(const App& app) {
    CircuitStore(circuit_library_path()).save_circuit_library(app.data.circuits);
}

}  // namespace

std::string circuit_list_text(const Circuit& c) {
    // The word is cut into two literals because a hex escape swallows every hex digit that follows
    // it: written together, \xA9e would be read as one escape. Two splits and a finish line
    // without a geo-reference give "name  (2 split(s) · arrivée)".
    return rfmt("{}  ({} split(s){}{})", c.name, c.splits.size(),
                c.finish ? " \xC2\xB7 arriv\xC3\xA9"
                           "e"
                         : "",
                c.georef ? " \xC2\xB7 recalage" : "");
}

void delete_circuit(App& app, std::size_t index) {
    std::vector<Circuit>& list = app.data.circuits.circuits;
    if (index >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    write_library(app);
}

bool save_current_circuit(App& app, std::string_view name) {
    const std::string trimmed(trim(name));
    if (trimmed.empty()) return false;
    // The box starts inverted, minima at plus infinity and maxima at minus infinity, so the first
    // valid point replaces all four. The other bounds are derived from lat_min, which must still
    // hold its start value here.
    double lat_min = std::numeric_limits<double>::infinity(), lat_max = -lat_min;
    double lon_min = lat_min, lon_max = -lat_min;
    bool any = false;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    if (session) {
        if (auto pos = gps_position_channels(*session)) {
            const std::vector<double>& lat = session->channels[pos->first].values;
            const std::vector<double>& lon = session->channels[pos->second].values;
            // The two channels may differ in length; samples beyond the shorter one have no
            // partner and are left out.
            const std::size_t n = std::min(lat.size(), lon.size());
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isfinite(lat[i]) || !std::isfinite(lon[i])) continue;
                // A point at exactly 0, 0 counts as no position, since a single one would stretch
                // the box to the equator and the prime meridian. A point with just one zero
                // coordinate is kept.
                if (lat[i] == 0.0 && lon[i] == 0.0) continue;
                any = true;
                lat_min = std::min(lat_min, lat[i]);
                lat_max = std::max(lat_max, lat[i]);
                lon_min = std::min(lon_min, lon[i]);
                lon_max = std::max(lon_max, lon[i]);
            }
        }
    }
    // A point can have been found only with a session open, so this return also guards the uses of
    // *session below.
    if (!any) {
        app.status_warning = s(tr("Pas de trace GPS : recalez d'abord la position sur la carte.",
                                  "No GPS track: georeference the position on the map first."));
        return false;
    }
    // The fixed term keeps the box from having zero size when all points coincide. Latitudes from
    // 47.950 to 47.960 give a margin of 0.01 * 0.1 + 0.0001 = 0.0011, so the box runs from 47.9489
    // to 47.9611.
    const double m_lat = (lat_max - lat_min) * 0.1 + 0.0001;
    const double m_lon = (lon_max - lon_min) * 0.1 + 0.0001;
    Circuit c;
    c.name = trimmed;
    c.bbox = {lat_min - m_lat, lat_max + m_lat, lon_min - m_lon, lon_max + m_lon};
    if (const auto& gate = app.data.lap_config.gate) c.finish = Seg{gate->a, gate->b};
    c.splits = app.data.split_lines;
    if (has_channel(*session, "pos_x")) c.georef = app.data.track_georef;
    // The circuit is moved from and must not be read afterwards. The write has to follow, because
    // it takes the library from app.data.
    save_circuit_to_library(app.data.circuits, std::move(c));
    write_library(app);
    app.status_warning.reset();
    return true;
}

void start_split_picking(App& app) {
    if (app.workspace.map) app.workspace.map->picking_split = true;
}

void apply_georef_edit(App& app, const GeoTransform& edited, bool apply) {
    // Stored before the trace is placed, since track_xy_to_gps receives nothing but app and has to
    // find the new values there. They are kept even when apply is false or the channels are
    // absent.
    app.data.track_georef = edited;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    if (apply && session && has_channel(*session, "pos_x") && has_channel(*session, "pos_y"))
        track_xy_to_gps(app);
}

// ---- drawing ----

namespace {

// A drag value whose text is written in the current language's number typography.
bool drag_value(const char* id, double& v, float speed, double lo, double hi, int decimals) {
    char text[64];
    const std::string shown =
        french_minus(decimals < 0 ? rfmt("{}", v) : format_fixed(v, decimals));
    std::snprintf(text, sizeof text, "%s", shown.c_str());
    // The toolkit formats the number itself; the text above replaces it, with '%' escaped.
    std::string format;
    for (char ch : std::string(text)) {
        if (ch == '%') format += '%';
        format += ch;
    }
    // NoRoundToFormat is needed because the format holds finished text and no conversion to round
    // by; the value keeps its precision while fewer decimals are displayed. AlwaysClamp holds
    // typed values to lo and hi as well as dragged ones.
    return ImGui::DragScalar(id, ImGuiDataType_Double, &v, speed, &lo, &hi, format.c_str(),
                             ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
}

}  // namespace

void circuits_window(App& app) {
    if (!app.dialogs.circuits_open) return;
    bool open = true;
    // Requests of this frame, carried out after End. They stay empty when the window is collapsed
    // and its body is skipped.
    std::optional<std::size_t> apply, remove;
    bool save = false, add_split = false, clear_splits = false;
    const bool has_session = app.data.session.has_value();
    ImGui::SetNextWindowSize({440.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Circuits###circuits_window", &open)) {
        ImGui::TextUnformatted(s(tr("Bibliothèque", "Library")).c_str());
        const std::vector<Circuit>& list = app.data.circuits.circuits;
        const float row_h = ImGui::GetFrameHeightWithSpacing();
        // The height follows the row count up to 200 pixels, beyond which the list scrolls. An
        // empty list counts as one row to leave space for its notice.
        ImGui::BeginChild(
            "circuit_list",
            {0.0f, std::min(200.0f, row_h * std::max<std::size_t>(list.size(), 1) + 8.0f)});
        if (list.empty()) section_title(tr("(aucun circuit enregistré)", "(no circuit saved yet)"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The rows share their button labels, so the index is pushed to give each row its own
            // IDs.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Button(s(tr("Appliquer", "Apply")).c_str())) apply = i;
            ImGui::SameLine();
            if (icon_button("trash-2", current_palette()[21]).clicked) remove = i;
            ImGui::SameLine();
            ImGui::TextUnformatted(circuit_list_text(list[i]).c_str());
            ImGui::PopID();
        }
        ImGui::EndChild();
        ImGui::Separator();
        ImGui::TextUnformatted(
            s(tr("Enregistrer le circuit courant", "Save the current circuit")).c_str());
        ImGui::SetNextItemWidth(220.0f);
        ImGui::InputTextWithHint("##circuit_name", s(tr("nom du circuit", "circuit name")).c_str(),
                                 &app.dialogs.circuit_name);
        ImGui::SameLine();
        save = icon_text_button("save", s(tr("Enregistrer", "Save")));
        ImGui::Separator();
        ImGui::TextUnformatted(trf("Lignes de split actives : {}", "Active split lines: {}",
                                   app.data.split_lines.size())
                                   .c_str());
        ImGui::BeginDisabled(!has_session);
        add_split = icon_text_button("pencil-ruler", s(tr("Ajouter un split (2 clics carte)",
                                                          "Add a split (2 clicks on map)")));
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(app.data.split_lines.empty());
        clear_splits = ImGui::Button(s(tr("Effacer les splits", "Clear splits")).c_str());
        ImGui::EndDisabled();
        section_title(tr("La ligne d'arrivée se trace via Séance → Laps (porte GPS).",
                         "Draw the finish line via Session → Laps (GPS gate)."));
    }
    ImGui::End();
    // Apply runs before remove because both indices refer to the list as drawn, and a removal
    // shifts the rows behind it.
    if (apply) apply_circuit(app, *apply);
    if (remove) delete_circuit(app, *remove);
    if (save) save_current_circuit(app, app.dialogs.circuit_name);
    if (add_split) start_split_picking(app);
    if (clear_splits) app.data.split_lines.clear();
    app.dialogs.circuits_open = open;
}

void georef_window(App& app) {
    if (!app.dialogs.georef_open) return;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    const bool has_pos =
        session && has_channel(*session, "pos_x") && has_channel(*session, "pos_y");
    GeoTransform g = app.data.track_georef;
    bool apply = false;
    bool open = true;
    // The part after ### alone forms the window's ID, so its position and size survive a change of
    // language.
    const std::string title =
        s(tr("Recaler la position sur la carte", "Georeference position on map")) +
        "###georef_window";
    ImGui::SetNextWindowSize({420.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open)) {
        if (!has_pos) {
            ImGui::TextUnformatted(s(tr("Le fichier courant n'a pas de canaux pos_x/pos_y.",
                                        "The current file has no pos_x/pos_y channels."))
                                       .c_str());
        } else {
            ImGui::TextWrapped("%s",
                               s(tr("Pose le tracé (repère piste) sur la carte OSM en générant "
                                    "gps_lat/gps_lng. Entrez les coordonnées approximatives du "
                                    "circuit, puis ajustez rotation et échelle.",
                                    "Places the (track-frame) trace on the OSM map by "
                                    "generating gps_lat/gps_lng. Enter the circuit's "
                                    "approximate coordinates, then tune rotation and scale."))
                                   .c_str());
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {10.0f, 6.0f});
            if (ImGui::BeginTable("geo_grid", 2)) {
                struct Row {
                    std::string_view label;
                    double* value;
                    float speed;
                    double lo, hi;
                    int decimals;
                };
                // The rows point into g, so a drag writes straight into the local copy. The scale
                // starts at 0.001, which keeps it from reaching zero or turning negative here.
                const Row rows[] = {
                    {tr("Latitude origine (°)", "Origin latitude (°)"), &g.lat0, 0.0005f, -90, 90,
                     6},
                    {tr("Longitude origine (°)", "Origin longitude (°)"), &g.lon0, 0.0005f, -180,
                     180, 6},
                    {"Rotation (°)", &g.rot_deg, 0.5f, -360, 360, 3},
                    {tr("Échelle (m/unité)", "Scale (m/unit)"), &g.scale, 0.005f, 0.001, 100, 4},
                };
                for (std::size_t k = 0; k < 4; ++k) {
                    const Row& r = rows[k];
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(r.label.data(), r.label.data() + r.label.size());
                    ImGui::TableNextColumn();
                    ImGui::PushID(static_cast<int>(k));
                    if (drag_value("##geo", *r.value, r.speed, r.lo, r.hi, r.decimals))
                        apply = true;
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
            ImGui::Separator();
            if (ImGui::Button(s(tr("Appliquer / rafraîchir", "Apply / refresh")).c_str()))
                apply = true;
        }
    }
    ImGui::End();
    // Runs on every frame the window is open and writes g back even when nothing changed; placing
    // the trace again waits for an edit or the button.
    apply_georef_edit(app, g, apply && has_pos);
    app.dialogs.georef_open = open;
}
