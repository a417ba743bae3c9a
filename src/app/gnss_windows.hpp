// The shell's side of the GNSS windows: the correction window drawn over the App's session, its
// files chosen through the shell's file chooser and its channels put in place.
#pragma once

class App;

// The application's step: the window while it is open and a session is loaded, its channels
// put in place of the earlier corrected ones.
void rtk_window_frame(App& app);
