// What the time windows asked of the application in a frame, applied after they are drawn:
// calibration changes of channels and manual lap cuts; the conversions from the cursor's
// timeline to the recording's that cuts and split marks go through; and the split confirmation
// window that turns the marks of split mode into cuts.
#pragma once

class App;

// In comparison mode, the offset from the cursor to the recording's time: the first comparison
// entry of the open file decides, its lap's start less its offset when that lap exists, else 0;
// 0 outside comparison mode.
double comparison_shift(const App& app);

// The recording's time of a time taken at the cursor: through the derived session's segments
// when it exists, else shifted by the comparison shift.
double cursor_to_session_time(const App& app, double t);

// Takes every live window's requests: the shifts, summed, move the compared lap selected for
// shifting; the last zoom-all range (when increasing) goes to every time window and the cursor;
// a calibration change goes to the channel of the main session (and of the derived one), then
// every curve is computed again; the cuts, each taken to the recording's time, join the manual
// cuts and the post-load set-up runs.
void apply_time_window_requests(App& app);

// "Appliquer" / "Apply" of the split confirmation: the marks (emptied) taken to the recording's
// time join the manual cuts, neighbours closer than 1e-6 s merged (the first kept), the post-load
// set-up runs, and the window and split mode end.
void apply_split_marks(App& app);

// "Valider la découpe" / "Confirm split", while a confirmation is pending: the question, then
// the confirm row. Apply runs apply_split_marks; cancel, or the title bar's close button, closes
// the window and keeps the marks and split mode.
void split_confirm_window(App& app);
