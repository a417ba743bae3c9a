// The map's tile backgrounds: the two tile sources (OpenStreetMap, Esri World Imagery) with their
// HTTP options and disk cache, the textures of the tiles on screen kept in a bounded
// least-recently-used set, and the layer that draws them under the track with the attribution.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/tile_fetch.hpp"
#include "platform/gui/slippy_map.hpp"

// "Ostrale/0311 (+address)": the build number and the maker's web address (a build setting).
std::string tile_user_agent();

// The folder of the tile client's version under the profile folder's ".ostrale/tiles", created
// (mode 0700) when missing; none without a profile folder or when it cannot be made.
std::optional<std::filesystem::path> tile_cache_dir();

// The download options of both sources: the disk cache above, the User-Agent, 6 downloads.
tiles::TileHttpOptions tile_http_options();

// One background's tiles: its fetcher and the textures of the tiles already shown.
class TileSource {
  public:
    // At most this many textures are kept by default (256 × 256 × 4 bytes each: 64 MiB); the
    // least recently drawn goes first.
    static constexpr std::size_t kMaxTextures = 256;

    TileSource(tiles::TileService service, tiles::TileHttpOptions options,
               std::function<void()> repaint, std::size_t max_textures = kMaxTextures);
    // Destroys its textures (UI thread); its fetcher stops its transfers and joins its threads.
    ~TileSource();

    // Draws the tiles covering the projector's rectangle (a zoom above the service's highest
    // takes its tiles enlarged) and asks for the missing ones, nearest to the centre first (a
    // repaint is requested for when the first of them waiting for a retry is due); then the
    // attribution in the bottom-right corner, whose click opens its page.
    void draw(ImDrawList* list, const platform::MapProjector& projector);

    tiles::TileFetcher& fetcher() { return *fetcher_; }
    const tiles::TileService& service() const { return fetcher_->service(); }
    std::size_t textures() const { return textures_.size(); }
    bool holds(const tiles::TileKey& k) const { return textures_.contains(k); }
    // Tiles are still waiting, coming or not yet made textures.
    bool loading() const { return !fetcher_->idle(); }

  private:
    struct Entry {
        ImTextureID texture{};
        std::uint64_t used = 0;
    };
    void take_arrivals();

    std::unique_ptr<tiles::TileFetcher> fetcher_;
    std::map<tiles::TileKey, Entry> textures_;
    std::vector<tiles::TileKey> wanted_;
    std::vector<std::pair<double, tiles::TileKey>> order_;
    std::vector<tiles::DecodedTile> arrived_;
    std::uint64_t frame_ = 0;
    std::size_t max_textures_ = kMaxTextures;
};

// OpenStreetMap's standard tiles and Esri's World Imagery; the GUI's repaint is asked for when a
// tile arrives or a download got no answer.
std::shared_ptr<TileSource> osm_tiles(const tiles::TileHttpOptions& options);
std::shared_ptr<TileSource> esri_imagery_tiles(const tiles::TileHttpOptions& options);

// The tiles as the map's first plugin, under the track.
class TileLayerPlugin final : public platform::MapPlugin {
  public:
    explicit TileLayerPlugin(TileSource& source) : source_(source) {}
    void run(const platform::Painter& painter, const platform::MapInput& input,
             const platform::MapProjector& projector) override;

  private:
    TileSource& source_;
};
