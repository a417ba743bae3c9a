// The folder analysis window: polls the analysis job, draws the table of pairs and lone files and
// gives what was clicked (a folder to choose, a run again, a rename, the column widths to
// remember); the shell carries it out (app/stockage_windows.hpp).
#pragma once

#include <array>
#include <optional>

#include "stockage/analyse_dossier.hpp"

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

// Draws the open window ("analyse_dossier": toolbar, progress, message, the table built from
// analysis_rows with only its visible rows drawn) and gives what was clicked; the close button
// clears `window_open`.
FolderAnalysisClicks folder_analysis_window(FolderAnalysisState& state);
