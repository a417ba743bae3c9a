// The folder browser: the data files of one folder with the metadata read without loading them,
// and the opening of one of them on a double-click.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/filemeta.hpp"

class App;

// One listed file or WinTAX run folder.
struct FolderEntry {
    std::filesystem::path path;
    std::string name;  // empty when the name is not valid Unicode
    FileMeta meta;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// The recognised files (extension ld, csv, txt, pds, mat, zip, ztx or qxr in any ASCII case)
// and run folders (holding "RunLapHeader.xml") of a folder, with their metadata, sorted by
// lower-cased name (stable). An unreadable folder gives an empty list.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder);
// Lists the folder into App.dialogs.browse_folder and browse_files.
void list_folder_files(App& app, const std::filesystem::path& folder);
// Asks for a folder (starting in the listed one, else in dialog_start_folder) and lists it;
// nothing when the user cancels.
void browse_folder(App& app);

// What the window asked for in one frame.
struct BrowseRequests {
    bool choose = false;
    std::optional<std::filesystem::path> open;
    bool closed = false;
};
// Carries out the requests: the folder dialog, or the opening of a file (which closes the window).
void apply_browse_requests(App& app, const BrowseRequests& requests);
// The window "Parcourir un dossier" / "Browse a folder" and its effects, while browse_open.
void folder_browser_window(App& app);
