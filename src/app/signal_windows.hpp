// The shell's side of the signal windows: the fusion dock placed in the frame and its run over
// the App's session, the vehicle profile window drawn while the App asks for it, and what each
// asked for carried out on the App.
#pragma once

#include "signal/ui/fusion_window.hpp"
#include "signal/ui/vehicle_profile_window.hpp"

class App;

// Closes the window on its close button; computes the vehicle-dynamics channels with the values
// as they stand when the button was pressed.
void apply_vehicle_dialog(App& app, const VehicleDialogActions& actions);

// The vehicle profile window, drawn while App.dialogs.vehicle_open is set, followed by its
// effects.
void vehicle_profile_window(App& app);

// The dock, drawn while App.fusion_dock_open is set and a session and a FusionConfig are held;
// true when the wizard asked for a run this frame. Its width is left in
// App.workspace.pane_dock (0 when not drawn).
bool fusion_dock_panel(App& app);

// Starts a run of the current settings on the main session, stopping the one under way.
void request_fusion(App& app);
// Stops the run under way; the channels of the last finished run stay.
void cancel_fusion(App& app);
// At the end of a frame: a finished run's channels replace the computed "fused_" channels of
// the main session (an empty result leaves the session as it was, a failure is reported in the
// status bar). True when channels were installed.
bool poll_fusion(App& app);
