// The rover data window: the QXR files of the rover data folder (a local folder or a server),
// filtered by name, and what was clicked; the shell polls the folder's listing, fetch and upload
// jobs and carries the clicks out (app/stockage_windows.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/keyed_text.hpp"
#include "stockage/stockage.hpp"
#include "stockage/storage_jobs.hpp"

// The entries whose lower-cased name ends with ".qxr" and contains the lower-cased filter, in
// the listing's order.
std::vector<const RemoteEntry*> rover_qxr_entries(std::span<const RemoteEntry> entries,
                                                  std::string_view filter);

// "2.5 Mo": the size in millions of bytes with one decimal, a point in both languages.
std::string rover_size_text(std::uint64_t bytes);
// "%Y-%m-%d %H:%M" in UTC; empty without a time.
std::string rover_time_text(std::optional<double> modified);

// What the window shows of the listing, composed again only when the listing, the filter or
// the language changes.
struct RoverListView {
    const RemoteEntry* listing = nullptr;  // the first entry of the listing composed
    std::size_t listing_size = 0;
    std::string filter;
    std::uint8_t lang = 0xff;
    bool composed = false;
    std::vector<const RemoteEntry*> rows;
    std::vector<std::string> sizes, times;
    std::string location;  // storage_display_url of the rover location
    // "Fetching {}…" of the running fetch, for the name and the language it was composed for.
    KeyedText<std::tuple<std::string, std::uint8_t>> fetching;
};

// What the window's body reported in one frame.
struct RoverBrowserActions {
    bool refresh = false;
    bool local_file = false;
    std::optional<RemoteEntry> chosen;
};
// The window's body: the location, the refresh and local file buttons, the filter (edited in
// `filter`), then the fetch running, the listing running, its error or its files.
RoverBrowserActions rover_data_browser(RoverListView& view, std::string& filter,
                                       const StorageJobs& jobs, const Emplacement& rover);
// The window "Données rover" / "Rover data" (id donnees_navigateur, 560 × 480) around the body;
// its close button clears `window_open`.
RoverBrowserActions rover_data_window(RoverListView& view, std::string& filter,
                                      const StorageJobs& jobs, const Emplacement& rover,
                                      bool& window_open);
