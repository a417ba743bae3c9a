// Web map tiles: a tile service (its address pattern, attribution and highest zoom), and a
// fetcher that downloads 256-pixel tiles on at most `max_parallel` threads of its own, nearest
// first, checks and decodes them, and keeps their bytes in a disk cache. A tile that got no HTTP
// answer (the network down, the server unreachable) is asked again after a growing delay; one
// that got an answer it cannot use is not. Results reach the UI thread through `take`; the
// fetcher takes no lock the UI waits on for long.
#pragma once

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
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

using RetryClock = std::chrono::steady_clock;

// How tiles are downloaded: the disk cache folder (none: no disk cache), the HTTP options (the
// User-Agent, the body limit), the number of download threads, and the clock that times the
// retries (empty: the steady clock; tests give their own).
struct TileHttpOptions {
    std::optional<std::filesystem::path> cache_dir;
    http::ClientOptions http;
    std::size_t max_parallel = 6;
    std::function<RetryClock::time_point()> clock;
};

// The wait before a tile that got no answer is asked again: 2 s after its first such failure,
// doubled after each one that follows, at most 60 s.
inline constexpr std::chrono::seconds kFirstRetry{2};
inline constexpr std::chrono::seconds kLongestRetry{60};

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
    // `on_change` is called from a download thread after each tile is decoded, and after a
    // download that got no answer (a repaint: the next `want` then tells when to ask again).
    TileFetcher(TileService service, TileHttpOptions options, std::function<void()> on_change = {});
    // Stops the transfers under way and joins the threads.
    ~TileFetcher();
    TileFetcher(const TileFetcher&) = delete;
    TileFetcher& operator=(const TileFetcher&) = delete;

    // The tiles wanted now, nearest first: they replace the waiting ones. Tiles being fetched,
    // and tiles that got an answer they could not use (an HTTP error status, an undecodable or
    // oversize body), are not asked again; a tile whose download got no answer is left out until
    // its retry is due. Returns how long until the first of these tiles still waiting for its
    // retry is due (none when none waits), so that the caller comes back then. An empty list of
    // a queue already empty allocates nothing.
    std::optional<RetryClock::duration> want(std::span<const TileKey> nearest_first);
    // Moves the tiles decoded since the last call into `out` (emptied first).
    void take(std::vector<DecodedTile>& out);

    const TileService& service() const { return service_; }
    const TileHttpOptions& options() const { return options_; }
    // Transfers under way now, and the most there ever were at once.
    std::size_t in_flight() const;
    std::size_t peak_in_flight() const;
    // Nothing waiting, under way or decoded and not yet taken (a tile waiting for its retry is
    // asked again only by a later `want`, so it does not count).
    bool idle() const;
    // Files read from the disk cache and downloads tried, since the start.
    std::size_t disk_hits() const;
    std::size_t downloads() const;

  private:
    // A tile waiting to be asked again: when, and the wait that led there.
    struct Retry {
        RetryClock::time_point due;
        RetryClock::duration wait{};
    };

    void run(std::stop_token stop);
    // The tile's pixels, or none; `no_answer` tells a download that got no HTTP answer.
    std::optional<std::vector<std::uint8_t>> load(const TileKey& k, const std::stop_token& stop,
                                                  bool& no_answer);
    RetryClock::time_point now() const;

    TileService service_;
    TileHttpOptions options_;
    std::function<void()> on_change_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<TileKey> queue_;
    std::set<TileKey> busy_;
    std::set<TileKey> failed_;
    std::map<TileKey, Retry> retry_;
    std::vector<DecodedTile> done_;
    std::size_t peak_ = 0;
    std::size_t disk_hits_ = 0;
    std::size_t downloads_ = 0;
    std::vector<std::jthread> threads_;
};

}  // namespace tiles
