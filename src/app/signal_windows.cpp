#include "app/signal_windows.hpp"

#include "app/mod.hpp"
#include "app/vehicle_dynamics.hpp"

void apply_vehicle_dialog(App& app, const VehicleDialogActions& actions) {
    if (actions.closed) app.dialogs.vehicle_open = false;
    if (actions.compute) compute_vehicle_dynamics(app);
}

void vehicle_profile_window(App& app) {
    if (!app.dialogs.vehicle_open) return;
    apply_vehicle_dialog(app, draw_vehicle_profile(app.data.vehicle));
}
