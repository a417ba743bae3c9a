// The shell's side of the formats windows: the folder browser's listing, folder dialog and
// opening of a file over App.dialogs, and the import settings window's opening and effects.
#pragma once

#include <filesystem>
#include <optional>

#include "formats/ui/folder_browser.hpp"
#include "formats/ui/reglages_import.hpp"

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

// Reads the first lines of the open file and opens the window with the remembered settings or
// the guess (replacing a window already open). Without a session nothing happens; a file that
// cannot be read replaces `file_error` and opens nothing. `memory_file` none: the user's memory.
void open_import_settings_dialog(App& app,
                                 const std::optional<std::filesystem::path>& memory_file = {});
// Apply: the window closes, the settings are remembered (or forgotten when they equal the guess)
// and the file reopens. Close: the window closes without saving.
void apply_import_settings_requests(App& app, const ImportSettingsRequests& requests,
                                    const std::optional<std::filesystem::path>& memory_file = {});
// The window "Réglages d'import" / "Import settings" and its effects, while its state exists.
void import_settings_window(App& app);
