// Web map tiles: a tile service (its address pattern, attribution and highest zoom), and a
// fetcher that downloads 256-pixel tiles on at most `max_parallel` threads of its own, nearest
// first, checks and decodes them, and keeps their bytes in a disk cache. Results reach the UI
// thread through `take`; the fetcher takes no lock the UI waits on for long.
#pragma once

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "http.hpp"

namespace tiles {

inline constexpr int kTileSize = 256;

struct TileKey {
    std::uint32_t z = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend auto operator<=>(const TileKey&, const TileKey&) = default;
};

// One tile service. The address is origin + prefix + the path of the tile + suffix, the path
// being z/x/y, or z/y/x when `row_first` (Esri's row before column).
struct TileService {
    std::string name;  // the disk cache's folder of this service
    std::string origin;
    std::string prefix;
    std::string suffix;
    bool row_first = false;
    std::string attribution;
    std::string attribution_url;
    std::uint32_t max_zoom = 19;

    std::string url(const TileKey& k) const;
};

// Where the map's tile services are: the public hosts; tests and tools point them at a local
// server (plain HTTP then allowed to the loopback only).
struct TileHosts {
    std::string osm = "https://tile.openstreetmap.org";
    std::string esri = "https://server.arcgisonline.com";
    bool allow_loopback_http = false;
};
TileHosts& hosts();

// How tiles are downloaded: the disk cache folder (none: no disk cache), the HTTP options (the
// User-Agent, the body limit) and the number of download threads.
struct TileHttpOptions {
    std::optional<std::filesystem::path> cache_dir;
    http::ClientOptions http;
    std::size_t max_parallel = 6;
};

// The folder of one tile in the cache: cache/name/z/x/y.
std::filesystem::path tile_cache_path(const std::filesystem::path& cache, const TileService& s,
                                      const TileKey& k);

// Decodes a tile's bytes (PNG, JPEG …) to 256 × 256 RGBA pixels. The header is read first and any
// other size is refused before anything is decoded; running out of memory is an error too.
Result<std::vector<std::uint8_t>> decode_tile(std::span<const std::uint8_t> bytes);

struct DecodedTile {
    TileKey key;
    std::vector<std::uint8_t> rgba;  // 256 × 256 × 4
};

class TileFetcher {
  public:
    // `on_arrival` is called from a download thread after each tile is decoded (a repaint).
    TileFetcher(TileService service, TileHttpOptions options,
                std::function<void()> on_arrival = {});
    // Stops the transfers under way and joins the threads.
    ~TileFetcher();
    TileFetcher(const TileFetcher&) = delete;
    TileFetcher& operator=(const TileFetcher&) = delete;

    // The tiles wanted now, nearest first: they replace the waiting ones. Tiles being fetched,
    // and tiles that failed, are not asked again. An empty list of a queue already empty
    // allocates nothing.
    void want(std::span<const TileKey> nearest_first);
    // Moves the tiles decoded since the last call into `out` (emptied first).
    void take(std::vector<DecodedTile>& out);

    const TileService& service() const { return service_; }
    const TileHttpOptions& options() const { return options_; }
    // Transfers under way now, and the most there ever were at once.
    std::size_t in_flight() const;
    std::size_t peak_in_flight() const;
    // Nothing waiting, under way or decoded and not yet taken.
    bool idle() const;
    // Files read from the disk cache and downloads made, since the start.
    std::size_t disk_hits() const;
    std::size_t downloads() const;

  private:
    void run(std::stop_token stop);
    std::optional<std::vector<std::uint8_t>> load(const TileKey& k, const std::stop_token& stop);

    TileService service_;
    TileHttpOptions options_;
    std::function<void()> on_arrival_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<TileKey> queue_;
    std::set<TileKey> busy_;
    std::set<TileKey> failed_;
    std::vector<DecodedTile> done_;
    std::size_t peak_ = 0;
    std::size_t disk_hits_ = 0;
    std::size_t downloads_ = 0;
    std::vector<std::jthread> threads_;
};

}  // namespace tiles
