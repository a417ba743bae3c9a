// The steps at the end of every frame that keep derived data consistent after a fusion run, and
// the workspace auto-save.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fin_de_trame_records.hpp"
#include "session/data.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_file.hpp"

class App;
struct PlotWindow;

// Re-fits a window's SharedFixed range to its Y curves' data span and every Fixed curve to its
// own ([0, 1] without finite values; a flat curve ± max(5 %, 0.5)). Other modes are left alone.
void refit_window_ranges(PlotWindow& window, const SessionData& session);

// Installs what a fusion filter returned in the main session: the computed "fused_" channels are
// replaced by `outputs`, the elevation and GNSS-corrected channels put back, the virtual
// channels recomputed, every curve of every tab rebound by name (a curve whose channel is gone
// is removed) and the live windows' ranges re-fitted. Empty outputs (the filter could not run)
// leave the session as it was. Whether channels were installed.
bool install_fusion_result(App& app, std::vector<Channel> outputs);

// The workspace file's store for the run, and whether the last restore from it stopped half-way
// (memory ran out while it was applied): while set nothing is written, so that a half-restored
// workspace never replaces the file it came from.
struct WorkspaceAutosave {
    WorkspaceStore store;
    bool restore_failed = false;
    // The frame's workspace model and record, kept so that each frame writes over the last.
    WorkspaceState state;
    LayoutConfig snapshot;
};
// The store over layout_path(), made at its first use (the MapTiler key the keyring holds then
// becomes the application's when it has none).
WorkspaceAutosave& workspace_autosave_store(App& app);

// The last step of a frame, while a session is loaded: the workspace record (app_layout_snapshot)
// serialised and written to the workspace file only when its text changed (a failed write is
// kept, retried after a pause and reported once; the MapTiler key never goes into the file).
// Nothing is written while the last restore failed half-way.
void workspace_autosave(App& app);
