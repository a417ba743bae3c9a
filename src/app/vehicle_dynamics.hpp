// The vehicle-dynamics command of the application: the channels of the vehicle description on
// the main session.
#pragma once

class App;

// Without a main session, nothing. Otherwise runs the channels on the main session (not the
// lap-cut one) with a copy of the application's vehicle description: on success the channels are
// stored, the formula channels recomputed, every curve rebound and the status message replaced
// (error flag cleared); on failure only the standing warning is replaced.
void compute_vehicle_dynamics(App& app);
