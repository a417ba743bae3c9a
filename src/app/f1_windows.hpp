// The shell's side of the OpenF1 download window: its state is App.f1, and each received car
// becomes the session or one more compared file of the App.
#pragma once

#include "f1/ui/f1_dialogue.hpp"

class App;

// open_f1_dialog and apply_f1_edits over App.f1.
void open_f1_dialog(App& app);
void apply_f1_edits(App& app, const F1DialogEdits& edits);

// Takes the jobs' messages without waiting and applies them: a received car is the session when
// none is loaded (its own laps, its metadata, its circuit by name), else one more compared file,
// comparison mode on either way; a failing car's text is the status message, as an error. True
// while a job still runs.
bool poll_f1_jobs(App& app);

// The per-frame part: the window when open, its edits, then the polling (a new frame within
// 150 ms while a job runs).
void f1_dialog_frame(App& app);
