// The folder analysis window: polls the analysis job every frame (window open or not), draws the
// table of pairs and lone files, and afterwards carries out what was clicked (a folder to choose,
// a run again, a rename, the column widths to remember).
#pragma once

#include <array>
#include <optional>

#include "stockage/analyse_dossier.hpp"

class App;

// What the window gathered in one frame, for use after it is drawn.
struct FolderAnalysisClicks {
    bool choose_folder = false;
    bool run_again = false;
    std::optional<std::array<float, 4>> column_widths;  // none: no table was drawn
    bool pointer_held = false;                          // a pointer button is down
    std::optional<RenameAction> rename;
};

// Takes the job's waiting messages, oldest first: progress counts, then at most one result,
// which ends the job, writes the links file into the folder when it lists any file, sets the
// message and replaces the result. A job that could not run gives its error as the message and
// leaves no result. True while the job still runs.
bool poll_folder_analysis(FolderAnalysisState& state);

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

// Draws the open window ("analyse_dossier": toolbar, progress, message, the table built from
// analysis_rows with only its visible rows drawn) and gives what was clicked; the close button
// clears `window_open`.
FolderAnalysisClicks folder_analysis_window(FolderAnalysisState& state);

// The whole per-frame procedure: poll (asking for a frame within 100 ms while the job runs),
// draw the window when it is open, apply its clicks.
void folder_analysis_frame(App& app);
