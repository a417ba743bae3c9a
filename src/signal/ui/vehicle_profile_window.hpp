// The vehicle profile window: the vehicle data behind the vehicle-dynamics channels, edited in
// place, and the button that computes those channels.
#pragma once

#include <array>
#include <string_view>

#include "signal/fusion_records.hpp"

// One numeric field of the window: the member it edits, its labels, hover texts (empty: none),
// the suffix, the drag speed per pointer point, the range and the shown decimals.
struct VehicleField {
    double VehicleConfig::*member;
    std::string_view label_fr, label_en;
    std::string_view tip_fr, tip_en;
    std::string_view suffix;
    float speed;
    double min, max;
    int decimals;
};
extern const std::array<VehicleField, 6> kVehicleFields;

// What the window asked for in one frame.
struct VehicleDialogActions {
    bool compute = false;
    bool closed = false;  // the title bar's close button
};

// The window "Profil véhicule" / "Vehicle profile" (id "profil_vehicule") over the vehicle data,
// edited in place; what it asked for is carried out by the shell (app/signal_windows).
VehicleDialogActions draw_vehicle_profile(VehicleConfig& v);
