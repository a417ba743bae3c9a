/*
 * Draws the vehicle form from a table in which each row points to a member of VehicleConfig. One
 * loop edits those members directly in the caller's struct, so a change takes effect in the frame
 * it is made, with no confirm or undo step. Nothing is computed here: the button and the title
 * bar's close box come back as flags for the caller to act on. It must be called inside an ImGui
 * frame.
 */
#include "signal/ui/vehicle_profile_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "base/i18n.hpp"
#include "plots/ui/plot_fields.hpp"
#include "widgets/common.hpp"

// Rows appear in this order. Limits are in the displayed unit: the front share runs from 20 to 80
// and is divided by 100 only in vehicle_dynamics_channels, whose own bounds are wider (0.05 to
// 0.95).
const std::array<VehicleField, 6> kVehicleFields = {{
    {&VehicleConfig::mass_kg, "Masse en ordre de marche", "Running mass",
     "Véhicule complet, pilote et essence compris", "Complete car, driver and fuel included",
     " kg", 5.0f, 100.0, 5000.0, 0},
    {&VehicleConfig::wheelbase_m, "Empattement", "Wheelbase", "", "", " m", 0.01f, 1.0, 5.0, 2},
    {&VehicleConfig::track_m, "Voie moyenne", "Average track", "", "", " m", 0.01f, 0.8, 3.0, 2},
    {&VehicleConfig::cg_height_m, "Hauteur du centre de gravité", "CG height",
     "Commande le report de charge : plus c'est haut, plus la voiture transfère",
     "Drives load transfer: the higher, the more the car transfers", " m", 0.01f, 0.1, 1.5, 2},
    {&VehicleConfig::front_mass_pct, "Masse sur le train avant", "Front mass share", "", "",
     " %", 0.5f, 20.0, 80.0, 1},
    {&VehicleConfig::grip_g, "Adhérence de référence", "Reference grip",
     "Sert de 100 % au canal « grip_use » : l'accélération maximale que la voiture peut tenir",
     "Used as 100 % by the “grip_use” channel: the peak acceleration the car can hold", " g",
     0.05f, 0.3, 3.0, 2},
}};

namespace {

// Gives an owned, null-terminated copy, since a string_view's data need not end where c_str()
// readers expect.
std::string s(std::string_view v) { return std::string(v); }

}  // namespace

VehicleDialogActions draw_vehicle_profile(VehicleConfig& v) {
    VehicleDialogActions a;
    bool open = true;
    // ImGui takes the window's identity from "###" onwards, so a language change keeps its
    // position.
    const std::string title = s(tr("Profil véhicule", "Vehicle profile")) + "###profil_vehicule";
    ImGui::SetNextWindowSize({360.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(s(tr("Nom", "Name")).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(260.0f);
        ImGui::InputText("##vehicle_name", &v.name);
        ImGui::Separator();
        for (std::size_t i = 0; i < kVehicleFields.size(); ++i) {
            const VehicleField& f = kVehicleFields[i];
            // Every row uses the label "value"; the index keeps their ImGui IDs apart.
            ImGui::PushID(static_cast<int>(i));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(s(tr(f.label_fr, f.label_en)).c_str());
            ImGui::SameLine();
            ImGui::SetCursorScreenPos({at.x + 190.0f, at.y});
            // The number as the other windows write it: a decimal comma and U+2212 in French,
            // typed back with either.
            double& value = v.*f.member;
            drag_field("value", value, {f.suffix, f.speed, f.min, f.max, f.decimals}, 140.0f);
            // Runs on untouched rows too: a stored mass of 50 becomes 100 as soon as the row is
            // drawn.
            value = std::clamp(value, f.min, f.max);
            // Tests the last item submitted, so no widget may come between the field and this
            // line.
            if (!f.tip_fr.empty() && ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", s(tr(f.tip_fr, f.tip_en)).c_str());
            ImGui::PopID();
        }
        ImGui::Separator();
        // A fixed wrap position keeps the text from depending on the width of a window that sizes
        // itself to its content.
        ImGui::PushTextWrapPos(340.0f);
        ImGui::TextWrapped(
            "%s", s(tr("Canaux créés : grip_use (%), load_fl/fr/rl/rr (kg), load_front (%), et "
                       "dbeta_dt (°/s) si un lacet est mesuré. Modèle quasi statique (sans "
                       "suspension ni aéro) : à lire en comparaison, pas en absolu.",
                       "Channels created: grip_use (%), load_fl/fr/rl/rr (kg), load_front (%), "
                       "and dbeta_dt (°/s) when a yaw rate is available. Quasi-static model (no "
                       "suspension, no aero): read it comparatively, not absolutely."))
                      .c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy({0.0f, 4.0f});
        a.compute = icon_menu_button("sigma", tr("Calculer les canaux", "Compute the channels"))
                        .clicked;
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    a.closed = !open;
    return a;
}
