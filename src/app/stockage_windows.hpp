// The shell's side of the storage windows: the folder analysis window's per-frame procedure and
// what its clicks ask of the application (the folder dialog, the preferences, a rename that the
// open file and video follow); the rover data window's jobs, polled into the application, and
// its clicks (a listing, the open dialog, a fetch).
#pragma once

#include <array>
#include <optional>

#include "stockage/stockage.hpp"
#include "stockage/ui/donnees.hpp"
#include "stockage/ui/folder_analysis_window.hpp"

class App;

// Shows the folder dialog and starts the analysis of the chosen folder; nothing on a cancel.
void pick_analysis_folder(App& app);

// Stores the table's widths, each to the nearest whole point, and saves the preferences when
// four were reported, no pointer button is held and one differs from the stored by more than half
// a point. True when they were stored.
bool take_column_widths(App& app, const std::optional<std::array<float, 4>>& widths,
                        bool pointer_held);

// After the window: column widths, then the rename (only with a folder and a result), then run
// again (with a folder), then the folder dialog.
void apply_folder_analysis_clicks(App& app, const FolderAnalysisClicks& clicks);

// The whole per-frame procedure: poll (asking for a frame within 100 ms while the job runs),
// draw the window when it is open, apply its clicks.
void folder_analysis_frame(App& app);

// The open dialog of the File menu: its filters, starting in the rover folder when it is a local
// one that exists; the chosen file is opened.
void open_file_dialog(App& app);

// Takes the listing's, the fetch's and the upload's results without waiting. True while one of
// them still runs.
bool poll_rover_jobs(App& app);

// Starts fetching the chosen entry from the rover location; a choice while a fetch runs is
// dropped.
void choose_rover_entry(App& app, const RemoteEntry& entry);

// The frame's step: the jobs polled, then the window while it is open, then its effects.
void rover_data_frame(App& app);
