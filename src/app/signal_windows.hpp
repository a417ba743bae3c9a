// The shell's side of the signal windows: the vehicle profile window drawn while the App asks
// for it, and what it asked for carried out on the App.
#pragma once

#include "signal/ui/profil_vehicule.hpp"

class App;

// Closes the window on its close button; computes the vehicle-dynamics channels with the values
// as they stand when the button was pressed.
void apply_vehicle_dialog(App& app, const VehicleDialogActions& actions);

// The vehicle profile window, drawn while App.dialogs.vehicle_open is set, followed by its
// effects.
void vehicle_profile_window(App& app);
