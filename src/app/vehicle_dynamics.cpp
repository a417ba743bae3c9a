/*
 * Hands the main session to apply_vehicle_dynamics and turns the outcome into application state; a
 * failure returns before any curve is rebound or the status message touched.
 */
#include "app/vehicle_dynamics.hpp"

#include "app/mod.hpp"
#include "signal/vehicle.hpp"

void compute_vehicle_dynamics(App& app) {
    if (!app.data.session) return;
    const VehicleConfig config = app.data.vehicle;
    VehicleDynamicsOutcome outcome = apply_vehicle_dynamics(*app.data.session, config);
    if (!outcome.ok) {
        app.status_warning = std::move(outcome.text);
        return;
    }
    app.rebind_all_curves();
    app.status_message = std::move(outcome.text);
    app.status_is_error = false;
}
