// The shell's side of the formats windows: the folder browser's listing, folder dialog and
// opening of a file over App.dialogs.
#pragma once

#include <filesystem>

#include "formats/ui/parcourir.hpp"

class App;

// Lists the folder into App.dialogs.browse_folder and browse_files.
void list_folder_files(App& app, const std::filesystem::path& folder);
// Asks for a folder (starting in the listed one, else in dialog_start_folder) and lists it;
// nothing when the user cancels.
void browse_folder(App& app);
// Carries out the requests: the folder dialog, or the opening of a file (which closes the window).
void apply_browse_requests(App& app, const BrowseRequests& requests);
// The window "Parcourir un dossier" / "Browse a folder" and its effects, while browse_open.
void folder_browser_window(App& app);
