// The shell's side of the qxr windows: the metadata viewer's file dialog and its window over
// App.dialogs.qxr_meta, and the "save as QXR" dialog and write of the main session.
#pragma once

#include <filesystem>

class App;

// Asks for a QXR file (starting in the folder of the file shown, else of the open QXR file) and
// loads its metadata into the viewer; nothing when the user cancels.
void open_qxr_metadata_viewer(App& app);
// The window and its effects, while the viewer is open.
void qxr_meta_window(App& app);

// The dialog: asks where to write (filter "Sauvegarde Pelmar (QXR)" / "Pelmar save (QXR)",
// the proposed name) and hands the chosen path to save_qxr_to. Nothing without a session or
// when the user cancels.
void save_qxr_dialog(App& app);
// Writes the main session to `path` (".qxr" added when it lacks that extension) and leaves the
// outcome in `file_error` (cleared on success); the writer's warnings (a non-finite calibration
// saved as scale 1 and offset 0) join the status message as an error, as the import warnings
// do. Nothing without a session.
void save_qxr_to(App& app, std::filesystem::path path);
