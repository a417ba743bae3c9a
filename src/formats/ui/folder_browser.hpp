// The folder browser: the data files of one folder with the metadata read without loading them,
// and the opening of one of them on a double-click.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/filemeta.hpp"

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

// What the window asked for in one frame.
struct BrowseRequests {
    bool choose = false;
    std::optional<std::filesystem::path> open;
    bool closed = false;
};
// The window "Parcourir un dossier" / "Browse a folder" over the listed folder (none: not chosen
// yet) and its files; gives what it asked for, which its caller carries out.
BrowseRequests folder_browser_window(const std::optional<std::filesystem::path>& folder,
                                     const std::vector<FolderEntry>& files);
