// The shell's side of the qxr windows: the metadata viewer's file dialog and its window over
// App.dialogs.qxr_meta.
#pragma once

class App;

// Asks for a QXR file (starting in the folder of the file shown, else of the open QXR file) and
// loads its metadata into the viewer; nothing when the user cancels.
void open_qxr_metadata_viewer(App& app);
// The window and its effects, while the viewer is open.
void qxr_meta_window(App& app);
