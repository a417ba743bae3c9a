// What the time windows' menus asked of the application in a frame, applied at the end of it:
// calibration changes of channels and manual lap cuts at a time.
#pragma once

class App;

// Takes every live window's requests: a calibration change goes to the channel of the main
// session (and of the derived one), then every curve is computed again; a cut is added to the
// manual cuts and the laps and their sectors are computed again.
void apply_time_window_requests(App& app);
