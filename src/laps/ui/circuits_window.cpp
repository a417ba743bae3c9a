// The circuit library window and the geo-reference window.
#include "laps/ui/circuits_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Draws the circuit library window and the geo-reference window with ImGui, rebuilding both each
// frame. The library window leaves the list untouched: clicks come back as row indices and flags
// in the returned struct, and only the typed name is edited in place. The geo-reference window
// instead writes straight into the caller's GeoTransform through pointers held in a small row
// table. It reports an apply request only when the session has both position channels. Both
// windows pass back an open flag that ImGui clears when the title bar's close button is clicked.
std::string s(std::string_view v) { return std::string(v); }

bool has_channel(const SessionData& session, std::string_view name) {
    return std::any_of(session.channels.begin(), session.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

}  // namespace

std::string circuit_list_text(const Circuit& c) {
    // The literal is split after \xA9 because a hex escape swallows every hex digit that follows,
    // and "e" is one. Two splits with a finish line and no geo-reference give "Name  (2 split(s) ·
    // arrivée)".
    return rfmt("{}  ({} split(s){}{})", c.name, c.splits.size(),
                c.finish ? " \xC2\xB7 arriv\xC3\xA9"
                           "e"
                         : "",
                c.georef ? " \xC2\xB7 recalage" : "");
}

// ---- drawing ----

namespace {

// A drag value whose text is written in the current language's number typography.
bool drag_value(const char* id, double& v, float speed, double lo, double hi, int decimals) {
    char text[64];
    // Negative decimals select the plain "{}" form; otherwise the count is fixed, so 45.5 with 6
    // decimals has six digits after the separator.
    const std::string shown =
        french_minus(decimals < 0 ? rfmt("{}", v) : format_fixed(v, decimals));
    // The buffer bounds the text to 63 bytes plus the terminator.
    std::snprintf(text, sizeof text, "%s", shown.c_str());
    // The toolkit formats the number itself; the text above replaces it, with '%' escaped.
    std::string format;
    for (char ch : std::string(text)) {
        if (ch == '%') format += '%';
        format += ch;
    }
    // AlwaysClamp also holds values typed with Ctrl+click within lo and hi. NoRoundToFormat keeps
    // ImGui from rounding the stored value through the format, which here is finished text with no
    // conversion in it.
    return ImGui::DragScalar(id, ImGuiDataType_Double, &v, speed, &lo, &hi, format.c_str(),
                             ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
}

}  // namespace

CircuitsWindowActions circuits_window_body(const std::vector<Circuit>& list,
                                           std::string& circuit_name, std::size_t split_count,
                                           bool has_session) {
    CircuitsWindowActions out;
    ImGui::SetNextWindowSize({440.0f, 0.0f}, ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed; the body is then skipped and the request
    // fields keep their defaults.
    if (ImGui::Begin("Circuits###circuits_window", &out.open)) {
        ImGui::TextUnformatted(s(tr("Bibliothèque", "Library")).c_str());
        const float row_h = ImGui::GetFrameHeightWithSpacing();
        // The list grows with its rows up to 200 px, then scrolls. With a 24 px row, an empty list
        // still gets one row (24 + 8 = 32 px) and ten rows (248 px) are capped at 200.
        ImGui::BeginChild(
            "circuit_list",
            {0.0f, std::min(200.0f, row_h * std::max<std::size_t>(list.size(), 1) + 8.0f)});
        if (list.empty()) section_title(tr("(aucun circuit enregistré)", "(no circuit saved yet)"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Each row repeats the same button labels, so the row index keeps their ImGui ids
            // apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Button(s(tr("Appliquer", "Apply")).c_str())) out.apply = i;
            ImGui::SameLine();
            // Only the index is recorded, so the list stays intact while the loop is still reading
            // it. The caller must use the index on this same list, before any change to its order.
            if (icon_button("trash-2", current_palette()[21]).clicked) out.remove = i;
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
                                 &circuit_name);
        ImGui::SameLine();
        out.save = icon_text_button("save", s(tr("Enregistrer", "Save")));
        ImGui::Separator();
        ImGui::TextUnformatted(trf("Lignes de split actives : {}", "Active split lines: {}",
                                   split_count)
                                   .c_str());
        // A disabled button cannot report a click, so add_split stays false without a session.
        ImGui::BeginDisabled(!has_session);
        out.add_split = icon_text_button("pencil-ruler", s(tr("Ajouter un split (2 clics carte)",
                                                          "Add a split (2 clicks on map)")));
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(split_count == 0);
        out.clear_splits = ImGui::Button(s(tr("Effacer les splits", "Clear splits")).c_str());
        ImGui::EndDisabled();
        section_title(tr("La ligne d'arrivée se trace via Séance → Laps (porte GPS).",
                         "Draw the finish line via Session → Laps (GPS gate)."));
    }
    // End must run even when Begin returned false, unlike EndTable further down.
    ImGui::End();
    return out;
}

GeorefWindowFrame georef_window_body(const SessionData* session, GeoTransform& g) {
    // The null test comes first, so a missing session counts as having no position channels.
    const bool has_pos =
        session && has_channel(*session, "pos_x") && has_channel(*session, "pos_y");
    bool apply = false;
    bool open = true;
    // ImGui takes the window id from the "###" part alone, so the window keeps its place and size
    // when the translated title changes with the language.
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
                // value points into the caller's GeoTransform, so a drag changes it at once,
                // before the function returns.
                struct Row {
                    std::string_view label;
                    double* value;
                    float speed;
                    double lo, hi;
                    int decimals;
                };
                // Speed is the change per pixel dragged: 0.0005° of latitude is about 55 m on the
                // ground. The scale's lower bound of 0.001 keeps it above zero, so the trace
                // cannot collapse to a point or be mirrored.
                const Row rows[] = {
                    {tr("Latitude origine (°)", "Origin latitude (°)"), &g.lat0, 0.0005f, -90, 90,
                     6},
                    {tr("Longitude origine (°)", "Origin longitude (°)"), &g.lon0, 0.0005f, -180,
                     180, 6},
                    {"Rotation (°)", &g.rot_deg, 0.5f, -360, 360, 3},
                    {tr("Échelle (m/unité)", "Scale (m/unit)"), &g.scale, 0.005f, 0.001, 100, 4},
                };
                // The bound repeats the number of entries in rows and must change with it.
                for (std::size_t k = 0; k < 4; ++k) {
                    const Row& r = rows[k];
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    // A string_view need not end in a null character, so the end of the text is
                    // passed explicitly.
                    ImGui::TextUnformatted(r.label.data(), r.label.data() + r.label.size());
                    ImGui::TableNextColumn();
                    ImGui::PushID(static_cast<int>(k));
                    // This is true on each frame where the value changes, so the caller gets apply
                    // requests during the drag and not only on release.
                    if (drag_value("##geo", *r.value, r.speed, r.lo, r.hi, r.decimals))
                        apply = true;
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
            ImGui::Separator();
            // Requests an apply with the values as they stand, without any edit.
            if (ImGui::Button(s(tr("Appliquer / rafraîchir", "Apply / refresh")).c_str()))
                apply = true;
        }
    }
    ImGui::End();
    return {apply && has_pos, open};
}
